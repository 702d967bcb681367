#include "solver.h"

namespace cdcl {

// Two watched literals with a blocking literal per watch. Every clause index and literal here
// was made by load() or analyze(), so the loop reads the flat arrays unchecked.
uint32_t propagate(Solver& solver) {
  int8_t* const values = solver.values.data();
  uint32_t* const arena = solver.arena.data();
  kelp::Vec<Watch>* const watches = solver.watches.data();
  uint32_t conflict = kNone;
  while (conflict == kNone && solver.propagated < solver.trail.size()) {
    const uint32_t false_literal = solver.trail.data()[solver.propagated++] ^ 1U;
    ++solver.propagations;
    kelp::Vec<Watch>& list = watches[false_literal];
    Watch* read = list.data();
    Watch* write = read;
    Watch* const end = read + list.size();
    while (read != end) {
      const Watch watch = *read++;
      if (values[watch.blocker] > 0) {
        *write++ = watch;
        continue;
      }
      uint32_t* const literals = arena + watch.clause + kHeader;
      if (literals[0] == false_literal) {
        literals[0] = literals[1];
        literals[1] = false_literal;
      }
      const uint32_t first = literals[0];
      if (first != watch.blocker && values[first] > 0) {
        *write++ = Watch{watch.clause, first};
        continue;
      }
      const uint32_t size = arena[watch.clause];
      uint32_t k = 2;
      while (k < size && values[literals[k]] < 0) ++k;
      if (k < size) {  // a new literal to watch: the clause leaves this list
        literals[1] = literals[k];
        literals[k] = false_literal;
        watches[literals[1]].push(Watch{watch.clause, first});
        continue;
      }
      *write++ = Watch{watch.clause, first};
      if (values[first] < 0) {
        conflict = watch.clause;
        while (read != end) *write++ = *read++;
        break;
      }
      assign(solver, first, watch.clause);
    }
    list.truncate(static_cast<uint64_t>(write - list.data()));
  }
  return conflict;
}

}  // namespace cdcl
