// The sandbox of a call: the limits each kind of worker gets, and what the filter lets a call
// do, each tried in a forked child that has entered the sandbox as a worker does.
#include "host/sandbox/call_policy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace {

using kelp_host::sandbox::call_limits;
using kelp_host::sandbox::CallPolicy;

TEST(CallPolicyTest, TheCpuLimitLiesAboveTheDeadlineAndAReusedWorkerGetsRoomForMany) {
  struct Case {
    double timeout;
    bool reused;
    uint64_t cpu;
  };
  for (const Case& c : {Case{0, false, 0}, Case{0, true, 0}, Case{1, false, 2}, Case{1.2, false, 3},
                        Case{30, false, 31}, Case{1.2, true, 72}}) {
    CallPolicy policy;
    policy.timeout_seconds = c.timeout;
    policy.reused_worker = c.reused;
    policy.address_space_bytes = 123 << 20;
    auto limits = call_limits(policy);
    EXPECT_EQ(limits.cpu_seconds, c.cpu) << c.timeout << (c.reused ? " reused" : "");
    EXPECT_EQ(limits.address_space_bytes, uint64_t{123} << 20);
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Attempt {
  const char* what;
  bool allowed;
  void (*act)(int pipe_fd);
};

// What the child's attempt came to: true when it ran to its end, false when the filter ended it
// with the denied status; the denied call's name in `denied`.
bool attempt(const Attempt& a, std::string* denied) {
  kelp_host::sandbox::prepare();  // as the runner does, before any worker is forked
  int err[2];
  int result[2];
  if (pipe(err) != 0 || pipe(result) != 0) ADD_FAILURE() << "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    dup2(result[1], 3);
    dup2(STDOUT_FILENO, 5);  // open, but not one a worker writes to
    CallPolicy policy;
    policy.timeout_seconds = 10;
    kelp_host::sandbox::Entered entered = kelp_host::sandbox::enter_call_sandbox(policy);
    if (!entered.refused.empty()) _exit(99);
    a.act(3);
    _exit(0);
  }
  close(err[1]);
  close(result[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  close(result[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << a.what << ": signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), 99) << a.what << ": the sandbox was refused";
  *denied = kelp_host::sandbox::denied_call(text);
  return WEXITSTATUS(status) == 0;
}

TEST(CallPolicyTest, TheFilterAllowsMemoryTimeAndItsOwnChannelsAndNothingElse) {
  const Attempt attempts[] = {
      {"write to its result channel", true, [](int fd) { (void)!write(fd, "x", 1); }},
      {"write to standard output", true, [](int) { (void)!write(STDOUT_FILENO, "", 0); }},
      {"map and release memory", true,
       [](int) {
         void* p = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         munmap(p, 1 << 20);
       }},
      {"read the clock", true,
       [](int) {
         timespec now{};
         clock_gettime(CLOCK_MONOTONIC, &now);
       }},
      {"open a file", false, [](int) { (void)!open("/etc/hostname", O_RDONLY); }},
      {"make a socket", false, [](int) { (void)!socket(AF_INET, SOCK_STREAM, 0); }},
      {"fork", false, [](int) { (void)!fork(); }},
      {"signal its parent", false, [](int) { kill(getppid(), SIGTERM); }},
      // A sanitizer build lets every write through: its runtime writes to descriptors of its own.
      {"write to another descriptor", kSanitized, [](int) { (void)!write(5, "", 0); }},
  };
  for (const Attempt& a : attempts) {
    std::string denied;
    bool ran = attempt(a, &denied);
    EXPECT_EQ(ran, a.allowed) << a.what << (denied.empty() ? "" : ": denied " + denied);
    if (!a.allowed) EXPECT_FALSE(denied.empty()) << a.what << ": no denied call was named";
  }
}

}  // namespace
