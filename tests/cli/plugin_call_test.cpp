// The runner's limits on what a worker may send back, in a worker made for one call and in
// one that makes many, through the runner library.
#include <gtest/gtest.h>

#include "host/run/run_report.h"

namespace {

kelp_host::Instance flood_instance() {
  kelp_host::Instance instance;
  instance.seed[0] = 8;  // the misbehaving plugin's flood: 1000 reports
  instance.variable_count = 100;
  // A tautology, which every assignment satisfies, so the plugin's all-true reports count as
  // solutions.
  instance.clauses = {{1, -1}};
  return instance;
}

TEST(PluginCallTest, AWorkerThatSendsMoreReportsThanTheCapHasFailed) {
  kelp_host::run::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  kelp_host::Instance instance = flood_instance();

  kelp_host::run::RunReport all = kelp_host::run::run_plugin(options, instance);
  EXPECT_EQ(all.outcome, kelp_host::run::Outcome::kSolved);
  EXPECT_EQ(all.call.solutions.size(), 1000U);

  // This comes to 5450 bytes, the figure the error message below must name.
  options.report_cap = 50 * (9 + 100);  // room for 50 reports of 100 values and their headers
  kelp_host::run::RunReport capped = kelp_host::run::run_plugin(options, instance);
  EXPECT_EQ(capped.outcome, kelp_host::run::Outcome::kCrashed);
  EXPECT_EQ(capped.error, "the worker sent more than 5450 bytes of reports");
  // An upper limit only, since the cap says how much may arrive and not how many whole reports are
  // kept.
  EXPECT_LE(capped.call.solutions.size(), 50U);
  EXPECT_LE(capped.call.child.result.size(), options.report_cap);
}

TEST(PluginCallTest, AReusedWorkerJudgesTheCapAsAOneCallWorkerDoesAndGoesOn) {
  auto plugin = kelp_host::Plugin::load(KELP_MISBEHAVING_PLUGIN_PATH);
  kelp_host::run::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  // A raw pointer: the plugin must outlive the worker. Declaring it first ensures that, as locals
  // are destroyed in reverse order.
  options.preloaded = plugin.get();
  options.report_cap = 50 * (9 + 100);
  kelp_host::run::CallWorker worker(options);
  kelp_host::Instance flood = flood_instance();
  kelp_host::Instance solvable = flood_instance();
  solvable.seed[0] = 0;  // one all-true report

  // The second round floods a worker that has already been capped once and has solved once since,
  // so state left by either call would show.
  for (int round = 0; round < 2; ++round) {
    kelp_host::run::RunReport capped = kelp_host::run::run_plugin(options, flood, &worker);
    kelp_host::run::RunReport alone = kelp_host::run::run_plugin(options, flood);
    EXPECT_EQ(capped.outcome, kelp_host::run::Outcome::kCrashed);
    EXPECT_EQ(capped.error, alone.error);
    EXPECT_EQ(capped.call.solutions, alone.call.solutions);
    // The outcome is kCrashed because of the cap alone; the process itself did not die.
    EXPECT_EQ(capped.call.child.exit_status, 0);
    kelp_host::run::RunReport next = kelp_host::run::run_plugin(options, solvable, &worker);
    EXPECT_EQ(next.outcome, kelp_host::run::Outcome::kSolved);
    EXPECT_EQ(next.call.solutions.size(), 1U) << "none of the flood's reports carry over";
  }
  EXPECT_EQ(worker.workers_started(), 1U) << "the capped calls returned: their worker lives on";
}

// A path to the plugin is not enough for a reused worker: with preloaded left unset, the
// constructor throws before any call is made.
TEST(PluginCallTest, AReusedWorkerNeedsAPreloadedPlugin) {
  kelp_host::run::CallOptions options;
  options.plugin_path = KELP_MISBEHAVING_PLUGIN_PATH;
  EXPECT_THROW(kelp_host::run::CallWorker{options}, std::logic_error);
}

}  // namespace
