// Preloaded into the `kelp` binary to make one kind of system call fail, as a system under load
// or a full disk would: KELP_FAIL=fork (EAGAIN), pipe (EMFILE), or write (ENOSPC, on a disk's
// files but standard error, so that the runner's pipes and its error line still work).
#include <dlfcn.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool failing(const char* call) {
  const char* chosen = std::getenv("KELP_FAIL");
  return chosen != nullptr && std::strcmp(chosen, call) == 0;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

pid_t fork() {
  if (failing("fork")) {
    errno = EAGAIN;
    return -1;
  }
  static auto real = next<pid_t (*)()>("fork");
  return real();
}

int pipe(int fds[2]) {
  if (failing("pipe")) {
    errno = EMFILE;
    return -1;
  }
  static auto real = next<int (*)(int*)>("pipe");
  return real(fds);
}

int pipe2(int fds[2], int flags) {
  if (failing("pipe")) {
    errno = EMFILE;
    return -1;
  }
  static auto real = next<int (*)(int*, int)>("pipe2");
  return real(fds, flags);
}

// A disk is full, not the kernel's own files (a sandbox writes its namespaces' maps to /proc).
static bool on_a_disk(int fd) {
  struct stat info {};
  struct statfs system {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fstatfs(fd, &system) == 0 &&
         system.f_type != PROC_SUPER_MAGIC;
}

ssize_t write(int fd, const void* data, size_t size) {
  if (failing("write") && fd != STDERR_FILENO && on_a_disk(fd)) {
    errno = ENOSPC;
    return -1;
  }
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, data, size);
}

}  // extern "C"
