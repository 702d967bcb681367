// probSAT written the plain way: the clauses exactly as the challenge gives them (repeats,
// complements and all), and before every step the false clauses and every variable's break
// count found again from nothing, by evaluating the clauses. Only the weight table is shared
// with the search under test; the list order follows the rule the search promises (within a
// flip, clauses that turned true leave in increasing order, each replaced by the last entry,
// then the clauses that turned false are appended in increasing order). A step takes the
// list's entry at the try's flip count modulo its length, and draws only the variable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kelp/plugin.h"

namespace probsat_reference {

using Clauses = std::vector<std::vector<int32_t>>;

class Reference {
 public:
  Reference(uint64_t variable_count, Clauses clauses, std::vector<uint64_t> weight, kelp::ChaChaGenerator rng)
      : clauses_(std::move(clauses)), weight_(std::move(weight)), rng_(rng), assignment_(variable_count) {
    for (uint32_t c = 0; c < clauses_.size(); ++c) {
      bool tautology = false;
      for (const int32_t a : clauses_[c])
        tautology = tautology || std::find(clauses_[c].begin(), clauses_[c].end(), -a) != clauses_[c].end();
      if (!tautology) kept_.push_back(c);
    }
    restart();
  }

  void restart() {
    uint64_t bits = 0;
    for (uint64_t v = 0; v < assignment_.size(); ++v) {
      if (v % 64 == 0) bits = rng_.draw_u64();
      assignment_[v] = static_cast<uint8_t>((bits >> (v % 64)) & 1U);
    }
    list_ = false_set();
    try_flips_ = 0;
  }

  // One step; returns the variable flipped.
  uint32_t step() {
    const uint64_t word = rng_.draw_u32();
    const uint32_t k = list_.at(try_flips_++ % list_.size());
    std::vector<uint32_t> variables;  // distinct, in order of first occurrence
    for (const int32_t literal : clauses_[kept_[k]]) {
      const auto v = static_cast<uint32_t>(std::abs(literal) - 1);
      if (std::find(variables.begin(), variables.end(), v) == variables.end()) variables.push_back(v);
    }
    std::vector<uint64_t> weights;
    uint64_t sum = 0;
    for (const uint32_t v : variables) sum += weights.emplace_back(weight_.at(break_count(v)));
    uint64_t target = static_cast<uint64_t>(static_cast<unsigned __int128>(word) * sum >> 32);
    size_t chosen = 0;
    while (chosen + 1 < variables.size() && target >= weights[chosen]) target -= weights[chosen++];
    flip(variables[chosen]);
    return variables[chosen];
  }

  void flip(uint32_t variable) {
    const std::vector<uint32_t> before = false_set();
    assignment_.at(variable) ^= 1U;
    const std::vector<uint32_t> after = false_set();
    for (const uint32_t k : before) {
      if (std::binary_search(after.begin(), after.end(), k)) continue;
      auto at = std::find(list_.begin(), list_.end(), k);
      *at = list_.back();
      list_.pop_back();
    }
    for (const uint32_t k : after) {
      if (!std::binary_search(before.begin(), before.end(), k)) list_.push_back(k);
    }
  }

  // Kept clauses (numbered among the non-tautological ones) that no literal satisfies.
  [[nodiscard]] std::vector<uint32_t> false_set() const {
    std::vector<uint32_t> result;
    for (uint32_t k = 0; k < kept_.size(); ++k) {
      if (!satisfied(clauses_[kept_[k]])) result.push_back(k);
    }
    return result;
  }

  // The satisfied clauses that flipping `variable` would leave unsatisfied.
  [[nodiscard]] uint32_t break_count(uint32_t variable) const {
    std::vector<uint8_t> flipped = assignment_;
    flipped.at(variable) ^= 1U;
    uint32_t count = 0;
    for (const auto& clause : clauses_) count += satisfied(clause) && !satisfied(clause, flipped) ? 1 : 0;
    return count;
  }

  [[nodiscard]] const std::vector<uint8_t>& assignment() const { return assignment_; }
  [[nodiscard]] const std::vector<uint32_t>& false_list() const { return list_; }

 private:
  [[nodiscard]] bool satisfied(const std::vector<int32_t>& clause) const { return satisfied(clause, assignment_); }
  static bool satisfied(const std::vector<int32_t>& clause, const std::vector<uint8_t>& assignment) {
    for (const int32_t literal : clause) {
      if ((assignment.at(static_cast<size_t>(std::abs(literal) - 1)) != 0) == (literal > 0)) return true;
    }
    return false;
  }

  Clauses clauses_;
  std::vector<uint32_t> kept_;
  std::vector<uint64_t> weight_;
  kelp::ChaChaGenerator rng_;
  std::vector<uint8_t> assignment_;
  std::vector<uint32_t> list_;
  uint64_t try_flips_ = 0;
};

}  // namespace probsat_reference
