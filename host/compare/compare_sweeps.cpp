/*
 * Reads two sets of sweep lines, has SweepComparison match them, and writes the result as a table,
 * JSON or CSV. Matched pairs reach the JSON and CSV writers through a callback while NEW is being
 * read; the table is printed from the finished result. The lists in a result's `changes` are
 * addressed by position, so the table and the JSON keys depend on their order. A missing figure is
 * kept apart from zero: "-" in the table, null in JSON, an empty field in CSV.
 */
#include "host/compare/compare_sweeps.h"

#include <cinttypes>
#include <cstdio>

#include "host/compare/line_reader.h"
#include "host/text/text_error.h"

namespace kelp_host::compare {

namespace {

// One ComparedRun serves all lines of a side, so `each` has to copy what it wants to keep beyond
// the call. Lines are counted over the whole side: an empty shard is accepted as long as another
// file has a run.
void read_side(const std::vector<std::string>& files, const char* side,
               const std::function<void(const ComparedRun&)>& each) {
  ComparedRun run;
  uint64_t lines = 0;
  for (const std::string& file : files) {
    LineReader reader(file);
    std::string_view line;
    while (reader.next(&line)) {
      // LineReader strips only '\n', so a blank line with a Windows line end arrives as "\r".
      // Skipped lines still count in reader.number(), which keeps the number in the message true
      // to the file.
      if (line.empty() || line == "\r") continue;
      if (!read_compared_run(line, run)) {
        throw text::TextError(text::escaped(file) + ": line " + std::to_string(reader.number()) +
                              ": expected a JSON line of `kelp bench`");
      }
      ++lines;
      each(run);
    }
  }
  if (lines == 0) throw text::TextError(std::string("no lines of `kelp bench` in ") + side);
}

std::string optional_text(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : "-"; }
std::string optional_text(const std::optional<uint64_t>& value) { return value ? std::to_string(*value) : "-"; }

// to_string() writes the minus itself, so only the plus is added: 5 gives "+5", -5 gives "-5" and
// 0 gives "0".
std::string signed_text(int64_t value) { return (value > 0 ? "+" : "") + std::to_string(value); }

// Four decimals: 1.03456 gives "1.0346". The CSV writes its ratio with more digits.
std::string ratio_text(const std::optional<double>& ratio) {
  if (!ratio) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", *ratio);
  return text;
}

// Rounded to a whole number and without an exponent, so 2500000.4 reads "2500000".
std::string figure_text(const std::optional<double>& value) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", *value);
  return text;
}

// Both branches name the JSON type because ?: needs a common one. An absent value becomes null, so
// its key stays in the object.
nlohmann::ordered_json nullable(const std::optional<int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json nullable(const std::optional<uint64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json nullable(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The names, and their order, are those of the keys in comparison_json(). `fuel` and `memory`
// carry a sign, so at most one of up and down appears for each; a pair with fuel = 1 and a changed
// signature gives "fuel_up" and "signature".
std::vector<std::string> change_names(const PairChanges& c) {
  std::vector<std::string> names;
  if (c.answer_lost) names.emplace_back("answer_lost");
  if (c.answer_gained) names.emplace_back("answer_gained");
  if (c.outcome) names.emplace_back("outcome");
  if (c.fuel > 0) names.emplace_back("fuel_up");
  if (c.fuel < 0) names.emplace_back("fuel_down");
  if (c.signature) names.emplace_back("signature");
  if (c.memory > 0) names.emplace_back("memory_up");
  if (c.memory < 0) names.emplace_back("memory_down");
  return names;
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // A quote inside the field is doubled: a"b is written as "a""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// `count` is the number of changes and `worst` the pairs kept of them, so the heading gives both
// when they differ: 250 changes with 10 kept read "250 (the worst 10)".
void print_worst(std::ostream& out, const ChangeList& list) {
  if (list.count == 0 || list.worst.empty()) return;
  out << "\n" << list.name << ": " << list.count;
  if (list.count > list.worst.size()) out << " (the worst " << list.worst.size() << ")";
  out << "\n";
  // The start of the list's name picks the columns: "memory" shows peaks, any other name shows
  // fuel. Renaming a list can therefore change what its table holds.
  bool fuel = list.name.starts_with("fuel");
  bool memory = list.name.starts_with("memory");
  char line[256];
  std::snprintf(line, sizeof line, "  %-14s %-14s %15s %15s %13s %8s  %s\n", "base outcome", "new outcome",
                memory ? "base peak" : "base fuel", memory ? "new peak" : "new fuel", "delta", "ratio", "run");
  out << line;
  for (const MatchedPair& pair : list.worst) {
    std::string base = memory ? optional_text(pair.base.memory_peak) : optional_text(pair.base.fuel);
    std::string now = memory ? optional_text(pair.now.memory_peak) : optional_text(pair.now.fuel);
    std::string delta = "-";
    std::string ratio = "-";
    if (memory && pair.base.memory_peak && pair.now.memory_peak) {
      // Both peaks are made signed before the subtraction: from 100 to 80 gives -20, where
      // unsigned values would wrap to a huge number. The ratio column stays "-" for memory.
      delta = signed_text(static_cast<int64_t>(*pair.now.memory_peak) - static_cast<int64_t>(*pair.base.memory_peak));
    } else if (!memory && pair.fuel_delta()) {
      delta = signed_text(*pair.fuel_delta());
      ratio = ratio_text(pair.fuel_ratio());
    }
    if (!fuel && !memory && pair.changes.signature && !pair.fuel_delta()) ratio = "-";
    std::snprintf(line, sizeof line, "  %-14s %-14s %15s %15s %13s %8s  ", pair.base.outcome.c_str(),
                  pair.now.outcome.c_str(), base.c_str(), now.c_str(), delta.c_str(), ratio.c_str());
    // The label bypasses the 256-byte buffer, in which snprintf would cut a long path short.
    out << line << text::escaped_text(pair.label) << "\n";
  }
}

// `gates` is a set of bits, one per Gate: the bits of fuel and memory together give "fuel,
// memory", and 0 gives "none".
std::string gate_names(uint8_t gates) {
  std::string names;
  for (auto [gate, name] : {std::pair{Gate::kAnswers, "answers"},
                            {Gate::kFuel, "fuel"},
                            {Gate::kSignature, "signature"},
                            {Gate::kMemory, "memory"}}) {
    if ((gates & static_cast<uint8_t>(gate)) != 0) names += (names.empty() ? "" : ", ") + std::string(name);
  }
  return names.empty() ? "none" : names;
}

// A std::set iterates in sorted order, so equal sets give equal text whatever order their items
// were met in.
std::string joined(const std::set<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
  return text.empty() ? "-" : text;
}

}  // namespace

// BASE has to be read to its end first, so that a run of NEW can be paired the moment it is read.
// finish() comes last: which runs are only in BASE is not known until NEW has ended.
ComparisonResult compare_sweeps(const std::vector<std::string>& base, const std::vector<std::string>& now,
                                const CompareOptions& options, const std::function<void(const MatchedPair&)>& on_pair) {
  SweepComparison comparison(options);
  read_side(base, "BASE", [&](const ComparedRun& run) { comparison.add_base(run); });
  read_side(now, "NEW", [&](const ComparedRun& run) { comparison.add_new(run, on_pair); });
  return comparison.finish();
}

ComparisonResult run_compare(const std::vector<std::string>& base, const std::vector<std::string>& now,
                             const CompareOptions& options, CompareFormat format, std::ostream& out) {
  // An indent of -1 keeps the JSON on one line. The replace handler writes U+FFFD for invalid
  // UTF-8, where the library's default would throw in the middle of the output.
  auto dump = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  ComparisonResult result;
  if (format == CompareFormat::kText) {
    // Nothing is written until both sides have been read, so bad input leaves no partial table.
    result = compare_sweeps(base, now, options);
    print_comparison(out, result);
  } else if (format == CompareFormat::kCsv) {
    // Written before any input is read, so the header is there even when no run matches.
    write_csv_header(out);
    result = compare_sweeps(base, now, options, [&out](const MatchedPair& pair) { write_csv_row(out, pair); });
  } else {
    // The pairs stream out as NEW is read (a bad line of NEW ends the output there, exit status 2).
    bool first = true;
    result = compare_sweeps(base, now, options, [&](const MatchedPair& pair) {
      out << (first ? "{\"pairs\":[" : ",") << dump(pair_json(pair));
      first = false;
    });
    // `first` is still true when there was no pair, and the array is then opened here: the output
    // starts {"pairs":[],"summary": and stays valid JSON.
    out << (first ? "{\"pairs\":[" : "") << "],\"summary\":" << dump(comparison_json(result)) << "}\n";
  }
  return result;
}

void print_comparison(std::ostream& out, const ComparisonResult& r) {
  out << "runs       BASE " << r.base_runs << ", NEW " << r.new_runs << "; matched " << r.matched << ", only in BASE "
      << r.only_base << ", only in NEW " << r.only_new << "\n";
  if (r.base_plugins != r.new_plugins) {
    out << "plugin     BASE " << text::escaped_text(joined(r.base_plugins)) << "\n"
        << "           NEW  " << text::escaped_text(joined(r.new_plugins)) << "\n";
  } else {
    out << "plugin     the same on both sides: " << text::escaped_text(joined(r.base_plugins)) << "\n";
  }
  // ComparedRun::identity() includes the fuel budget and hyperparameters, so a difference in these
  // alone can leave nothing matched. The line is left out as soon as one pair exists.
  if (r.matched == 0 && r.base_settings != r.new_settings) {
    out << "settings   BASE " << joined(r.base_settings) << "\n           NEW  " << joined(r.new_settings)
        << " (runs match only under the same budget and hyperparameters)\n";
  }
  // By position: 0 answers lost, 1 gained, 2 other outcome changes, 3 and 4 fuel up and down, 5
  // signature, 6 and 7 memory up and down. The keys in comparison_json() follow the same order;
  // change them together.
  const auto& c = r.changes;
  out << "answers    lost " << c[0].count << ", gained " << c[1].count << "; other outcome changes " << c[2].count
      << "\n";
  char tolerance[32];
  std::snprintf(tolerance, sizeof tolerance, "%g", r.options.tolerance_percent);
  out << "fuel       up " << c[3].count << " (beyond the tolerance of " << tolerance
      << " %: " << r.fuel_beyond_tolerance << "), down " << c[4].count << ", same " << r.fuel_same << "\n";
  out << "signature  changed " << c[5].count << "\n";
  out << "memory     peak up " << c[6].count << ", down " << c[7].count << "\n";
  out << "solved by both " << r.solved_by_both << ": fuel BASE " << figure_text(r.base_fuel_sum) << ", NEW "
      << figure_text(r.new_fuel_sum);
  // The sum is zero when no run was solved by both, and dividing by it would give NaN or infinity.
  if (r.base_fuel_sum > 0) out << " (ratio " << ratio_text(r.new_fuel_sum / r.base_fuel_sum) << ")";
  out << "; geometric mean of the fuel ratios " << ratio_text(r.fuel_ratio_geomean) << "\n";
  char par2[160];
  std::snprintf(par2, sizeof par2, "PAR-2      BASE %.3f s, NEW %.3f s; fuel PAR-2 BASE %s, NEW %s\n",
                r.base_totals.par2_seconds, r.new_totals.par2_seconds, figure_text(r.base_totals.par2_fuel).c_str(),
                figure_text(r.new_totals.par2_fuel).c_str());
  out << par2;
  for (const ChangeList& list : r.changes) print_worst(out, list);
  // `labels` may hold fewer entries than `count`; the heading then says how many are listed.
  auto print_only = [&out](const char* side, uint64_t count, const std::vector<std::string>& labels) {
    if (count == 0) return;
    out << "\nonly in " << side << ": " << count;
    if (count > labels.size()) out << " (the first " << labels.size() << ")";
    out << "\n";
    for (const std::string& label : labels) out << "  " << text::escaped_text(label) << "\n";
  };
  print_only("BASE", r.only_base, r.only_base_labels);
  print_only("NEW", r.only_new, r.only_new_labels);
  out << "\nverdict    " << verdict(r) << "\n";
}

// The two reasons can hold together and are then joined: "2 run(s) changed beyond the tolerance
// (failing on fuel); 3 run(s) on one side only".
std::string verdict(const ComparisonResult& r) {
  if (!r.failed()) return "no change beyond the tolerance";
  std::string text;
  if (r.regressions > 0) {
    text = std::to_string(r.regressions) + " run(s) changed beyond the tolerance (failing on " +
           gate_names(r.options.fail_on) + ")";
  }
  if (r.only_base + r.only_new > 0) {
    text += (text.empty() ? "" : "; ") + std::to_string(r.only_base + r.only_new) + " run(s) on one side only";
  }
  return text;
}

// Both sides get the same four keys, with null for a figure the run lacks. ordered_json keeps the
// keys in the order written here instead of sorting them.
nlohmann::ordered_json pair_json(const MatchedPair& pair) {
  auto side = [](const Figures& f) {
    return nlohmann::ordered_json{{"outcome", f.outcome},
                                  {"fuel_consumed", nullable(f.fuel)},
                                  {"runtime_signature", nullable(f.signature)},
                                  {"memory_peak", nullable(f.memory_peak)}};
  };
  return {{"run", pair.label},
          {"base", side(pair.base)},
          {"new", side(pair.now)},
          {"fuel_delta", nullable(pair.fuel_delta())},
          {"fuel_ratio", nullable(pair.fuel_ratio())},
          {"changes", change_names(pair.changes)}};
}

nlohmann::ordered_json comparison_json(const ComparisonResult& r) {
  nlohmann::ordered_json changes = nlohmann::ordered_json::object();
  // keys[k] names r.changes[k], so a ninth list would need a ninth key here before the loop may
  // reach it.
  const char* keys[] = {"answer_lost", "answer_gained", "outcome",   "fuel_up",
                        "fuel_down",   "signature",     "memory_up", "memory_down"};
  for (size_t k = 0; k < r.changes.size(); ++k) changes[keys[k]] = r.changes[k].count;
  auto totals = [](const SideTotals& t) {
    return nlohmann::ordered_json{
        {"runs", t.runs}, {"solved", t.solved}, {"par2_seconds", t.par2_seconds}, {"par2_fuel", nullable(t.par2_fuel)}};
  };
  return {{"base_runs", r.base_runs},
          {"new_runs", r.new_runs},
          {"matched", r.matched},
          {"only_base", r.only_base},
          {"only_new", r.only_new},
          {"base_plugins", r.base_plugins},
          {"new_plugins", r.new_plugins},
          {"changes", changes},
          {"fuel_same", r.fuel_same},
          {"fuel_beyond_tolerance", r.fuel_beyond_tolerance},
          {"tolerance_percent", r.options.tolerance_percent},
          {"regressions", r.regressions},
          {"solved_by_both", r.solved_by_both},
          {"base_fuel_sum", r.base_fuel_sum},
          {"new_fuel_sum", r.new_fuel_sum},
          {"fuel_ratio_geomean", nullable(r.fuel_ratio_geomean)},
          {"base", totals(r.base_totals)},
          {"new", totals(r.new_totals)}};
}

// The columns have to match the order in which write_csv_row() writes its twelve fields.
void write_csv_header(std::ostream& out) {
  out << "run,base_outcome,new_outcome,base_fuel,new_fuel,fuel_delta,fuel_ratio,base_signature,new_signature,"
         "base_memory_peak,new_memory_peak,changes\n";
}

void write_csv_row(std::ostream& out, const MatchedPair& pair) {
  std::string changes;
  // Joined with ';' so that several names stay one field without quotes: fuel_up;signature.
  for (const std::string& name : change_names(pair.changes)) changes += (changes.empty() ? "" : ";") + name;
  auto delta = pair.fuel_delta();
  auto ratio = pair.fuel_ratio();
  // Starts empty, so a missing ratio leaves an empty field. 17 significant digits are enough to
  // read back the exact double. The array hides the function of the same name within this body.
  char ratio_text[32] = "";
  if (ratio) std::snprintf(ratio_text, sizeof ratio_text, "%.17g", *ratio);
  out << csv_field(pair.label) << ',' << csv_field(pair.base.outcome) << ',' << csv_field(pair.now.outcome) << ','
      << (pair.base.fuel ? std::to_string(*pair.base.fuel) : "") << ','
      << (pair.now.fuel ? std::to_string(*pair.now.fuel) : "") << ',' << (delta ? std::to_string(*delta) : "") << ','
      << ratio_text << ',' << (pair.base.signature ? std::to_string(*pair.base.signature) : "") << ','
      << (pair.now.signature ? std::to_string(*pair.now.signature) : "") << ','
      << (pair.base.memory_peak ? std::to_string(*pair.base.memory_peak) : "") << ','
      << (pair.now.memory_peak ? std::to_string(*pair.now.memory_peak) : "") << ',' << changes << '\n';
}

}  // namespace kelp_host::compare
