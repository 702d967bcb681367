// Through the runner library: the limits on what a worker may send back, in a worker made for
// one call and in one that makes many, and a reused worker that dies outside any call.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "host/call/run_report.h"
#include "host/sandbox/cgroup.h"
#include "tests/fixtures/hostile_attacks.h"

namespace {

kelp_host::Instance flood_instance() {
  kelp_host::Instance instance;
  instance.seed[0] = 8;  // the misbehaving plugin's flood: 1000 reports
  instance.variable_count = 100;
  instance.clauses = {{1, -1}};
  return instance;
}

TEST(PluginCallTest, AWorkerThatSendsMoreReportsThanTheCapHasFailed) {
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  kelp_host::Instance instance = flood_instance();

  kelp_host::call::RunReport all = kelp_host::call::run_plugin(options, instance);
  EXPECT_EQ(all.outcome, kelp_host::call::Outcome::kSolved);
  EXPECT_EQ(all.call.reports.count, 1000U);
  EXPECT_EQ(all.call.reports.kept.size(), 2U) << "only the first and the last (all are valid) are kept";

  options.report_cap = 50 * 100;  // room for 50 reports of 100 values
  kelp_host::call::RunReport capped = kelp_host::call::run_plugin(options, instance);
  EXPECT_EQ(capped.outcome, kelp_host::call::Outcome::kCrashed);
  EXPECT_EQ(capped.error, "the worker sent more than 5000 bytes of reports");
  EXPECT_EQ(capped.call.reports.count, 50U);
}

TEST(PluginCallTest, AReusedWorkerJudgesTheCapAsAOneCallWorkerDoesAndGoesOn) {
  auto plugin = kelp_host::Plugin::load(KELP_MISBEHAVING_PLUGIN_PATH);
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  options.preloaded = plugin.get();
  options.report_cap = 50 * 100;
  kelp_host::call::CallWorker worker(options);
  kelp_host::Instance flood = flood_instance();
  kelp_host::Instance solvable = flood_instance();
  solvable.seed[0] = 0;  // one all-true report

  for (int round = 0; round < 2; ++round) {
    kelp_host::call::RunReport capped = kelp_host::call::run_plugin(options, flood, &worker);
    kelp_host::call::RunReport alone = kelp_host::call::run_plugin(options, flood);
    EXPECT_EQ(capped.outcome, kelp_host::call::Outcome::kCrashed);
    EXPECT_EQ(capped.error, alone.error);
    EXPECT_EQ(capped.call.reports.count, alone.call.reports.count);
    kelp_host::call::RunReport next = kelp_host::call::run_plugin(options, solvable, &worker);
    EXPECT_EQ(next.outcome, kelp_host::call::Outcome::kSolved);
    EXPECT_EQ(next.call.reports.count, 1U) << "none of the flood's reports carry over";
  }
  EXPECT_EQ(worker.workers_started(), 3U) << "a capped call ends its worker; the next call has a new one";
}

TEST(PluginCallTest, AWorkerThatDiedBetweenCallsIsReplacedAndTheCallMadeInTheNewOne) {
  auto plugin = kelp_host::Plugin::load(KELP_MISBEHAVING_PLUGIN_PATH);
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  options.preloaded = plugin.get();
  kelp_host::call::CallWorker worker(options);
  kelp_host::Instance instance = flood_instance();
  instance.seed[0] = 11;  // prints its process id, then one all-true report
  instance.seed[1] = 0;

  kelp_host::call::RunReport first = kelp_host::call::run_plugin(options, instance, &worker);
  ASSERT_EQ(first.outcome, kelp_host::call::Outcome::kSolved) << first.error;
  pid_t pid = std::stoi(first.call.child.out.substr(4));
  // Killed outside any call, and seen dead (not yet waited for) before the next one.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

  kelp_host::call::RunReport second = kelp_host::call::run_plugin(options, instance, &worker);
  EXPECT_EQ(second.outcome, kelp_host::call::Outcome::kSolved) << second.error;
  EXPECT_NE(second.call.child.out, first.call.child.out) << "made by another process";
  EXPECT_EQ(second.call.child.out.rfind("pid ", 0), 0U) << "and only its own output";
  EXPECT_EQ(worker.workers_started(), 2U);
}

TEST(PluginCallTest, ACallThatEndedWhileItsCallerWorkedPastTheDeadlineHasReturned) {
  auto plugin = kelp_host::Plugin::load(KELP_MISBEHAVING_PLUGIN_PATH);
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  options.preloaded = plugin.get();
  options.timeout_seconds = 0.1;
  kelp_host::call::CallWorker worker(options);
  kelp_host::Instance instance = flood_instance();
  instance.seed[0] = 0;  // one all-true report, at once
  // The caller comes back long after the deadline; the call's end is waiting for it.
  kelp_host::call::RunReport report =
      kelp_host::call::run_plugin(options, instance, &worker, [] { usleep(1'000'000); });
  EXPECT_EQ(report.outcome, kelp_host::call::Outcome::kSolved) << report.error;
  EXPECT_EQ(report.call.reports.count, 1U);
  EXPECT_EQ(worker.workers_started(), 1U);
}

// The workers' cgroup holds a worker to its memory limit whatever its address space: the kernel
// ends it, and that is the run's outcome, in a worker made for the call, one forked from a
// loaded plugin, and one that makes many calls (which then goes on in a new worker).
TEST(PluginCallTest, AWorkerPastItsCgroupMemoryLimitCrashesNamingTheLimit) {
  ASSERT_STRNE(kelp_host::sandbox::cgroup_kind(), "")
      << "this machine lets the test make no cgroup (cgroup v2 with the memory and pids controllers, or "
         "v1 with memory, pids and cpuacct, writable below the test's own): the limits cannot be shown";
  auto plugin = kelp_host::Plugin::load(KELP_HOSTILE_PLUGIN_PATH);
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_HOSTILE_PLUGIN_PATH;
  options.address_space_bytes = 0;
  options.memory_bytes = uint64_t{256} << 20;
  kelp_host::Instance touch;
  touch.seed[0] = 2 * kelp_tests::kTouchOneGiB;
  touch.variable_count = 10;
  kelp_host::Instance honest = touch;
  honest.seed[0] += 1;
  kelp_host::call::CallOptions forked = options;
  forked.preloaded = plugin.get();
  kelp_host::call::CallWorker worker(forked);
  struct Case {
    const char* worker;
    kelp_host::call::CallOptions options;
    kelp_host::call::CallWorker* reused;
  };
  for (const Case& c : {Case{"made for the call", options, nullptr}, Case{"forked", forked, nullptr},
                        Case{"reused", forked, &worker}}) {
    SCOPED_TRACE(c.worker);
    kelp_host::call::RunReport report = kelp_host::call::run_plugin(c.options, touch, c.reused);
    EXPECT_EQ(report.outcome, kelp_host::call::Outcome::kCrashed);
    EXPECT_NE(report.error.find("killed by signal 9"), std::string::npos) << report.error;
    EXPECT_NE(report.error.find("(it reached the memory limit of 268435456 bytes)"), std::string::npos) << report.error;
    EXPECT_EQ(std::string(report.usage_measured_by), kelp_host::sandbox::cgroup_kind());
    EXPECT_LE(report.peak_memory_bytes, uint64_t{256} << 20);
    kelp_host::call::RunReport next = kelp_host::call::run_plugin(c.options, honest, c.reused);
    EXPECT_EQ(next.outcome, kelp_host::call::Outcome::kSolved) << next.error;
    EXPECT_LT(next.peak_memory_bytes, uint64_t{64} << 20) << "the peak is the run's own";
  }
  EXPECT_EQ(worker.workers_started(), 2U);
}

// A worker that makes many calls keeps its cgroup while one-call workers come and go beside it:
// neither is ended or counted for the other.
TEST(PluginCallTest, WorkersAtOnceHaveACgroupEach) {
  auto plugin = kelp_host::Plugin::load(KELP_HOSTILE_PLUGIN_PATH);
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_HOSTILE_PLUGIN_PATH;
  kelp_host::call::CallOptions forked = options;
  forked.preloaded = plugin.get();
  kelp_host::call::CallWorker worker(forked);
  kelp_host::Instance honest;
  honest.seed[0] = 1;
  honest.variable_count = 10;
  kelp_host::Instance touch = honest;
  touch.seed[0] = 2 * kelp_tests::kTouchOneGiB;
  for (int round = 0; round < 2; ++round) {
    kelp_host::call::RunReport reused = kelp_host::call::run_plugin(forked, honest, &worker);
    EXPECT_EQ(reused.outcome, kelp_host::call::Outcome::kSolved) << reused.error;
    kelp_host::call::RunReport alone = kelp_host::call::run_plugin(options, touch);
    EXPECT_EQ(alone.outcome, kelp_host::call::Outcome::kSolved) << alone.error;
    EXPECT_GE(alone.peak_memory_bytes, uint64_t{1} << 30);
    EXPECT_EQ(std::string(reused.usage_measured_by), kelp_host::sandbox::cgroup_kind());
    EXPECT_LT(reused.peak_memory_bytes, uint64_t{64} << 20);
  }
  EXPECT_EQ(worker.workers_started(), 1U) << "the reused worker was never ended";
}

TEST(PluginCallTest, AReusedWorkerNeedsAPreloadedPlugin) {
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  EXPECT_THROW(kelp_host::call::CallWorker{options}, std::logic_error);
}

}  // namespace
