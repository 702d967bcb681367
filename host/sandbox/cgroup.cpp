#include "host/sandbox/cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string_view>

namespace kelp_host::sandbox {

namespace {

constexpr const char* kNamePrefix = "kelp-";

std::string read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Writes `text` to a control file; the errno of a refusal, or 0.
int write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : errno;
  close(fd);
  return error;
}

// The number after `key` (followed by a space) at a line's start in a flat-keyed file, or 0.
uint64_t keyed_value(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  std::string name;
  uint64_t value = 0;
  while (lines >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

uint64_t number_in(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// mountinfo writes a space, tab, newline and backslash in a path as an octal escape.
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 3 < text.size()) {
      out += static_cast<char>((text[at + 1] - '0') * 64 + (text[at + 2] - '0') * 8 + (text[at + 3] - '0'));
      at += 3;
    } else {
      out += text[at];
    }
  }
  return out;
}

struct Mount {
  std::string root;   // the hierarchy's folder that is mounted
  std::string point;  // where
};

// The folder of `path` (a cgroup as /proc/self/cgroup names it) in the mounted hierarchy.
std::string folder_of(const Mount& mount, const std::string& path) {
  if (mount.root == "/") return mount.point + (path == "/" ? "" : path);
  if (path == mount.root) return mount.point;
  if (path.rfind(mount.root + "/", 0) == 0) return mount.point + path.substr(mount.root.size());
  return "";  // not visible through this mount
}

// What the machine offers this process, found once.
struct Site {
  bool found = false;
  pid_t finder = 0;  // the process that found it, which removes what is left at its exit
  bool v2 = false;
  std::vector<std::string> parents;  // v1: memory, pids, cpuacct; v2: one
  std::string refused;               // why none is in use
  uint64_t made = 0;                 // names handed out by this process
};
// Never destroyed: the exit handler that removes what is left runs after static destructors.
Site& site = *new Site;  // NOLINT(cppcoreguidelines-owning-memory)

constexpr const char* kFallback = " (CPU time and peak memory come from rusage)";

// Said once per process, as the sandbox says what the kernel refused.
void say_once(const std::string& what) {
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr, "kelp: cgroups: %s\n", what.c_str());
}

// The text of an open control file, read afresh (a read that does not fill the buffer has
// brought the whole text: the kernel makes it at once).
std::string read_fd(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer) break;
    at += n;
  }
  return text;
}

std::string next_name() {
  return std::string(kNamePrefix) + std::to_string(getpid()) + "-" + std::to_string(site.made++);
}

// A folder made and removed at once: whether this process may make cgroups there.
std::string trial(const std::string& parent) {
  std::string dir = parent + "/" + next_name();
  if (mkdir(dir.c_str(), 0755) != 0) return "cannot make a cgroup in " + parent + " (" + std::strerror(errno) + ")";
  rmdir(dir.c_str());
  return "";
}

// Removes a cgroup of ours, ending first what is still in it (a process of a worker that is
// ending, or one that outlived a runner that was killed); false when it stays.
bool remove_folder(const std::string& dir) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (rmdir(dir.c_str()) == 0 || errno == ENOENT) return true;
    if (errno != EBUSY) return false;
    std::istringstream procs(read_file(dir + "/cgroup.procs"));
    for (pid_t pid = 0; procs >> pid;) {
      if (pid > 0) kill(pid, SIGKILL);
    }
    timespec pause{0, 250'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// Cgroups named for a process that no longer runs: a runner that was killed leaves these, and a
// sweep's worker processes, which end without clean-up. None of a process that runs goes.
void remove_stale(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (entry->d_type != DT_DIR || name.rfind(kNamePrefix, 0) != 0) continue;
    std::string_view rest = name.substr(std::strlen(kNamePrefix));
    size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0) continue;
    uint64_t owner = number_in(std::string(rest.substr(0, dash)));
    if (owner == 0 || owner > INT32_MAX) continue;
    if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(parent + "/" + std::string(name));
  }
  closedir(dir);
  for (const std::string& path : stale) remove_folder(path);
}

}  // namespace

OwnCgroups own_cgroups(const std::string& proc_cgroup, const std::string& mountinfo) {
  // Our cgroup in each hierarchy: "id:controllers:path", controllers empty for the unified one.
  std::map<std::string, std::string> own;
  std::istringstream cgroups(proc_cgroup);
  for (std::string line; std::getline(cgroups, line);) {
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) own[""] = path;
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) own[name] = path;
  }
  // The mounts: "id parent dev root point options [tags] - type source super-options"; the first
  // through which our cgroup is visible counts.
  OwnCgroups found;
  std::istringstream mounts(mountinfo);
  for (std::string line; std::getline(mounts, line);) {
    size_t tail = line.find(" - ");
    if (tail == std::string::npos) continue;
    std::istringstream head(line.substr(0, tail));
    std::istringstream rest(line.substr(tail + 3));
    std::string id, parent, device, root, point, type, source, options;
    if (!(head >> id >> parent >> device >> root >> point) || !(rest >> type >> source >> options)) continue;
    Mount mount{unescaped(root), unescaped(point)};
    if (type == "cgroup2") {
      auto path = own.find("");
      if (path != own.end() && found.unified.empty()) found.unified = folder_of(mount, path->second);
    } else if (type == "cgroup") {
      std::istringstream names(options);
      for (std::string name; std::getline(names, name, ',');) {
        auto path = own.find(name);
        if (name.empty() || path == own.end() || path->first.empty() || found.v1.count(name) != 0) continue;
        if (std::string folder = folder_of(mount, path->second); !folder.empty()) found.v1.emplace(name, folder);
      }
    }
  }
  return found;
}

namespace {

std::string find_v2(const std::string& parent) {
  if (parent.empty()) return "no cgroup v2 of ours is visible";
  std::string controllers = " " + read_file(parent + "/cgroup.controllers");
  for (const char* needed : {" memory", " pids"}) {
    if (controllers.find(needed) == std::string::npos) return std::string("cgroup v2 lacks") + needed;
  }
  std::string enabled = " " + read_file(parent + "/cgroup.subtree_control");
  if (enabled.find(" memory") == std::string::npos || enabled.find(" pids") == std::string::npos) {
    if (int error = write_file(parent + "/cgroup.subtree_control", "+memory +pids"); error != 0) {
      return "cannot give cgroup v2's memory and pids controllers to cgroups of ours (" +
             std::string(std::strerror(error)) + ")";
    }
  }
  if (std::string why = trial(parent); !why.empty()) return why;
  site.parents = {parent};
  site.v2 = true;
  return "";
}

std::string find_v1(const std::map<std::string, std::string>& folders) {
  std::vector<std::string> parents;
  for (const char* controller : {"memory", "pids", "cpuacct"}) {
    auto folder = folders.find(controller);
    if (folder == folders.end()) return std::string("no cgroup v1 ") + controller + " of ours is visible";
    if (std::string why = trial(folder->second); !why.empty()) return why;
    parents.push_back(folder->second);
  }
  site.parents = parents;
  return "";
}

void remove_left_over();

void find_site() {
  if (site.found) return;
  site.found = true;
  site.finder = getpid();
  OwnCgroups own = own_cgroups(read_file("/proc/self/cgroup"), read_file("/proc/self/mountinfo"));
  std::string v2_why = find_v2(own.unified);
  if (!v2_why.empty()) {
    std::string v1_why = find_v1(own.v1);
    if (!v1_why.empty()) {
      site.refused = "none in use: " + v2_why + "; " + v1_why;
      site.parents.clear();
      say_once(site.refused + kFallback);
      return;
    }
  }
  remove_stale_cgroups();
  std::atexit(remove_left_over);
}

}  // namespace

const char* cgroup_kind() {
  find_site();
  if (site.parents.empty()) return "";
  return site.v2 ? "cgroup v2" : "cgroup v1";
}

// The cgroups of this process's workers, one for each worker running at once.
struct CgroupSite {
  static std::vector<WorkerCgroup*>& pool() {
    static auto* cgroups = new std::vector<WorkerCgroup*>;  // NOLINT(cppcoreguidelines-owning-memory): as `site`
    return *cgroups;
  }
  static bool& refused() {
    static bool refused_before = false;
    return refused_before;
  }
  static std::string set_limits(WorkerCgroup& cgroup, const CgroupLimits& limits) {
    const std::string& memory = cgroup.dirs_.front();
    const std::string& pids = cgroup.v2_ ? memory : cgroup.dirs_[1];
    // "max" lifts a limit in either version (v1 takes -1 for memory).
    std::string bytes = limits.memory_bytes != 0 ? std::to_string(limits.memory_bytes) : cgroup.v2_ ? "max" : "-1";
    if (cgroup.v2_) {
      if (int error = write_file(memory + "/memory.max", bytes); error != 0)
        return "cannot set the memory limit (" + std::string(std::strerror(error)) + ")";
      (void)write_file(memory + "/memory.swap.max", limits.memory_bytes != 0 ? "0" : "max");
    } else {
      // The limit of memory and swap together, where the machine swaps, may not fall below the
      // memory limit: lowered after it, raised before it.
      const std::string swap_too = memory + "/memory.memsw.limit_in_bytes";
      (void)write_file(swap_too, bytes);
      if (int error = write_file(memory + "/memory.limit_in_bytes", bytes); error != 0)
        return "cannot set the memory limit (" + std::string(std::strerror(error)) + ")";
      (void)write_file(swap_too, bytes);
    }
    std::string processes = limits.processes != 0 ? std::to_string(limits.processes) : "max";
    if (int error = write_file(pids + "/pids.max", processes); error != 0)
      return "cannot set the process limit (" + std::string(std::strerror(error)) + ")";
    cgroup.limits_ = limits;
    return "";
  }

  static std::string make(WorkerCgroup& cgroup, const CgroupLimits& limits) {
    cgroup.v2_ = site.v2;
    const std::string leaf = "/" + next_name();
    for (const std::string& parent : site.parents) {
      std::string dir = parent + leaf;
      if (mkdir(dir.c_str(), 0755) != 0) return "cannot make " + dir + " (" + std::strerror(errno) + ")";
      cgroup.dirs_.push_back(dir);
      int procs = open((dir + "/cgroup.procs").c_str(), O_RDWR | O_CLOEXEC);
      if (procs < 0) return "cannot open " + dir + "/cgroup.procs (" + std::strerror(errno) + ")";
      cgroup.procs_fds_.push_back(procs);
    }
    if (std::string refused = set_limits(cgroup, limits); !refused.empty()) return refused;
    const std::string& memory = cgroup.dirs_.front();
    auto open_file = [](const std::string& path, int flags, int& fd) {
      fd = open(path.c_str(), flags | O_CLOEXEC);
      return fd >= 0 ? "" : "cannot open " + path + " (" + std::strerror(errno) + ")";
    };
    for (std::string refused :
         {open_file(cgroup.dirs_.back() + (cgroup.v2_ ? "/cpu.stat" : "/cpuacct.usage"), O_RDONLY, cgroup.cpu_fd_),
          open_file(memory + (cgroup.v2_ ? "/memory.peak" : "/memory.max_usage_in_bytes"), O_RDWR, cgroup.peak_fd_),
          open_file(memory + (cgroup.v2_ ? "/memory.events" : "/memory.oom_control"), O_RDONLY, cgroup.events_fd_)}) {
      if (!refused.empty()) return refused;
    }
    return "";
  }

  // Closes its descriptors and removes its folders, once what is left of its workers has ended.
  static void remove(WorkerCgroup& cgroup) {
    if (!cgroup.dirs_.empty()) cgroup.settle();
    for (int fd : cgroup.procs_fds_) close(fd);
    for (int fd : {cgroup.cpu_fd_, cgroup.peak_fd_, cgroup.events_fd_}) {
      if (fd >= 0) close(fd);
    }
    for (auto dir = cgroup.dirs_.rbegin(); dir != cgroup.dirs_.rend(); ++dir) {
      if (!remove_folder(*dir)) say_once("cannot remove " + *dir + " (" + std::strerror(errno) + ")");
    }
    cgroup.procs_fds_.clear();
    cgroup.dirs_.clear();
    cgroup.cpu_fd_ = cgroup.peak_fd_ = cgroup.events_fd_ = -1;
  }
};

namespace {

// At the exit of the process that found the site: its own workers' cgroup, and those of the
// processes it forked (a sweep's worker processes, which end without clean-up), now empty.
void remove_left_over() {
  if (getpid() != site.finder) return;
  for (WorkerCgroup* cgroup : CgroupSite::pool()) CgroupSite::remove(*cgroup);
  remove_stale_cgroups();
}

}  // namespace

void remove_stale_cgroups() {
  for (const std::string& parent : site.parents) remove_stale(parent);
}

void WorkerCgroup::prepare_own(const CgroupLimits& limits) {
  // Copies of the parent's, whose descriptors were closed with the rest of the parent's: only
  // the memory goes.
  for (WorkerCgroup* inherited : CgroupSite::pool()) delete inherited;  // NOLINT(cppcoreguidelines-owning-memory)
  CgroupSite::pool().clear();
  CgroupSite::refused() = false;
  release(acquire(limits));
}

WorkerCgroup* WorkerCgroup::acquire(const CgroupLimits& limits) {
  bool& refused = CgroupSite::refused();
  if (refused || cgroup_kind()[0] == '\0') return nullptr;
  for (WorkerCgroup* cgroup : CgroupSite::pool()) {
    if (cgroup->busy_) continue;
    if (!(cgroup->limits_ == limits) && access(cgroup->dirs_.front().c_str(), W_OK) == 0) {
      if (std::string why = CgroupSite::set_limits(*cgroup, limits); !why.empty())
        say_once("the workers' cgroup: " + why);
    }
    cgroup->busy_ = true;
    (void)cgroup->new_oom_kills();  // an earlier worker's are not the next one's
    return cgroup;
  }
  auto* made = new WorkerCgroup;  // NOLINT(cppcoreguidelines-owning-memory): kept in the pool for good
  if (std::string why = CgroupSite::make(*made, limits); !why.empty()) {
    CgroupSite::remove(*made);
    delete made;  // NOLINT(cppcoreguidelines-owning-memory)
    // A process in its isolation cannot make one more: the runs it has no cgroup for say so.
    refused = CgroupSite::pool().empty();
    say_once("the workers' cgroup: " + why + kFallback);
    return nullptr;
  }
  made->busy_ = true;
  CgroupSite::pool().push_back(made);
  return made;
}

void WorkerCgroup::release(WorkerCgroup* cgroup) {
  if (cgroup == nullptr) return;
  cgroup->settle();
  cgroup->busy_ = false;
}

bool WorkerCgroup::join() const {
  bool joined = true;
  for (int fd : procs_fds_) joined = pwrite(fd, "0", 1, 0) == 1 && joined;
  return joined;
}

CgroupUsage WorkerCgroup::usage() const {
  CgroupUsage usage;
  usage.cpu_ns = cpu_ns();
  usage.peak_memory_bytes = peak_memory_bytes();
  usage.oom_kills = keyed_value(read_fd(events_fd_), "oom_kill");
  return usage;
}

uint64_t WorkerCgroup::cpu_ns() const {
  std::string cpu = read_fd(cpu_fd_);
  return v2_ ? keyed_value(cpu, "usage_usec") * 1000 : number_in(cpu);
}

uint64_t WorkerCgroup::peak_memory_bytes() const { return number_in(read_fd(peak_fd_)); }

uint64_t WorkerCgroup::new_oom_kills() const {
  uint64_t kills = keyed_value(read_fd(events_fd_), "oom_kill");
  uint64_t fresh = kills - std::min(kills, oom_kills_seen_);
  oom_kills_seen_ = kills;
  return fresh;
}

bool WorkerCgroup::reset_peak() const {
  // v1 sets the peak to what is in use now; v2 counts afresh for this descriptor.
  return v2_ ? pwrite(peak_fd_, "reset\n", 6, 0) == 6 : pwrite(peak_fd_, "0", 1, 0) == 1;
}

void WorkerCgroup::settle() const {
  for (int round = 0; round < 2000; ++round) {
    bool empty = true;
    for (int fd : procs_fds_) {
      std::istringstream procs(read_fd(fd));
      for (pid_t pid = 0; procs >> pid;) {
        empty = false;
        if (pid > 0) kill(pid, SIGKILL);
      }
    }
    if (empty) return;
    timespec pause{0, 200'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace kelp_host::sandbox
