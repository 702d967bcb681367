// A second, much simpler solver for comparisons: a pure random walk (flip a random variable
// of an unsatisfied clause) under the metering pass, so that its fuel is counted like the
// real plugin's. Seeded from seed bytes 0-7; at most 20 steps per clause.
#include <cstdint>

#include "kelp/plugin_abi.h"

extern "C" {

namespace {

// Advances the state in place, so equal seeds replay the same walk. A state of 0 would stay 0 for
// good.
uint64_t next(uint64_t& state) {
  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

// Literal -3 holds when assignment[2] is 0. Literals that are 0 or name a variable above n are
// skipped, which keeps the index inside the n assigned bytes; a clause with no others counts as
// unsatisfied.
bool satisfied(const kelp_clause& clause, const uint8_t* assignment, uint64_t n) {
  for (uint64_t k = 0; k < clause.length; ++k) {
    int64_t literal = clause.literals[k];
    uint64_t variable = static_cast<uint64_t>(literal < 0 ? -literal : literal);
    if (variable == 0 || variable > n) continue;
    if ((assignment[variable - 1] != 0) == (literal > 0)) return true;
  }
  return false;
}

}  // namespace

__attribute__((visibility("default"))) kelp_error* entry_point(const kelp_challenge* challenge, void* data,
                                                               const kelp_callback_ops* ops, const kelp_text* text) {
  // The plugin releases the host's text buffer itself; absent or zero-capacity text has no
  // allocation to release.
  if (text->capacity != KELP_TEXT_ABSENT && text->capacity != 0) __host_dealloc(text->data, text->capacity, 1);
  uint64_t n = challenge->variable_count;
  uint64_t m = challenge->clauses_length;
  // With no variables one byte is still requested, and the same size must go back to
  // __host_dealloc.
  uint64_t size = n == 0 ? 1 : n;
  auto* assignment = static_cast<uint8_t*>(__host_alloc_zeroed(size, 1));
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 8; ++i) state ^= static_cast<uint64_t>(challenge->seed[i]) << (8 * i);
  for (uint64_t v = 0; v < n; ++v) assignment[v] = static_cast<uint8_t>(next(state) & 1);
  // The bound is inclusive, so an instance without clauses still gets one pass and submits its
  // assignment; 45 clauses allow 901 passes.
  for (uint64_t step = 0; step <= 20 * m; ++step) {
    uint64_t start = m == 0 ? 0 : next(state) % m;
    const kelp_clause* unsatisfied = nullptr;
    // Scans from a random clause and wraps around, so finding nothing means that all m clauses
    // hold.
    for (uint64_t k = 0; k < m && unsatisfied == nullptr; ++k) {
      const kelp_clause& clause = challenge->clauses[(start + k) % m];
      if (!satisfied(clause, assignment, n)) unsatisfied = &clause;
    }
    if (unsatisfied == nullptr) {
      kelp_solution solution{size, assignment, n};
      kelp_error* refused = ops->invoke(data, &solution);
      if (refused != nullptr) {
        // The message goes first, because its pointer is stored in the error that is released
        // next.
        if (refused->capacity != 0) __host_dealloc(refused->message, refused->capacity, 1);
        __host_dealloc(refused, sizeof(kelp_error), alignof(kelp_error));
      }
      break;
    }
    // No flip can satisfy an empty clause, and the modulo below would divide by zero.
    if (unsatisfied->length == 0) break;
    int64_t literal = unsatisfied->literals[next(state) % unsatisfied->length];
    uint64_t variable = static_cast<uint64_t>(literal < 0 ? -literal : literal);
    if (variable != 0 && variable <= n) assignment[variable - 1] ^= 1;
  }
  __host_dealloc(assignment, size, 1);
  return nullptr;
}

__attribute__((visibility("default"))) void help() {}

}  // extern "C"
