// A plugin that the start of a sweep loaded but a worker cannot (the file replaced in between):
// each run it reaches ends as `crashed`, naming the load error, and the sweep goes on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/sweep/bench.h"
#include "host/sweep/ordered_output.h"

namespace {

TEST(LoadFailureInSweepTest, EachRunWhoseWorkerCannotLoadThePluginCrashesAndTheSweepGoesOn) {
  namespace sweep = kelp_host::sweep;
  const kelp_host::call::CallRecord loaded;  // what the start saw: a plugin that loaded
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a worker per run" : "reused workers");
    sweep::BenchOptions bench;
    bench.call.plugin_path = KELP_MALFORMED_PLUGIN_1;
    bench.jobs = 2;
    bench.fresh_worker_per_run = fresh;
    bench.help_probe = &loaded;
    sweep::SweepPlan plan(0, 4, {{10, 0}}, 0, 1);
    std::ostringstream progress_text;
    std::ostringstream lines;
    sweep::BenchProgress progress(progress_text, false, plan.runs_in_shard(), 0);
    sweep::OrderedOutput output(lines, plan);
    sweep::BenchSummary summary;
    sweep::BenchEnd end = sweep::run_bench(bench, plan, output, progress, summary);
    EXPECT_EQ(end.done, 4U);
    std::istringstream text(lines.str());
    int count = 0;
    for (std::string line; std::getline(text, line); ++count) {
      nlohmann::json run = nlohmann::json::parse(line);
      EXPECT_EQ(run["outcome"], "crashed");
      std::string said = std::string("cannot load plugin ") + KELP_MALFORMED_PLUGIN_1 +
                         ": its export __fuel_remaining is not an 8-byte variable of the plugin";
      EXPECT_EQ(run["error"].get<std::string>().rfind(said, 0), 0U) << run["error"];
    }
    EXPECT_EQ(count, 4);
  }
}

}  // namespace
