// The order-preserving list against a plain vector under long random runs of appends and
// removals, across compactions and tree heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kelp-algorithms/src/satisfiability/brindle/unsat_clause_list.h"
#include "support/failure.h"

namespace {

using kelp_algorithms::satisfiability::brindle::UnsatClauseList;

std::vector<uint64_t> contents(const UnsatClauseList& list) {
  std::vector<uint64_t> entries;
  list.for_each([&](uint64_t c) { entries.push_back(c); });
  return entries;
}

TEST(UnsatClauseListTest, MatchesAClosingUpVectorThroughCompactions) {
  std::mt19937_64 random(7);
  // 1 and 7 clauses: a single group; 300: two levels; 5000: three.
  for (uint64_t clause_count : {1, 7, 300, 5000}) {
    SCOPED_TRACE(clause_count);
    UnsatClauseList list = UnsatClauseList::create(clause_count);
    std::vector<uint64_t> model;
    std::vector<bool> listed(clause_count, false);
    for (int op = 0; op < 40000; ++op) {
      const uint64_t c = random() % clause_count;
      if (listed[c]) {
        list.remove(c);
        model.erase(std::find(model.begin(), model.end(), c));
      } else {
        list.append(c);
        model.push_back(c);
      }
      listed[c] = !listed[c];
      ASSERT_EQ(list.size(), model.size());
      if (!model.empty()) {
        const uint64_t position = random() % model.size();
        ASSERT_EQ(list.at(position), model[position]) << "op " << op;
      }
      if (op % 997 == 0) {
        ASSERT_EQ(contents(list), model);
        for (uint64_t p = 0; p < model.size(); ++p) ASSERT_EQ(list.at(p), model[p]);
      }
    }
  }
}

TEST(UnsatClauseListTest, APositionBeyondTheEndFails) {
  UnsatClauseList list = UnsatClauseList::create(3);
  EXPECT_THROW((void)list.at(0), kelp_support::InternalFailure);
  list.append(2);
  EXPECT_EQ(list.at(0), 2U);
  EXPECT_THROW((void)list.at(1), kelp_support::InternalFailure);
  EXPECT_THROW(list.append(3), kelp_support::InternalFailure);  // not a clause of this list
}

}  // namespace
