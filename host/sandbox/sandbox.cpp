#include "host/sandbox/sandbox.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kelp_host::sandbox {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif

extern "C" void __lsan_do_leak_check() __attribute__((weak));

// After the output is flushed, the worker's exit skips what the sanitizers hang on it.
void exit_at_once(int status, void*) {
  std::fflush(nullptr);
  syscall(SYS_exit_group, status);
}

// The sanitizer runtimes of a test build work through system calls the filter denies: the
// leak check at exit starts a tracer thread, the vptr check probes memory through a pipe (in
// the static destructors an exit runs), a fault's report reads /proc and starts a symbolizer.
// So in such a build the leak check runs now, once; an exit, once the output is flushed, ends
// the worker before the rest of its handlers (registered last, this one runs first); and a
// fault in the plugin ends the worker by its signal, as it does in any other build.
void settle_sanitizers() {
  if (!kShadowMemory) return;
  if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
  on_exit(exit_at_once, nullptr);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, SIG_DFL);
}

// Names resolved before the filter goes in: the handler may neither allocate nor ask.
constexpr int kNamedCalls = 512;
char call_names[kNamedCalls][32];

void on_denied(int, siginfo_t* info, void*) {
  char line[96];
  size_t at = 0;
  auto put = [&](const char* text) {
    for (; *text != '\0' && at < sizeof line - 1; ++text) line[at++] = *text;
  };
  int nr = info->si_syscall;
  put("\n");
  put(kDeniedPrefix);
  if (nr >= 0 && nr < kNamedCalls && call_names[nr][0] != '\0') {
    put(call_names[nr]);
  } else {
    char digits[16];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(nr); n == 0 || v != 0; v /= 10)
      digits[n++] = static_cast<char>('0' + v % 10);
    put("#");
    while (n > 0 && at < sizeof line - 1) line[at++] = digits[--n];
  }
  put("\n");
  ssize_t ignored = write(STDERR_FILENO, line, at);
  (void)ignored;
  syscall(SYS_exit_group, kDeniedStatus);
}

bool set_limit(int resource, rlim_t value) {
  rlimit limit{value, value};
  return setrlimit(resource, &limit) == 0;
}

int allow(scmp_filter_ctx ctx, int call) { return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0); }

// One argument comparison, every field given (the library's macros leave the last one out).
scmp_arg_cmp arg(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  return scmp_arg_cmp{index, op, a, b};
}

}  // namespace

bool sanitized_build() { return kShadowMemory; }

std::vector<std::string> apply_limits(const Limits& limits) {
  std::vector<std::string> refused;
  // A sanitizer build's shadow memory exceeds any address-space limit: such a (test) build goes
  // without, as a matter of course rather than a refusal to report.
  if (limits.address_space_bytes != 0 && !kShadowMemory) {
    if (!set_limit(RLIMIT_AS, limits.address_space_bytes)) {
      refused.emplace_back(std::string("the address-space limit (") + std::strerror(errno) + ")");
    }
  }
  if (limits.cpu_seconds != 0 && !set_limit(RLIMIT_CPU, limits.cpu_seconds)) {
    refused.emplace_back(std::string("the CPU-time limit (") + std::strerror(errno) + ")");
  }
  if (!set_limit(RLIMIT_FSIZE, 0))
    refused.emplace_back(std::string("the file-size limit (") + std::strerror(errno) + ")");
  if (!set_limit(RLIMIT_NPROC, 0))
    refused.emplace_back(std::string("the process limit (") + std::strerror(errno) + ")");
  return refused;
}

namespace {

// The filter is compiled once per process, before any fork, with a stand-in for the worker's
// own process id (never a real one: ids stay below 2^22), which each worker writes into its
// copy of the program: building the rules and compiling them would cost every worker several
// hundred microseconds.
constexpr uint32_t kSelfStandIn = 0x7ffffff7;

struct Compiled {
  bool done = false;
  std::vector<int> write_fds;
  std::vector<sock_filter> program;
  std::string refused;
};
Compiled compiled;

int add_rules(scmp_filter_ctx ctx, const std::vector<int>& write_fds) {
  int rc = 0;
  // Memory, time, its own signals and its end: what a solver's call and the host allocator under
  // it need. Reading is harmless (standard input is /dev/null, the rest are its own channels).
  for (int call : {SCMP_SYS(read),
                   SCMP_SYS(mmap),
                   SCMP_SYS(munmap),
                   SCMP_SYS(mremap),
                   SCMP_SYS(brk),
                   SCMP_SYS(madvise),
                   SCMP_SYS(mprotect),
                   SCMP_SYS(clock_gettime),
                   SCMP_SYS(clock_getres),
                   SCMP_SYS(gettimeofday),
                   SCMP_SYS(time),
                   SCMP_SYS(nanosleep),
                   SCMP_SYS(clock_nanosleep),
                   SCMP_SYS(getpid),
                   SCMP_SYS(gettid),
                   SCMP_SYS(getppid),
                   SCMP_SYS(pause),
                   SCMP_SYS(getrusage),
                   SCMP_SYS(exit),
                   SCMP_SYS(exit_group),
                   SCMP_SYS(futex),
                   SCMP_SYS(rt_sigreturn),
                   SCMP_SYS(rt_sigprocmask),
                   SCMP_SYS(sigaltstack),
                   SCMP_SYS(restart_syscall),
                   SCMP_SYS(sched_yield),
                   SCMP_SYS(close),
                   SCMP_SYS(fstat),
                   SCMP_SYS(lseek)}) {
    rc |= allow(ctx, call);
  }
  // stdio's first output asks what its descriptor is; by descriptor, never by path.
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                         arg(3, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
  // A sanitizer build's vptr check probes memory by writing it to a pipe of its own (on any
  // dynamic type it meets first, an exception caught included): there, that much more goes.
  if (kShadowMemory) {
    rc |= allow(ctx, SCMP_SYS(pipe2));
    rc |= allow(ctx, SCMP_SYS(write));
  }
  for (int fd : write_fds) {
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
      rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1, arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
    }
  }
  // Signals to itself only (raise and abort); the handler that reports a denied call stays.
  for (int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(tkill)}) {
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1, arg(0, SCMP_CMP_EQ, kSelfStandIn));
  }
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1, arg(0, SCMP_CMP_NE, SIGSYS));
  rc |= seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, SCMP_SYS(rt_sigaction), 1, arg(0, SCMP_CMP_EQ, SIGSYS));
  return rc;
}

void compile(const std::vector<int>& write_fds) {
  compiled = Compiled{true, write_fds, {}, ""};
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_TRAP);
  if (ctx == nullptr) {
    compiled.refused = "the seccomp filter (seccomp_init failed)";
    return;
  }
  int memory = memfd_create("kelp-filter", MFD_CLOEXEC);
  if (add_rules(ctx, write_fds) != 0) {
    compiled.refused = "the seccomp filter (its rules could not be built)";
  } else if (memory < 0 || seccomp_export_bpf(ctx, memory) != 0) {
    compiled.refused = "the seccomp filter (it could not be compiled)";
  } else {
    off_t size = lseek(memory, 0, SEEK_END);
    compiled.program.resize(static_cast<size_t>(size) / sizeof(sock_filter));
    if (pread(memory, compiled.program.data(), compiled.program.size() * sizeof(sock_filter), 0) != size) {
      compiled.refused = "the seccomp filter (it could not be read back)";
    }
  }
  if (memory >= 0) close(memory);
  seccomp_release(ctx);
}

}  // namespace

void prepare() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  for (int nr = 0; nr < kNamedCalls; ++nr) {
    char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, nr);
    call_names[nr][0] = '\0';
    if (name != nullptr) {
      std::strncpy(call_names[nr], name, sizeof call_names[nr] - 1);
      call_names[nr][sizeof call_names[nr] - 1] = '\0';
      free(name);
    }
  }
  compile(kWorkerWriteFds);
}

std::string install_filter(std::initializer_list<int> write_fds) {
  prepare();
  settle_sanitizers();
  struct sigaction action {};
  action.sa_sigaction = on_denied;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSYS, &action, nullptr) != 0) return std::string("SIGSYS handler: ") + std::strerror(errno);

  std::vector<int> fds(write_fds);
  if (!compiled.done || compiled.write_fds != fds) compile(fds);
  if (!compiled.refused.empty()) return compiled.refused;
  std::vector<sock_filter> program = compiled.program;
  auto self = static_cast<uint32_t>(getpid());
  for (sock_filter& insn : program) {
    if (BPF_CLASS(insn.code) == BPF_JMP && insn.k == kSelfStandIn) insn.k = self;
  }
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return std::string("the seccomp filter (") + std::strerror(errno) + ")";
  // For every thread of the process: one that load-time code started is held as the call is.
  long synced = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &fprog);
  if (synced > 0) return "the seccomp filter (thread " + std::to_string(synced) + " could not take it)";
  if (synced != 0) {
    std::string why = std::strerror(errno);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) return "the seccomp filter (" + why + ")";
    return "the seccomp filter for the process's other threads (" + why + ")";
  }
  return "";
}

std::string denied_call(const std::string& err) {
  size_t at = err.rfind(kDeniedPrefix);
  if (at == std::string::npos) return "";
  at += std::strlen(kDeniedPrefix);
  size_t end = err.find('\n', at);
  return err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace kelp_host::sandbox
