/*
 * Checks a claim that an instance has no solution by giving its DIMACS text to an outside solver,
 * cadical or else minisat. check_refutation writes the text, looks for a kept verdict under its
 * hash, and otherwise has run_checker put the text in a temporary file and run the solver in an
 * isolated child under a deadline. The child's exit status then decides, and a claimed model is
 * tested against the clauses before it counts. Settled verdicts are kept for the life of the
 * process in a map shared by threads under a mutex.
 */
#include "host/call/refutation_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "host/call/satisfies.h"
#include "host/process/child_process.h"
#include "host/process/drain.h"
#include "host/process/isolation.h"
#include "host/text/challenge_writer.h"
#include "host/text/sha256.h"
#include "host/text/solver_model.h"
#include "host/text/text_error.h"

namespace kelp_host::call {

namespace {

// A verdict is kept by the SHA-256 of the instance's DIMACS text.
using Key = std::string;

Key content_key(const std::string& dimacs) { return text::sha256_hex(dimacs); }

// Guards the map behind cache(). It is not held while a solver runs, so two threads with the same
// instance may both run one.
std::mutex cache_mutex;
std::map<Key, RefutationCheck>& cache() {
  static std::map<Key, RefutationCheck> verdicts;
  return verdicts;
}

// The first of the solvers on PATH, as an executable path.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH stands for the current directory, so it gives a candidate such as
    // "./cadical".
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A file of the runner's own for the solver to read (and minisat to write), removed with it.
class TemporaryFile {
 public:
  TemporaryFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kelp-refutation-XXXXXX";
    // mkstemp writes the chosen name over the X's in path_ and creates the file, which is later
    // opened again by name.
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot make a file for the refutation check in " + path_);
    close(fd);
  }
  ~TemporaryFile() { unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string seconds_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

RefutationCheck run_checker(const Instance& instance, const std::string& dimacs, double seconds) {
  RefutationCheck check;
  std::string solver = find_on_path("cadical");
  check.checker = "cadical";
  if (solver.empty()) {
    solver = find_on_path("minisat");
    check.checker = "minisat";
  }
  if (solver.empty()) {
    check.checker = "none";
    check.detail = "no checker installed (cadical or minisat)";
    return check;
  }
  TemporaryFile cnf;
  TemporaryFile result;
  {
    std::ofstream out(cnf.path(), std::ios::binary);
    out << dimacs;
    // Flushing here brings a full disk to light before the solver reads a cut-off file.
    if (!out.flush()) throw std::runtime_error("cannot write " + cnf.path());
  }
  const bool minisat = check.checker == "minisat";
  std::vector<std::string> args = minisat ? std::vector<std::string>{solver, "-verb=0", cnf.path(), result.path()}
                                          : std::vector<std::string>{solver, "-q", cnf.path()};
  const pid_t parent = getpid();
  process::ChildOptions options;
  // The model's "v" lines: a few bytes per variable, all of it kept.
  options.cap = (uint64_t{1} << 20) + 24 * instance.variable_count;
  options.deadline_ns = process::monotonic_ns() + static_cast<uint64_t>(seconds * 1e9);
  const process::ChildResult child = process::run_in_child(
      [&](int result_fd) {
        process::isolate_worker(parent, {&result_fd});
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // execv returns only when it fails; the 127 then reaches the parent as an ordinary exit
        // status and ends up in the detail.
        _exit(127);
      },
      options);
  if (child.timed_out) {
    check.detail = check.checker + " did not finish within " + seconds_text(seconds) + " s";
    return check;
  }
  // -1 marks a child that did not exit by itself; it matches neither 20 nor 10 and so ends in the
  // signal message below.
  const int status = child.exited ? child.exit_status : -1;
  // By the convention of SAT solvers, 20 means unsatisfiable and 10 satisfiable.
  if (status == 20) {
    check.verdict = RefutationCheck::Verdict::kConfirmed;
    return check;
  }
  if (status != 10) {
    check.detail = check.checker + (child.exited ? " ended with status " + std::to_string(status)
                                                 : " was killed by signal " + std::to_string(child.signal));
    return check;
  }
  try {
    // minisat writes its model to the result file, while cadical prints it on standard output.
    const std::vector<uint8_t> model =
        text::read_solver_model(minisat ? read_whole(result.path()) : child.out, instance.variable_count);
    if (satisfies(instance.clauses, model)) {
      check.verdict = RefutationCheck::Verdict::kSatisfiable;
      return check;
    }
    check.detail = check.checker + " said satisfiable, but its model does not satisfy the instance";
  } catch (const text::TextError& error) {
    check.detail = check.checker + " said satisfiable, but its model could not be read: " + error.what();
  }
  return check;
}

}  // namespace

RefutationCheck check_refutation(const Instance& instance, double seconds) {
  std::ostringstream text;
  text::write_dimacs(text, instance, "");
  const std::string dimacs = text.str();
  const Key key = content_key(dimacs);
  {
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto found = cache().find(key);
    if (found != cache().end()) return found->second;
  }
  RefutationCheck check = run_checker(instance, dimacs, seconds);
  // An unfinished check is not kept: the key leaves out the time limit, so a later call with more
  // seconds must be able to try again.
  if (check.verdict != RefutationCheck::Verdict::kUnfinished) {
    std::lock_guard<std::mutex> lock(cache_mutex);
    // emplace leaves in place an entry that another thread put there first.
    cache().emplace(key, check);
  }
  return check;
}

}  // namespace kelp_host::call
