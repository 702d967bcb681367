// The solver's private copy of the clauses, by location: for each clause one block of cells,
// the clause's word in the unsatisfied-clause list first, then the variables of its literals
// in literal order. A toggle reads the word and, for the scores, the variables, and both lie
// in one block: for three literals and 32-bit cells, 16 bytes, which stay within one cache
// line. The signs are not kept: after set-up nothing reads them. A clause of three literals
// that names a variable twice carries kRepeats in its first variable's cell (variables stay
// below 2^31, so the top bit is free): its score update is the general one.
#pragma once

#include <cstdint>
#include <iterator>

#include "kelp-algorithms/src/satisfiability/brindle/literal.h"
#include "kelp/plugin.h"

namespace kelp_algorithms::satisfiability::brindle {

// Set in the first variable cell of a three-literal clause that names a variable twice.
template <class Index>
inline constexpr Index kRepeats = Index{1} << (8 * sizeof(Index) - 1);

// The variables of one clause, in literal order.
template <class Index>
class ClauseView {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = uint64_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = uint64_t;
    Iterator() = default;
    explicit Iterator(const Index* cell) noexcept : cell_(cell) {}
    uint64_t operator*() const noexcept { return *cell_ & ~kRepeats<Index>; }
    Iterator& operator++() noexcept {
      ++cell_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++cell_;
      return before;
    }
    bool operator==(const Iterator& other) const noexcept { return cell_ == other.cell_; }

   private:
    const Index* cell_ = nullptr;
  };

  ClauseView(const Index* first, uint64_t length) noexcept : first_(first), length_(length) {}
  [[nodiscard]] uint64_t size() const noexcept { return length_; }
  [[nodiscard]] Iterator begin() const noexcept { return Iterator(first_); }
  [[nodiscard]] Iterator end() const noexcept { return Iterator(first_ + length_); }
  // The variable of literal j, unchecked: j below size().
  [[nodiscard]] uint64_t variable(uint64_t j) const noexcept { return first_[j] & ~kRepeats<Index>; }

 private:
  const Index* first_;
  uint64_t length_;
};

// Where the blocks lie, as plain values: a copy lives in registers, where the stores of a
// flip cannot make the compiler reload it.
template <class Index>
struct BlockLayout {
  static constexpr bool kThreeVariables = false;  // not known to be

  Index* cells;
  const uint64_t* starts;  // the blocks' first cells by location, or null: then p << shift
  uint64_t shift;

  // Where the block of location p begins, for p up to the clause count.
  [[nodiscard, gnu::always_inline]] uint64_t first_cell(uint64_t p) const noexcept {
    return starts == nullptr ? p << shift : starts[p];
  }
  // The clause's word in the list (unchecked: p below the clause count).
  [[nodiscard, gnu::always_inline]] Index& word(uint64_t p) const noexcept { return cells[first_cell(p)]; }
  [[nodiscard]] BlockLayout general() const noexcept { return *this; }
};

// The common layout: every clause has three literals, so a block is four cells, a word and
// three variables (kRepeats in the first when one repeats), and its place is a scaled index.
template <class Index>
struct ThreeVariableLayout {
  static constexpr bool kThreeVariables = true;

  Index* cells;

  [[nodiscard, gnu::always_inline]] Index& word(uint64_t p) const noexcept { return cells[p << 2]; }
  [[nodiscard]] BlockLayout<Index> general() const noexcept { return {cells, nullptr, 2}; }
};

template <class Index>
class ClauseBlocks {
 public:
  ClauseBlocks() = default;

  // The blocks of `clauses`, clause c at location_of[c], each word `word`. Variables must fit
  // an Index, and the clauses' literals plus one cell each must number below 2^64 (the
  // caller checks both). Not yet checked: the variables against the variable count.
  template <class Clauses>
  static ClauseBlocks create(const Clauses& clauses, const kelp::Vec<Index>& location_of, Index word) {
    using kelp::Vec;
    const uint64_t clause_count = clauses.size();
    ClauseBlocks blocks;
    const uint64_t length = clause_count != 0 ? clauses[0].size() : 0;
    uint64_t cells = 0;
    for (const auto& clause : clauses) {
      cells += clause.size() + 1;
      blocks.uniform_ = blocks.uniform_ && clause.size() == length;
    }
    // Equal lengths: blocks of a power of two of cells (four for three literals), so that a
    // block's place is a shift. Lengths up to 2^20 only: beyond, the padding might outgrow
    // the copy itself.
    blocks.uniform_ = blocks.uniform_ && length < (uint64_t{1} << 20);
    if (blocks.uniform_) {
      while ((uint64_t{1} << blocks.shift_) < length + 1) ++blocks.shift_;
      blocks.uniform_length_ = length;
      cells = clause_count << blocks.shift_;
    } else {
      blocks.starts_ = Vec<uint64_t>::zeroed(clause_count + 1);
      for (uint64_t c = 0; c < clause_count; ++c) blocks.starts_[location_of[c] + 1] = clauses[c].size() + 1;
      for (uint64_t p = 0; p < clause_count; ++p) blocks.starts_[p + 1] += blocks.starts_[p];
    }
    // Written by location while the clauses are read in clause order.
    blocks.cells_ = Vec<Index>::zeroed(cells);
    const BlockLayout<Index> layout = blocks.layout();
    for (uint64_t c = 0; c < clause_count; ++c) {
      Index* const block = &layout.word(location_of[c]);
      block[0] = word;
      uint64_t k = 1;
      for (const int32_t literal : clauses[c]) block[k++] = static_cast<Index>(variable_of(literal));
      if (blocks.uniform_ && length == 3 && (block[1] == block[2] || block[1] == block[3] || block[2] == block[3]))
        block[1] |= kRepeats<Index>;
    }
    return blocks;
  }

  // `clause_count` blocks of no variables, each only a word: for a list used on its own.
  static ClauseBlocks words_only(uint64_t clause_count, Index word) {
    ClauseBlocks blocks;
    blocks.cells_ = kelp::Vec<Index>::filled(clause_count, word);
    return blocks;
  }

  // When every clause has the same length, as in generated instances, a block's place is
  // plain arithmetic, which saves a dependent load from a large array.
  [[nodiscard, gnu::always_inline]] BlockLayout<Index> layout() noexcept {
    return {cells_.data(), uniform_ ? nullptr : starts_.data(), shift_};
  }
  // Whether every clause has three literals: the blocks are then a ThreeVariableLayout.
  [[nodiscard]] bool three_variables() const noexcept { return uniform_ && uniform_length_ == 3; }
  [[nodiscard, gnu::always_inline]] Index word(uint64_t p) const noexcept {  // unchecked
    return cells_.data()[first_cell(p)];
  }
  // Where the block of location p begins (unchecked).
  [[nodiscard, gnu::always_inline]] const Index* block(uint64_t p) const noexcept {
    return cells_.data() + first_cell(p);
  }
  // The variables of the clause at location p (unchecked). The length of a padded block is
  // its clause's: every clause has the one of location 0.
  [[nodiscard, gnu::always_inline]] ClauseView<Index> clause(uint64_t p) const noexcept {
    const uint64_t first = first_cell(p);
    const uint64_t length = uniform_ ? uniform_length_ : first_cell(p + 1) - first - 1;
    return ClauseView<Index>(cells_.data() + first + 1, length);
  }

 private:
  [[gnu::always_inline]] uint64_t first_cell(uint64_t p) const noexcept {
    return uniform_ ? p << shift_ : starts_.data()[p];
  }

  kelp::Vec<Index> cells_;
  kelp::Vec<uint64_t> starts_;  // clause count + 1 block starts; empty when uniform_
  bool uniform_ = true;
  uint64_t shift_ = 0;           // log2 of the cells per block, when uniform_
  uint64_t uniform_length_ = 0;  // literals per clause, when uniform_
};

}  // namespace kelp_algorithms::satisfiability::brindle
