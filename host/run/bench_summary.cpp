/*
 * Tallies the result lines of a sweep and prints them as a table. add() takes one JSON line at a
 * time and appends to the counts, signature sets and sample vectors; print() sorts copies of those
 * samples and may be called at any point. Samples are kept in seconds and scaled to milliseconds
 * only for printing. A line may lack some figures, so the vectors can differ in length and their
 * positions do not pair up by run.
 */
#include "host/run/bench_summary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelp_host::run {

namespace {

const char* const kOutcomes[] = {"solved", "unsolved", "error", "out_of_fuel", "crashed"};

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  // Adding just under 1 before truncating rounds a fractional rank up but leaves a whole one
  // alone: for p = 50, five values give 2.5, so rank 3, and four give 2.0, so rank 2.
  auto rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
  // Rank 0 would make the index below wrap around.
  rank = std::clamp<size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

// Takes `values` by copy because it sorts them; `format` must consume exactly one double.
std::string row(const char* name, std::vector<double> values, const char* format) {
  // `name` must not exceed 22 characters, or the unsigned padding length wraps.
  if (values.empty()) return std::string(name) + std::string(22 - std::strlen(name), ' ') + "-\n";
  std::sort(values.begin(), values.end());
  char line[200];
  char median[40];
  char p95[40];
  char max[40];
  std::snprintf(median, sizeof median, format, percentile(values, 50));
  std::snprintf(p95, sizeof p95, format, percentile(values, 95));
  std::snprintf(max, sizeof max, format, values.back());
  std::snprintf(line, sizeof line, "%-22s%16s %16s %16s\n", name, median, p95, max);
  return line;
}

}  // namespace

// Keep in step with add(): run_answer copies only these keys into the figures the runner adds up.
const std::vector<std::string>& BenchSummary::fields() {
  static const std::vector<std::string> kFields = {"outcome", "runtime_signature", "elapsed_seconds", "fuel_consumed",
                                                   "wall_seconds"};
  return kFields;
}

void BenchSummary::add(const nlohmann::ordered_json& line) {
  // Lines may come from files: a field that is missing or of another type is left out.
  auto number = [&](const char* key) -> const nlohmann::ordered_json* {
    auto found = line.find(key);
    return found != line.end() && found->is_number() ? &*found : nullptr;
  };
  ++runs_;
  auto outcome_field = line.find("outcome");
  // A line without a usable outcome counts as crashed.
  std::string outcome = outcome_field != line.end() && outcome_field->is_string() ? outcome_field->get<std::string>() : "crashed";
  ++outcomes_[outcome];
  // A negative or fractional signature is skipped rather than converted to some other uint64_t.
  if (const auto* signature = number("runtime_signature"); signature != nullptr && signature->is_number_unsigned()) {
    signatures_[outcome].insert(signature->get<uint64_t>());
  }
  const auto* elapsed_field = number("elapsed_seconds");
  double elapsed = elapsed_field != nullptr ? elapsed_field->get<double>() : 0;
  if (elapsed_field != nullptr) elapsed_.push_back(elapsed);
  if (const auto* fuel = number("fuel_consumed")) fuel_.push_back(fuel->get<double>());
  // With wall 0.012 and elapsed 0.010 this stores 0.002; without an elapsed time the whole wall
  // time counts.
  if (const auto* wall = number("wall_seconds")) overhead_.push_back(wall->get<double>() - elapsed);
}

uint64_t BenchSummary::count(const std::string& outcome) const {
  auto found = outcomes_.find(outcome);
  return found == outcomes_.end() ? 0 : found->second;
}

void BenchSummary::print(std::ostream& out) const {
  char line[200];
  std::snprintf(line, sizeof line, "runs %llu: solved %llu, unsolved %llu, errors %llu, out of fuel %llu, crashed %llu\n",
                static_cast<unsigned long long>(runs_), static_cast<unsigned long long>(count("solved")),
                static_cast<unsigned long long>(count("unsolved")), static_cast<unsigned long long>(count("error")),
                static_cast<unsigned long long>(count("out_of_fuel")), static_cast<unsigned long long>(count("crashed")));
  out << line;
  std::snprintf(line, sizeof line, "%-22s%16s %16s %16s\n", "", "median", "p95", "max");
  out << line;
  std::vector<double> elapsed_ms(elapsed_);
  for (double& v : elapsed_ms) v *= 1000;
  std::vector<double> overhead_ms(overhead_);
  for (double& v : overhead_ms) v *= 1000;
  out << row("elapsed (ms)", elapsed_ms, "%.3f");
  out << row("fuel consumed", fuel_, "%.0f");
  out << row("runner overhead (ms)", overhead_ms, "%.3f");
  out << "distinct runtime signatures:";
  bool any = false;
  for (const char* outcome : kOutcomes) {
    auto found = signatures_.find(outcome);
    // An outcome that occurred without any signature is still listed, with 0.
    if (found == signatures_.end() && count(outcome) == 0) continue;
    out << (any ? ", " : " ") << outcome << " " << (found == signatures_.end() ? 0 : found->second.size());
    any = true;
  }
  out << (any ? "\n" : " none\n");
}

}  // namespace kelp_host::run
