/*
 * Feeds each run to three accumulators, one for the sweep's figures, one for the whole-sweep check
 * and one for the per-instance records, and renders what they hold as text, JSON or CSV. A JSON
 * line becomes a SweepRun first, so both ways of adding end in the same three calls. The printers
 * are const and ask the accumulators for their figures when called, so they keep no state of their
 * own. Names that come from the input are escaped in text and quoted in CSV, while JSON output
 * replaces bytes that are not valid UTF-8.
 */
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

// Multiplies each figure by `scale` before formatting, so a median of 0.0125 s with scale 1000 and
// "%.3f" prints as 12.500. `format` must take exactly one double. Without values the row is the
// name and a dash; a name of 22 characters or more, such as "  fuel (budget used up)", still gets
// one space before it.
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

// `pattern` must hold one conversion for a double; a result beyond 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// An absent value becomes null, so the key stays in the object and readers need not test for it.
template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A CSV field (RFC 4180): quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& text) {
  // Inside the quotes each quote is doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Going through the JSON writer gives digits that read back as the same double, whatever the
// locale; an absent value is an empty field.
std::string csv_number(const std::optional<double>& value) { return value ? nlohmann::json(*value).dump() : ""; }

}  // namespace

const std::vector<std::string>& BenchSummary::fields() { return sweep::sweep_run_fields(); }

// Parsing comes before any accumulator is touched, so a line that it rejects by throwing leaves
// the summary as it was.
void BenchSummary::add(const nlohmann::ordered_json& line) { add(sweep::read_sweep_run(line)); }

// All three must see the same runs, or the printed parts would disagree. The instance records pass
// over a run without an instance key, so their run count may be below that of the statistics.
void BenchSummary::add(const sweep::SweepRun& run) {
  check_.add(run);
  statistics_.add(run);
  instances_.add(run);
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
  // Counts of zero are printed too, so the first line keeps the same outcomes from sweep to sweep;
  // an entry with no `counted` word is left out.
  for (const results::OutcomeName& entry : results::kOutcomes) {
    if (entry.counted.empty()) continue;
    out << separator << entry.counted << " " << s.count(std::string(entry.name));
    separator = ", ";
  }
  // Outcomes outside the fixed list follow it, escaped because their names come from the input.
  for (const OutcomeFigures& f : outcomes) {
    if (!results::always_counted(f.outcome)) out << ", " << text::escaped(f.outcome) << " " << f.runs;
  }
  out << "\n";
  // Only the table leaves these figures out when there are no runs; JSON and CSV write their
  // fields regardless.
  if (s.runs() != 0) {
    out << "solve rate " << format("%.1f", 100 * s.solve_rate()) << "%; PAR-2 " << format("%.3f", s.par2_seconds())
        << " s (time limit " << format("%g", s.time_limit_seconds()) << " s"
        << (s.par2_on_cpu_time() ? " of CPU time" : "") << ", " << sweep::time_limit_source_text(s.time_limit_source())
        << ")";
    // par2_fuel() is dereferenced on the strength of fuel_limit() having a value, so the two must
    // be present together.
    if (auto limit = s.fuel_limit()) {
      out << "; fuel PAR-2 " << format("%.0f", *s.par2_fuel()) << " (fuel limit " << format("%.0f", limit->value)
          << (limit->from_budget ? ", the budget)" : ", the most any run consumed: the budget is unbounded)");
    }
    out << "\n";
    if (uint64_t past = s.solved_past_time_limit(); past != 0) {
      out << "solved past the time limit: " << past << (past == 1 ? " run" : " runs")
          << ", unsolved for PAR-2 (solved for the solve rate)\n";
    }
  }
  // The widths match those in row(), which keeps the headings above their columns.
  char line[200];
  std::snprintf(line, sizeof line, "%-22s%16s %16s %16s\n", "", "median", "p95", "max");
  out << line;
  for (const OutcomeFigures& f : outcomes) {
    out << text::escaped(f.outcome) << ": " << f.runs << (f.runs == 1 ? " run, " : " runs, ")
        << format("%.1f", 100 * f.share) << "%\n";
    // Elapsed time and fuel keep their rows, with a dash when there are no values; CPU time and
    // memory rows disappear instead.
    out << row("  elapsed (ms)", f.elapsed_seconds, 1000, "%.3f");
    if (f.cpu_seconds) out << row("  cpu (ms)", f.cpu_seconds, 1000, "%.3f");
    // Bytes to MiB: 52428800 bytes print as 50.0.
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
  // With no outcomes the loop has printed nothing after the colon.
  out << (outcomes.empty() ? " none\n" : "\n");
  // With a single run per instance each success rate would be 0 or 100%, so this part needs a
  // repeated instance. That also means `rates` is not empty, which the dereference of `rate` below
  // relies on.
  if (instances_.repeated()) {
    std::vector<double> rates;
    uint64_t always = 0;
    uint64_t never = 0;
    instances_.for_each_instance([&](const sweep::InstanceFigures& f) {
      rates.push_back(f.success_rate());
      // An instance solved in 3 of 3 runs counts in `always`, one solved in 0 of 3 in `never`, and
      // one solved in 1 of 3 in neither.
      always += f.solved == f.runs ? 1 : 0;
      never += f.solved == 0 ? 1 : 0;
    });
    auto rate = distribution_of(rates);
    out << "instances " << rates.size() << " (" << instances_.runs() << " runs): success rate per instance median "
        << format("%.1f", 100 * rate->median) << "%, max " << format("%.1f", 100 * rate->max)
        << "%; solved in every run " << always << ", in none " << never << " (--per-instance, --run-lengths)\n";
  }
}

// JSON gives just the array of instances on one line; the other two kinds share the loop below and
// differ in how a cell is written.
void BenchSummary::print_per_instance(std::ostream& out, SummaryFormat kind) const {
  if (kind == SummaryFormat::kJson) {
    out << instances_.json()["instances"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  // A missing quartile is an empty field in CSV and a dash in the table. CSV ignores `pattern`,
  // which is why its callers pass an empty one.
  auto cell = [&](const std::optional<double>& v, const char* pattern, double scale) {
    if (kind == SummaryFormat::kCsv) return csv_number(v ? std::optional<double>(*v * scale) : std::nullopt);
    return v ? format(pattern, *v * scale) : std::string("-");
  };
  if (kind == SummaryFormat::kCsv) {
    out << "instance,runs,solved,success_rate,fuel_q1,fuel_median,fuel_q3,seconds_q1,seconds_median,seconds_q3\n";
  } else {
    char line[300];
    std::snprintf(line, sizeof line, "%-32s %6s %6s %8s %12s %12s %12s\n", "instance", "runs", "solved", "success",
                  "fuel q1", "fuel median", "fuel q3");
    out << line;
  }
  // One instance at a time: a sweep may have millions.
  instances_.for_each_instance([&](const sweep::InstanceFigures& f) {
    // A quartile that falls among the unsolved runs has no value: with 1 of 4 runs solved, q1 is
    // that run's fuel, while the median and q3 are missing.
    sweep::Quartiles fuel = f.fuel_to_solve();
    sweep::Quartiles seconds = f.seconds_to_solve();
    if (kind == SummaryFormat::kCsv) {
      out << csv_field(f.instance) << "," << f.runs << "," << f.solved << "," << csv_number(f.success_rate()) << ","
          << cell(fuel.q1, "", 1) << "," << cell(fuel.median, "", 1) << "," << cell(fuel.q3, "", 1) << ","
          << cell(seconds.q1, "", 1) << "," << cell(seconds.median, "", 1) << "," << cell(seconds.q3, "", 1) << "\n";
      // Leaves only the callback; the walk goes on to the next instance.
      return;
    }
    char line[400];
    // Times vary from run to run: the table keeps to fuel, CSV and JSON have both.
    std::snprintf(line, sizeof line, "%-32s %6llu %6llu %7.1f%% %12s %12s %12s\n", text::escaped(f.instance).c_str(),
                  static_cast<unsigned long long>(f.runs), static_cast<unsigned long long>(f.solved),
                  100 * f.success_rate(), cell(fuel.q1, "%.0f", 1).c_str(), cell(fuel.median, "%.0f", 1).c_str(),
                  cell(fuel.q3, "%.0f", 1).c_str());
    out << line;
  });
}

void BenchSummary::print_run_lengths(std::ostream& out, SummaryFormat format) const {
  nlohmann::ordered_json j = instances_.json();
  if (format == SummaryFormat::kJson) {
    j.erase("instances");
    nlohmann::ordered_json per_instance = nlohmann::ordered_json::array();
    for (const auto& instance : instances_.json()["instances"]) {
      per_instance.push_back(
          {{"instance", instance["instance"]}, {"runs", instance["runs"]}, {"points", instance["run_lengths"]}});
    }
    j["instances"] = std::move(per_instance);
    out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  // Pooled rows leave the instance field empty. A point is a pair of fuel and share; the pooled
  // share is of all runs with an instance, the other of that instance's own runs. An instance
  // without a solved run of known fuel has no rows.
  out << "scope,instance,fuel,share\n";
  for (const auto& point : j["run_length_distribution"]["points"]) {
    out << "pooled,," << point[0].dump() << "," << point[1].dump() << "\n";
  }
  for (const auto& instance : j["instances"]) {
    for (const auto& point : instance["run_lengths"]) {
      out << "instance," << csv_field(instance["instance"].get<std::string>()) << "," << point[0].dump() << ","
          << point[1].dump() << "\n";
    }
  }
}

void BenchSummary::print_json(std::ostream& out) const {
  const sweep::SweepStatistics& s = statistics_;
  nlohmann::ordered_json j;
  j["runs"] = s.runs();
  // Starts as an object, so a sweep without outcomes prints {} and not null.
  nlohmann::ordered_json outcomes = nlohmann::ordered_json::object();
  for (const OutcomeFigures& f : s.outcomes()) {
    outcomes[f.outcome] = sweep::outcome_json(f);
  }
  j["outcomes"] = std::move(outcomes);
  j["solve_rate"] = s.solve_rate();
  j["par2_seconds"] = s.par2_seconds();
  j["time_limit_seconds"] = s.time_limit_seconds();
  j["par2_time"] = s.par2_on_cpu_time() ? "cpu" : "elapsed";
  j["time_limit_source"] = sweep::time_limit_source_name(s.time_limit_source());
  j["solved_past_time_limit"] = s.solved_past_time_limit();
  auto limit = s.fuel_limit();
  j["par2_fuel"] = optional_json(s.par2_fuel());
  j["fuel_limit"] = limit ? nlohmann::ordered_json(limit->value) : nlohmann::ordered_json(nullptr);
  j["fuel_limit_is_budget"] = limit ? nlohmann::ordered_json(limit->from_budget) : nlohmann::ordered_json(nullptr);
  j["runner_overhead_seconds"] = sweep::distribution_json(s.overhead_seconds());
  std::vector<std::string> problems = check_.problems();
  // Merges the keys of the instance figures into this object. update() overwrites keys of the same
  // name, so those must stay distinct from the ones set here.
  if (instances_.repeated()) j.update(instances_.json());
  j["complete"] = problems.empty();
  j["problems"] = problems;
  // The default handler would throw on a name that is not valid UTF-8 and lose the whole summary.
  out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// Every row has the header's 15 fields. An outcome's row fills the first 9 and leaves the 6
// sweep-wide ones empty; the closing "all" row fills the first 3 and the last 6. A new column must
// be added to the header and to both kinds of row.
void BenchSummary::print_csv(std::ostream& out) const {
  const sweep::SweepStatistics& s = statistics_;
  out << "outcome,runs,share,elapsed_median_seconds,elapsed_p95_seconds,elapsed_max_seconds,fuel_median,fuel_p95,"
         "fuel_max,solve_rate,par2_seconds,time_limit_seconds,par2_fuel,fuel_limit,solved_past_time_limit\n";
  // Takes the member to read as a pointer, so one helper serves median, p95 and max.
  auto part = [](const std::optional<Distribution>& d, double Distribution::*field) {
    return csv_number(d ? std::optional<double>(*d.*field) : std::nullopt);
  };
  for (const OutcomeFigures& f : s.outcomes()) {
    out << csv_field(f.outcome) << "," << f.runs << "," << csv_number(f.share);
    // The order here must follow the header: elapsed time, then fuel.
    for (const auto* d : {&f.elapsed_seconds, &f.fuel}) {
      out << "," << part(*d, &Distribution::median) << "," << part(*d, &Distribution::p95) << ","
          << part(*d, &Distribution::max);
    }
    out << ",,,,,,\n";
  }
  auto limit = s.fuel_limit();
  // The share of all runs is 1, but is left empty when there are none.
  out << "all," << s.runs() << "," << (s.runs() == 0 ? "" : "1") << ",,,,,,," << csv_number(s.solve_rate()) << ","
      << csv_number(s.par2_seconds()) << "," << csv_number(s.time_limit_seconds()) << "," << csv_number(s.par2_fuel())
      << "," << csv_number(limit ? std::optional<double>(limit->value) : std::nullopt) << ","
      << s.solved_past_time_limit() << "\n";
}

}  // namespace kelp_host::sweep
