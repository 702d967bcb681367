// The instance as the search reads it: normalised clauses back to back and, for every literal,
// the clauses it occurs in, packed into one array.
//
// Literals are coded 2v + s: v the 0-based variable, s = 1 for a negative literal, so a
// literal's complement is code ^ 1. Normalising drops a literal repeated within its clause and
// drops every clause holding a literal and its complement (always satisfied); the kept clauses
// keep their relative order. Offsets and clause numbers are 32-bit to halve the memory traffic
// of the flip; an instance beyond those bounds is refused at set-up.
#pragma once

#include <cstdint>

#include "kelp/plugin.h"

namespace probsat {

inline constexpr uint32_t literal_code(int32_t literal) noexcept {
  const uint32_t magnitude = literal < 0 ? 0U - static_cast<uint32_t>(literal) : static_cast<uint32_t>(literal);
  return 2 * (magnitude - 1) + (literal < 0 ? 1U : 0U);
}
inline constexpr uint32_t variable_of(uint32_t code) noexcept { return code >> 1; }
// The code of the literal that is true when `variable` has `value`.
inline constexpr uint32_t true_literal(uint32_t variable, uint8_t value) noexcept {
  return 2 * variable + (value ^ 1U);
}

struct Formula {
  uint64_t variable_count = 0;      // as in the challenge: the length of every assignment
  uint32_t searched_variables = 0;  // 1 + the largest variable a clause names (0 without clauses)
  uint32_t clause_count = 0;        // clauses kept for the search
  uint32_t max_length = 0;          // longest kept clause
  uint32_t max_occurrences = 0;     // most clauses any one literal occurs in
  // No kept clause is longer than 3 (and fewer than 2^30 variables are searched): each takes
  // exactly 3 entries of literals, a shorter one filled up with padding() (the variable
  // searched_variables, which occurs nowhere and weighs 0).
  bool stride_three = false;
  kelp::Vec<uint32_t> literals;          // the kept clauses' literal codes back to back
  kelp::Vec<uint32_t> clause_start;      // clause_count + 1 offsets into literals
  kelp::Vec<uint32_t> occurrence_start;  // 2 * searched_variables + 1 offsets into occurrences
  kelp::Vec<uint32_t> occurrences;       // clause numbers by literal, increasing within each

  // Normalises and indexes the challenge's clauses. An empty clause, a literal 0 or a literal
  // beyond variable_count is an internal failure naming the clause (its index in the challenge).
  static Formula build(const kelp::Challenge& challenge);

  // Only in the fixed-stride layout, where searched_variables < 2^30.
  [[nodiscard]] uint32_t padding() const noexcept { return 2 * searched_variables; }
};

}  // namespace probsat
