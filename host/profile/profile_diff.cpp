/*
 * Compares two profiles given as JSON objects. read_side checks one object and adds its fuel up
 * into three maps, by function, source line and call path; rows_of joins the maps of both sides
 * into sorted rows; the functions at the end write the resulting ProfileDiff as tables, JSON or
 * folded lines and check nothing again. What the writers rely on is settled while reading: sums
 * stay within a signed 64-bit number, so deltas can be taken by plain subtraction, and the self
 * fuel of the functions equals the total.
 */
#include "host/profile/profile_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "host/profile/profile_report.h"

namespace kelp_host::profile {

namespace {

using Sums = std::map<std::string, uint64_t>;

// `side` is "A" or "B" and serves only to say in the message which profile is at fault.
const nlohmann::json& member(const nlohmann::json& object, const char* key, const std::string& side) {
  auto found = object.find(key);
  if (found == object.end()) throw std::invalid_argument(side + ": no \"" + key + "\"");
  return *found;
}

// Takes both integer kinds: parsed JSON holds a count as unsigned, but an object built in memory
// from an int holds it as signed. Negative numbers and fractions are refused.
uint64_t count_of(const nlohmann::json& object, const char* key, const std::string& side) {
  const nlohmann::json& value = member(object, key, side);
  bool count = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
  if (!count) throw std::invalid_argument(side + ": \"" + key + "\" is not a count");
  return value.get<uint64_t>();
}

std::string text_of(const nlohmann::json& value, const std::string& side, const char* what) {
  if (!value.is_string()) throw std::invalid_argument(side + ": " + what + " is not a text");
  return value.get<std::string>();
}

// A sum that a profile of 2^63 fuel or more could not have: refused, so deltas stay exact.
void add(Sums& sums, const std::string& key, uint64_t fuel, const std::string& side) {
  // A new key starts at 0. The test subtracts because sum + fuel could wrap; sum itself stays at
  // or below INT64_MAX, so the subtraction cannot. With 5 left to the limit, 5 is taken and 6
  // refused.
  uint64_t& sum = sums[key];
  if (fuel > static_cast<uint64_t>(INT64_MAX) - sum) throw std::invalid_argument(side + ": fuel beyond 2^63-1");
  sum += fuel;
}

struct Side {
  uint64_t total = 0;
  Sums functions;
  Sums lines;
  Sums paths;
};

Side read_side(const nlohmann::json& profile, const std::string& side) {
  if (!profile.is_object()) throw std::invalid_argument(side + ": not a JSON object of `kelp profile --json`");
  Side s;
  s.total = count_of(profile, "profile_fuel", side);
  if (s.total > static_cast<uint64_t>(INT64_MAX)) throw std::invalid_argument(side + ": fuel beyond 2^63-1");
  // Checked ahead of the loops, because operator[] on a const object is undefined for a missing
  // key.
  for (const char* list : {"functions", "blocks", "paths"}) {
    if (!member(profile, list, side).is_array())
      throw std::invalid_argument(side + ": \"" + list + "\" is not an array");
  }
  for (const auto& function : profile["functions"]) {
    if (!function.is_object()) throw std::invalid_argument(side + ": a function is not an object");
    // Overloads share a short name, so several entries may add up under one key.
    add(s.functions, text_of(member(function, "function", side), side, "a function's name"),
        count_of(function, "self_fuel", side), side);
  }
  for (const auto& block : profile["blocks"]) {
    if (!block.is_object()) throw std::invalid_argument(side + ": a block is not an object");
    const nlohmann::json& file = member(block, "file", side);
    const nlohmann::json& line = member(block, "line", side);
    std::string where = file.is_string() ? file.get<std::string>() : "?";
    if (file.is_string() && line.is_number_integer()) where += ":" + std::to_string(line.get<int64_t>());
    add(s.lines, where, count_of(block, "fuel", side), side);
  }
  for (const auto& path : profile["paths"]) {
    if (!path.is_object()) throw std::invalid_argument(side + ": a path is not an object");
    const nlohmann::json& stack = member(path, "stack", side);
    if (!stack.is_array()) throw std::invalid_argument(side + ": a path's stack is not an array");
    std::string folded;
    for (const auto& frame : stack) {
      folded += (folded.empty() ? "" : ";") + folded_frame(text_of(frame, side, "a frame"));
    }
    // An empty stack is fuel charged at a root of the call tree; it gets a name so that its row is
    // not blank.
    if (folded.empty()) folded = "[charged to no function: the path store was full]";
    add(s.paths, folded, count_of(path, "fuel", side), side);
  }
  uint64_t self = 0;
  for (const auto& [name, fuel] : s.functions) self += fuel;
  // Without this, the deltas of the function table might not add up to the difference of the
  // totals.
  if (self != s.total) {
    throw std::invalid_argument(side + ": the functions' self fuel (" + std::to_string(self) +
                                ") does not add up to profile_fuel (" + std::to_string(s.total) + ")");
  }
  return s;
}

// Joins both maps: A {f 5, g 2} and B {f 8, h 1} give f +3, g -2 with no B, and h +1 with no A, in
// that order. The second loop adds only names that A lacks, so no name gets two rows.
std::vector<DiffRow> rows_of(const Sums& a, const Sums& b) {
  std::vector<DiffRow> rows;
  for (const auto& [name, fuel] : a) {
    auto other = b.find(name);
    rows.push_back({name, fuel, other == b.end() ? std::nullopt : std::optional<uint64_t>(other->second)});
  }
  for (const auto& [name, fuel] : b) {
    if (a.find(name) == a.end()) rows.push_back({name, std::nullopt, fuel});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const DiffRow& x, const DiffRow& y) {
    // llabs cannot overflow: both sides are at most INT64_MAX, so a delta is never INT64_MIN.
    uint64_t dx = static_cast<uint64_t>(std::llabs(x.delta()));
    uint64_t dy = static_cast<uint64_t>(std::llabs(y.delta()));
    return dx != dy ? dx > dy : x.name < y.name;
  });
  return rows;
}

// Keeps a missing row, "(none)", apart from one that is there with 0 fuel.
std::string side_text(const std::optional<uint64_t>& fuel) { return fuel ? std::to_string(*fuel) : "(none)"; }

std::string delta_text(int64_t delta) { return (delta > 0 ? "+" : "") + std::to_string(delta); }

void print_table(std::ostream& out, const char* what, const std::vector<DiffRow>& rows, size_t shown) {
  char line[128];
  out << "\n";
  std::snprintf(line, sizeof line, "%14s %14s %14s  %s\n", "fuel A", "fuel B", "delta", what);
  out << line;
  int64_t rest_a = 0;
  int64_t rest_b = 0;
  int64_t all_a = 0;
  int64_t all_b = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const DiffRow& row = rows[k];
    all_a += static_cast<int64_t>(row.a.value_or(0));
    all_b += static_cast<int64_t>(row.b.value_or(0));
    // Rows past the limit still count, in the "more" row and in "all". With five rows and two
    // shown, the table ends with "3 more" and the sum of all five.
    if (k >= shown) {
      rest_a += static_cast<int64_t>(row.a.value_or(0));
      rest_b += static_cast<int64_t>(row.b.value_or(0));
      continue;
    }
    std::snprintf(line, sizeof line, "%14s %14s %14s  ", side_text(row.a).c_str(), side_text(row.b).c_str(),
                  delta_text(row.delta()).c_str());
    // The name goes straight to the stream, as a call path can be far longer than the buffer; only
    // the three number columns pass through it.
    out << line << row.name;
    if (!row.a) out << "  (only in B)";
    if (!row.b) out << "  (only in A)";
    out << "\n";
  }
  if (rows.size() > shown) {
    std::snprintf(line, sizeof line, "%14lld %14lld %14s  ", static_cast<long long>(rest_a),
                  static_cast<long long>(rest_b), delta_text(rest_b - rest_a).c_str());
    out << line << rows.size() - shown << " more\n";
  }
  std::snprintf(line, sizeof line, "%14lld %14lld %14s  ", static_cast<long long>(all_a), static_cast<long long>(all_b),
                delta_text(all_b - all_a).c_str());
  out << line << "all\n";
}

nlohmann::ordered_json rows_json(const std::vector<DiffRow>& rows) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  auto side = [](const std::optional<uint64_t>& fuel) {
    // A missing side becomes null, not 0; the delta still counts it as 0.
    return fuel ? nlohmann::ordered_json(*fuel) : nlohmann::ordered_json(nullptr);
  };
  for (const DiffRow& row : rows) {
    list.push_back({{"name", row.name}, {"fuel_a", side(row.a)}, {"fuel_b", side(row.b)}, {"delta", row.delta()}});
  }
  return list;
}

}  // namespace

ProfileDiff diff_profiles(const nlohmann::json& a, const nlohmann::json& b) {
  Side first = read_side(a, "A");
  Side second = read_side(b, "B");
  ProfileDiff diff;
  diff.total_a = first.total;
  diff.total_b = second.total;
  diff.functions = rows_of(first.functions, second.functions);
  diff.lines = rows_of(first.lines, second.lines);
  diff.paths = rows_of(first.paths, second.paths);
  return diff;
}

void print_profile_diff(std::ostream& out, const ProfileDiff& diff, size_t rows) {
  out << "fuel       A " << diff.total_a << ", B " << diff.total_b << ", delta " << delta_text(diff.total_delta());
  // With no fuel in A there is nothing to divide by, so the ratio is left out. A 200 and B 150
  // give 0.7500.
  if (diff.total_a > 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f", static_cast<double>(diff.total_b) / static_cast<double>(diff.total_a));
    out << " (B/A " << ratio << ")";
  }
  out << "\n";
  print_table(out, "function (self fuel)", diff.functions, rows);
  print_table(out, "source line", diff.lines, rows);
  print_table(out, "call path", diff.paths, rows);
}

nlohmann::ordered_json profile_diff_json(const ProfileDiff& diff) {
  return {{"fuel_a", diff.total_a},         {"fuel_b", diff.total_b},
          {"delta", diff.total_delta()},    {"functions", rows_json(diff.functions)},
          {"lines", rows_json(diff.lines)}, {"paths", rows_json(diff.paths)}};
}

void write_folded_diff(std::ostream& out, const ProfileDiff& diff) {
  // Lines come in the order of the rows, largest change first. A path found only in B with 7 fuel
  // reads "main;f 0 7".
  for (const DiffRow& row : diff.paths) out << row.name << ' ' << row.a.value_or(0) << ' ' << row.b.value_or(0) << '\n';
}

}  // namespace kelp_host::profile
