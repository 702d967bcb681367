// The workers' cgroup on this machine: a worker in it is counted whole (CPU time, the peak of its
// memory, afresh after a reset), it is emptied between workers, and what a killed runner left is
// removed. A machine that lets the test make no cgroup fails here, saying so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "host/sandbox/cgroup.h"

namespace {

using kelp_host::sandbox::WorkerCgroup;

// One of this process's, taken for the test's whole run.
WorkerCgroup& workers_cgroup() {
  // The acquire runs once, on the first call; later calls return the same cgroup, so its counters
  // carry over from one test to the next and a test has to compare CPU time with a reading of its
  // own. The first limit, 1 << 30, is 1 GiB.
  static WorkerCgroup* cgroup = kelp_host::sandbox::WorkerCgroup::acquire({uint64_t{1} << 30, 16});
  if (cgroup == nullptr) {
    ADD_FAILURE() << "this machine lets the test make no cgroup (cgroup v2 with the memory and pids controllers, or "
                     "v1 with memory, pids and cpuacct, writable below the test's own)";
    // A reference cannot stand for "no cgroup", and ADD_FAILURE only records the failure, so the
    // process ends here rather than dereference null.
    std::abort();
  }
  return *cgroup;
}

// A worker that joins, touches `bytes` and spins for `cpu_ms` of CPU time, then exits.
void run_worker(const WorkerCgroup& cgroup, uint64_t bytes, int cpu_ms) {
  // The ASSERTs here return from this function only: the calling test goes on after a failure.
  // `bytes` must be at least 1, since the child reads block[0] when it exits.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Joining comes before the block is allocated, so that its pages are charged to this cgroup
    // and not to the one the test started in.
    if (!cgroup.join()) _exit(1);
    std::vector<char> block(bytes);
    for (uint64_t at = 0; at < bytes; at += 4096) block[at] = 1;
    timespec start{};
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    // CPU time rather than wall time, so time spent waiting for a processor does not count. From
    // 1.9 s to 2.1 s the sum is 1000 - 800 = 200 ms. With cpu_ms 0 the body runs once.
    do {
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000 < cpu_ms);
    _exit(block[0] == 1 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The status printed is the raw one from waitpid: a worker that could not join (exit 1) shows as
  // 256.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Reached only once the worker has been reaped; a failed assertion above skips it.
  cgroup.settle();
}

// Where a process's own cgroups are, as machines mount them.
TEST(CgroupTest, OwnCgroupsAreFoundThroughTheMountsThatShowThem) {
  struct Case {
    const char* machine;
    const char* proc_cgroup;
    const char* mountinfo;
    const char* unified;
    std::map<std::string, std::string> v1;
  };
  // A folder is the mount point followed by the process's path with the mount's root (the fourth
  // mountinfo field) taken off: /docker/c1/job under root /docker/c1 gives
  // /sys/fs/cgroup/memory/job. /elsewhere lies outside that root, so pids has no entry. mountinfo
  // writes a space as \040, and a hierarchy that is not mounted leaves `unified` empty.
  const Case cases[] = {
      {"v1 per controller beside an empty unified hierarchy",
       "4:memory:/jobs/a\n2:cpuacct:/\n8:pids:/\n0::/\n",
       "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
       "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
       "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
       "44 36 0:40 / /sys/fs/cgroup/pids rw,relatime - cgroup cgroup rw,pids\n"
       "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       "/sys/fs/cgroup/unified",
       {{"memory", "/sys/fs/cgroup/memory/jobs/a"},
        {"cpuacct", "/sys/fs/cgroup/cpuacct"},
        {"pids", "/sys/fs/cgroup/pids"}}},
      {"v2 only, a user's session",
       "0::/user.slice/user-1000.slice/session-2.scope\n",
       "30 22 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
       "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope",
       {}},
      {"cpu and cpuacct mounted together, a space in a mount point",
       "3:cpu,cpuacct:/x\n",
       "25 20 0:22 / /cg/cpu\\040acct rw - cgroup cgroup rw,cpu,cpuacct\n",
       "",
       {{"cpu", "/cg/cpu acct/x"}, {"cpuacct", "/cg/cpu acct/x"}}},
      {"a container's mount of its own part of the hierarchy, and one that hides ours",
       "5:memory:/docker/c1/job\n6:pids:/elsewhere\n",
       "41 30 0:36 /docker/c1 /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"
       "42 30 0:40 /docker/c1 /sys/fs/cgroup/pids ro - cgroup cgroup rw,pids\n",
       "",
       {{"memory", "/sys/fs/cgroup/memory/job"}}},
      {"nothing mounted", "0::/\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    kelp_host::sandbox::OwnCgroups own = kelp_host::sandbox::own_cgroups(c.proc_cgroup, c.mountinfo);
    EXPECT_EQ(own.unified, c.unified);
    EXPECT_EQ(own.v1, c.v1);
  }
}

TEST(CgroupTest, AWorkerIsCountedWholeAndItsPeakAfreshAfterAReset) {
  WorkerCgroup& cgroup = workers_cgroup();
  for (const std::string& folder : cgroup.folders()) {
    struct stat made {};
    EXPECT_EQ(stat(folder.c_str(), &made), 0) << folder;
  }
  // CPU time is checked as a difference from this reading, while the peak is checked as it stands
  // and so needs the reset before each worker.
  kelp_host::sandbox::CgroupUsage before = cgroup.usage();
  ASSERT_TRUE(cgroup.reset_peak());
  run_worker(cgroup, uint64_t{128} << 20, 50);
  kelp_host::sandbox::CgroupUsage big = cgroup.usage();
  EXPECT_GE(big.cpu_ns - before.cpu_ns, 50'000'000U);
  EXPECT_GE(big.peak_memory_bytes, uint64_t{128} << 20);
  // 12 MiB above the block is left for what the worker uses besides it.
  EXPECT_LE(big.peak_memory_bytes, uint64_t{140} << 20);

  ASSERT_TRUE(cgroup.reset_peak());
  run_worker(cgroup, uint64_t{8} << 20, 0);
  kelp_host::sandbox::CgroupUsage small = cgroup.usage();
  EXPECT_GE(small.peak_memory_bytes, uint64_t{8} << 20);
  // The first worker peaked at 128 MiB or more, so a peak carried over would fail the 32 MiB
  // bound.
  EXPECT_LT(small.peak_memory_bytes, uint64_t{32} << 20) << "the earlier worker's peak is not this one's";
  EXPECT_EQ(small.oom_kills, 0U);
}

TEST(CgroupTest, WhatAKilledRunnerLeftIsEndedAndRemovedAndNothingElse) {
  (void)workers_cgroup();  // this process's own stays
  int names[2];
  ASSERT_EQ(pipe(names), 0);
  pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    // A runner of its own, killed before it could clean up, with a worker that outlives it.
    WorkerCgroup::prepare_own({uint64_t{1} << 30, 16});
    const WorkerCgroup* cgroup = WorkerCgroup::acquire({uint64_t{1} << 30, 16});
    std::string folders;
    if (cgroup != nullptr) {
      for (const std::string& folder : cgroup->folders()) folders += folder + "\n";
      if (fork() == 0) {
        cgroup->join();
        // The worker outlives the runner, so a write end left open here would keep the test's read
        // loop from ever reaching the end of the pipe.
        close(names[1]);
        // Stays alive inside the cgroup: the kernel does not remove a cgroup that still holds a
        // process, so the cleanup has to end this one first.
        pause();
        _exit(0);
      }
    }
    (void)!write(names[1], folders.data(), folders.size());
    // SIGKILL cannot be caught, so no destructor or exit handler runs; the names already written
    // stay readable in the pipe.
    raise(SIGKILL);
  }
  close(names[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n = 0; (n = read(names[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(names[0]);
  // Reaped before the cleanup, so that the runner is not even a zombie by then.
  ASSERT_EQ(waitpid(runner, nullptr, 0), runner);
  std::vector<std::string> left;
  for (size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    left.push_back(text.substr(at, end - at));
  }
  // No names means that the runner acquired no cgroup, and the loops below would pass without
  // checking anything.
  ASSERT_FALSE(left.empty());
  struct stat found {};
  // The folders must be there first, or their absence after the cleanup would prove nothing.
  for (const std::string& folder : left) EXPECT_EQ(stat(folder.c_str(), &found), 0) << folder;

  kelp_host::sandbox::remove_stale_cgroups();
  for (const std::string& folder : left) EXPECT_NE(stat(folder.c_str(), &found), 0) << folder << " is left";
  for (const std::string& folder : workers_cgroup().folders()) {
    EXPECT_EQ(stat(folder.c_str(), &found), 0) << "a running process's own is kept: " << folder;
  }
}

}  // namespace
