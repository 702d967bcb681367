// What a change moved: two fuel profiles (saved `kelp profile --json` objects, or two calls made
// now) side by side, per function (self fuel), per source line (the fuel of its blocks) and per
// call path, each row with its fuel in A, in B and the delta, sorted by the delta's size. Each
// table's deltas add up exactly to the difference of the totals; a row that exists on one side
// only says so. The folded differential form ("stack fuelA fuelB") is what flame-graph tools
// read for differential graphs.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelp_host::profile {

struct DiffRow {
  std::string name;           // the function, the "file:line" or the ';'-joined call path
  std::optional<uint64_t> a;  // nullopt: not on this side
  std::optional<uint64_t> b;
  [[nodiscard]] int64_t delta() const {
    return static_cast<int64_t>(b.value_or(0)) - static_cast<int64_t>(a.value_or(0));
  }
};

struct ProfileDiff {
  uint64_t total_a = 0;
  uint64_t total_b = 0;
  std::vector<DiffRow> functions;  // each sorted by |delta|, descending, then by name
  std::vector<DiffRow> lines;
  std::vector<DiffRow> paths;
  [[nodiscard]] int64_t total_delta() const { return static_cast<int64_t>(total_b) - static_cast<int64_t>(total_a); }
};

// From two objects of the form profile_json() writes. Throws std::invalid_argument naming the
// side and the field that is not of that form.
ProfileDiff diff_profiles(const nlohmann::json& a, const nlohmann::json& b);

// The three tables, `rows` rows each and a row that sums the rest, so every delta column adds
// up to the totals' difference.
void print_profile_diff(std::ostream& out, const ProfileDiff& diff, size_t rows);
nlohmann::ordered_json profile_diff_json(const ProfileDiff& diff);
// One "stack fuelA fuelB" line per call path on either side (0 where a side lacks it).
void write_folded_diff(std::ostream& out, const ProfileDiff& diff);

}  // namespace kelp_host::profile
