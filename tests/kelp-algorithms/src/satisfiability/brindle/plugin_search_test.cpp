// Whole solves through the built plugins under the strict host allocator: the search that
// the plugin runs is the one the library's own solver runs in process, and a call leaves
// nothing behind, whether it reports, fails, or is given hyperparameters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/host_allocator.h"
#include "host/plugin.h"
#include "host/records.h"
#include "kelp-algorithms/src/satisfiability/brindle/mod.h"
#include "tests/fixtures/instances.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;
using Reports = std::vector<std::vector<uint8_t>>;

const bool kStrict = (kelp_host::set_strict(true), true);

struct Loaded {
  const char* path;
  std::unique_ptr<kelp_host::Plugin> plugin;
};

std::vector<Loaded>& plugins() {
  static std::vector<Loaded> loaded = [] {
    std::vector<Loaded> list;
    for (const char* path : {KELP_PLUGIN_PATH, KELP_UNMETERED_PLUGIN_PATH})
      list.push_back({path, kelp_host::Plugin::load(path)});
    return list;
  }();
  return loaded;
}

struct CallResult {
  std::string error;
  Reports reports;
};

// `json` null: no hyperparameters.
CallResult call(const kelp_host::Plugin& plugin, const kelp_host::HostChallenge& challenge,
                const char* json = nullptr) {
  kelp_host::RecordingCallback callback;
  plugin.set_fuel(INT64_MAX / 2);
  const int64_t before = plugin.globals().current_memory;
  // The test's own in-process challenges live in the same host allocator; the text's buffer
  // is made after this count and passes to the plugin.
  const size_t blocks_before = kelp_host::live_blocks().size();
  const kelp_text text = json != nullptr ? kelp_host::make_text(json) : kelp_host::absent_text();
  kelp_error* error = plugin.call(challenge.record(), callback.data(), callback.ops(), text);
  const int64_t change = plugin.globals().current_memory - before;
  CallResult result{error != nullptr ? kelp_host::take_error(error) : "", callback.solutions()};
  EXPECT_EQ(kelp_host::live_blocks().size(), blocks_before) << "a block of the call is still live";
  EXPECT_TRUE(kelp_host::take_violations().empty());
  if (error == nullptr) EXPECT_EQ(change, json != nullptr ? -static_cast<int64_t>(text.capacity) : 0);
  return result;
}

// The same instance as the library's Challenge (for the in-process run) and as a host record.
kelp_host::HostChallenge host_copy(const brindle_instances::Challenge& challenge) {
  kelp_host::Seed seed;
  std::copy(std::begin(challenge.seed), std::end(challenge.seed), seed.begin());
  kelp_host::Clauses clauses;
  for (const auto& clause : challenge.clauses) clauses.emplace_back(clause.begin(), clause.end());
  return kelp_host::HostChallenge(seed, challenge.variable_count, clauses);
}

Reports solve_in_process(const brindle_instances::Challenge& challenge) {
  kelp_host::RecordingCallback callback;
  EXPECT_EQ(brindle::solve_challenge(challenge, {callback.data(), &callback.ops()}, nullptr), nullptr);
  return callback.solutions();
}

TEST(PluginSearchTest, ASolveThatTakesThousandsOfStepsReportsWhatTheLibraryReports) {
  // About 13,600 steps before the list empties, well inside both limits.
  const brindle_instances::Challenge challenge = brindle_instances::generated(500, 500, 1);
  const Reports expected = solve_in_process(challenge);
  ASSERT_EQ(expected.size(), 2U);
  const kelp_host::HostChallenge record = host_copy(challenge);
  for (const Loaded& loaded : plugins()) {
    SCOPED_TRACE(loaded.path);
    const CallResult result = call(*loaded.plugin, record);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.reports, expected);
  }
}

TEST(PluginSearchTest, TheReferenceInstanceReportsAtStepOneWithAnyHyperparameters) {
  const kelp_host::HostChallenge record = host_copy(brindle_instances::generated(5, 1000));
  for (const Loaded& loaded : plugins()) {
    SCOPED_TRACE(loaded.path);
    for (const char* json : {static_cast<const char*>(nullptr), "{}", "{\"noise\": 0.9, \"rounds\": 1}"}) {
      const CallResult result = call(*loaded.plugin, record, json);
      EXPECT_EQ(result.error, "");
      EXPECT_EQ(result.reports, (Reports{{0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}));
    }
  }
}

TEST(PluginSearchTest, AFailureInTheSearchReachesTheHostAfterTheFirstReport) {
  // The empty clause is picked at every step; the first random walk on it fails.
  const kelp_host::HostChallenge record(kelp_host::Seed{}, 2, {{}, {1, 2}});
  for (const Loaded& loaded : plugins()) {
    SCOPED_TRACE(loaded.path);
    const CallResult result = call(*loaded.plugin, record);
    EXPECT_EQ(result.error, "Panic occurred calling solve_challenge");
    EXPECT_EQ(result.reports, (Reports{{0, 0}}));
  }
}

}  // namespace
