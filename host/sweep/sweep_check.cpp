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
  std::string text = sweep.plugin + " on " + sweep.track + ", seeds " + std::to_string(sweep.first) + ".." +
                     std::to_string(sweep.last);
  if (sweep.timeout_seconds) text += ", --timeout " + std::to_string(*sweep.timeout_seconds);
  return text;
}

}  // namespace

void SweepCheck::add(const SweepRun& run) {
  ++runs_;
  if (!run.identity.empty()) {
    if (++seen_[run.identity] == 2) labels_.emplace(run.identity, run.label);
  }
  if (run.seed_index) seed_indices_.insert(*run.seed_index);
  if (!run.sweep) {
    ++without_extent_;
    return;
  }
  for (const SweepDescription& known : sweeps_) {
    if (known == *run.sweep) return;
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
    if (twice.size() < kExamples) twice.push_back(labels_.at(identity) + " (" + std::to_string(times) + " runs)");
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
  // Walk the sweep's indices against the sorted seen ones: the steps are bounded by what was
  // seen plus the examples, however large the claimed range.
  std::vector<std::string> missing;
  auto seen = seed_indices_.lower_bound(sweep.first);
  for (uint64_t index = sweep.first; index < sweep.last && missing.size() < kExamples; ++index) {
    if (seen != seed_indices_.end() && *seen == index) {
      ++seen;
    } else {
      missing.push_back(std::to_string(index));
    }
  }
  std::vector<std::string> outside;
  uint64_t inside = 0;
  for (uint64_t index : seed_indices_) {
    if (index >= sweep.first && index < sweep.last) {
      ++inside;
    } else if (outside.size() < kExamples) {
      outside.push_back(std::to_string(index));
    }
  }
  uint64_t outside_count = seed_indices_.size() - inside;
  if (inside < sweep.runs()) {
    problems.push_back(std::to_string(sweep.runs() - inside) + " of the sweep's " + std::to_string(sweep.runs()) +
                       " runs are missing (seed indices " + examples_text(missing, sweep.runs() - inside) + ")");
  }
  if (outside_count != 0) {
    problems.push_back(std::to_string(outside_count) + " seed index(es) lie outside the sweep's seeds " +
                       std::to_string(sweep.first) + ".." + std::to_string(sweep.last) + " (" +
                       examples_text(outside, outside_count) + ")");
  }
  return problems;
}

}  // namespace kelp_host::sweep
