// The order-preserving list against a plain vector under long random runs of appends and
// removals, across compactions and tree heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kelp-algorithms/src/satisfiability/brindle/unsat_clause_list.h"
#include "support/failure.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;

template <class List>
std::vector<uint64_t> contents(const List& list) {
  // Reads through for_each alone, so comparing the result with the model checks traversal
  // independently of at().
  std::vector<uint64_t> entries;
  list.for_each([&](uint64_t c) { entries.push_back(c); });
  return entries;
}

template <class Index>
class UnsatClauseListTest : public testing::Test {};
using Widths = testing::Types<uint32_t, uint64_t>;
// Each typed test runs once per index width, so both the 32-bit and the 64-bit layout must give
// the same order.
TYPED_TEST_SUITE(UnsatClauseListTest, Widths);

TYPED_TEST(UnsatClauseListTest, MatchesAClosingUpVectorThroughCompactions) {
  using List = brindle::UnsatClauseList<TypeParam>;
  // A fixed seed makes a failing "op" number reproducible.
  std::mt19937_64 random(7);
  // 1 and 7 clauses: a single group; 300: two levels; 5000: three.
  for (uint64_t clause_count : {1, 7, 300, 5000}) {
    SCOPED_TRACE(clause_count);
    List list = List::create(clause_count);
    // The list and these per-clause words form one state: append and remove are given the layout,
    // and listed() reads a clause's word. A new list therefore needs fresh words, all starting as
    // kUnlisted.
    auto words = brindle::ClauseBlocks<TypeParam>::words_only(clause_count, List::kUnlisted);
    std::vector<uint64_t> model;
    std::vector<bool> listed(clause_count, false);
    for (int op = 0; op < 40000; ++op) {
      // Toggling a random clause keeps the preconditions: only a listed clause is removed and only
      // an unlisted one appended.
      const uint64_t c = random() % clause_count;
      if (listed[c]) {
        list.remove(words.layout(), c);
        // Erasing closes the gap and keeps the order, which is the behaviour the list must match.
        model.erase(std::find(model.begin(), model.end(), c));
      } else {
        list.append(words.layout(), c);
        model.push_back(c);
      }
      listed[c] = !listed[c];
      ASSERT_EQ(List::listed(words.word(c)), listed[c]);
      ASSERT_EQ(list.size(), model.size());
      if (!model.empty()) {
        const uint64_t position = random() % model.size();
        ASSERT_EQ(list.at(position), model[position]) << "op " << op;
      }
      // Comparing everything is linear in the list's size, so it is done at op 0, 997, 1994 and so
      // on, with one random position checked in between.
      if (op % 997 == 0) {
        ASSERT_EQ(contents(list), model);
        for (uint64_t p = 0; p < model.size(); ++p) ASSERT_EQ(list.at(p), model[p]);
      }
    }
  }
}

// Positions are bounded by the current size, not by the clause count: with room for 3 clauses,
// at(0) fails while empty and at(1) fails after one append.
TYPED_TEST(UnsatClauseListTest, APositionBeyondTheEndFails) {
  using List = brindle::UnsatClauseList<TypeParam>;
  List list = List::create(3);
  auto words = brindle::ClauseBlocks<TypeParam>::words_only(3, List::kUnlisted);
  EXPECT_THROW((void)list.at(0), kelp_support::InternalFailure);
  list.append(words.layout(), 2);
  EXPECT_EQ(list.at(0), 2U);
  EXPECT_THROW((void)list.at(1), kelp_support::InternalFailure);
  EXPECT_THROW(list.append(words.layout(), 3), kelp_support::InternalFailure);  // not a clause of this list
}

TEST(UnsatClauseListTest, TheNarrowListRefusesMoreClausesThanItsTicketsServe) {
  using List = brindle::UnsatClauseList<uint32_t>;
  // The refusal comes from create itself, one clause past the maximum, before anything is
  // appended.
  EXPECT_THROW((void)List::create(List::kMaxClauses + 1), kelp_support::InternalFailure);
}

}  // namespace
