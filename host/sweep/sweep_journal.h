// A sweep's finished lines on disk as they come: the lines of each round of answers read from
// the workers are appended to OUT.journal together, in the order runs end, and written through
// to the kernel before the next round is read, so a runner killed even by SIGKILL keeps every
// line it has counted. At the end the files are read back and checked against what this sweep
// read and wrote in them (each line's place, bytes and hash: a line that changed, appeared or
// went missing meanwhile breaks the sweep off), the lines ordered by their place in the sweep,
// written to a new file beside OUT, synced, and renamed over OUT; then the journal goes. A
// sweep resumed reads the journal and OUT back, checking every line, and runs only what they lack.
//
// The journal is locked (a POSIX record lock) from its opening to the end, so that two runners
// given the same --out (a job submitted twice, a requeued one) cannot interleave their lines:
// the second refuses at once, naming the first. A record lock ends with any close of the file
// in this process, so nothing else in the runner may open the journal.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// A stop signal came while the files were read back; nothing was changed.
class ReadBackStopped : public std::runtime_error {
 public:
  ReadBackStopped(const std::string& message, int signal) : std::runtime_error(message), signal_(signal) {}
  [[nodiscard]] int signal() const { return signal_; }

 private:
  int signal_;
};

class SweepJournal : public LineSink {
 public:
  // Opens and locks OUT.journal; another runner holding it is refused at once. Without
  // `resume` an existing journal is refused: it holds an unfinished sweep. With `resume` the
  // lines of the journal and of OUT (either may be missing) are kept, each handed to
  // `on_kept`, when every one is a run of `plan`'s shard whose "sweep" is `sweep`, each run
  // appears once in a file, and a run in both files has the same line in both; a last journal
  // line without its end (a write cut short) is dropped. A stop signal (StopSignals) during the
  // reading throws ReadBackStopped. Throws JournalRefused, or BenchFailure when a file cannot
  // be read or made.
  SweepJournal(std::string out, bool resume, const SweepPlan& plan, const nlohmann::ordered_json& sweep,
               const std::function<void(const nlohmann::ordered_json& line)>& on_kept);
  // Removes the journal when it holds no line (those of OUT stay there), so that a sweep that
  // fails at once leaves nothing.
  ~SweepJournal() override;
  SweepJournal(const SweepJournal&) = delete;
  SweepJournal& operator=(const SweepJournal&) = delete;

  [[nodiscard]] bool kept(uint64_t place) const override;
  // The lines in the files: those kept at the opening and those written since.
  [[nodiscard]] uint64_t kept_count() const override { return resumed_.size() + written_.load(); }
  [[nodiscard]] const std::string& path() const { return journal_path_; }

  // Takes one finished line (ending in '\n') for the next hand_over() or flush().
  void append(uint64_t place, std::string_view line) override;
  // Gives the lines taken since the last hand-over to the journal's writer, a thread of its own
  // (started at the first hand-over, so after any fork of the sweep), which appends them in one
  // write while the runner reads on; throws BenchFailure once a write has failed.
  void hand_over() override;
  // Hands the lines over and waits until every line handed over is written; throws
  // BenchFailure when one could not be (the journal then ends with the last line that went out
  // whole, and those before it count as kept; none handed over after it is written).
  void flush() override;
  // Makes OUT the ordered lines, atomically, from the files read back and checked once more
  // (a line that does not belong, appears twice or is missing breaks the sweep off, the
  // journal left as it is); throws BenchFailure.
  void commit();
  // Removes the journal when it holds no line (see abandon_empty_journal).
  void abandon();

 private:
  // A line of the files as this sweep knows it: read back at the opening, or written since.
  struct Line {
    uint64_t place;
    uint64_t offset;
    uint64_t size;  // with its '\n'
    uint64_t hash;  // of its text without the '\n'
    int source;     // 0: the journal, 1: OUT as it was
  };
  // A run read back at the opening, for the checks between the two files.
  struct Where {
    int source;
    uint64_t line_number;
    std::string digest;
  };
  using Places = std::map<uint64_t, Where>;

  void open_locked(bool resume);
  // Reads a file's lines in one pass, checking each into `places` and `lines_`; returns the
  // offset after its last whole line.
  uint64_t scan(int source, Places& places, const std::function<void(const nlohmann::ordered_json& line)>& on_kept);
  // Reads a file's lines again and breaks the sweep off unless they are those of `lines_`.
  void verify(int source) const;
  // How a copy of lines into the new file ended: `failed` names the line it stopped at (null
  // when it went through), `changed` whether that line was no longer as it was checked, `what`
  // the read that failed (empty for the write).
  struct Copied {
    const Line* failed = nullptr;
    bool changed = false;
    bool malformed = false;  // not a JSON line of `kelp bench`
    int error = 0;
    std::string what;
  };
  // Copies `lines`, read back from their files and checked, to `out` from offset `at` on.
  Copied copy_lines(std::span<const Line* const> lines, int out, uint64_t at) const;
  // Whether the file's lines of `lines_` fill it from its start to its end, one after another.
  [[nodiscard]] bool tiled(int source) const;
  [[nodiscard]] const std::string& name_of(int source) const { return source == 0 ? journal_path_ : out_path_; }

  void remove_if_empty();
  // Appends `bytes`, the lines `sizes` tell apart, to the journal and notes them in `lines_`;
  // returns why they could not all be written, empty when they were.
  std::string write_lines(const std::string& bytes, const std::vector<std::pair<uint64_t, uint64_t>>& sizes);
  void write_on();  // the writer's loop
  void stop_writer();

  const SweepPlan& plan_;
  nlohmann::ordered_json sweep_;
  std::string out_path_;
  std::string journal_path_;
  process::UniqueFd journal_;
  process::UniqueFd old_out_;
  std::atomic<uint64_t> journal_size_ = 0;
  std::vector<Line> lines_;            // each file's in the order they stand in it
  std::vector<uint64_t> resumed_;      // the places kept at the opening, in order
  std::atomic<uint64_t> written_ = 0;  // lines appended since
  // Lines taken and not yet handed over, and their places and sizes (the runner's alone).
  std::string pending_;
  std::vector<std::pair<uint64_t, uint64_t>> pending_lines_;
  // Between the runner and the writer, under `mutex_`: the lines handed over and not yet taken
  // by the writer, whether it is writing some, why a write failed. While the writer runs, it
  // alone touches the journal's descriptor, its size and `lines_`; the runner waits for it to
  // be idle (flush()) before it reads them.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string queued_;
  std::vector<std::pair<uint64_t, uint64_t>> queued_lines_;
  bool writing_ = false;
  bool ending_ = false;
  std::string failure_;
  std::thread writer_;
  bool journal_known_ = false;  // read back whole (or new): journal_size_ is what it holds
  bool committed_ = false;
};

// Removes the open journal if it holds no line, for a process about to end without unwinding
// (a generator allocation that failed): the failure must not leave a journal that blocks the
// next sweep.
void abandon_empty_journal();

}  // namespace kelp_host::sweep
