#include "host/process/isolation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/process/system_calls.h"

namespace kelp_host::process {

namespace {

void close_from(int first) {
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
  // Kernels before 5.9: close them one by one.
  rlimit limit{};
  rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd) close(static_cast<int>(fd));
}

// The children of this process, from every thread's list.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return found;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    char path[96];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
    if (FILE* list = std::fopen(path, "re")) {
      long pid = 0;
      while (std::fscanf(list, "%ld", &pid) == 1) found.push_back(static_cast<pid_t>(pid));
      std::fclose(list);
    }
  }
  closedir(tasks);
  return found;
}

}  // namespace

void end_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // it ended before the request took hold
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}

void isolate_worker(pid_t parent, std::initializer_list<int*> keep) {
  end_with_parent(parent);
  setsid();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (null != STDIN_FILENO) close(null);
  }
  keep_only_descriptors(keep);
}

void keep_only_descriptors(std::initializer_list<int*> keep) {
  // Out of the way of the numbers they are to take first, then into place.
  int first = 3;
  int after = first + static_cast<int>(keep.size());
  std::vector<int> moved;
  for (int* fd : keep) moved.push_back(fcntl(*fd, F_DUPFD, after));
  int next = first;
  for (size_t k = 0; k < moved.size(); ++k, ++next) {
    if (moved[k] < 0 || dup2(moved[k], next) < 0) _exit(111);
    *keep.begin()[k] = next;
  }
  close_from(after);
}

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

UniqueFd open_pidfd(pid_t pid) { return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))); }

void kill_worker(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

uint64_t kill_strays() {
  uint64_t ended = 0;
  int subreaper = 0;
  if (prctl(PR_GET_CHILD_SUBREAPER, &subreaper) != 0 || subreaper == 0) return 0;
  // The children lists hold zombies too, so no waitpid(-1) is needed (which would take the
  // status of a worker of ours from the one who waits for it). Each round may hand this process the orphans of those it
  // ended; a fork bomb without a process limit could outrun any bound, so the rounds stop after many.
  for (int round = 0; round < 1000; ++round) {
    std::vector<pid_t> strays;
    for (pid_t pid : children()) {
      if (!forked_here(pid)) strays.push_back(pid);
    }
    if (strays.empty()) return ended;
    for (pid_t pid : strays) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    for (pid_t pid : strays) {
      if (waitpid(pid, nullptr, __WALL) == pid) ++ended;
    }
  }
  return ended;
}

}  // namespace kelp_host::process
