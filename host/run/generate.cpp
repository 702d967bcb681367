#include "host/run/generate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "challenges/satisfiability/challenge.h"
#include "host/host_allocator.h"
#include "host/process/unique_fd.h"
#include "host/text/seed_hex.h"
#include "support/failure.h"

namespace kelp_host::run {

namespace {

// The terminal's standard error while the generator runs with it quieted.
int terminal_stderr = -1;

// The library prints a developer's report of every internal failure on standard error; the
// runner shows the message itself, on one line, so the report is kept off the terminal.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    process::UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null) dup2(null.get(), STDERR_FILENO);
    terminal_stderr = saved_.get();
  }
  ~QuietStderr() {
    terminal_stderr = -1;
    if (saved_) dup2(saved_.get(), STDERR_FILENO);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  process::UniqueFd saved_;
};

// An instance too large for memory ends the process, as every failed host allocation does, but
// with its line on the terminal rather than in the quieted stream.
[[noreturn]] void out_of_memory(uint64_t size, uint64_t align) {
  if (terminal_stderr >= 0) dup2(terminal_stderr, STDERR_FILENO);
  std::fprintf(stderr,
               "kelp: the instance does not fit in memory: an allocation of %llu bytes (alignment %llu) failed\n",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(align));
  std::fflush(nullptr);
  std::_Exit(KELP_EXIT_ALLOCATION_FAILURE);
}

class OutOfMemoryShown {
 public:
  OutOfMemoryShown() { set_allocation_failure_handler(out_of_memory); }
  ~OutOfMemoryShown() { set_allocation_failure_handler(nullptr); }
  OutOfMemoryShown(const OutOfMemoryShown&) = delete;
  OutOfMemoryShown& operator=(const OutOfMemoryShown&) = delete;
};

}  // namespace

Instance generate_instance(const Seed& seed, const text::TrackValues& track) {
  namespace sat = kelp_challenges::satisfiability;
  uint8_t raw_seed[32];
  std::copy(seed.begin(), seed.end(), raw_seed);
  sat::Track raw_track{track.variable_count, track.clauses_per_thousand_variables};
  Instance instance;
  try {
    QuietStderr quiet;
    OutOfMemoryShown shown;
    // The generator's own literal table becomes the instance's one literal array: no block
    // per clause on the way, here or in a worker.
    const kelp_support::Table table = sat::Challenge::generate_literals(raw_seed, raw_track);
    const kelp_support::Vec<int32_t>& cells = table.cells();
    try {
      instance.clauses = ClauseList(std::vector<int32_t>(cells.data(), cells.data() + cells.size()), table.columns());
    } catch (const std::bad_alloc&) {
      out_of_memory(table.rows() * (sizeof(kelp_clause) + table.columns() * sizeof(int32_t)), alignof(kelp_clause));
    }
    instance.seed = seed;
    instance.variable_count = track.variable_count;
  } catch (const kelp_support::InternalFailure& failure) {
    const auto& message = failure.message();
    throw GenerationError(std::string(message.data(), message.size()));
  }
  instance.origin = "seed " + text::format_seed_hex(seed) + ", track " + text::format_track(track);
  return instance;
}

}  // namespace kelp_host::run
