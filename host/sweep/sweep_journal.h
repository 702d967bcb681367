// A sweep's finished lines on disk as they come: the lines of each round of answers read from
// the workers are appended to OUT.journal together and written through to the kernel before the
// next round is read, so a runner killed even by SIGKILL keeps every line it has counted. A new
// sweep's journal takes its lines in sweep order: a line that comes before an earlier run's waits
// for it, at most kHoldNs (then, or when too much waits, the lines go in the order runs end). At
// the end the files are read back and checked against what this sweep read and wrote in them
// (each line's place, bytes and hash: a line that changed, appeared or went missing meanwhile
// breaks the sweep off); a journal in sweep order is then synced and renamed over OUT itself,
// and otherwise the lines, ordered by their place in the sweep, are written to a new file beside
// OUT, synced, and renamed over OUT, and the journal goes. A sweep resumed reads the journal and
// OUT back, checking every line, and runs only what they lack.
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
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

  // The longest a line waits for an earlier run's before it goes to the journal out of order;
  // hand_over() should come at least this often while lines wait.
  static constexpr uint64_t kHoldNs = 500'000'000;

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
  // journal left as it is); throws BenchFailure. The lines are copied in up to `copiers` parts
  // at once, a thread each.
  void commit(size_t copiers = 2);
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
  // Copies `lines`, read back from their files and checked, to `out` from offset `at` on (with
  // `out` -1, only reads and checks them).
  Copied copy_lines(std::span<const Line* const> lines, int out, uint64_t at) const;
  // Copies `lines` (all, in order) in up to `parts` parts at once, a thread each, as copy_lines
  // does; returns the first failure (`failed` null when none).
  Copied copy_in_parts(std::span<const Line* const> lines, int out, size_t parts) const;
  // Throws the BenchFailure that `copied` stands for; the new file `temporary` goes first.
  [[noreturn]] void copy_failed(const Copied& copied, const std::string& temporary) const;
  // Whether the journal alone holds the sweep's lines, end to end and in sweep order.
  [[nodiscard]] bool journal_in_order() const;
  // Moves the lines that wait for an earlier one into pending_: all of them (`all`) or those
  // that no longer wait; then all once one has waited kHoldNs or too many wait.
  void release_held(bool all);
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
  uint64_t writeback_from_ = 0;        // the journal's bytes before it are on their way to the disk
  std::vector<Line> lines_;            // each file's in the order they stand in it
  std::vector<uint64_t> resumed_;      // the places kept at the opening, in order
  std::atomic<uint64_t> written_ = 0;  // lines appended since
  // Lines taken and not yet handed over, and their places and sizes (the runner's alone).
  std::string pending_;
  std::vector<std::pair<uint64_t, uint64_t>> pending_lines_;
  // While the journal takes lines in sweep order (the runner's alone): the place it waits for
  // next, the lines that came before it by place, their bytes, and their places by arrival with
  // when they came (the oldest still waiting first, once those written are passed over).
  bool in_order_ = false;
  std::optional<uint64_t> awaited_;
  std::map<uint64_t, std::string> held_;
  uint64_t held_bytes_ = 0;
  std::deque<std::pair<uint64_t, uint64_t>> held_since_;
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
