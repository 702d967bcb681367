/*
 * Sizes the ticket list once and later recycles its tickets. create() allocates the slots, the
 * live bitmap and the pyramid of counts, all zero, so nothing is listed yet. compact() runs from
 * reserve() when the free tickets would not cover the coming toggles; it renumbers the live ones
 * and rebuilds bitmap and counts to match.
 */
#include "kelp-algorithms/src/satisfiability/brindle/unsat_clause_list.h"

namespace kelp_algorithms::satisfiability::brindle {

namespace {

// Rounds up without forming entries + fanout - 1, which could wrap.
uint64_t groups_of(uint64_t entries, uint64_t fanout) { return entries / fanout + (entries % fanout != 0); }

}  // namespace

template <class Index>
UnsatClauseList<Index> UnsatClauseList<Index>::create(uint64_t clause_count) {
  using kelp::Vec;
  // Must precede the doubling below: within the bound it cannot wrap, and each ticket stays below
  // kUnlisted.
  if (clause_count > kMaxClauses) kelp_support::detail::capacity_overflow(SourceLocation::current());
  UnsatClauseList list;
  list.clause_count_ = clause_count;
  // Twice the clauses, so that a compaction (which leaves at most clause_count live tickets)
  // is followed by at least clause_count appends before the next one.
  const uint64_t wanted = 2 * clause_count;
  const uint64_t blocks = wanted < kBlockTickets ? 1 : groups_of(wanted, kBlockTickets);
  const uint64_t padded_blocks = groups_of(blocks, kFanout) * kFanout;
  list.slots_ = Vec<Index>::zeroed(blocks * kBlockTickets + 1);
  list.live_ = Vec<uint64_t>::zeroed(padded_blocks * kBlockWords);
  list.block_counts_ = Vec<uint16_t>::zeroed(padded_blocks);

  uint64_t length = blocks;
  uint64_t offset = 0;
  // Stops once the top level fits one group, since a pick scans from group 0 there. For 3000
  // clauses, 24 blocks (padded to 32) need one level of 2 counts, padded to 16; up to 16 blocks
  // need none.
  while (length > kFanout) {
    length = groups_of(length, kFanout);
    list.level_offset_[list.level_count_] = offset;
    ++list.level_count_;
    offset += groups_of(length, kFanout) * kFanout;
  }
  list.counts_ = Vec<uint64_t>::zeroed(offset);
  // Pointers can be taken only now that counts_ has its storage.
  for (uint64_t level = 0; level < list.level_count_; ++level)
    list.level_base_[level] = list.counts_.data() + list.level_offset_[level];
  return list;
}

template <class Index>
void UnsatClauseList<Index>::compact(BlockLayout<Index> words) {
  uint64_t* live = live_.data();
  uint64_t kept = 0;
  // kept never passes the ticket being read, so no unread slot is overwritten. size_ stays as it
  // is, because no clause enters or leaves the list.
  for (uint64_t w = 0; w * 64 < next_ticket_; ++w) {
    for (uint64_t bits = live[w]; bits != 0; bits &= bits - 1) {
      const Index c = slots_[w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits))];
      slots_[kept] = c;
      words.word(c) = static_cast<Index>(kept);
      ++kept;
    }
    live[w] = 0;
  }
  next_ticket_ = kept;
  // With 130 kept, two words become full and the third gets its low 2 bits.
  for (uint64_t w = 0; w < kept / 64; ++w) live[w] = UINT64_MAX;
  if (kept % 64 != 0) live[kept / 64] = (uint64_t{1} << (kept % 64)) - 1;

  // Later toggles adjust these counts in place, so stale ones past the kept tickets would
  // misdirect picks.
  for (uint16_t& count : block_counts_) count = 0;
  for (uint64_t& count : counts_) count = 0;
  // With 600 kept, the blocks get 256, 256 and 88, and each level above adds up its share.
  for (uint64_t ticket = 0; ticket < kept; ticket += kBlockTickets) {
    const uint64_t in_block = kept - ticket < kBlockTickets ? kept - ticket : kBlockTickets;
    block_counts_[ticket / kBlockTickets] = static_cast<uint16_t>(in_block);
    uint64_t group = ticket / kBlockTickets;
    for (uint64_t level = 0; level < level_count_; ++level) {
      group /= kFanout;
      counts_[level_offset_[level] + group] += in_block;
    }
  }
}

// The member definitions above are visible only here, so both widths are instantiated for other
// files to link against.
template class UnsatClauseList<uint32_t>;
template class UnsatClauseList<uint64_t>;

}  // namespace kelp_algorithms::satisfiability::brindle
