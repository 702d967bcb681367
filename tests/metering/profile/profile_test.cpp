// The profiling build charges exactly what the metered build charges, on calls that solve,
// fail through unwinding and run out of fuel, and its profile accounts for every unit of it;
// the profile's arithmetic (recursion, merged records, bad input) on hand-made profiles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/call/call_frames.h"
#include "host/call/run_report.h"
#include "host/callbacks.h"
#include "host/instances/generate.h"
#include "host/profile/fuel_profile.h"
#include "host/profile/profile_report.h"
#include "host/records.h"

namespace {

using kelp_host::Instance;
using kelp_host::call::CallOptions;
using kelp_host::call::Outcome;
using kelp_host::call::RunReport;
using kelp_host::profile::FuelProfile;
using kelp_host::profile::ProfileReport;

// Only the first byte of the seed varies and the rest stay zero, so equal arguments pass equal
// input to the generator; the tests use that when they rebuild an instance.
Instance generated(uint8_t seed_byte, uint32_t variables, uint32_t density) {
  kelp_host::Seed seed{};
  seed[0] = seed_byte;
  return kelp_host::instances::generate_instance(seed, {variables, density});
}

// One call made on both builds. The outcome is what each of them must report, and an empty
// hyperparameters means that the call passes none.
struct Case {
  const char* name;
  Instance instance;
  std::optional<std::string> hyperparameters;
  Outcome outcome;
};

// The order is part of the contract: other tests take entry 0 and entry 1 by position, so new
// cases belong at the end. Entry 1 must stay a call that runs to its end when its fuel is
// unbounded, because the exhaustion test measures it first and then cuts its budget.
std::vector<Case> cases() {
  Instance out_of_range;  // an index check fails deep in the solver's set-up and unwinds to the guard
  out_of_range.variable_count = 3;
  // The first clause is valid; the 7 in the second one exceeds the variable count of 3.
  out_of_range.clauses = {{1, -2, 3}, {2, 7, -1}};
  return {
      {"solved at once", generated(2, 100, 450), std::nullopt, Outcome::kSolved},
      {"5000 variables", generated(2, 5000, 420), std::nullopt, Outcome::kUnsolved},
      {"another seed", generated(9, 1000, 450), std::nullopt, Outcome::kUnsolved},
      {"bad hyperparameters", generated(2, 100, 450), std::string("{\"a\":"), Outcome::kError},
      {"literal out of range", out_of_range, std::nullopt, Outcome::kError},
  };
}

// Both builds get their options from here, so for one case they differ in nothing but the plugin
// path. Without a third argument the budget is unbounded.
CallOptions options_for(const char* plugin, const Case& c,
                        std::optional<int64_t> fuel = kelp_host::call::kUnboundedFuel) {
  CallOptions options;
  options.plugin_path = plugin;
  options.hyperparameters = c.hyperparameters;
  options.fuel = fuel;
  return options;
}

// Self fuel can be summed because a unit belongs to one function only. Inclusive fuel cannot: in
// the recursive profile below, a's 15 and b's 9 would give 24 for 15 units spent.
uint64_t self_sum(const FuelProfile& profile) {
  uint64_t total = 0;
  for (const auto& function : profile.functions) total += function.self_fuel;
  return total;
}

// A path's fuel leaves out what longer paths through it spent, so the paths add up without
// counting twice: 6 + 5 + 4 = 15 in the recursive profile below.
uint64_t path_sum(const FuelProfile& profile) {
  uint64_t total = 0;
  for (const auto& path : profile.paths) total += path.fuel;
  return total;
}

// Every unit is in the table, in the blocks and on a path that starts at the export.
void expect_accounts_for_all(const FuelProfile& profile, uint64_t consumed) {
  // The same number is reached in four ways: the stated total, the functions, the blocks and the
  // paths. A unit lost or counted twice in one of them shows up as a mismatch there.
  EXPECT_EQ(profile.total_fuel, consumed);
  EXPECT_EQ(self_sum(profile), consumed);
  EXPECT_EQ(profile.block_fuel, consumed);
  EXPECT_EQ(path_sum(profile), consumed);
  for (const auto& path : profile.paths) {
    // This guards front() below. A failed ASSERT returns from this helper only, so the test that
    // called it goes on.
    ASSERT_FALSE(path.functions.empty());
    // A path holds indexes into the function table, outermost caller first.
    EXPECT_EQ(profile.functions[path.functions.front()].name, "entry_point");
    // The code that catches or cleans up is charged to its own path, never under the throw
    // that the unwinder left without its exits.
    for (size_t i = 0; i + 1 < path.functions.size(); ++i) {
      // The last function of the path is left out of the loop, so a throw may end a path with its
      // own fuel but may not have anything below it. Writing i + 1 on the left avoids subtracting
      // from an unsigned size.
      EXPECT_NE(profile.functions[path.functions[i]].name, "__cxa_throw");
    }
  }
  EXPECT_FALSE(profile.nodes_exhausted);
  EXPECT_FALSE(profile.depth_limited);
}

TEST(ProfileTest, ChargesExactlyWhatTheMeteredBuildCharges) {
  // Failing cases are compared like the others, since a call that ends in an error has also spent
  // fuel that the profile must explain.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    RunReport metered = kelp_host::call::run_plugin(options_for(KELP_PLUGIN_PATH, c), c.instance);
    ProfileReport profiled = kelp_host::profile::profile_plugin(options_for(KELP_PROFILE_PLUGIN_PATH, c), c.instance);
    ASSERT_EQ(metered.outcome, c.outcome) << metered.error;
    ASSERT_EQ(profiled.run.outcome, c.outcome) << profiled.run.error;
    // The expected figure comes from the metered build, so the profile is never checked only
    // against its own total.
    uint64_t consumed = static_cast<uint64_t>(metered.call.fuel_budget - metered.call.figures.globals.fuel_remaining);
    EXPECT_EQ(profiled.fuel_consumed(), static_cast<int64_t>(consumed));
    EXPECT_EQ(profiled.run.call.figures.globals.fuel_remaining, profiled.fuel_remaining);
    // Same blocks, same constants: the same signature too.
    EXPECT_EQ(profiled.run.runtime_signature, metered.runtime_signature);
    // The profile lives in static storage: the memory counters are the metered build's.
    EXPECT_EQ(profiled.run.call.figures.globals.total_memory, metered.call.figures.globals.total_memory);
    EXPECT_EQ(profiled.run.call.figures.globals.peak_memory, metered.call.figures.globals.peak_memory);
    expect_accounts_for_all(profiled.profile, consumed);
    const auto& entry = profiled.profile.functions;
    // The row is looked up by name, and the ASSERT after it must come before the iterator is
    // dereferenced.
    auto export_row = std::find_if(entry.begin(), entry.end(), [](const auto& f) { return f.name == "entry_point"; });
    ASSERT_NE(export_row, entry.end());
    EXPECT_EQ(export_row->calls, 1U);
    // Every path starts at the export, so its inclusive fuel is the whole call.
    EXPECT_EQ(export_row->inclusive_fuel, consumed);
  }
}

TEST(ProfileTest, ExhaustedBudgetStillGivesTheProfileUpToTheExhaustion) {
  Case c = cases()[1];
  RunReport whole = kelp_host::call::run_plugin(options_for(KELP_PLUGIN_PATH, c), c.instance);
  // The budget is derived from a full run, so it runs out partway through whatever the call costs:
  // a call of 900 units gets 300.
  int64_t budget = (whole.call.fuel_budget - whole.call.figures.globals.fuel_remaining) / 3;
  RunReport metered = kelp_host::call::run_plugin(options_for(KELP_PLUGIN_PATH, c, budget), c.instance);
  ProfileReport profiled =
      kelp_host::profile::profile_plugin(options_for(KELP_PROFILE_PLUGIN_PATH, c, budget), c.instance);
  ASSERT_EQ(metered.outcome, Outcome::kOutOfFuel);
  ASSERT_EQ(profiled.run.outcome, Outcome::kOutOfFuel);
  // The exhaustion line names the same signature: the same commit ended both.
  EXPECT_EQ(profiled.run.runtime_signature, metered.runtime_signature);
  // Exhaustion shows as a remainder below zero; the charge that crossed the limit is still taken
  // off.
  EXPECT_LT(profiled.fuel_remaining, 0);
  // Subtracting the negative remainder adds the overshoot: a budget of 300 with -20 left means 320
  // units, and the profile must hold all of them.
  expect_accounts_for_all(profiled.profile, static_cast<uint64_t>(budget - profiled.fuel_remaining));
}

// Each thread's calls hang off a root of its own: two threads calling at once leave two
// complete, separate profiles that together hold everything they published.
TEST(ProfileTest, ConcurrentCallsKeepSeparateExactPaths) {
  std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(KELP_PROFILE_PLUGIN_PATH);
  Instance instance = generated(2, 5000, 420);
  kelp_host::HostChallenge challenge(instance.seed, instance.variable_count, instance.clauses,
                                     kelp_host::HostChallenge::Borrow{});
  plugin->set_fuel(INT64_MAX);
  // Both threads share the plugin and the challenge, but each call has its own callback to record
  // into.
  auto call = [&] {
    kelp_host::RecordingCallback callback;
    kelp_error* error = plugin->call(challenge.record(), callback.data(), callback.ops(), kelp_host::absent_text());
    EXPECT_EQ(error, nullptr);
  };
  std::thread first(call);
  std::thread second(call);
  first.join();
  second.join();
  // Read only after both joins, when neither thread can still change the fuel. Starting from
  // INT64_MAX makes the difference the sum of both calls.
  auto consumed = static_cast<uint64_t>(INT64_MAX - plugin->globals().fuel_remaining);

  // The profile as a worker sends it.
  std::string payload;
  kelp_host::profile::send_profile(KELP_PROFILE_PLUGIN_PATH, *plugin, [&](const std::string& sent) { payload = sent; });
  ASSERT_FALSE(payload.empty());
  FuelProfile profile = kelp_host::profile::parse_profile(payload, nullptr);
  EXPECT_EQ(profile.total_fuel, consumed);
  EXPECT_EQ(self_sum(profile), consumed);
  EXPECT_EQ(path_sum(profile), consumed);
  ASSERT_FALSE(profile.functions.empty());
  for (const auto& function : profile.functions) {
    if (function.name == "entry_point") {
      // The table merges the two roots by function, so the export shows both calls and their joint
      // fuel.
      EXPECT_EQ(function.calls, 2U);
      EXPECT_EQ(function.inclusive_fuel, consumed);
    }
  }
}

TEST(ProfileTest, MeteredBuildIsNoProfile) {
  Case c = cases()[0];
  // Only std::runtime_error is caught; another type of exception would escape and fail the test.
  try {
    kelp_host::profile::profile_plugin(options_for(KELP_PLUGIN_PATH, c), c.instance);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("is not a profiling build"), std::string::npos) << error.what();
  }
}

// a() calls b(), which calls a() again: a's inclusive fuel counts the inner call once.
std::string recursive_profile(const std::string& nodes) {
  // A node is parent, function, calls and fuel, and the first node is the root, with function -1.
  // In a block the first two numbers multiply to its fuel, the third is a file index and the
  // fourth a line; file -1 means none. The last two names are the two constructor symbols of one
  // class C, and both demangle to C::C().
  return R"({"flags":0,"fuel_remaining":-5,"files":["a.cpp"],"functions":[
    {"name":"_Z1av","file":0,"line":3,"blocks":[[2,5,0,4,1],[0,0,-1,0,0]]},
    {"name":"_Z1bv","file":-1,"line":0,"blocks":[[5,1,0,9,2]]},
    {"name":"_ZN1CC1Ev","file":-1,"line":0,"blocks":[]},
    {"name":"_ZN1CC2Ev","file":-1,"line":0,"blocks":[]}],
    "nodes":)" +
         nodes + "}";
}

TEST(ProfileTest, RecursionMergedRecordsAndFoldedLines) {
  int64_t remaining = 0;
  // Node 1 is a with 6 units, node 2 is b below it with 5, and node 3 is a again below b with 4.
  // Nodes 4 and 5 are the two constructor symbols, one below the other, with 1 and 2 calls and no
  // fuel.
  FuelProfile profile = kelp_host::profile::parse_profile(
      recursive_profile("[[0,-1,0,0],[0,0,1,6],[1,1,1,5],[2,0,1,4],[0,2,1,0],[4,3,2,0]]"), &remaining);
  EXPECT_EQ(remaining, -5);
  EXPECT_EQ(profile.total_fuel, 15U);
  EXPECT_EQ(profile.block_fuel, 15U);
  ASSERT_EQ(profile.functions.size(), 3U);  // C's two constructor records are one function
  EXPECT_EQ(profile.functions[0].name, "a");
  EXPECT_EQ(profile.functions[0].signature, "a()");
  EXPECT_EQ(profile.functions[0].file, "a.cpp");
  EXPECT_EQ(profile.functions[0].calls, 2U);
  EXPECT_EQ(profile.functions[0].self_fuel, 10U);
  // 6 + 5 + 4. Adding the inner call's 4 once more for its own node would give 19.
  EXPECT_EQ(profile.functions[0].inclusive_fuel, 15U);
  EXPECT_EQ(profile.functions[1].name, "b");
  EXPECT_EQ(profile.functions[1].inclusive_fuel, 9U);
  EXPECT_EQ(profile.functions[2].name, "C::C");
  // 1 + 2 calls, added across the two merged symbols.
  EXPECT_EQ(profile.functions[2].calls, 3U);
  ASSERT_EQ(profile.blocks.size(), 2U);  // the block that never ran is left out
  // 2 * 5 from a's first block; b's block adds 5 * 1, which makes the 15 of block_fuel.
  EXPECT_EQ(profile.blocks[0].fuel, 10U);
  EXPECT_EQ(profile.blocks[0].line, 4U);
  std::ostringstream folded;
  kelp_host::profile::write_folded(folded, profile);
  // The constructor paths spent nothing and get no line.
  EXPECT_EQ(folded.str(), "a 6\na;b 5\na;b;a 4\n");
}

TEST(ProfileTest, MalformedProfilesAreRefused) {
  struct Bad {
    const char* what;
    std::string payload;
  };
  // Most rows break one rule in an otherwise usable profile. recursive_profile has functions 0 to
  // 3, so 4 is the first index out of range. The overflow rows would wrap to a harmless-looking 0
  // if unchecked: 18446744073709551615 + 1 in the node sum, and 4294967296 * 4294967296 in the
  // block product.
  const Bad bad[] = {
      {"not JSON", "{\"flags\":"},
      {"not an object", "[1,2]"},
      {"no nodes", R"({"flags":0,"fuel_remaining":0,"files":[],"functions":[]})"},
      {"parent after its child", recursive_profile("[[0,-1,0,0],[2,0,1,1],[1,1,1,1]]")},
      {"parent of the first node", recursive_profile("[[0,0,1,1]]")},
      {"function out of range", recursive_profile("[[0,-1,0,0],[0,4,1,1]]")},
      {"negative function", recursive_profile("[[0,-1,0,0],[0,-2,1,1]]")},
      {"negative fuel", recursive_profile("[[0,-1,0,0],[0,0,1,-1]]")},
      {"short node", recursive_profile("[[0,-1,0,0],[0,0,1]]")},
      {"fuel overflows", recursive_profile("[[0,-1,0,0],[0,0,1,18446744073709551615],[0,1,1,1]]")},
      {"file out of range", R"({"flags":0,"fuel_remaining":0,"files":[],"functions":[
          {"name":"f","file":3,"line":0,"blocks":[]}],"nodes":[]})"},
      {"block fuel overflows", R"({"flags":0,"fuel_remaining":0,"files":[],"functions":[
          {"name":"f","file":-1,"line":0,"blocks":[[4294967296,4294967296,-1,0,0]]}],"nodes":[]})"},
      {"a block ran in a function never called", R"({"flags":0,"fuel_remaining":0,"files":[],"functions":[
          {"name":"f","file":-1,"line":0,"blocks":[[1,1,-1,0,0]]}],"nodes":[]})"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    try {
      kelp_host::profile::parse_profile(b.payload, nullptr);
      // Not fatal, so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // The JSON library's own exceptions do not derive from std::runtime_error, so the parser has
      // to turn them into this error for the broken text to pass here.
      EXPECT_NE(std::string(error.what()).find("malformed"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
