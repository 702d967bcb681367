// A failing call keeps all its memory inside the host allocator, the failure's own storage
// included: the thrown object's block is requested and released through the host, counted;
// and a standard container's failed check inside a plugin is an internal failure like any other.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/plugin.h"
#include "tests/fixtures/journal_allocator.h"

namespace {

using kelp_hardening::Request;

const kelp_host::Plugin* g_plugin = nullptr;

kelp_hardening::Counters plugin_counters() {
  kelp_host::Globals g = g_plugin->globals();
  return {g.current_memory, g.total_memory, g.peak_memory};
}

kelp_error* never_called(void* /*data*/, const kelp_solution* /*solution*/) {
  ADD_FAILURE() << "a call with malformed hyperparameters reported a solution";
  return nullptr;
}

TEST(FailureStorageTest, AFailingCallIsFullyAccounted) {
  std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  g_plugin = plugin.get();
  kelp_hardening::watch(plugin_counters);
  kelp_challenge challenge{};
  kelp_callback_ops ops{};
  ops.invoke = never_called;
  const kelp_text malformed{0, nullptr, 0};  // empty text, no buffer: nothing of the host's to release

  const kelp_hardening::Counters before = plugin_counters();
  kelp_hardening::start_journal();
  kelp_error* error = plugin->call(challenge, nullptr, ops, malformed);
  const std::vector<kelp_hardening::Event> journal = kelp_hardening::journal();
  const kelp_hardening::Counters after = plugin_counters();

  ASSERT_NE(error, nullptr);
  const char* kPanic = "Panic occurred calling solve_challenge";
  ASSERT_EQ(error->length, std::strlen(kPanic));
  // The thrown object's block: its size field, the runtime's 128-byte header and the 24-byte
  // failure, at the runtime's alignment; requested and released within the call.
  uint64_t storage_requests = 0, storage_releases = 0, requested = 0;
  for (const auto& event : journal) {
    if (event.kind == Request::alloc || event.kind == Request::alloc_zeroed) requested += event.size;
    if (event.size == 16 + 128 + 24 && event.align == 16) {
      storage_requests += event.kind == Request::alloc_zeroed ? 1 : 0;
      storage_releases += event.kind == Request::dealloc ? 1 : 0;
    }
  }
  EXPECT_EQ(storage_requests, 1u);
  EXPECT_EQ(storage_releases, 1u);
  // Everything requested is counted, and only the error object (record and message), which
  // passes to the host, is still held.
  EXPECT_EQ(after.total - before.total, requested);
  EXPECT_EQ(after.current - before.current, static_cast<int64_t>(24 + error->capacity));
  EXPECT_EQ(kelp_hardening::live_block_count(), 2u);
  EXPECT_EQ(kelp_hardening::mismatch_count(), 0u);
  __host_dealloc(error->message, error->capacity, 1);
  __host_dealloc(error, sizeof(kelp_error), 8);
  EXPECT_EQ(kelp_hardening::live_block_count(), 0u);
}

uint64_t g_reports = 0;

kelp_error* count_report(void* /*data*/, const kelp_solution* /*solution*/) {
  ++g_reports;
  return nullptr;
}

// The hyperparameter text in a host block that the call takes over.
kelp_text host_text(const std::string& text) {
  auto* buffer = static_cast<uint8_t*>(__host_alloc(text.size(), 1));
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a counted text, no terminator
  std::memcpy(buffer, text.data(), text.size());
  return {text.size(), buffer, text.size()};
}

TEST(FailureStorageTest, AStandardContainersFailedCheckEndsTheCallAccounted) {
  std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(KELP_STD_CONTAINER_PLUGIN_PATH);
  g_plugin = plugin.get();
  kelp_hardening::watch(plugin_counters);
  kelp_challenge challenge{};  // three variables, no clauses
  challenge.variable_count = 3;
  kelp_callback_ops ops{};
  ops.invoke = count_report;
  struct Case {
    const char* text;
    bool fails;
  };
  for (const Case& c : {Case{R"({"index": 2})", false}, Case{R"({"index": 3})", true}}) {
    SCOPED_TRACE(c.text);
    g_reports = 0;
    const kelp_text text = host_text(c.text);
    const kelp_hardening::Counters before = plugin_counters();
    kelp_hardening::start_journal();
    kelp_error* error = plugin->call(challenge, nullptr, ops, text);
    const kelp_hardening::Counters after = plugin_counters();
    EXPECT_EQ(error != nullptr, c.fails);
    EXPECT_EQ(g_reports, c.fails ? 0u : 1u);
    // The text (a host block) was released; besides it only an error object is still held.
    const int64_t held = error == nullptr ? 0 : static_cast<int64_t>(24 + error->capacity);
    EXPECT_EQ(after.current - before.current, held - static_cast<int64_t>(text.capacity));
    EXPECT_EQ(kelp_hardening::live_block_count(), error == nullptr ? 0u : 2u);
    if (error != nullptr) {
      __host_dealloc(error->message, error->capacity, 1);
      __host_dealloc(error, sizeof(kelp_error), 8);
    }
  }
}

}  // namespace
