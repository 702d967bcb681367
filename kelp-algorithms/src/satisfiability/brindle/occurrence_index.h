// For every variable, the clauses that name it: each clause once, in clause order, in one
// flat array (variable v's entries lie between starts[v] and starts[v + 1]). An entry gives
// where the solver keeps the clause (its location), not the clause's index.
//
// An entry of a clause of three literals that names the variable once carries the clause's
// two other variables, so that a flip updates their scores without reading the clause; any
// other entry says that the clause's literals must be read.
#pragma once

#include <cstdint>

#include "support/vec.h"

namespace kelp_algorithms::satisfiability::brindle {

struct Occurrence {
  static constexpr uint32_t kReadClause = UINT32_MAX;  // in `others[0]`: no variable index is this large

  uint64_t location;
  uint32_t others[2];  // the other two variables, or kReadClause
};

class OccurrenceIndex {
 public:
  struct Range {
    const Occurrence* first;
    const Occurrence* last;
    [[nodiscard]] const Occurrence* begin() const noexcept { return first; }
    [[nodiscard]] const Occurrence* end() const noexcept { return last; }
    [[nodiscard]] uint64_t size() const noexcept { return static_cast<uint64_t>(last - first); }
  };

  OccurrenceIndex() = default;

  // Clause c is kept at location_of[c]. Every literal's variable index must already have
  // been checked to lie below `variable_count`. Linear time.
  static OccurrenceIndex build(const kelp_support::Vec<kelp_support::Vec<int32_t>>& clauses,
                               const kelp_support::Vec<uint64_t>& location_of, uint64_t variable_count);

  // The clauses that name variable `var`, in increasing order. Unchecked: `var` must lie
  // below the variable count.
  void prefetch(uint64_t var) const noexcept { __builtin_prefetch(starts_.data() + var); }

  [[gnu::always_inline]] Range clauses_of(uint64_t var) const noexcept {
    const uint64_t* starts = starts_.data();
    const Occurrence* entries = entries_.data();
    return Range{entries + starts[var], entries + starts[var + 1]};
  }

 private:
  kelp_support::Vec<uint64_t> starts_;  // variable_count + 1 entries
  kelp_support::Vec<Occurrence> entries_;
};

}  // namespace kelp_algorithms::satisfiability::brindle
