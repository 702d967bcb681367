// Allocation failure, at every allocation of a small call: the k-th request of the plugin is
// refused, for every k up to the number of requests the call makes. Each run is a forked
// child. The plugin must hand the failed request's size and alignment to
// __host_alloc_error, keep the amounts it had added for it in the counters, and do nothing
// else: no callback after it, no output of its own, no return from the call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/process/child_process.h"
#include "host/process/fd_io.h"
#include "host/records.h"
#include "tests/fixtures/journal_allocator.h"

namespace {

using kelp_hardening::Counters;
using kelp_hardening::Event;
using kelp_hardening::Request;

constexpr int kHandledStatus = 42;  // the child's exit status when __host_alloc_error was reached

const kelp_host::Plugin* g_plugin = nullptr;
int g_result_fd = -1;
bool g_trace = false;  // callbacks and handler calls also mark the result channel

Counters plugin_counters() {
  kelp_host::Globals g = g_plugin->globals();
  return {g.current_memory, g.total_memory, g.peak_memory};
}

// Answers reports with error objects made before the call (so that the journal holds only
// the plugin's requests), as long as there are any.
kelp_error* count_report(void* data, const kelp_solution* /*solution*/) {
  kelp_hardening::note_callback();
  if (g_trace) kelp_host::process::write_all(g_result_fd, "C", 1);
  auto* refusals = static_cast<std::vector<kelp_error*>*>(data);
  if (refusals->empty()) return nullptr;
  kelp_error* refusal = refusals->back();
  refusals->pop_back();
  return refusal;
}

struct Scenario {
  const char* name;
  uint64_t variable_count;
  kelp_host::Clauses clauses;
  std::optional<std::string> text;
  uint64_t reports;  // that the call makes when nothing fails
  uint64_t refused_reports = 0;
};

kelp_host::Seed counting_seed() {
  kelp_host::Seed seed{};
  for (uint8_t i = 0; i < 32; ++i) seed[i] = i;
  return seed;
}

// The failure handler's record: the request it was given, the counters then, and the journal
// of the call up to that moment.
struct FailureRecord {
  uint64_t size;
  uint64_t align;
  Counters counters;
};

void write_journal(int fd, const std::vector<Event>& events) {
  kelp_host::process::write_all(fd, events.data(), events.size() * sizeof(Event));
}

std::vector<Event> read_journal(const std::string& bytes) {
  std::vector<Event> events(bytes.size() / sizeof(Event));
  std::memcpy(events.data(), bytes.data(), events.size() * sizeof(Event));
  return events;
}

[[noreturn]] void record_and_end(uint64_t size, uint64_t align) {
  FailureRecord record{size, align, plugin_counters()};
  kelp_host::process::write_all(g_result_fd, &record, sizeof record);
  write_journal(g_result_fd, kelp_hardening::journal());
  _exit(kHandledStatus);
}

void contract_breaking_handler(uint64_t /*size*/, uint64_t /*align*/) {
  kelp_host::process::write_all(g_result_fd, "H", 1);
}

// The call of `scenario` in this (child) process, its `failing`-th allocation refused (0: none):
// writes the counters before it, then the journal.
void run_call(const Scenario& scenario, int result_fd, uint64_t failing = 0) {
  g_result_fd = result_fd;
  kelp_hardening::watch(&plugin_counters);
  kelp_host::HostChallenge challenge(counting_seed(), scenario.variable_count, scenario.clauses);
  kelp_text text = scenario.text ? kelp_host::make_text(*scenario.text) : kelp_host::absent_text();
  kelp_callback_ops ops{};
  ops.invoke = &count_report;
  std::vector<kelp_error*> refusals;
  for (uint64_t i = 0; i < scenario.refused_reports; ++i) refusals.push_back(kelp_host::make_error("refused"));
  g_plugin->set_fuel(INT64_MAX / 4);
  Counters before = plugin_counters();
  kelp_host::process::write_all(result_fd, &before, sizeof before);
  kelp_hardening::start_journal();
  kelp_hardening::fail_request(failing);
  kelp_error* error = g_plugin->call(challenge.record(), &refusals, ops, text);
  write_journal(result_fd, kelp_hardening::journal());
  kelp_host::take_error(error);
}

// The counters that the journal's requests should have produced, one after another.
void expect_accounted(Counters counters, const std::vector<Event>& events) {
  for (uint64_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    int64_t change = 0;
    switch (e.kind) {
      case Request::alloc:
      case Request::alloc_zeroed:
        change = static_cast<int64_t>(e.size);
        break;
      case Request::realloc:
        change = static_cast<int64_t>(e.size - e.old_size);
        break;
      case Request::dealloc:
        change = -static_cast<int64_t>(e.size);
        break;
      case Request::callback:
        break;
    }
    counters.current += change;
    if (e.kind != Request::dealloc && change > 0) counters.total += static_cast<uint64_t>(change);
    if (e.kind != Request::dealloc && e.kind != Request::callback && counters.current > counters.peak) {
      counters.peak = counters.current;
    }
    ASSERT_EQ(e.counters, counters) << "request " << i;
  }
}

bool is_allocation(const Event& e) {
  return e.kind == Request::alloc || e.kind == Request::alloc_zeroed || e.kind == Request::realloc;
}

class AllocationFailureTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    plugin_ = kelp_host::Plugin::load(GetParam());
    g_plugin = plugin_.get();
  }
  std::unique_ptr<kelp_host::Plugin> plugin_;
};

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"no clauses, no hyperparameters", 4, {}, std::nullopt, 2},
      {"clauses and hyperparameters",
       5,
       {{3, 1, -4}, {-1, 2, -4}, {4, -2, 2}, {1, -4, -4}, {-5, 5, 4}},
       R"({"b": [1, {"c": null}, "text"], "a": 1.5, "a": {"d": true}})",
       2},
      {"malformed hyperparameters", 3, {{1, 2}}, "[1, 2]", 0},
      // Clauses on distinct variables: the search flips until none is flagged.
      {"a search with flips, both reports refused",
       16,
       {{1, -2}, {3}, {-4}, {5, 6, -7}, {-8, 9}, {10}, {-11}, {12, -13}},
       "{}",
       2,
       2},
      {"literal beyond the variable count", 3, {{1, -2}, {4, 3}}, std::nullopt, 1},
  };
  return all;
}

TEST_P(AllocationFailureTest, EveryAllocationOfACallMayFail) {
  uint64_t points = 0;
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    kelp_host::process::ChildResult recording =
        kelp_host::process::run_in_child([&](int fd) { run_call(scenario, fd); });
    ASSERT_TRUE(recording.exited && recording.exit_status == 0) << recording.err;
    ASSERT_GE(recording.result.size(), sizeof(Counters));
    Counters before;
    std::memcpy(&before, recording.result.data(), sizeof before);
    std::vector<Event> events = read_journal(recording.result.substr(sizeof before));
    expect_accounted(before, events);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Request::callback; }),
              scenario.reports);
    EXPECT_EQ(recording.out, "");

    uint64_t k = 0;
    for (uint64_t i = 0; i < events.size(); ++i) {
      if (!is_allocation(events[i])) continue;
      ++k;
      SCOPED_TRACE("failing allocation " + std::to_string(k) + " (journal entry " + std::to_string(i) + ")");
      kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int fd) {
        kelp_hardening::set_failure_handler(&record_and_end);
        run_call(scenario, fd, k);
      });
      ASSERT_TRUE(child.exited) << "signal " << child.signal << "\n" << child.err;
      ASSERT_EQ(child.exit_status, kHandledStatus) << "the call went on past the failure\n" << child.err;
      EXPECT_EQ(child.out, "");
      EXPECT_EQ(recording.err.compare(0, child.err.size(), child.err), 0) << "output of its own: " << child.err;

      ASSERT_EQ(child.result.size() >= sizeof(Counters) + sizeof(FailureRecord), true);
      FailureRecord failure;
      std::memcpy(&failure, child.result.data() + sizeof(Counters), sizeof failure);
      std::vector<Event> seen = read_journal(child.result.substr(sizeof(Counters) + sizeof failure));
      EXPECT_EQ(failure.size, events[i].size);
      EXPECT_EQ(failure.align, events[i].align);
      // The amounts added for the refused request stay; nothing was added or released after it.
      EXPECT_EQ(failure.counters, events[i].counters);
      ASSERT_EQ(seen.size(), i + 1) << "requests or callbacks after the failure";
      EXPECT_TRUE(std::equal(seen.begin(), seen.end(), events.begin()));
      ++points;
    }
    EXPECT_GT(k, 0U);
  }
  std::printf("allocation failure points covered: %llu\n", static_cast<unsigned long long>(points));
}

// A host whose handler breaks the contract and returns: the plugin must still not go on with
// a null block, nor report, nor return to the host.
TEST_P(AllocationFailureTest, AHandlerThatReturnsStillEndsTheCall) {
  const Scenario& scenario = scenarios()[0];
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int fd) {
    kelp_hardening::set_failure_handler(&contract_breaking_handler);
    g_trace = true;
    run_call(scenario, fd, 1);
  });
  EXPECT_FALSE(child.exited) << "the call returned to the host";
  EXPECT_EQ(child.signal, SIGABRT);
  ASSERT_GE(child.result.size(), sizeof(Counters));
  EXPECT_EQ(child.result.substr(sizeof(Counters)), "H") << "H: the handler was called; C: a callback";
}

INSTANTIATE_TEST_SUITE_P(Plugins, AllocationFailureTest,
                         ::testing::Values(KELP_PLUGIN_PATH, KELP_UNMETERED_PLUGIN_PATH),
                         [](const auto& info) { return std::string(info.index == 0 ? "Metered" : "Unmetered"); });

}  // namespace
