#include "host/sandbox/load_isolation.h"

#include "host/sandbox/sandbox.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelp_host::sandbox {

namespace {

std::string why() { return std::strerror(errno); }

bool write_text(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return whole;
}

// The path as the process will name it, made absolute without following links, so that the
// same name (relative to the same working folder) reaches the plugin inside the view.
std::string absolute(const std::string& path, const std::string& cwd) {
  std::string joined = path.starts_with('/') ? path : cwd + "/" + path;
  std::vector<std::string> parts;
  for (size_t at = 0; at <= joined.size();) {
    size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool make_folders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The flags a bind mount of `source` must keep when made read-only: in a user namespace the
// kernel refuses to lift those the original mount has.
unsigned long kept_flags(const char* source) {
  struct statvfs info {};
  unsigned long flags = MS_NOSUID | MS_NODEV;
  if (statvfs(source, &info) == 0 && (info.f_flag & ST_NOEXEC) != 0) flags |= MS_NOEXEC;
  return flags;
}

// Binds `source` read-only at `target` in the new root (a folder or a file like the source).
bool bind_read_only(const std::string& source, const std::string& target, bool folder) {
  if (folder) {
    if (!make_folders(target)) return false;
  } else {
    size_t slash = target.rfind('/');
    if (!make_folders(target.substr(0, slash))) return false;
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return false;
  }
  return mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept_flags(source.c_str()),
               nullptr) == 0;
}

// What the view holds: each source opened here (a bind's source must be of this mount
// namespace, and the tmpfs may hide where it lies), bound at the same path inside.
struct Source {
  std::string at;
  int fd;
  bool folder;
};

void add_source(std::vector<Source>& sources, const std::string& at, bool folder) {
  int fd = open(at.c_str(), O_PATH | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd >= 0) sources.push_back({at, fd, folder});
}

// The new root: a small tmpfs with the system's library folders, the loader's cache, the folders
// of LD_LIBRARY_PATH, the plugin file and the folders of `readable`, each bound read-only, then
// made read-only itself.
std::string build_view(const std::string& plugin_at, const std::string& cwd, const std::vector<std::string>& readable,
                       bool own_tmp) {
  const std::string root = "/tmp";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "making mounts private: " + why();
  std::vector<Source> sources;
  struct Closer {
    std::vector<Source>& sources;
    ~Closer() {
      for (const Source& source : sources) close(source.fd);
    }
  } closer{sources};
  std::vector<std::pair<std::string, std::string>> links;
  for (const char* top : {"/usr", "/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin"}) {
    struct stat info {};
    if (lstat(top, &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t n = readlink(top, target, sizeof target - 1);
      if (n > 0) links.emplace_back(top, std::string(target, static_cast<size_t>(n)));
    } else if (S_ISDIR(info.st_mode)) {
      add_source(sources, top, true);
    }
  }
  add_source(sources, "/etc/ld.so.cache", false);
  std::vector<std::string> folders;
  if (const char* paths = std::getenv("LD_LIBRARY_PATH")) {
    std::string list = paths;
    for (size_t at = 0; at <= list.size();) {
      size_t end = std::min(list.find(':', at), list.size());
      if (list[at] == '/') folders.push_back(absolute(list.substr(at, end - at), "/"));
      at = end + 1;
    }
  }
  // The folders of the files read later, each once (one within another only as the outer).
  for (const std::string& file : readable) {
    std::string at = absolute(file, cwd);
    folders.push_back(at.substr(0, std::max<size_t>(at.rfind('/'), 1)));
  }
  std::sort(folders.begin(), folders.end());
  std::string last;
  for (const std::string& folder : folders) {
    if (!last.empty() &&
        (folder == last || (folder.starts_with(last) && (last == "/" || folder[last.size()] == '/')))) {
      continue;
    }
    last = folder;
    add_source(sources, folder, true);
  }
  add_source(sources, plugin_at, false);

  if (mount("kelp-view", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
    return "a tmpfs for the view: " + why();
  }
  for (const auto& [link, target] : links) {
    if (symlink(target.c_str(), (root + link).c_str()) != 0) return "a link for " + link + ": " + why();
  }
  // A /tmp of the namespace's own, gone with it, for a process that runs programs (before the
  // binds: some may lie within it).
  if (own_tmp && (!make_folders(root + "/tmp") ||
                  mount("kelp-tmp", (root + "/tmp").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)) {
    return "a /tmp of its own: " + why();
  }
  for (const Source& source : sources) {
    if (!bind_read_only("/proc/self/fd/" + std::to_string(source.fd), root + source.at, source.folder)) {
      return "binding " + source.at + ": " + why();
    }
  }
  if (!make_folders(root + cwd)) return "the working folder: " + why();
  // A sanitizer build's runtime reads its own process's entries: a /proc of this PID namespace
  // alone, where no process of the runner is.
  if (sanitized_build() && (!make_folders(root + "/proc") || mount("proc", (root + "/proc").c_str(), "proc",
                                                                   MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)) {
    return "a /proc of the PID namespace: " + why();
  }
  if (chdir(root.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0) return "pivot_root: " + why();
  if (umount2(".", MNT_DETACH) != 0) return "detaching the old root: " + why();
  if (mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
    return "making the view read-only: " + why();
  }
  if (chdir(cwd.c_str()) != 0) return "the working folder: " + why();
  return "";
}

std::string drop_capabilities() {
  for (int cap = 0; cap <= 63; ++cap) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) return "dropping the bounding set: " + why();
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capset, &header, data) != 0) return "dropping capabilities: " + why();
  return "";
}

// What the loader and a bench worker never need; refused with EPERM (not trapped), so that
// load-time code that tries finds it fails and the honest runs go on.
std::string install_load_policy(bool may_run_programs) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) return "the load-time filter (seccomp_init failed)";
  int rc = 0;
  if (!may_run_programs) {
    for (int call : {SCMP_SYS(execve), SCMP_SYS(execveat)}) rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0);
  }
  for (int call : {SCMP_SYS(process_vm_readv),
                   SCMP_SYS(process_vm_writev),
                   SCMP_SYS(mount),
                   SCMP_SYS(umount2),
                   SCMP_SYS(pivot_root),
                   SCMP_SYS(chroot),
                   SCMP_SYS(unshare),
                   SCMP_SYS(setns),
                   SCMP_SYS(socket),
                   SCMP_SYS(bpf),
                   SCMP_SYS(perf_event_open),
                   SCMP_SYS(keyctl),
                   SCMP_SYS(add_key),
                   SCMP_SYS(request_key),
                   SCMP_SYS(userfaultfd),
                   SCMP_SYS(open_by_handle_at),
                   SCMP_SYS(name_to_handle_at),
                   SCMP_SYS(init_module),
                   SCMP_SYS(finit_module),
                   SCMP_SYS(kexec_load),
                   SCMP_SYS(pidfd_getfd)}) {
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0);
  }
  // A sanitizer build's leak check stops the process's threads through ptrace (of its own
  // threads only: the namespace holds nothing else of the runner's).
  if (!sanitized_build()) rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ptrace), 0);
  // No thread may be started while the plugin loads (one could act later, beside the process's
  // own code); clone3 is refused as unknown, so that the C library falls back to clone, whose
  // flags the filter can see. Processes are allowed: those load-time code starts are ended
  // once the plugin has loaded (end_load_time_processes).
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                         scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD});
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  rc |= seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
  std::string refused;
  if (rc != 0) {
    refused = "the load-time filter (its rules could not be built)";
  } else if (seccomp_load(ctx) != 0) {
    refused = "the load-time filter (" + why() + ")";
  }
  seccomp_release(ctx);
  return refused;
}

// Closes every descriptor but `kept` (-1: none).
void close_all_but(int kept) {
  if (kept < 0) {
    syscall(SYS_close_range, 0U, ~0U, 0U);
    return;
  }
  if (kept > 0) syscall(SYS_close_range, 0U, static_cast<unsigned>(kept - 1), 0U);
  syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0U, 0U);
}

// Ends this process as a wait status says its child ended.
[[noreturn]] void end_as(int status) {
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    prctl(PR_SET_DUMPABLE, 0);
    std::signal(signal, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    kill(getpid(), signal);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 111);
}

// This process, outside the new PID namespace, once its child (inside) is made: it holds
// nothing, waits, and ends as the worker ended (the child's word, when it sends one, says how),
// so that whoever waits for it sees the worker's end.
[[noreturn]] void relay(pid_t child, int status_fd) {
  close_all_but(status_fd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int worker_status = 0;
  if (status_fd >= 0 && read(status_fd, &worker_status, sizeof worker_status) == sizeof worker_status) {
    status = worker_status;
  }
  end_as(status);
}

// The first process of the namespace, when the worker is to be an ordinary process there (the
// first one ignores the signals it sends itself, abort's among them): it reaps whatever ends,
// and once the worker has, hands its wait status up and ends, taking every process left in
// the namespace with it.
[[noreturn]] void first_process(pid_t worker, int status_fd) {
  close_all_but(status_fd);
  while (true) {
    int status = 0;
    pid_t ended = waitpid(-1, &status, __WALL);
    if (ended < 0 && errno == EINTR) continue;
    if (ended == worker || ended < 0) {
      ssize_t written = write(status_fd, &status, sizeof status);
      (void)written;
      _exit(0);
    }
  }
}

// Set in a process that entered the isolation as the first of its namespaces (a sweep's worker
// process), and so in the processes it forks.
bool inside_first_isolation = false;

}  // namespace

LoadIsolation enter_load_isolation(const std::string& plugin_path, bool caller_first,
                                   const std::vector<std::string>& readable) {
  LoadIsolation isolation;
  char cwd_buffer[4096];
  std::string cwd = getcwd(cwd_buffer, sizeof cwd_buffer) != nullptr ? cwd_buffer : "/";
  std::string plugin_at = absolute(plugin_path.find('/') == std::string::npos ? "./" + plugin_path : plugin_path, cwd);
  uid_t uid = geteuid();
  gid_t gid = getegid();

  // A process forked inside a sweep worker process's isolation is in its namespaces and file view
  // already, with no capability: it cannot make new ones (that policy refuses them) and needs none.
  if (inside_first_isolation) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) isolation.refused.push_back("no_new_privs (" + why() + ")");
    if (std::string policy = install_load_policy(false); !policy.empty()) isolation.refused.push_back(policy);
    return isolation;
  }
  bool namespaces =
      unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS) == 0;
  if (!namespaces) {
    isolation.refused.push_back("the namespaces of the loading process (" + why() + ")");
  } else if (!write_text("/proc/self/setgroups", "deny") ||
             !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
             !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    isolation.refused.push_back("the user namespace's identity map (" + why() + ")");
  }
  if (namespaces) {
    std::fflush(nullptr);
    int status_pipe[2] = {-1, -1};
    if (!caller_first && pipe2(status_pipe, O_CLOEXEC) != 0) status_pipe[0] = status_pipe[1] = -1;
    pid_t child = fork();
    if (child < 0) {
      isolation.refused.push_back("the PID namespace (" + why() + ")");
    } else if (child > 0) {
      relay(child, status_pipe[0]);
    } else {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!caller_first) {
        pid_t worker = fork();
        if (worker < 0) _exit(111);
        if (worker > 0) first_process(worker, status_pipe[1]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(status_pipe[1]);
      }
      if (status_pipe[0] >= 0) close(status_pipe[0]);
    }
    std::string view = build_view(plugin_at, cwd, readable, caller_first);
    if (!view.empty()) {
      isolation.refused.push_back("the read-only file view (" + view + ")");
    } else {
      isolation.viewed = true;
    }
    isolation.own_pid_namespace = child == 0;
  }
  if (namespaces) {
    if (std::string dropped = drop_capabilities(); !dropped.empty()) isolation.refused.push_back(dropped);
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) isolation.refused.push_back("no_new_privs (" + why() + ")");
  if (std::string policy = install_load_policy(caller_first); !policy.empty()) isolation.refused.push_back(policy);
  inside_first_isolation = caller_first && namespaces && isolation.viewed;
  return isolation;
}

void end_load_time_processes(const LoadIsolation& isolation) {
  if (!isolation.own_pid_namespace) return;
  // In a PID namespace of its own, -1 is every other process in it but the first.
  kill(-1, SIGKILL);
  while (true) {
    pid_t ended = waitpid(-1, nullptr, __WALL | (getpid() == 1 ? 0 : WNOHANG));
    if (ended <= 0 && errno != EINTR) break;
  }
}

}  // namespace kelp_host::sandbox
