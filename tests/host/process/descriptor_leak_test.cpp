// A pipe, a socket pair or a fork that fails, at each place where a child-process path makes
// one: the path throws, and leaves behind no open descriptor and no child process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "host/call/call_worker.h"
#include "host/call/plugin_call.h"
#include "host/instances/generate.h"
#include "host/process/child_process.h"
#include "host/process/system_calls.h"
#include "host/sweep/bench.h"
#include "host/sweep/ordered_output.h"

namespace {

namespace process = kelp_host::process;

enum class Kind { kPipe, kSocketPair, kFork };

// Which call of a kind fails (1-based; 0: none), and how many this process has made.
struct Injection {
  Kind kind = Kind::kPipe;
  int fail_at = 0;
  int made = 0;
  bool fires(Kind of) { return of == kind && ++made == fail_at; }
};
Injection injection;

int pipe2_or_fail(int fds[2], int flags) {
  if (injection.fires(Kind::kPipe)) return errno = EMFILE, -1;
  return ::pipe2(fds, flags);
}
int socketpair_or_fail(int domain, int type, int protocol, int fds[2]) {
  if (injection.fires(Kind::kSocketPair)) return errno = EMFILE, -1;
  return ::socketpair(domain, type, protocol, fds);
}
pid_t fork_or_fail() {
  if (injection.fires(Kind::kFork)) return errno = EAGAIN, -1;
  return ::fork();
}

int open_descriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the directory's own
}

bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Fails the first, second, ... call of `kind` that `operation` makes, until it makes fewer;
// returns how many failures it injected.
int fail_each(Kind kind, const std::function<void()>& operation) {
  process::SystemCalls saved = process::system_calls();
  process::system_calls() = {pipe2_or_fail, socketpair_or_fail, fork_or_fail};
  int failures = 0;
  for (int n = 1;; ++n) {
    injection = Injection{kind, n, 0};
    int before = open_descriptors();
    bool threw = false;
    try {
      operation();
    } catch (const std::runtime_error&) {
      threw = true;
    }
    bool fired = injection.made >= n;
    EXPECT_EQ(open_descriptors(), before) << "failing call " << n;
    EXPECT_TRUE(no_child_left()) << "failing call " << n;
    if (!fired) break;
    EXPECT_TRUE(threw) << "failing call " << n;
    ++failures;
  }
  process::system_calls() = saved;
  return failures;
}

kelp_host::Instance small_instance() {
  kelp_host::Instance instance;
  instance.variable_count = 3;
  instance.clauses = {{1, 2}, {-1, 3}};
  return instance;
}

TEST(DescriptorLeakTest, EveryFailedPipeOrForkOfEachChildProcessPathLeavesNothingOpen) {
  auto plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  kelp_host::call::CallOptions call;
  call.plugin_path = KELP_PLUGIN_PATH;
  kelp_host::call::CallOptions reused = call;
  reused.preloaded = plugin.get();
  // The workers' cgroup is made once per process, and its files stay open for every worker.
  kelp_host::call::prepare_worker_cgroup(call);
  // So is the null device that generation sends its library's reports to.
  kelp_host::instances::prepare_generation();
  kelp_host::sweep::BenchOptions bench;
  bench.call = call;
  bench.jobs = 2;
  kelp_host::sweep::SweepPlan plan(0, 4, {{100, 450}}, 0, 1);  // calls that end at once

  struct Case {
    const char* path;
    std::function<void()> operation;
    int pipes, socket_pairs, forks;  // what the path makes in this process
  };
  const Case cases[] = {
      {"run_in_child", [] { process::run_in_child([](int) {}); }, 3, 0, 1},
      {"CallWorker", [&] { kelp_host::call::CallWorker(reused).call(small_instance()); }, 3, 1, 1},
      // The sweep's check (a helper process), then two workers with two pipes each.
      {"run_bench",
       [&] {
         std::ostringstream progress_text;
         std::ostringstream lines;
         kelp_host::sweep::BenchProgress progress(progress_text, false, plan.runs_in_shard(), 0);
         kelp_host::sweep::OrderedOutput output(lines, plan);
         kelp_host::sweep::BenchSummary summary;
         kelp_host::sweep::run_bench(bench, plan, output, progress, summary);
       },
       7, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fail_each(Kind::kPipe, c.operation), c.pipes);
    EXPECT_EQ(fail_each(Kind::kSocketPair, c.operation), c.socket_pairs);
    EXPECT_EQ(fail_each(Kind::kFork, c.operation), c.forks);
  }
}

}  // namespace
