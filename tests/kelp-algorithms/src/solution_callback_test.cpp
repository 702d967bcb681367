// The unsatisfiability claim: made only where the host's table carries the marker, and an
// error the host answers with is released.
#include "kelp-algorithms/src/solution_callback.h"

#include <gtest/gtest.h>

#include "host/host_allocator.h"
#include "host/records.h"

namespace {

// Passed as the callback's data pointer, so each table entry gets back to this run's counter
// through its void pointer.
struct Host {
  int claims = 0;
  bool refuse = false;
  static kelp_error* claim(void* data) {
    auto* self = static_cast<Host*>(data);
    ++self->claims;
    // The count goes up before the answer, so a refused claim still counts as made. The error
    // object passes to the caller, which has to release it.
    return self->refuse ? kelp_host::make_error("not taken") : nullptr;
  }
  static kelp_error* invoke(void* /*data*/, const kelp_solution* /*solution*/) { return nullptr; }
};

TEST(SolutionCallbackTest, AClaimIsMadeOnlyThroughATableThatCarriesTheMarker) {
  kelp_host::set_strict(true);
  struct Case {
    const char* name;
    uint64_t first_entry;
    bool taken;
  };
  const Case cases[] = {
      {"the plain table, first entry null", 0, false},
      {"a host's own code address in the first entry", reinterpret_cast<uint64_t>(&Host::invoke), false},
      {"version 0", KELP_CLAIMS_MARKER(0), false},
      {"version 1", KELP_CLAIMS_MARKER(1), true},
      {"a later version, which keeps the entry", KELP_CLAIMS_MARKER(7), true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (const bool refuse : {false, true}) {
      Host host{0, refuse};
      kelp_callback_ops_claims ops{};
      // The entry is a pointer slot, so the marker travels as an integer cast to a pointer.
      ops.base.reserved[0] = reinterpret_cast<void*>(test.first_entry);  // NOLINT(performance-no-int-to-ptr)
      ops.base.invoke = &Host::invoke;
      // Set even in the cases without a valid marker, so a wrongly made claim would show as claims
      // == 1 instead of 0.
      ops.unsatisfiable = &Host::claim;
      const size_t blocks_before = kelp_host::live_blocks().size();
      // The expected result ignores refuse: under version 1 a refused claim still returns true,
      // with one claim counted and the live block count back at its starting value.
      EXPECT_EQ(kelp_algorithms::report_unsatisfiable({&host, &ops.base}), test.taken);
      EXPECT_EQ(host.claims, test.taken ? 1 : 0);
      EXPECT_EQ(kelp_host::live_blocks().size(), blocks_before) << "the host's error object was not released";
      EXPECT_TRUE(kelp_host::take_violations().empty());
    }
  }
  kelp_host::set_strict(false);
}

}  // namespace
