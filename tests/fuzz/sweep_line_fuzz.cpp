// libFuzzer target for reading sweep lines back: the input, handed over in chunks whose sizes
// its first byte sets, is split into the lines a plain split gives, and each line reads as the
// general JSON parser and read_sweep_run() read it: the same refusal, or the same run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/line_stream.h"
#include "host/sweep/sweep_line_reader.h"
#include "host/sweep/sweep_run.h"

namespace {

namespace sweep = kelp_host::sweep;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "sweep_line_fuzz: %s\n", what);
    std::abort();
  }
}

// Equal as numbers and in sign, so that -0 and 0 differ.
bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (*a == *b && std::signbit(*a) == std::signbit(*b));
}

bool same(const sweep::SweepRun& a, const sweep::SweepRun& b) {
  return a.outcome == b.outcome && same(a.elapsed_seconds, b.elapsed_seconds) && same(a.wall_seconds, b.wall_seconds) &&
         same(a.fuel_consumed, b.fuel_consumed) && same(a.fuel_budget, b.fuel_budget) &&
         a.runtime_signature == b.runtime_signature && a.identity == b.identity && a.label == b.label &&
         a.seed_index == b.seed_index && a.track == b.track && a.instance_index == b.instance_index &&
         a.sweep == b.sweep;
}

// Deeper lines are refused by the reader on purpose; the general parser would take them.
bool nests_deep(std::string_view line) {
  size_t opening = 0;
  for (char c : line) opening += c == '[' || c == '{' ? 1 : 0;
  return opening > 1000;
}

void check_line(sweep::SweepLineReader& reader, std::string_view line) {
  sweep::SweepRun run;
  run.identity = "left from the last line";
  bool read = reader.read(line, run);
  if (nests_deep(line)) return;
  auto parsed = nlohmann::ordered_json::parse(line.begin(), line.end(), nullptr, false);
  std::optional<sweep::SweepRun> expected;
  if (!parsed.is_discarded()) {
    try {
      expected = sweep::read_sweep_run(parsed);
    } catch (const std::invalid_argument&) {
    }
  }
  check(read == expected.has_value(), "the reader and the general parser disagree whether a line is a run");
  if (read) check(same(run, *expected), "the reader reads a run otherwise than the general parser");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = data[0] == 0 ? 1 : data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> expected;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    expected.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::string_view rest = text;
  sweep::LineStream lines(
      [&](char* into, size_t room) {
        size_t n = std::min({room, chunk, rest.size()});
        std::memcpy(into, rest.data(), n);
        rest.remove_prefix(n);
        return n;
      },
      "input");
  sweep::SweepLineReader reader;
  size_t k = 0;
  while (auto line = lines.next()) {
    check(k < expected.size() && *line == expected[k], "a line is not the line a plain split gives");
    check(lines.line_number() == k + 1, "a line's number is wrong");
    check(lines.line_offset() == static_cast<size_t>(expected[k].data() - text.data()), "a line's offset is wrong");
    ++k;
    check_line(reader, *line);
  }
  check(k == expected.size(), "lines are missing");
  return 0;
}
