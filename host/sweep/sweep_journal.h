// A sweep's finished lines on disk as they come: each is appended to OUT.journal the moment
// it is read from its worker (written through to the kernel, so a runner killed even by
// SIGKILL keeps it), in the order runs end. At the end the lines, ordered by their place in
// the sweep, are written to a new file beside OUT, synced, and renamed over OUT; then the
// journal goes. A sweep resumed reads the journal and OUT back and runs only what they lack.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "host/failure.h"
#include "host/process/unique_fd.h"
#include "host/sweep/line_sink.h"
#include "host/sweep/sweep_plan.h"

namespace kelp_host::sweep {

// The files do not allow the sweep asked for (bad input: the message says why and what to do).
class JournalRefused : public BadInput {
 public:
  explicit JournalRefused(const std::string& message) : BadInput(message) {}
};

class SweepJournal : public LineSink {
 public:
  // Opens OUT.journal. Without `resume` an existing journal is refused: it holds an unfinished
  // sweep. With `resume` the lines of the journal and of OUT (either may be missing) are
  // kept, each handed to `on_kept`, when every one is a run of `plan`'s shard whose "sweep" is
  // `sweep`; a last journal line without its end (a write cut short) is dropped. Throws
  // JournalRefused, or BenchFailure when a file cannot be read or made.
  SweepJournal(std::string out, bool resume, const SweepPlan& plan, const nlohmann::ordered_json& sweep,
               const std::function<void(const nlohmann::ordered_json& line)>& on_kept);
  // Removes the journal when it holds no line (those of OUT stay there), so that a sweep that
  // fails at once leaves nothing.
  ~SweepJournal() override;
  SweepJournal(const SweepJournal&) = delete;
  SweepJournal& operator=(const SweepJournal&) = delete;

  [[nodiscard]] bool kept(uint64_t place) const override { return lines_.contains(place); }
  [[nodiscard]] uint64_t kept_count() const override { return lines_.size(); }
  [[nodiscard]] const std::string& path() const { return journal_path_; }

  // Appends one finished line (ending in '\n'); throws BenchFailure when it cannot be written.
  void append(uint64_t place, const std::string& line) override;
  // Makes OUT the ordered lines, atomically; throws BenchFailure.
  void commit();
  // Removes the journal when it holds no line (see abandon_empty_journal).
  void abandon();

 private:
  struct Where {
    int source;  // 0: the journal, 1: OUT as it was
    uint64_t offset;
    uint64_t size;
  };
  void read_back(int source, const std::string& name, const SweepPlan& plan, const nlohmann::ordered_json& sweep,
                 const std::function<void(const nlohmann::ordered_json& line)>& on_kept);

  void remove_if_empty();

  std::string out_path_;
  std::string journal_path_;
  process::UniqueFd journal_;
  process::UniqueFd old_out_;
  uint64_t journal_size_ = 0;
  std::map<uint64_t, Where> lines_;
  bool journal_known_ = false;  // read back whole (or new): journal_size_ is what it holds
  bool committed_ = false;
};

// Removes the open journal if it holds no line, for a process about to end without unwinding
// (a generator allocation that failed): the failure must not leave a journal that blocks the
// next sweep.
void abandon_empty_journal();

}  // namespace kelp_host::sweep
