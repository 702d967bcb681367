/*
 * Turns a challenge into the flat arrays the search reads, in passes that build on one another. A
 * validating pass comes first and yields the sizes, so the later ones can code literals and index
 * by them without checking again. Normalising then fills the literals and clause offsets, from
 * which a counting sort derives the occurrence lists. Padding to a stride of three comes last,
 * because it replaces the literals and offsets the sort has to read.
 */
#include "formula.h"

namespace probsat {

namespace {

constexpr uint64_t kMaxCount = UINT32_MAX - 1;  // leaves room for the extra offset and the stamps

struct Counts {
  uint32_t searched_variables;  // 1 + the largest variable index named (|literal| <= 2^31 fits)
  uint64_t literals;
};

[[noreturn]] void refuse(const char* what, uint64_t count) {
  kelp::raise_formatted(kelp::SourceLocation::current(), "%llu %s: at most %llu are supported",
                        static_cast<unsigned long long>(count), what, static_cast<unsigned long long>(kMaxCount));
}

// Checks every literal of every clause.
Counts check_clauses(const kelp::Challenge& challenge) {
  Counts counts{0, 0};
  const uint64_t clause_total = challenge.clauses.size();
  if (clause_total > kMaxCount) refuse("clauses", clause_total);
  for (uint64_t c = 0; c < clause_total; ++c) {
    const kelp::Clause& clause = challenge.clauses[c];
    if (clause.empty())
      kelp::raise_formatted(kelp::SourceLocation::current(), "clause %llu is empty",
                            static_cast<unsigned long long>(c));
    for (const int32_t literal : clause) {
      // Widened to 64 bits before negating, so INT32_MIN gives 2^31 instead of overflowing.
      const uint64_t magnitude =
          literal < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(literal)) : static_cast<uint64_t>(literal);
      if (magnitude == 0 || magnitude > challenge.variable_count) {
        kelp::raise_formatted(
            kelp::SourceLocation::current(), "clause %llu: literal %d is out of range for %llu variables",
            static_cast<unsigned long long>(c), literal, static_cast<unsigned long long>(challenge.variable_count));
      }
      if (magnitude > counts.searched_variables) counts.searched_variables = static_cast<uint32_t>(magnitude);
    }
    counts.literals += clause.size();
    if (counts.literals > kMaxCount) refuse("literals", counts.literals);
  }
  return counts;
}

}  // namespace

Formula Formula::build(const kelp::Challenge& challenge) {
  Formula formula;
  formula.variable_count = challenge.variable_count;
  const Counts counts = check_clauses(challenge);
  formula.searched_variables = counts.searched_variables;
  const uint64_t literal_codes = 2 * static_cast<uint64_t>(formula.searched_variables);
  formula.literals = kelp::Vec<uint32_t>::with_capacity(counts.literals);
  formula.clause_start = kelp::Vec<uint32_t>::with_capacity(challenge.clauses.size() + 1);
  formula.clause_start.push(0);

  // mark[code] = 1 + the number of the clause that last held the literal: a repeat is skipped,
  // a complement makes the clause a tautology.
  {
    kelp::Vec<uint32_t> mark = kelp::Vec<uint32_t>::zeroed(literal_codes);
    uint32_t stamp = 0;
    for (const kelp::Clause& clause : challenge.clauses) {
      // Stamps start at 1, so the zeroed marks match no clause. They advance for dropped clauses
      // too, so marks left by a tautology never match a later clause.
      ++stamp;
      const uint64_t start = formula.literals.size();
      bool tautology = false;
      for (const int32_t literal : clause) {
        const uint32_t code = literal_code(literal);
        if (mark[code] == stamp) continue;
        if (mark[code ^ 1U] == stamp) tautology = true;
        mark[code] = stamp;
        formula.literals.push(code);
      }
      if (tautology) {
        // Takes back what this clause pushed; no offset was recorded for it, so the next kept
        // clause starts at the same place.
        formula.literals.truncate(start);
        continue;
      }
      const auto length = static_cast<uint32_t>(formula.literals.size() - start);
      if (length > formula.max_length) formula.max_length = length;
      formula.clause_start.push(static_cast<uint32_t>(formula.literals.size()));
    }
    formula.clause_count = static_cast<uint32_t>(formula.clause_start.size() - 1);
  }

  // Counting sort by literal; filling from the last clause backwards leaves every list in
  // increasing clause order and every start at its list's beginning.
  formula.occurrence_start = kelp::Vec<uint32_t>::zeroed(literal_codes + 1);
  for (const uint32_t code : formula.literals) ++formula.occurrence_start[code];
  uint32_t running = 0;
  for (uint64_t code = 0; code < literal_codes; ++code) {
    const uint32_t count = formula.occurrence_start[code];
    // This also bounds the break counts: the clauses that only one variable satisfies all hold its
    // currently true literal.
    if (count > formula.max_occurrences) formula.max_occurrences = count;
    running += count;
    // Holds the end of the list for now; the fill below steps it back to the start. Counts 2, 0, 1
    // become ends 2, 2, 3 and finally starts 0, 2, 2.
    formula.occurrence_start[code] = running;
  }
  // No literal has this code, so the fill leaves the entry alone: it closes the last list, and the
  // padding's code indexes it.
  formula.occurrence_start[literal_codes] = running;
  formula.occurrences = kelp::Vec<uint32_t>::zeroed(formula.literals.size());
  for (uint32_t c = formula.clause_count; c-- > 0;) {
    for (uint32_t i = formula.clause_start[c + 1]; i-- > formula.clause_start[c];) {
      formula.occurrences[--formula.occurrence_start[formula.literals[i]]] = c;
    }
  }
  // The padding variable needs a code of its own, and the packed counts 30 bits per variable.
  if (formula.max_length <= 3 && formula.clause_count > 0 && formula.searched_variables < (1U << 30) &&
      3 * static_cast<uint64_t>(formula.clause_count) <= kMaxCount) {
    // The occurrence lists are already built, so the padding enters none of them.
    kelp::Vec<uint32_t> padded =
        kelp::Vec<uint32_t>::filled(3 * static_cast<uint64_t>(formula.clause_count), formula.padding());
    for (uint32_t c = 0; c < formula.clause_count; ++c) {
      for (uint32_t i = formula.clause_start[c]; i < formula.clause_start[c + 1]; ++i) {
        padded[3 * static_cast<uint64_t>(c) + (i - formula.clause_start[c])] = formula.literals[i];
      }
    }
    // The old offsets can go only now, since the copy above reads them. Clauses of lengths 3 and 2
    // had offsets 0, 3, 5 and get 0, 3, 6, with entry 5 holding the padding.
    for (uint32_t c = 0; c <= formula.clause_count; ++c) formula.clause_start[c] = 3 * c;
    formula.literals = static_cast<kelp::Vec<uint32_t>&&>(padded);
    formula.stride_three = true;
  }
  return formula;
}

}  // namespace probsat
