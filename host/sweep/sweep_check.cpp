#include "host/sweep/sweep_check.h"

namespace kelp_host::sweep {

namespace {

constexpr size_t kExamples = 5;

std::string examples_text(const std::vector<std::string>& examples, uint64_t total) {
  std::string text;
  for (const std::string& example : examples) text += (text.empty() ? "" : ", ") + example;
  if (total > examples.size()) text += ", ...";
  return text;
}

std::string describe(const SweepDescription& sweep) {
  return sweep.plugin + " on " + sweep.track + ", seeds " + std::to_string(sweep.first) + ".." + std::to_string(sweep.last) +
         " in " + std::to_string(sweep.shard_count) + " shard(s)";
}

}  // namespace

void SweepCheck::add(const SweepRun& run) {
  ++runs_;
  if (!run.identity.empty()) {
    ++seen_[run.identity];
    labels_.emplace(run.identity, run.label);
  }
  if (run.seed_index) seed_indices_.insert(*run.seed_index);
  if (!run.sweep) {
    ++without_extent_;
    return;
  }
  shards_.insert(run.sweep->shard_index);
  for (const SweepDescription& known : sweeps_) {
    if (known.same_sweep(*run.sweep)) return;
  }
  sweeps_.push_back(*run.sweep);
}

std::vector<std::string> SweepCheck::problems() const {
  std::vector<std::string> problems;
  if (runs_ == 0) {
    problems.emplace_back("no runs");
    return problems;
  }
  std::vector<std::string> twice;
  uint64_t repeated = 0;
  for (const auto& [identity, times] : seen_) {
    if (times < 2) continue;
    ++repeated;
    if (twice.size() < kExamples) twice.push_back(labels_.at(identity) + " " + std::to_string(times) + " times");
  }
  if (repeated != 0) {
    problems.push_back(std::to_string(repeated) + " instance(s) run more than once (" + examples_text(twice, repeated) + ")");
  }
  if (sweeps_.size() > 1) {
    problems.push_back("the lines come from " + std::to_string(sweeps_.size()) + " different sweeps (" +
                       describe(sweeps_[0]) + "; " + describe(sweeps_[1]) + ")");
    return problems;
  }
  if (sweeps_.empty()) return problems;  // the extent is unknown
  if (without_extent_ != 0) problems.push_back(std::to_string(without_extent_) + " line(s) do not name their sweep");

  const SweepDescription& sweep = sweeps_.front();
  std::optional<uint64_t> shard;
  if (shards_.size() == 1) shard = *shards_.begin();
  uint64_t step = shard ? sweep.shard_count : 1;
  uint64_t start = sweep.first;
  if (shard) start += (*shard + sweep.shard_count - sweep.first % sweep.shard_count) % sweep.shard_count;
  uint64_t expected = sweep.expected_runs(shard);

  // Walk the expected indices against the sorted seen ones: the steps are bounded by what was
  // seen plus the examples, however large the claimed range.
  uint64_t found = 0;
  std::vector<std::string> missing_examples;
  auto seen = seed_indices_.lower_bound(start);
  for (uint64_t k = 0, index = start; k < expected && missing_examples.size() < kExamples; ++k, index += step) {
    while (seen != seed_indices_.end() && *seen < index) ++seen;
    if (seen != seed_indices_.end() && *seen == index) continue;
    missing_examples.push_back(std::to_string(index));
  }
  std::vector<std::string> outside;
  uint64_t outside_count = 0;
  for (uint64_t index : seed_indices_) {
    bool in_range = index >= start && index < sweep.last && (index - start) % step == 0;
    if (in_range) {
      ++found;
    } else {
      ++outside_count;
      if (outside.size() < kExamples) outside.push_back(std::to_string(index));
    }
  }
  if (found < expected) {
    std::string what = shard ? "shard " + std::to_string(*shard) + "/" + std::to_string(sweep.shard_count) + " of " : "";
    problems.push_back(std::to_string(expected - found) + " of the " + std::to_string(expected) + " runs of " + what +
                       "the sweep are missing (seed indices " + examples_text(missing_examples, expected - found) + ")");
  }
  if (outside_count != 0) {
    problems.push_back(std::to_string(outside_count) + " seed index(es) lie outside the sweep (" +
                       examples_text(outside, outside_count) + ")");
  }
  return problems;
}

}  // namespace kelp_host::sweep
