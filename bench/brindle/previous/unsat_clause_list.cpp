/*
 * Sizes the ticket slots and the tree of counts above them, and renews both when the tickets run
 * out. Creation fixes the level layout once; compaction then rewrites slots, tickets and counts
 * within that storage. It has to end with the recount, since a pick finds its group of slots
 * through the counts.
 */
#include "bench/brindle/previous/unsat_clause_list.h"

namespace brindle_previous {

namespace {

uint64_t groups_of(uint64_t entries) {
  return entries / UnsatClauseList::kFanout + (entries % UnsatClauseList::kFanout != 0);
}

}  // namespace

UnsatClauseList UnsatClauseList::create(uint64_t clause_count) {
  UnsatClauseList list;
  // Twice the clauses, so that a compaction (which leaves at most clause_count live tickets)
  // is followed by at least clause_count appends before the next one.
  const uint64_t wanted = clause_count > UINT64_MAX / 2 ? UINT64_MAX : 2 * clause_count;
  const uint64_t leaf_groups = wanted < kFanout ? 1 : groups_of(wanted);
  if (leaf_groups > UINT64_MAX / kFanout) kelp_support::detail::capacity_overflow(SourceLocation::current());
  list.slots_ = kelp_support::Vec<uint64_t>::filled(leaf_groups * kFanout, kVacant);
  list.ticket_of_ = kelp_support::Vec<uint64_t>::zeroed(clause_count);

  // Stacks levels until one fits in a single group. For 1,000 clauses there are 2,000 slots in 125
  // leaf groups: level 0 has 125 entries padded to 128, level 1 has 8 padded to 16, so counts_
  // gets 144 entries.
  uint64_t length = leaf_groups;
  uint64_t offset = 0;
  for (;;) {
    const uint64_t padded = groups_of(length) * kFanout;
    list.level_offset_[list.level_count_] = offset;
    list.level_length_[list.level_count_] = length;
    ++list.level_count_;
    offset += padded;
    if (length <= kFanout) break;
    length = groups_of(length);
  }
  list.counts_ = kelp_support::Vec<uint64_t>::zeroed(offset);
  return list;
}

void UnsatClauseList::compact() {
  uint64_t live = 0;
  // `live` never passes `ticket`, so this in-place move overwrites no slot that is still to be
  // read.
  for (uint64_t ticket = 0; ticket < next_ticket_; ++ticket) {
    const uint64_t c = slots_[ticket];
    if (c == kVacant) continue;
    slots_[live] = c;
    ticket_of_[c] = live;
    ++live;
  }
  for (uint64_t ticket = live; ticket < next_ticket_; ++ticket) slots_[ticket] = kVacant;
  next_ticket_ = live;
  rebuild_counts();
}

void UnsatClauseList::rebuild_counts() {
  for (uint64_t& count : counts_) count = 0;
  for (uint64_t ticket = 0; ticket < next_ticket_; ++ticket) {
    if (slots_[ticket] != kVacant) ++counts_[level_offset_[0] + ticket / kFanout];
  }
  // Bottom up, because each level sums the finished one below it.
  for (uint64_t level = 1; level < level_count_; ++level) {
    for (uint64_t entry = 0; entry < level_length_[level - 1]; ++entry) {
      counts_[level_offset_[level] + entry / kFanout] += counts_[level_offset_[level - 1] + entry];
    }
  }
}

}  // namespace brindle_previous
