#include "host/instances/generate.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "challenges/satisfiability/challenge.h"
#include "host/host_allocator.h"
#include "host/process/unique_fd.h"
#include "host/text/seed_hex.h"
#include "kelp/plugin_abi.h"
#include "support/failure.h"

namespace kelp_host::instances {

namespace {

int g_saved_stderr = STDERR_FILENO;
GenerationExit g_exit = nullptr;

// Bytes the generation of m clauses holds at its peak: the generator's variable and literal
// tables (12 bytes a row each), and the instance's literal arena (12) with its clause records
// (24) copied from them.
constexpr double kPeakBytesPerClause = 12 + 12 + 12 + 24;

// The machine's memory and the process's limit stay as they are while it runs: asked once.
double memory_bytes() {
  static const double bytes = [] {
    double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      physical = std::min(physical, static_cast<double>(limit.rlim_cur));
    }
    return physical;
  }();
  return bytes;
}

// A track the generator accepts but whose instance no allocation could hold is refused before
// the generator starts on it. Tracks the generator refuses itself are left to it, so that the
// user sees its own message (it refuses them before it allocates).
void check_size(const text::TrackValues& track) {
  const uint64_t n = track.variable_count;
  const auto high = static_cast<int32_t>(static_cast<uint32_t>(n) + 1U);
  if (high <= 1) return;
  const double clauses = std::floor(static_cast<double>(n) * track.clauses_per_thousand_variables / 1000.0);
  if (clauses * 12 > static_cast<double>(INT64_MAX)) return;
  const double needed = clauses * kPeakBytesPerClause;
  const double available = memory_bytes();
  if (needed > available) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "the instance has %.0f clauses and needs about %.0f bytes of memory to generate; this machine gives "
                  "a process at most %.0f",
                  clauses, needed, available);
    throw GenerationError(message);
  }
}

// An allocation that failed all the same: the generator cannot go on (its allocator does not
// return), so its request is reported in place of the generator's message.
void out_of_memory(uint64_t size, uint64_t align) {
  char message[160];
  int length = std::snprintf(message, sizeof message, "allocation of %llu bytes (alignment %llu) failed: out of memory",
                             static_cast<unsigned long long>(size), static_cast<unsigned long long>(align));
  if (g_exit != nullptr) {
    dup2(g_saved_stderr, STDERR_FILENO);
    g_exit(message);
  }
  if (length > 0) {
    (void)!write(g_saved_stderr, message, static_cast<size_t>(std::min<int>(length, sizeof message - 1)));
    (void)!write(g_saved_stderr, "\n", 1);
  }
  std::_Exit(KELP_EXIT_ALLOCATION_FAILURE);
}

class AllocationFailureReport {
 public:
  AllocationFailureReport() { set_allocation_failure_handler(&out_of_memory); }
  ~AllocationFailureReport() { set_allocation_failure_handler(nullptr); }
  AllocationFailureReport(const AllocationFailureReport&) = delete;
  AllocationFailureReport& operator=(const AllocationFailureReport&) = delete;
};

// The null device, kept open: opened again only when the descriptor no longer is the device it
// was (a process forked from this one may have closed it, and its number may be another file's
// now), and in a sweep's worker before it enters its file view, which has no /dev/null.
int null_device() {
  static int fd = -1;
  static struct stat opened {};
  struct stat now {};
  if (fd >= 0 && fstat(fd, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
      now.st_rdev == opened.st_rdev) {
    return fd;
  }
  fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0 && fstat(fd, &opened) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The library prints a developer's report of every internal failure on standard error; the
// runner shows the message itself, on one line, so the report is kept off the terminal.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    g_saved_stderr = saved_ ? saved_.get() : STDERR_FILENO;
    if (int null = null_device(); null >= 0) dup2(null, STDERR_FILENO);
  }
  ~QuietStderr() {
    if (saved_) dup2(saved_.get(), STDERR_FILENO);
    g_saved_stderr = STDERR_FILENO;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  process::UniqueFd saved_;
};

}  // namespace

void set_generation_exit(GenerationExit exit) { g_exit = exit; }

void prepare_generation() { (void)null_device(); }

Instance generate_instance(const Seed& seed, const text::TrackValues& track) {
  namespace sat = kelp_challenges::satisfiability;
  uint8_t raw_seed[32];
  std::copy(seed.begin(), seed.end(), raw_seed);
  sat::Track raw_track{track.variable_count, track.clauses_per_thousand_variables};
  Instance instance;
  check_size(track);
  try {
    QuietStderr quiet;
    AllocationFailureReport report;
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

}  // namespace kelp_host::instances
