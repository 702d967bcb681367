/*
 * Renders a call's fuel profile as a text table, as a JSON object and as folded stacks. Blocks and
 * call paths refer to functions by index into the profile's function list, so that list must keep
 * the order the indices were made for. Nothing here sorts: rows come out in the order the profile
 * holds them. The tables and the JSON share one percentage helper and take the profile's total
 * fuel as the whole. The text forms write straight to the caller's stream, while the JSON is
 * returned as a value.
 */
#include "host/profile/profile_report.h"

#include <cstdio>
#include <string>

#include "host/results/outcome.h"
#include "host/text/seed_hex.h"

namespace kelp_host::profile {

namespace {

// A whole of 0 gives 0.0, since dividing by it would put nan or inf into the output. For example,
// percent(25, 200) is 12.5.
double percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

std::string location(const std::string& file, uint32_t line) {
  if (file.empty()) return "?";
  return line == 0 ? file : file + ":" + std::to_string(line);
}

void print_fuel_line(std::ostream& out, const ProfileReport& report) {
  const call::CallRecord& call = report.run.call;
  out << "fuel       budget " << call.fuel_budget;
  if (call.fuel_budget == call::kUnboundedFuel) out << " (2^63-1: never binds)";
  out << ", consumed " << report.fuel_consumed();
  if (report.run.outcome == call::Outcome::kOutOfFuel) out << " (the budget ran out)";
  char share[32];
  // The whole here is the fuel the call consumed, not the profile's own total as in the tables, so
  // the share shows how much of the consumption the profile explains: 950 of 1000 gives 95.00.
  std::snprintf(share, sizeof share, "%.2f",
                percent(report.profile.total_fuel, static_cast<uint64_t>(report.fuel_consumed())));
  out << "; the profile accounts for " << report.profile.total_fuel << " (" << share << " %)\n";
}

}  // namespace

std::string folded_frame(const std::string& name) {
  std::string frame = name;
  for (char& c : frame) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare
    // below 0x20 and be replaced. Besides the newline, the other control characters below 0x20
    // become '?' as well; spaces stay.
    if (c == ';' || static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return frame;
}

void print_profile(std::ostream& out, const Instance& instance, const ProfileReport& report, size_t rows) {
  const FuelProfile& profile = report.profile;
  const uint64_t total = profile.total_fuel;
  out << "instance   " << instance.variable_count << " variables, " << instance.clauses.size() << " clauses ("
      << instance.origin << ")\n";
  out << "outcome    " << results::outcome_name(report.run.outcome);
  if (!report.run.error.empty()) out << ": " << report.run.error;
  out << "\n";
  print_fuel_line(out, report);
  if (profile.nodes_exhausted)
    out << "note       the plugin's path store was full: later new paths were charged to their callers\n";
  if (profile.depth_limited)
    out << "note       paths deeper than the plugin keeps were cut: their deeper calls hang off the deepest level "
           "kept\n";

  // Holds the numeric columns and the fixed headings only. Names and locations have no length
  // limit, so they are streamed after it, where the buffer's size cannot cut them.
  char line[160];
  out << "\n";
  std::snprintf(line, sizeof line, "%14s %7s %14s %7s %10s  %s\n", "self fuel", "self %", "inclusive", "incl. %",
                "calls", "function");
  out << line;
  uint64_t rest = 0;
  for (size_t i = 0; i < profile.functions.size(); ++i) {
    const ProfiledFunction& function = profile.functions[i];
    // Functions past the limit are not printed but still walked, because their self fuel goes into
    // the summary row. With self fuel 50, 30, 15, 5 and rows = 2, rest becomes 20.
    if (i >= rows) {
      rest += function.self_fuel;
      continue;
    }
    std::snprintf(line, sizeof line, "%14llu %7.2f %14llu %7.2f %10llu  ",
                  static_cast<unsigned long long>(function.self_fuel), percent(function.self_fuel, total),
                  static_cast<unsigned long long>(function.inclusive_fuel), percent(function.inclusive_fuel, total),
                  static_cast<unsigned long long>(function.calls));
    out << line << function.name << "\n";
  }
  // The check also keeps the unsigned subtraction below from wrapping. Inclusive fuel is left
  // blank in this row: a callee's fuel counts in its callers too, so a sum would count it more
  // than once.
  if (profile.functions.size() > rows) {
    std::snprintf(line, sizeof line, "%14llu %7.2f %14s %7s %10s  ", static_cast<unsigned long long>(rest),
                  percent(rest, total), "", "", "");
    out << line << profile.functions.size() - rows << " more functions\n";
  }
  std::snprintf(line, sizeof line, "%14llu %7.2f %14s %7s %10s  ", static_cast<unsigned long long>(total),
                total == 0 ? 0.0 : 100.0, "", "", "");
  out << line << "all " << profile.functions.size() << " functions that ran\n";

  out << "\nhottest blocks\n";
  std::snprintf(line, sizeof line, "%14s %7s %14s %7s  %s\n", "fuel", "%", "executions", "weight",
                "location  function");
  out << line;
  // Blocks beyond the limit are left out without a summary row, so this fuel column need not add
  // up to the total.
  for (size_t i = 0; i < profile.blocks.size() && i < rows; ++i) {
    const ProfiledBlock& block = profile.blocks[i];
    std::snprintf(line, sizeof line, "%14llu %7.2f %14llu %7llu  ", static_cast<unsigned long long>(block.fuel),
                  percent(block.fuel, total), static_cast<unsigned long long>(block.executions),
                  static_cast<unsigned long long>(block.weight));
    // block.function is used unchecked as an index, so it must lie within profile.functions.
    out << line << location(block.file, block.line) << "  " << profile.functions[block.function].name << "\n";
  }
}

nlohmann::ordered_json profile_json(const Instance& instance, const ProfileReport& report) {
  using nlohmann::ordered_json;
  const FuelProfile& profile = report.profile;
  const uint64_t total = profile.total_fuel;
  // The ordered variant keeps keys in insertion order, so the order of these assignments is the
  // order in the output.
  ordered_json j;
  j["outcome"] = results::outcome_name(report.run.outcome);
  j["error"] = report.run.error.empty() ? ordered_json(nullptr) : ordered_json(report.run.error);
  j["seed"] = text::format_seed_hex(instance.seed);
  j["variable_count"] = instance.variable_count;
  j["clause_count"] = instance.clauses.size();
  j["fuel_budget"] = report.run.call.fuel_budget;
  j["fuel_remaining"] = report.fuel_remaining;
  j["fuel_consumed"] = report.fuel_consumed();
  j["profile_fuel"] = total;
  j["block_fuel"] = profile.block_fuel;
  j["nodes_exhausted"] = profile.nodes_exhausted;
  j["depth_limited"] = profile.depth_limited;
  // Starting from an explicit array makes an empty list come out as [] and not null, and lets
  // push_back append each braced list of pairs as one object.
  ordered_json functions = ordered_json::array();
  for (const ProfiledFunction& function : profile.functions) {
    // Unknown values become null here, where the table shows "?" or omits them. Both arms of each
    // conditional are wrapped in ordered_json because they need a common type.
    functions.push_back({{"function", function.name},
                         {"signature", function.signature},
                         {"file", function.file.empty() ? ordered_json(nullptr) : ordered_json(function.file)},
                         {"line", function.line == 0 ? ordered_json(nullptr) : ordered_json(function.line)},
                         {"calls", function.calls},
                         {"self_fuel", function.self_fuel},
                         {"self_percent", percent(function.self_fuel, total)},
                         {"inclusive_fuel", function.inclusive_fuel},
                         {"inclusive_percent", percent(function.inclusive_fuel, total)}});
  }
  j["functions"] = std::move(functions);
  ordered_json blocks = ordered_json::array();
  for (const ProfiledBlock& block : profile.blocks) {
    blocks.push_back({{"function", profile.functions[block.function].name},
                      {"file", block.file.empty() ? ordered_json(nullptr) : ordered_json(block.file)},
                      {"line", block.line == 0 ? ordered_json(nullptr) : ordered_json(block.line)},
                      {"column", block.column == 0 ? ordered_json(nullptr) : ordered_json(block.column)},
                      {"weight", block.weight},
                      {"executions", block.executions},
                      {"fuel", block.fuel},
                      {"percent", percent(block.fuel, total)}});
  }
  j["blocks"] = std::move(blocks);
  ordered_json paths = ordered_json::array();
  for (const ProfiledPath& path : profile.paths) {
    ordered_json stack = ordered_json::array();
    // Names go in as they are: JSON does its own escaping, so the replacements of folded_frame are
    // not needed.
    for (size_t function : path.functions) stack.push_back(profile.functions[function].name);
    paths.push_back({{"stack", std::move(stack)}, {"fuel", path.fuel}});
  }
  j["paths"] = std::move(paths);
  return j;
}

void write_folded(std::ostream& out, const FuelProfile& profile) {
  for (const ProfiledPath& path : profile.paths) {
    std::string line;
    // Frames are joined in the order the path stores them, giving for instance "main;solve;pick
    // 120". Each name is cleaned first, so a ';' within it cannot pass for a separator.
    for (size_t function : path.functions) {
      if (!line.empty()) line += ';';
      line += folded_frame(profile.functions[function].name);
    }
    // A path with no functions still carries fuel. The placeholder keeps that fuel in the output
    // and the line in its "stack count" form.
    if (line.empty()) line = "[charged to no function: the path store was full]";
    out << line << ' ' << path.fuel << '\n';
  }
}

}  // namespace kelp_host::profile
