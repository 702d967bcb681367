// For every variable, the clauses that name it: each clause once, in clause order, in one
// flat array (variable v's clauses lie between starts[v] and starts[v + 1]).
#pragma once

#include <cstdint>

#include "support/vec.h"

namespace brindle_previous {

class OccurrenceIndex {
 public:
  struct Range {
    const uint64_t* first;
    const uint64_t* last;
    [[nodiscard]] const uint64_t* begin() const noexcept { return first; }
    [[nodiscard]] const uint64_t* end() const noexcept { return last; }
  };

  OccurrenceIndex() = default;

  // Clause c holds literals [clause_starts[c], clause_starts[c + 1]); every literal's variable
  // index must already have been checked to lie below `variable_count`. Linear time.
  static OccurrenceIndex build(const kelp_support::Vec<int32_t>& literals,
                               const kelp_support::Vec<uint64_t>& clause_starts, uint64_t variable_count);

  // The clauses that name variable `var`, in increasing order.
  [[gnu::always_inline]] Range clauses_of(uint64_t var) const {
    const uint64_t first = starts_[var];
    const uint64_t last = starts_[var + 1];
    return Range{clauses_.data() + first, clauses_.data() + last};
  }

 private:
  kelp_support::Vec<uint64_t> starts_;   // variable_count + 1 entries
  kelp_support::Vec<uint64_t> clauses_;  // clause indices, grouped by variable
};

}  // namespace brindle_previous
