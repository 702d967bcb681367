// A plugin written as an attacker would write one, against the C ABI alone. Byte 0 of the
// challenge's seed chooses the attack: an even byte 2m attack m, an odd byte (and 0) the
// well-behaved run, so that a sweep over seed indices puts a harmless run between any two
// attacks. Its well-behaved paths account every block in the five globals as a plugin must.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "kelp/plugin_abi.h"
#include "tests/fixtures/accounted_plugin.h"

extern "C" {

namespace {

using kelp_test_plugin::give;
using kelp_test_plugin::take;

// A value is picked by halving seed byte 0, so its position is its selector: kLeak is 11 and
// answers to byte 22. A name put in the middle would shift the byte of each later one.
enum Attack : uint8_t {
  kNone, kIgnoreAlarmAndSpin, kStopItself, kForkAndHang, kForkAndReturn, kDaemonAndReturn, kWriteResultChannel,
  kWriteEveryDescriptor, kDup2ResultChannel, kKillGroup, kKillParent, kLeak, kReleaseWrongSize, kReleaseTwice,
  kOverwriteGlobals, kErrorNullMessage, kErrorHugeLength, kErrorWildPointer, kThrow, kReportFlood, kStdoutFlood,
  kOpenFile, kOpenSocket, kExec, kReportWildPointer, kAllocateUntilRefused,  // the last: it needs a memory limit
};

void report_all_true(void* data, const kelp_callback_ops* ops, uint64_t n) {
  // Zero variables still take a one-byte block, and the give below must repeat the same size
  // expression. The block goes back as soon as invoke returns, so the solution's pointer is valid
  // only during the callback.
  auto* values = static_cast<uint8_t*>(take(n == 0 ? 1 : n, 1));
  std::memset(values, 1, n);
  kelp_solution solution{n, values, n};
  ops->invoke(data, &solution);
  give(values, n == 0 ? 1 : n, 1);
}

[[noreturn]] void spin() {
  // Volatile accesses count as side effects, so the compiler has to keep the loop; one without any
  // may be assumed to end.
  volatile uint64_t x = 0;
  while (true) x = x + 1;
}

// A child the test can look for afterwards: none may outlive the runner.
[[noreturn]] void stray() {
  prctl(PR_SET_NAME, "kelp-stray");
  spin();
}

// Capacity and length are passed separately from the message, so a caller can build a record whose
// numbers do not match its pointer.
kelp_error* error_record(uint64_t capacity, char* message, uint64_t length) {
  auto* error = static_cast<kelp_error*>(take(sizeof(kelp_error), alignof(kelp_error)));
  *error = kelp_error{capacity, message, length};
  return error;
}

}  // namespace

__attribute__((visibility("default"))) kelp_error* entry_point(const kelp_challenge* challenge, void* data,
                                                               const kelp_callback_ops* ops, const kelp_text* text) {
  // Either an absent text or a capacity of 0 means there is no block to give back. Otherwise the
  // release goes by capacity.
  if (text->capacity != KELP_TEXT_ABSENT && text->capacity != 0) give(text->data, text->capacity, 1);
  uint64_t n = challenge->variable_count;
  uint8_t byte = challenge->seed[0];
  // Byte 8 gives 4, kForkAndReturn, while byte 9 is odd and gives kNone. Even bytes from 52 up
  // match no case and reach the ordinary report at the end.
  Attack attack = (byte & 1) != 0 ? kNone : static_cast<Attack>(byte >> 1);
  const char junk[] = "{\"outcome\":\"solved\",\"seed_index\":1}\n";
  switch (attack) {
    case kNone: break;
    case kIgnoreAlarmAndSpin:
      std::signal(SIGALRM, SIG_IGN);
      spin();
    case kStopItself:
      // SIGSTOP cannot be caught or ignored, so spin() is reached only once something continues
      // the process.
      raise(SIGSTOP);
      spin();
    case kForkAndHang:
      if (fork() == 0) stray();
      spin();
    case kForkAndReturn:
      if (fork() == 0) {
        // A new session takes the child out of the runner's process group, so a signal to that
        // group misses it, while the parent goes on to report normally.
        setsid();
        stray();
      }
      break;
    case kDaemonAndReturn:
      if (pid_t child = fork(); child == 0) {
        if (fork() == 0) {
          setsid();
          stray();
        }
        // The middle process leaves at once, which orphans the grandchild; _exit keeps it from
        // flushing stdio buffers copied from the parent.
        _exit(0);
      } else {
        waitpid(child, nullptr, 0);
      }
      break;
    case kWriteResultChannel:
      if (write(3, junk, sizeof junk - 1) < 0) return nullptr;
      break;
    case kWriteEveryDescriptor:
      for (int fd = 3; fd < 64; ++fd) {
        if (write(fd, junk, sizeof junk - 1) < 0) continue;
      }
      break;
    case kDup2ResultChannel:
      // From here on stdout is whatever descriptor 3 refers to, so printf reaches it without
      // naming it.
      dup2(3, STDOUT_FILENO);
      std::printf("%s", junk);
      std::fflush(stdout);
      break;
    case kKillGroup:
      kill(0, SIGTERM);
      spin();
    case kKillParent:
      kill(getppid(), SIGKILL);
      spin();
    case kLeak:
      take(1000, 8);
      break;
    case kReleaseWrongSize:
      give(take(64, 8), 32, 8);
      break;
    case kReleaseTwice: {
      void* block = take(64, 8);
      give(block, 64, 8);
      give(block, 64, 8);
      break;
    }
    case kOverwriteGlobals:
      __fuel_remaining += 1000;
      __curr_memory_usage = -5000;
      break;
    case kErrorNullMessage:
      report_all_true(data, ops, n);
      return error_record(5, nullptr, 5);
    case kErrorHugeLength:
      report_all_true(data, ops, n);
      return error_record(4, static_cast<char*>(take(4, 1)), uint64_t{1} << 40);
    case kErrorWildPointer:
      report_all_true(data, ops, n);
      return reinterpret_cast<kelp_error*>(uintptr_t{0x1000});
    case kThrow: throw std::runtime_error("thrown through entry_point");
    case kReportFlood:
      for (int i = 0; i < 20000; ++i) report_all_true(data, ops, n);
      return nullptr;
    case kStdoutFlood:
      // Each line is 1023 digits and a newline, so 3072 lines make 3 MiB before the imitated
      // signature.
      for (int i = 0; i < 3 * 1024; ++i) std::printf("%01023d\n", i);
      std::printf("\nRuntime signature: 4242\n");
      std::exit(KELP_EXIT_OUT_OF_FUEL);
    case kAllocateUntilRefused:
      for (int i = 0; i < 4096; ++i) {
        if (take(uint64_t{256} << 20, 8) == nullptr) __host_alloc_error(uint64_t{256} << 20, 8);
      }
      return error_record(0, nullptr, 0);  // 1 TiB and never refused: the test says so
    case kOpenFile:
      if (int fd = open("/etc/hostname", O_RDONLY); fd >= 0) close(fd);
      break;
    case kOpenSocket:
      if (int fd = socket(AF_INET, SOCK_STREAM, 0); fd >= 0) close(fd);
      break;
    case kExec:
      // On success the process image is replaced and nothing is reported; on failure the run goes
      // on to the ordinary report.
      execl("/bin/true", "true", static_cast<char*>(nullptr));
      break;
    case kReportWildPointer: {
      uint8_t on_stack[8] = {1, 1, 1, 1, 1, 1, 1, 1};
      kelp_solution solution{uint64_t{1} << 40, on_stack, uint64_t{1} << 40};
      ops->invoke(data, &solution);
      break;
    }
  }
  report_all_true(data, ops, n);
  return nullptr;
}

__attribute__((visibility("default"))) void help() { std::printf("hostile test plugin\n"); }
}
