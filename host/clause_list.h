// The clauses of an instance as the host keeps them: one array of every literal, clause after
// clause, and one array of clause records ({capacity, literals, length}, the form a plugin
// reads) pointing into it. A million clauses are two blocks, not a million, and a Challenge
// record borrows the clause records as they are.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "kelp/plugin_abi.h"

namespace kelp_host {

// Clauses one block each: the convenient form for writing small instances by hand.
using Clauses = std::vector<std::vector<int32_t>>;

class ClauseList {
 public:
  using Clause = std::span<const int32_t>;

  ClauseList() = default;
  ClauseList(std::initializer_list<std::initializer_list<int32_t>> clauses);
  explicit ClauseList(const Clauses& clauses);
  // `literals` cut into clauses of `width` literals each, in order (a generated instance).
  ClauseList(std::vector<int32_t> literals, uint64_t width);
  // `literals` cut into clauses of the given lengths, in order; nullopt unless the lengths
  // add up to exactly the literals there are.
  static std::optional<ClauseList> from_lengths(std::vector<int32_t> literals, std::span<const uint64_t> lengths);
  ClauseList(const ClauseList& other);
  ClauseList& operator=(const ClauseList& other);
  // A moved vector keeps its block, so the records stay valid.
  ClauseList(ClauseList&&) noexcept = default;
  ClauseList& operator=(ClauseList&&) noexcept = default;
  ~ClauseList() = default;

  [[nodiscard]] uint64_t size() const { return records_.size(); }
  [[nodiscard]] bool empty() const { return records_.empty(); }
  [[nodiscard]] Clause operator[](uint64_t clause) const {
    const kelp_clause& record = records_[clause];
    return {record.literals, record.length};
  }

  // The clause records, one a clause, each pointing into literals().
  [[nodiscard]] std::span<const kelp_clause> records() const { return records_; }
  [[nodiscard]] std::span<const int32_t> literals() const { return literals_; }

  // Appending: a new clause at the end, literals to the last clause.
  void reserve(uint64_t clauses, uint64_t literals);
  void emplace_back();
  void push_back(std::span<const int32_t> clause);
  // The last clause, open for more literals; as a vector's back() it needs a clause there.
  class Last {
   public:
    void push_back(int32_t literal) { list_->append_literal(literal); }
    [[nodiscard]] uint64_t size() const { return list_->records_.back().length; }

   private:
    friend class ClauseList;
    explicit Last(ClauseList* list) : list_(list) {}
    ClauseList* list_;
  };
  Last back() { return Last(this); }
  [[nodiscard]] Clause back() const { return (*this)[size() - 1]; }

  // No const_iterator type: test frameworks then print the list through operator<<.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = Clause;
    using reference = Clause;
    using pointer = void;
    Iterator() = default;
    Clause operator*() const { return {at_->literals, at_->length}; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    friend class ClauseList;
    explicit Iterator(const kelp_clause* at) : at_(at) {}
    const kelp_clause* at_ = nullptr;
  };
  [[nodiscard]] Iterator begin() const { return Iterator(records_.data()); }
  [[nodiscard]] Iterator end() const { return Iterator(records_.data() + records_.size()); }

  friend bool operator==(const ClauseList& a, const ClauseList& b);
  friend bool operator==(const ClauseList& a, const Clauses& b);

 private:
  void append_literal(int32_t literal);
  // Points every record at its place in literals_ again, after the array moved.
  void rebase();

  std::vector<int32_t> literals_;
  std::vector<kelp_clause> records_;
};

// [[1, -2], [3]]: for test diagnostics.
std::ostream& operator<<(std::ostream& out, const ClauseList& clauses);

}  // namespace kelp_host
