// Set-up: what normalising keeps, how the occurrence lists are packed, and which clauses are
// refused before any search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/probsat/formula.h"
#include "support/failure.h"
#include "tests/fixtures/instances.h"

namespace {

using brindle_instances::Clauses;
using brindle_instances::make_challenge;
using probsat::Formula;
using probsat::literal_code;

// Lets the tables below be written in signed literals while the comparison is made in the
// formula's own codes.
std::vector<uint32_t> codes(std::initializer_list<int32_t> literals) {
  std::vector<uint32_t> out;
  for (const int32_t l : literals) out.push_back(literal_code(l));
  return out;
}

// Reads the half-open range from clause_start[c] to clause_start[c + 1]. In the fixed-stride
// layout short clauses are filled up with padding, which is skipped, so {4, 6} comes back as two
// codes and not three.
std::vector<uint32_t> clause_codes(const Formula& formula, uint32_t c) {
  std::vector<uint32_t> out;
  for (uint32_t i = formula.clause_start[c]; i < formula.clause_start[c + 1]; ++i) {
    if (!formula.stride_three || formula.literals[i] != formula.padding()) out.push_back(formula.literals[i]);
  }
  return out;
}

TEST(ProbsatFormulaTest, RepeatsAreDroppedTautologiesLeaveTheSearchAndTheRestKeepTheirOrder) {
  struct Case {
    const char* name;
    uint64_t variable_count;
    Clauses clauses;
    std::vector<std::vector<uint32_t>> kept;
    bool stride_three;
  };
  // The layout is chosen from what is left after normalising: {2, 3, 2, -5} has four literals but
  // keeps three, so its formula still has stride three. With no clause left at all, stride_three
  // is false.
  const std::vector<Case> cases = {
      {"repeats", 6, {{4, 4, 6}, {-1, -1, -1}, {2, 3, 2, -5}}, {codes({4, 6}), codes({-1}), codes({2, 3, -5})}, true},
      {"tautologies", 5, {{3, -3, 5}, {1, 2}, {-2, 4, 2}, {-4, 5}}, {codes({1, 2}), codes({-4, 5})}, true},
      {"only tautologies", 2, {{1, -1}, {2, 1, -2}}, {}, false},
      {"three at most", 4, {{1, -2, 3}, {4}, {-1, 2}}, {codes({1, -2, 3}), codes({4}), codes({-1, 2})}, true},
      {"a long clause",
       9,
       {{1, 2, 3}, {-1, -2, -3, -4, -5, -6, -7, -8, -9}},
       {codes({1, 2, 3}), codes({-1, -2, -3, -4, -5, -6, -7, -8, -9})},
       false},
      {"no clauses", 3, {}, {}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Formula formula = Formula::build(make_challenge(test.variable_count, test.clauses));
    // Must hold before the loop, which uses the same index for the formula's clauses and for
    // test.kept.
    ASSERT_EQ(formula.clause_count, test.kept.size());
    EXPECT_EQ(formula.stride_three, test.stride_three);
    // The longest clause is counted without repeats or padding, and stays 0 when no clause is
    // kept.
    uint32_t longest = 0;
    for (uint32_t c = 0; c < formula.clause_count; ++c) {
      EXPECT_EQ(clause_codes(formula, c), test.kept[c]) << "clause " << c;
      longest = std::max(longest, static_cast<uint32_t>(test.kept[c].size()));
    }
    EXPECT_EQ(formula.max_length, longest);
    // Every literal's list names exactly the kept clauses holding it, in increasing order.
    uint32_t most = 0;
    // Each searched variable has two codes, one per sign, so the codes run from 0 to twice the
    // variable count, exclusive.
    for (uint32_t code = 0; code < 2 * formula.searched_variables; ++code) {
      std::vector<uint32_t> expected;
      // The expected list is rebuilt by scanning every clause for the code, independently of how
      // the formula packs its lists. A clause is added at most once, and ascending c gives the
      // order required.
      for (uint32_t c = 0; c < formula.clause_count; ++c) {
        const auto clause = clause_codes(formula, c);
        if (std::find(clause.begin(), clause.end(), code) != clause.end()) expected.push_back(c);
      }
      const std::vector<uint32_t> listed(formula.occurrences.begin() + formula.occurrence_start[code],
                                         formula.occurrences.begin() + formula.occurrence_start[code + 1]);
      EXPECT_EQ(listed, expected) << "literal code " << code;
      most = std::max(most, static_cast<uint32_t>(expected.size()));
    }
    // An unused literal has an empty list, so the maximum is 0 when no clause is kept.
    EXPECT_EQ(formula.max_occurrences, most);
  }
}

TEST(ProbsatFormulaTest, AnEmptyClauseOrALiteralOutOfRangeIsAnInternalFailure) {
  // Several rows put a valid clause before the bad one, so checking only the first clause would
  // not be enough to refuse them.
  const std::vector<std::pair<uint64_t, Clauses>> refused = {
      {3, {{1, 2}, {}}},      // empty
      {3, {{1, 0, 2}}},       // literal 0
      {3, {{1, 2}, {-4}}},    // beyond variable_count
      {0, {{1}}},             // no variables at all
      {3, {{1, INT32_MIN}}},  // the one literal without a negation
  };
  for (const auto& [variable_count, clauses] : refused) {
    EXPECT_THROW(Formula::build(make_challenge(variable_count, clauses)), kelp_support::InternalFailure);
  }
}

}  // namespace
