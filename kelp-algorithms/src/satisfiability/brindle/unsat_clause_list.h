// The list of clauses flagged unsatisfied, in the exact order that appends at the end and
// order-preserving removals give, with removal and pick-by-position that do not scan it.
//
// Every append takes the next ticket; slot order is list order. A bitmap over the tickets
// marks the live ones, and small counts above it make a pick a short descent: level 0 counts
// the live tickets of each block of kBlockWords bitmap words (16-bit counts, so that the
// level stays in the second-level cache up to millions of clauses), each higher level the
// entries of kFanout groups of the level below. Each clause owns one word, kept in its block
// beside its variables (ClauseBlocks), that is its flag and its ticket at once: the unlisted
// bit when the clause is counted satisfied, else the ticket it holds, so a toggle touches one
// per-clause word. When the tickets run out, the live ones are moved to the front in order;
// tickets number at least twice the clauses, so that happens at most once per clause-count
// appends.
//
// Index is the width of the words and slots: 32 bits while twice the clauses stay below the
// unlisted bit, else 64.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kelp-algorithms/src/satisfiability/brindle/clause_blocks.h"
#include "kelp/plugin.h"

namespace kelp_algorithms::satisfiability::brindle {

template <class Index>
class UnsatClauseList {
 public:
  // A clause's word while it is counted satisfied: the sign bit.
  static constexpr Index kUnlisted = Index{1} << (8 * sizeof(Index) - 1);

  static constexpr uint64_t kBlockWords = 4;
  static constexpr uint64_t kBlockTickets = kBlockWords * 64;
  static constexpr uint64_t kFanout = 16;
  // The most clauses a list of this width takes: their tickets, twice as many, rounded up to
  // whole blocks, and the spare slot stay below kUnlisted.
  static constexpr uint64_t kMaxClauses = (uint64_t{kUnlisted} - kBlockTickets) / 2;

  UnsatClauseList() = default;

  // An empty list for clauses below `clause_count` (at most kMaxClauses), whose words the
  // caller keeps, each kUnlisted.
  static UnsatClauseList create(uint64_t clause_count);

  [[nodiscard]] uint64_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] uint64_t clause_count() const noexcept { return clause_count_; }

  // Whether the clause whose word this is is listed.
  [[nodiscard]] static bool listed(Index word) noexcept { return static_cast<std::make_signed_t<Index>>(word) >= 0; }

  // Appends clause `c` (checked against the clause count), which must not be listed; its
  // word is in `words`.
  void append(BlockLayout<Index> words, uint64_t c) { single_toggle(words, c); }
  // Removes clause `c` (checked), which must be listed; the others keep their order.
  void remove(BlockLayout<Index> words, uint64_t c) { single_toggle(words, c); }

  // Makes sure that the next `appends` toggles find a free ticket; `appends` is at most the
  // clause count.
  void reserve(BlockLayout<Index> words, uint64_t appends) {
    if (appends > slots_.size() - 1 - next_ticket_) compact(words);
  }

  // For i = 0 .. count - 1 in order: removes clause clause_of(i) when it is listed, else
  // appends it, then calls visit(i, was_listed, block), block being where its word is (the
  // clause's variables follow). At most `count` toggles, each of a clause below the clause
  // count (unchecked: callers prove it).
  // `words` is a BlockLayout or a ThreeVariableLayout.
  template <class Words, class ClauseOf, class Visit>
  [[gnu::always_inline]] void toggle_each(Words words, uint64_t count, ClauseOf&& clause_of, Visit&& visit) {
    reserve(words.general(), count);
    // The heights up to 2 (up to about 32,000 clauses and 500,000) get a loop of their own
    // with the levels unrolled; above that the memory dominates.
    switch (level_count_) {
      case 0:
        return toggle_loop<0>(words, count, clause_of, visit);
      case 1:
        return toggle_loop<1>(words, count, clause_of, visit);
      case 2:
        return toggle_loop<2>(words, count, clause_of, visit);
      default:
        return toggle_loop<kAnyHeight>(words, count, clause_of, visit);
    }
  }

  // The entry at `position` (0-based, checked) in list order.
  [[gnu::always_inline]] uint64_t at(uint64_t position) const {
    if (position >= size_) kelp_support::detail::index_out_of_range(position, size_, SourceLocation::current());
    return slots_.data()[ticket_at(position)];
  }

  // Calls visit(entry) for `count` entries from `position` (below the size) on, in list order,
  // as far as the bitmap word of that entry and the next one reach; past them, visit gets
  // entries of tickets no longer live (a clause still, or 0 from the start). Without a branch
  // on where the live ones end: for hints.
  template <class Visit>
  [[gnu::always_inline]] void for_each_from(uint64_t position, uint64_t count, Visit&& visit) const {
    const uint64_t ticket = ticket_at(position);
    const uint64_t* const live = live_.data();
    const uint64_t w = ticket / 64;
    uint64_t here = live[w] & (UINT64_MAX << (ticket % 64));
    // The bitmap is padded to whole groups of blocks, so word w + 1 exists but when w is the last.
    uint64_t next = w + 1 < live_.size() ? live[w + 1] : 0;
    const uint64_t last_slot = slots_.size() - 1;
    for (uint64_t k = 0; k < count; ++k) {
      const bool in_here = here != 0;
      const uint64_t bits = in_here ? here : next;
      const uint64_t slot =
          (in_here ? w : w + 1) * 64 + static_cast<uint64_t>(__builtin_ctzll(bits | (uint64_t{1} << 63)));
      visit(uint64_t{slots_.data()[slot < last_slot ? slot : last_slot]});
      here = in_here ? here & (here - 1) : here;
      next = in_here ? next : next & (next - 1);
    }
  }

 private:
  using SourceLocation = kelp::SourceLocation;

  // The ticket of the entry at `position` (below the size). Every group scanned lies inside
  // its level, which is padded to whole groups, and the remaining rank is always below the
  // count of the group being scanned, so each scan ends inside it.
  [[gnu::always_inline]] uint64_t ticket_at(uint64_t position) const {
    uint64_t rank = position;
    uint64_t group = 0;
    for (uint64_t level = level_count_; level-- > 0;) {
      const uint64_t* level_counts = level_base_[level];
      uint64_t child = group * kFanout;
      while (rank >= level_counts[child]) rank -= level_counts[child++];
      group = child;
    }
    const uint16_t* blocks = block_counts_.data();
    uint64_t block = group * kFanout;
    while (rank >= blocks[block]) rank -= blocks[block++];
    const uint64_t* live = live_.data();
    uint64_t w = block * kBlockWords;
    for (;; ++w) {
      const auto in_word = static_cast<uint64_t>(__builtin_popcountll(live[w]));
      if (rank < in_word) break;
      rank -= in_word;
    }
    return w * 64 + select_bit(live[w], rank);
  }

 public:
  // Calls `visit(c)` for every entry, in list order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (uint64_t ticket = 0; ticket < next_ticket_; ++ticket) {
      if ((live_[ticket / 64] >> (ticket % 64) & 1) != 0) visit(slots_[ticket]);
    }
  }

 private:
  static constexpr uint64_t kMaxLevels = 16;  // 256 * 16^15 > 2^64 tickets

  // The position of the set bit of `word` that has `rank` set bits below it (rank below
  // the word's population), without a branch: the byte by a parallel prefix count of the
  // bytes' populations, then the bit by the same over the chosen byte's bits, spread one to
  // a byte.
  [[gnu::always_inline]] static uint64_t select_bit(uint64_t word, uint64_t rank) noexcept {
    uint64_t bytes = word - ((word >> 1) & 0x5555555555555555ULL);
    bytes = (bytes & 0x3333333333333333ULL) + ((bytes >> 2) & 0x3333333333333333ULL);
    bytes = (bytes + (bytes >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    const uint64_t byte = first_prefix_above(bytes, rank);
    const uint64_t left = rank - (((bytes * kOnes) << 8 >> (8 * byte)) & 0xFF);
    // Bit k of the chosen byte, alone in byte k, then made 0 or 1.
    const uint64_t spread = (((word >> (8 * byte)) & 0xFF) * kOnes) & 0x8040201008040201ULL;
    const uint64_t bits = ((((spread & ~kHigh) + ~kHigh) | spread) & kHigh) >> 7;
    return 8 * byte + first_prefix_above(bits, left);
  }

  // The first byte i of `counts` (each at most 8, so that every prefix fits a byte) at which
  // the sum of bytes 0..i exceeds `rank`; there must be one. No borrow crosses a byte below:
  // each byte of prefix | kHigh is at least 128, and rank + 1 at most 64.
  [[gnu::always_inline]] static uint64_t first_prefix_above(uint64_t counts, uint64_t rank) noexcept {
    const uint64_t prefix = counts * kOnes;
    const uint64_t above = ((prefix | kHigh) - (rank + 1) * kOnes) & kHigh;
    return static_cast<uint64_t>(__builtin_ctzll(above)) / 8;
  }

  static constexpr uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr uint64_t kHigh = 0x8080808080808080ULL;

  static constexpr uint64_t kAnyHeight = kMaxLevels + 1;

  // toggle_each for a list with `Height` levels above the blocks (kAnyHeight: any). One path
  // for removal and append, without a branch on which it is: that is a coin toss in the
  // search, and a mispredicted branch would cost more than the work. The list's fields live
  // in locals meanwhile, so that the stores into the arrays do not make the compiler reload
  // them.
  template <uint64_t Height, class Words, class ClauseOf, class Visit>
  [[gnu::always_inline]] void toggle_loop(Words words, uint64_t count, ClauseOf& clause_of, Visit& visit) noexcept {
    Index* const slots = slots_.data();
    uint64_t* const live = live_.data();
    uint16_t* const blocks = block_counts_.data();
    constexpr uint64_t kUnrolled = Height == kAnyHeight ? 1 : Height;
    uint64_t* levels[kUnrolled > 0 ? kUnrolled : 1] = {};
    for (uint64_t level = 0; level < kUnrolled; ++level) levels[level] = level_base_[level];
    const uint64_t first_ticket = next_ticket_;
    uint64_t next = first_ticket;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t c = clause_of(i);
      Index& word = words.word(c);
      const Index old = word;
      const bool was_listed = listed(old);
      const uint64_t ticket = was_listed ? uint64_t{old} : next;
      live[ticket / 64] ^= uint64_t{1} << (ticket % 64);
      // An append's slot; after a removal the write lands in the slot after the tickets in
      // use (there is always one spare), where the next append overwrites it.
      slots[next] = static_cast<Index>(c);
      const uint64_t change = was_listed ? UINT64_MAX : 1;  // -1 or +1, wrapping
      uint64_t group = ticket / kBlockTickets;
      blocks[group] = static_cast<uint16_t>(blocks[group] + change);
      if constexpr (Height == kAnyHeight) {
        for (uint64_t level = 0; level < level_count_; ++level) {
          group /= kFanout;
          level_base_[level][group] += change;
        }
      } else {
        for (uint64_t level = 0; level < Height; ++level) {
          group /= kFanout;
          levels[level][group] += change;
        }
      }
      next += was_listed ? 0 : 1;
      word = static_cast<Index>(was_listed ? kUnlisted : ticket);
      visit(i, was_listed, static_cast<const Index*>(&word));
    }
    // Each of the `count` toggles appended (a new ticket) or removed one.
    next_ticket_ = next;
    size_ += 2 * (next - first_ticket) - count;
  }

  // Toggle with the checks that a caller from outside needs.
  void single_toggle(BlockLayout<Index> words, uint64_t c) {
    if (c >= clause_count()) kelp_support::detail::index_out_of_range(c, clause_count(), SourceLocation::current());
    toggle_each(
        words, 1, [c](uint64_t /*i*/) { return c; },
        [](uint64_t /*i*/, bool /*was_listed*/, const Index* /*block*/) {});
  }

  // Moves the live tickets to the front in order, renumbers them (in their words), rebuilds
  // the counts.
  void compact(BlockLayout<Index> words);

  uint64_t clause_count_ = 0;
  kelp::Vec<Index> slots_;            // ticket -> clause; one spare slot at the end
  kelp::Vec<uint64_t> live_;          // bit t of word t / 64: ticket t is live
  kelp::Vec<uint16_t> block_counts_;  // live tickets per block, padded to kFanout
  // Levels above the blocks, lowest first; each padded with zero counts to whole groups of
  // kFanout, and the top one (at most kFanout entries) is one such group.
  kelp::Vec<uint64_t> counts_;
  uint64_t level_offset_[kMaxLevels] = {};
  // Where each level starts in counts_ (the array's storage never moves): pointers, which
  // the stores of counts do not make the compiler reload.
  uint64_t* level_base_[kMaxLevels] = {};
  uint64_t level_count_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t size_ = 0;
};

}  // namespace kelp_algorithms::satisfiability::brindle
