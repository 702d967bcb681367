#include "host/sweep/bench_summary.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/results/outcome.h"
#include "host/text/text_error.h"

namespace kelp_host::sweep {

using sweep::Distribution;
using sweep::OutcomeFigures;

namespace {

std::string row(const std::string& name, const std::optional<Distribution>& values, double scale, const char* format) {
  if (!values) return name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') + "-\n";
  char line[200];
  char median[40];
  char p95[40];
  char max[40];
  std::snprintf(median, sizeof median, format, values->median * scale);
  std::snprintf(p95, sizeof p95, format, values->p95 * scale);
  std::snprintf(max, sizeof max, format, values->max * scale);
  std::snprintf(line, sizeof line, "%-22s%16s %16s %16s\n", name.c_str(), median, p95, max);
  return line;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A CSV field (RFC 4180): quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string csv_number(const std::optional<double>& value) { return value ? nlohmann::json(*value).dump() : ""; }

}  // namespace

const std::vector<std::string>& BenchSummary::fields() { return sweep::sweep_run_fields(); }

void BenchSummary::add(const nlohmann::ordered_json& line) { add(sweep::read_sweep_run(line)); }

void BenchSummary::add(const sweep::SweepRun& run) {
  check_.add(run);
  statistics_.add(run);
}

void BenchSummary::print(std::ostream& out, SummaryFormat format) const {
  switch (format) {
    case SummaryFormat::kText:
      print_text(out);
      break;
    case SummaryFormat::kJson:
      print_json(out);
      break;
    case SummaryFormat::kCsv:
      print_csv(out);
      break;
  }
}

void BenchSummary::print_text(std::ostream& out) const {
  const sweep::SweepStatistics& s = statistics_;
  std::vector<OutcomeFigures> outcomes = s.outcomes();
  out << "runs " << s.runs() << ":";
  const char* separator = " ";
  for (const results::OutcomeName& entry : results::kOutcomes) {
    if (entry.counted.empty()) continue;
    out << separator << entry.counted << " " << s.count(std::string(entry.name));
    separator = ", ";
  }
  for (const OutcomeFigures& f : outcomes) {
    if (!results::always_counted(f.outcome)) out << ", " << text::escaped(f.outcome) << " " << f.runs;
  }
  out << "\n";
  if (s.runs() != 0) {
    out << "solve rate " << format("%.1f", 100 * s.solve_rate()) << "%; PAR-2 " << format("%.3f", s.par2_seconds())
        << " s (time limit " << format("%g", s.time_limit_seconds()) << " s"
        << (s.par2_on_cpu_time() ? " of CPU time" : "") << ")";
    if (auto limit = s.fuel_limit()) {
      out << "; fuel PAR-2 " << format("%.0f", *s.par2_fuel()) << " (fuel limit " << format("%.0f", limit->value)
          << (limit->from_budget ? ", the budget)" : ", the most any run consumed: the budget is unbounded)");
    }
    out << "\n";
  }
  char line[200];
  std::snprintf(line, sizeof line, "%-22s%16s %16s %16s\n", "", "median", "p95", "max");
  out << line;
  for (const OutcomeFigures& f : outcomes) {
    out << text::escaped(f.outcome) << ": " << f.runs << (f.runs == 1 ? " run, " : " runs, ")
        << format("%.1f", 100 * f.share) << "%\n";
    out << row("  elapsed (ms)", f.elapsed_seconds, 1000, "%.3f");
    if (f.cpu_seconds) out << row("  cpu (ms)", f.cpu_seconds, 1000, "%.3f");
    if (f.peak_memory_bytes) out << row("  peak memory (MiB)", f.peak_memory_bytes, 1.0 / (1 << 20), "%.1f");
    out << row(f.fuel_is_budget ? "  fuel (budget used up)" : "  fuel consumed", f.fuel, 1, "%.0f");
  }
  out << row("runner overhead (ms)", s.overhead_seconds(), 1000, "%.3f");
  out << "distinct runtime signatures:";
  separator = " ";
  for (const OutcomeFigures& f : outcomes) {
    out << separator << text::escaped(f.outcome) << " " << f.distinct_signatures;
    separator = ", ";
  }
  out << (outcomes.empty() ? " none\n" : "\n");
}

void BenchSummary::print_json(std::ostream& out) const {
  const sweep::SweepStatistics& s = statistics_;
  nlohmann::ordered_json j;
  j["runs"] = s.runs();
  nlohmann::ordered_json outcomes = nlohmann::ordered_json::object();
  for (const OutcomeFigures& f : s.outcomes()) {
    outcomes[f.outcome] = sweep::outcome_json(f);
  }
  j["outcomes"] = std::move(outcomes);
  j["solve_rate"] = s.solve_rate();
  j["par2_seconds"] = s.par2_seconds();
  j["time_limit_seconds"] = s.time_limit_seconds();
  j["par2_time"] = s.par2_on_cpu_time() ? "cpu" : "elapsed";
  auto limit = s.fuel_limit();
  j["par2_fuel"] = optional_json(s.par2_fuel());
  j["fuel_limit"] = limit ? nlohmann::ordered_json(limit->value) : nlohmann::ordered_json(nullptr);
  j["fuel_limit_is_budget"] = limit ? nlohmann::ordered_json(limit->from_budget) : nlohmann::ordered_json(nullptr);
  j["runner_overhead_seconds"] = sweep::distribution_json(s.overhead_seconds());
  std::vector<std::string> problems = check_.problems();
  j["complete"] = problems.empty();
  j["problems"] = problems;
  out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void BenchSummary::print_csv(std::ostream& out) const {
  const sweep::SweepStatistics& s = statistics_;
  out << "outcome,runs,share,elapsed_median_seconds,elapsed_p95_seconds,elapsed_max_seconds,fuel_median,fuel_p95,"
         "fuel_max,solve_rate,par2_seconds,time_limit_seconds,par2_fuel,fuel_limit\n";
  auto part = [](const std::optional<Distribution>& d, double Distribution::*field) {
    return csv_number(d ? std::optional<double>(*d.*field) : std::nullopt);
  };
  for (const OutcomeFigures& f : s.outcomes()) {
    out << csv_field(f.outcome) << "," << f.runs << "," << csv_number(f.share);
    for (const auto* d : {&f.elapsed_seconds, &f.fuel}) {
      out << "," << part(*d, &Distribution::median) << "," << part(*d, &Distribution::p95) << ","
          << part(*d, &Distribution::max);
    }
    out << ",,,,,\n";
  }
  auto limit = s.fuel_limit();
  out << "all," << s.runs() << "," << (s.runs() == 0 ? "" : "1") << ",,,,,,," << csv_number(s.solve_rate()) << ","
      << csv_number(s.par2_seconds()) << "," << csv_number(s.time_limit_seconds()) << "," << csv_number(s.par2_fuel())
      << "," << csv_number(limit ? std::optional<double>(limit->value) : std::nullopt) << "\n";
}

}  // namespace kelp_host::sweep
