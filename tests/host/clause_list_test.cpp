// The clauses over one literal array: the records stay right through growth, copies and moves,
// a Challenge record borrows them as they are, and none of it is the plugin allocator's.
#include "host/clause_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "host/host_allocator.h"
#include "host/records.h"

namespace {

using kelp_host::ClauseList;
using kelp_host::Clauses;

// Every record is {length, address, length}, the clauses lie back to back in literals(), and
// together they hold exactly `expected`.
void expect_records_over_literals(const ClauseList& list, const Clauses& expected) {
  ASSERT_EQ(list.size(), expected.size());
  const int32_t* at = list.literals().data();
  uint64_t total = 0;
  for (uint64_t c = 0; c < list.size(); ++c) {
    const kelp_clause& record = list.records()[c];
    EXPECT_EQ(record.capacity, record.length) << "clause " << c;
    EXPECT_EQ(record.literals, at) << "clause " << c;
    ASSERT_EQ(record.length, expected[c].size()) << "clause " << c;
    EXPECT_EQ(std::vector<int32_t>(record.literals, record.literals + record.length), expected[c]) << "clause " << c;
    at += record.length;
    total += record.length;
  }
  EXPECT_EQ(total, list.literals().size());
  EXPECT_EQ(list, expected);
}

// As a reader builds one: clauses opened one by one, literals added to the last, empty
// clauses among them, the literal array moving many times on the way.
Clauses uneven_clauses() {
  Clauses clauses;
  for (int32_t c = 0; c < 3000; ++c) {
    std::vector<int32_t> clause(c % 7);
    for (int32_t k = 0; k < c % 7; ++k) clause[k] = (k % 2 == 0 ? 1 : -1) * (c + k + 1);
    clauses.push_back(clause);
  }
  clauses.push_back({INT32_MIN, INT32_MAX});
  return clauses;
}

TEST(ClauseListTest, RecordsFollowTheLiteralsThroughGrowthCopiesAndMoves) {
  const Clauses expected = uneven_clauses();
  ClauseList built;
  for (const auto& clause : expected) {
    built.emplace_back();
    for (int32_t literal : clause) built.back().push_back(literal);
    EXPECT_EQ(built.back().size(), clause.size());
  }
  expect_records_over_literals(built, expected);

  ClauseList copy = built;
  expect_records_over_literals(copy, expected);
  EXPECT_NE(copy.literals().data(), built.literals().data());
  ClauseList assigned;
  assigned = copy;
  expect_records_over_literals(assigned, expected);

  const int32_t* block = built.literals().data();
  ClauseList moved = std::move(built);
  EXPECT_EQ(moved.literals().data(), block);
  expect_records_over_literals(moved, expected);

  expect_records_over_literals(ClauseList(expected), expected);
  expect_records_over_literals(ClauseList{{1, -2}, {}, {3}}, {{1, -2}, {}, {3}});
  expect_records_over_literals(ClauseList(std::vector<int32_t>{1, 2, 3, -4, -5, -6}, 3), {{1, 2, 3}, {-4, -5, -6}});
  EXPECT_FALSE((ClauseList{{1}} == ClauseList{{1}, {}}));
  EXPECT_FALSE((ClauseList{{1, 2}} == ClauseList{{1}, {2}}));
}

TEST(ClauseListTest, LengthsMustCoverTheLiteralsExactly) {
  struct Case {
    std::vector<uint64_t> lengths;
    std::optional<Clauses> expected;
  };
  const std::vector<int32_t> literals = {1, -2, 3, 4};
  const std::vector<Case> cases = {
      {{2, 0, 2}, Clauses{{1, -2}, {}, {3, 4}}},
      {{4}, Clauses{{1, -2, 3, 4}}},
      {{1, 2}, std::nullopt},           // a literal left over
      {{2, 3}, std::nullopt},           // one literal short
      {{UINT64_MAX, 5}, std::nullopt},  // a length that would wrap the sum
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<ClauseList> list = ClauseList::from_lengths(literals, c.lengths);
    ASSERT_EQ(list.has_value(), c.expected.has_value()) << ::testing::PrintToString(c.lengths);
    if (list) expect_records_over_literals(*list, *c.expected);
  }
  std::optional<ClauseList> none = ClauseList::from_lengths({}, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(ClauseListTest, AChallengeBorrowsTheRecordsAndNoneOfItIsTheAllocators) {
  kelp_host::set_strict(true);
  const ClauseList list{{1, -2, 3}, {-3}, {}};
  kelp_host::HostChallenge borrowed(kelp_host::Seed{9}, 3, list, kelp_host::HostChallenge::Borrow{});
  EXPECT_EQ(borrowed.record().clauses, list.records().data());
  EXPECT_EQ(borrowed.record().clauses_length, 3U);
  EXPECT_EQ(borrowed.record().clauses_capacity, 3U);
  EXPECT_EQ(borrowed.record().seed[0], 9);
  kelp_host::HostChallenge owned(kelp_host::Seed{}, 3, Clauses{{1, -2, 3}, {-3}, {}});
  EXPECT_EQ(owned.clauses(), list);
  EXPECT_EQ(owned.record().clauses, owned.clauses().records().data());

  // A plugin that released a borrowed clause would find no such block: the strict host refuses
  // it and the literals stay.
  EXPECT_TRUE(kelp_host::live_blocks().empty());
  const kelp_clause& first = borrowed.record().clauses[0];
  __host_dealloc(first.literals, first.capacity * 4, 4);
  std::vector<std::string> violations = kelp_host::take_violations();
  ASSERT_EQ(violations.size(), 1U);
  EXPECT_NE(violations[0].find("no such live block"), std::string::npos) << violations[0];
  EXPECT_EQ(list, (Clauses{{1, -2, 3}, {-3}, {}}));
  kelp_host::set_strict(false);
}

}  // namespace
