#include "solver.h"

namespace cdcl {

// The index's place in the sequence: find the finite subsequence 1 .. 2^(k-1) that holds it
// and descend into it.
uint64_t luby(uint64_t index) {
  uint64_t size = 1;
  uint64_t exponent = 0;
  while (size < index + 1) {
    ++exponent;
    size = 2 * size + 1;
  }
  uint64_t x = index;
  while (size - 1 != x) {
    size = (size - 1) / 2;
    --exponent;
    x = x % size;
  }
  return uint64_t{1} << exponent;
}

}  // namespace cdcl
