/*
 * Stores clauses as one flat array of literals plus one record per clause that points into it, the
 * form the plugin ABI's kelp_clause needs. The pointers are the delicate part: whenever the
 * literals move to another buffer, by growth or by copying, rebase must recompute them from the
 * lengths. That works because clauses are only added or extended at the end, which keeps them back
 * to back in record order.
 */
#include "host/clause_list.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace kelp_host {

ClauseList::ClauseList(std::initializer_list<std::initializer_list<int32_t>> clauses) {
  // Counting first lets one reserve cover everything, so the pushes below cause no reallocation
  // and no rebase.
  uint64_t literals = 0;
  for (const auto& clause : clauses) literals += clause.size();
  reserve(clauses.size(), literals);
  for (const auto& clause : clauses) push_back(std::span(clause.begin(), clause.size()));
}

ClauseList::ClauseList(const Clauses& clauses) {
  uint64_t literals = 0;
  for (const auto& clause : clauses) literals += clause.size();
  reserve(clauses.size(), literals);
  for (const auto& clause : clauses) push_back(clause);
}

// Cuts the array into equal clauses: six literals of width 3 give records at offsets 0 and 3. An
// empty array gives no clauses.
ClauseList::ClauseList(std::vector<int32_t> literals, uint64_t width) : literals_(std::move(literals)) {
  if (width == 0 || literals_.size() % width != 0) throw std::invalid_argument("literals do not divide into clauses");
  const uint64_t count = literals_.size() / width;
  records_.reserve(count);  // written once, not zeroed first
  int32_t* at = literals_.data();
  for (uint64_t c = 0; c < count; ++c) {
    records_.push_back(kelp_clause{width, at, width});
    at += width;
  }
}

std::optional<ClauseList> ClauseList::from_lengths(std::vector<int32_t> literals, std::span<const uint64_t> lengths) {
  ClauseList list;
  list.literals_ = std::move(literals);
  list.records_.resize(lengths.size());
  int32_t* at = list.literals_.data();
  uint64_t left = list.literals_.size();
  for (uint64_t c = 0; c < lengths.size(); ++c) {
    // Comparing with what is left, not adding up the lengths, cannot overflow. For five literals,
    // lengths 2 and 3 fit, 2 and 4 fail here, and 2 and 2 fail below with one literal left over.
    if (lengths[c] > left) return std::nullopt;
    list.records_[c] = kelp_clause{lengths[c], at, lengths[c]};
    at += lengths[c];
    left -= lengths[c];
  }
  if (left != 0) return std::nullopt;
  return list;
}

// The copied records still point into the other list's literals until rebase runs.
ClauseList::ClauseList(const ClauseList& other) : literals_(other.literals_), records_(other.records_) { rebase(); }

ClauseList& ClauseList::operator=(const ClauseList& other) {
  if (this != &other) {
    literals_ = other.literals_;
    records_ = other.records_;
    rebase();
  }
  return *this;
}

void ClauseList::reserve(uint64_t clauses, uint64_t literals) {
  records_.reserve(clauses);
  if (literals > literals_.capacity()) {
    literals_.reserve(literals);
    rebase();
  }
}

void ClauseList::emplace_back() { records_.push_back(kelp_clause{0, literals_.data() + literals_.size(), 0}); }

// The clause must not be a view of this list's own literals, since a vector cannot insert a range
// of itself.
void ClauseList::push_back(std::span<const int32_t> clause) {
  emplace_back();
  // Must be worked out before the insert, which changes both numbers. With capacity 8 and 6 in
  // use, a clause of 3 moves the buffer and one of 2 does not.
  const bool moves = clause.size() > literals_.capacity() - literals_.size();
  literals_.insert(literals_.end(), clause.begin(), clause.end());
  kelp_clause& record = records_.back();
  record.capacity = record.length = clause.size();
  if (moves) rebase();
}

// Extends the last clause, so there must be one already; emplace_back starts an empty one.
void ClauseList::append_literal(int32_t literal) {
  const bool moves = literals_.size() == literals_.capacity();
  literals_.push_back(literal);
  kelp_clause& record = records_.back();
  record.capacity = ++record.length;
  if (moves) rebase();
}

void ClauseList::rebase() {
  // Clauses lie in order and back to back, so each one starts where the one before ends.
  int32_t* at = literals_.data();
  for (kelp_clause& record : records_) {
    record.literals = at;
    at += record.length;
  }
}

// Pointers and capacities are left out, as they differ between equal lists. Lengths are needed
// because [[1, 2], [3]] and [[1], [2, 3]] hold the same literals.
bool operator==(const ClauseList& a, const ClauseList& b) {
  return a.literals_ == b.literals_ &&
         std::equal(a.records_.begin(), a.records_.end(), b.records_.begin(), b.records_.end(),
                    [](const kelp_clause& x, const kelp_clause& y) { return x.length == y.length; });
}

bool operator==(const ClauseList& a, const Clauses& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](ClauseList::Clause x, const std::vector<int32_t>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
  });
}

std::ostream& operator<<(std::ostream& out, const ClauseList& clauses) {
  out << '[';
  // Empty before the first clause, a comma afterwards, so an empty list prints as [].
  const char* between = "";
  for (ClauseList::Clause clause : clauses) {
    out << between << '[';
    for (uint64_t k = 0; k < clause.size(); ++k) out << (k == 0 ? "" : ", ") << clause[k];
    out << ']';
    between = ", ";
  }
  return out << ']';
}

}  // namespace kelp_host
