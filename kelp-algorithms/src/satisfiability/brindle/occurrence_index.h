// For every variable, the clauses that name it: each clause once, in clause order, in one
// flat array (variable v's entries lie between starts[v] and starts[v + 1]). An entry gives
// where the solver keeps the clause (its location), not the clause's index.
#pragma once

#include <cstdint>

#include "kelp/plugin.h"

namespace kelp_algorithms::satisfiability::brindle {

template <class Index>
class OccurrenceIndex {
 public:
  struct Range {
    const Index* first;
    const Index* last;
    [[nodiscard]] const Index* begin() const noexcept { return first; }
    [[nodiscard]] const Index* end() const noexcept { return last; }
    [[nodiscard]] uint64_t size() const noexcept { return static_cast<uint64_t>(last - first); }
  };

  OccurrenceIndex() = default;

  // Clause c is kept at location_of[c]. Every literal's variable index must already have
  // been checked to lie below `variable_count`, and the entries, at most one per literal,
  // must fit an Index. Linear time.
  static OccurrenceIndex build(const kelp::Vec<kelp::Vec<int32_t>>& clauses, const kelp::Vec<Index>& location_of,
                               uint64_t variable_count);

  // Asks for the first line of clauses_of(var), reading where it starts. Unchecked: `var`
  // must lie below the variable count.
  void prefetch(uint64_t var) const noexcept { __builtin_prefetch(entries_.data() + starts_.data()[var]); }

  // The clauses that name variable `var`, in increasing order. Unchecked, as above.
  [[gnu::always_inline]] Range clauses_of(uint64_t var) const noexcept {
    const Index* starts = starts_.data();
    const Index* entries = entries_.data();
    return Range{entries + starts[var], entries + starts[var + 1]};
  }

 private:
  kelp::Vec<Index> starts_;  // variable_count + 1 entries
  kelp::Vec<Index> entries_;
};

}  // namespace kelp_algorithms::satisfiability::brindle
