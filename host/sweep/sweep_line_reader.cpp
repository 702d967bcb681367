#include "host/sweep/sweep_line_reader.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/results/fields.h"

namespace kelp_host::sweep {

namespace {

namespace F = results::field;

// Beyond this simdjson's index of a line (several bytes per byte of it) would outweigh the line.
constexpr size_t kFastLineBytes = size_t{1} << 24;
// As deep as simdjson goes; a line of `kelp bench` nests three deep.
constexpr int kMaxDepth = 1024;

enum Field : size_t {
  kOutcome,
  kSeedIndex,
  kInstanceIndex,
  kRuntimeSignature,
  kTrack,
  kElapsedSeconds,
  kWallSeconds,
  kCpuSeconds,
  kPeakMemoryBytes,
  kFuelConsumed,
  kFuelBudget,
  kSweep,
  kInstance,
  kSeed,
  kVariableCount,
  kClauseCount,
  kFieldCount
};

constexpr std::array<std::string_view, kFieldCount> kNames = {
    F::kOutcome,     F::kSeedIndex,  F::kInstanceIndex,   F::kRuntimeSignature, F::kTrack,      F::kElapsedSeconds,
    F::kWallSeconds, F::kCpuSeconds, F::kPeakMemoryBytes, F::kFuelConsumed,     F::kFuelBudget, F::kSweep,
    F::kInstance,    F::kSeed,       F::kVariableCount,   F::kClauseCount};

std::optional<Field> field_named(std::string_view key) {
  for (size_t k = 0; k < kFieldCount; ++k) {
    if (kNames[k] == key) return static_cast<Field>(k);
  }
  return std::nullopt;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_space(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  return p;
}

// The texts below are valid JSON (simdjson said so), which is what makes these scans enough.

// One past the closing quote of the string that opens at `p`: the first quote not escaped,
// that is not after an odd run of backslashes.
const char* string_end(const char* p, const char* end) {
  const char* from = p + 1;
  while (from < end) {
    const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
    if (quote == nullptr) return end;
    const char* back = quote;
    while (back > p + 1 && back[-1] == '\\') --back;
    if (((quote - back) & 1) == 0) return quote + 1;
    from = quote + 1;
  }
  return end;
}

const char* value_end(const char* p, const char* end) {
  if (p == end) return end;
  if (*p == '"') return string_end(p, end);
  if (*p == '{' || *p == '[') {
    int depth = 0;
    while (p < end) {
      char c = *p;
      if (c == '"') {
        p = string_end(p, end);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return p + 1;
      }
      ++p;
    }
    return end;
  }
  while (p < end && *p != ',' && *p != '}' && *p != ']' && !is_space(*p)) ++p;
  return p;
}

// A string token's text, unescaped into `scratch` when it holds an escape.
std::optional<std::string_view> token_text(std::string_view token, std::string& scratch) {
  if (token.size() < 2 || token.front() != '"') return std::nullopt;
  std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner;
  scratch = nlohmann::json::parse(token).get<std::string>();
  return scratch;
}

bool is_integer_token(std::string_view token) { return token.find_first_of(".eE") == std::string_view::npos; }

// As the general parser reads a number: an integer as its exact value rounded (so "-0" is 0),
// anything else as strtod reads it, overflow and underflow included.
std::optional<double> token_number(std::string_view token) {
  if (token.empty() || (token.front() != '-' && (token.front() < '0' || token.front() > '9'))) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) {
    std::string copy(token);
    value = std::strtod(copy.c_str(), nullptr);
  }
  if (value == 0 && is_integer_token(token)) return 0.0;
  return value;
}

// An integer without a sign that fits 64 bits; the general parser takes any other as signed or
// as a double.
std::optional<uint64_t> token_unsigned(std::string_view token) {
  if (token.empty() || token.front() < '0' || token.front() > '9' || !is_integer_token(token)) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// Refuses a value nested deeper than simdjson goes, so that a hostile line cannot make the
// general parser build a value of a billion levels.
bool within_depth(int depth, nlohmann::ordered_json::parse_event_t /*event*/, nlohmann::ordered_json& /*parsed*/) {
  if (depth > kMaxDepth) throw std::invalid_argument("nested too deep");
  return true;
}

// What simdjson reads an integer "-0" as (0, not negative) differs from the general parser (a
// signed integer, which no unsigned field takes): a line that may hold one is read from its text.
bool may_hold_negative_zero(std::string_view line) {
  for (size_t at = line.find("-0"); at != std::string_view::npos; at = line.find("-0", at + 2)) {
    if (at != 0 && (line[at - 1] == 'e' || line[at - 1] == 'E')) continue;  // an exponent
    if (at + 2 == line.size()) return true;
    char next = line[at + 2];
    if (next != '.' && next != 'e' && next != 'E' && (next < '0' || next > '9')) return true;
  }
  return false;
}

std::optional<std::string_view> text_of(const simdjson::dom::element* value) {
  std::string_view text;
  if (value == nullptr || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

// As the general parser converts a number to a double.
std::optional<double> number_of(const simdjson::dom::element* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case simdjson::dom::element_type::INT64:
      return static_cast<double>(int64_t(*value));
    case simdjson::dom::element_type::UINT64:
      return static_cast<double>(uint64_t(*value));
    case simdjson::dom::element_type::DOUBLE:
      return double(*value);
    default:
      return std::nullopt;
  }
}

std::optional<uint64_t> unsigned_of(const simdjson::dom::element* value) {
  if (value == nullptr) return std::nullopt;
  if (value->type() == simdjson::dom::element_type::UINT64) return uint64_t(*value);
  if (value->type() != simdjson::dom::element_type::INT64 || int64_t(*value) < 0) return std::nullopt;
  return static_cast<uint64_t>(int64_t(*value));
}

}  // namespace

struct SweepLineReader::Parser {
  simdjson::dom::parser dom;
  std::string padded;
  std::array<std::string_view, kFieldCount> tokens;
  std::array<simdjson::dom::element, kFieldCount> values;
  std::array<bool, kFieldCount> present{};
  simdjson::internal::string_builder<> sweep_text;
  std::array<std::string, 4> scratch;
  std::string key;
};

SweepLineReader::SweepLineReader() : parser_(std::make_unique<Parser>()) {}
SweepLineReader::~SweepLineReader() = default;

bool SweepLineReader::read(std::string_view line, SweepRun& run) {
  if (line.size() <= kFastLineBytes) {
    Parser& p = *parser_;
    p.padded.assign(line);
    p.padded.append(simdjson::SIMDJSON_PADDING, '\0');
    simdjson::dom::element root;
    if (p.dom.parse(p.padded.data(), line.size(), false).get(root) == simdjson::SUCCESS) {
      return may_hold_negative_zero(line) ? read_fast(line, run) : read_parsed(root, run);
    }
  }
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(line.begin(), line.end(), within_depth, false);
    if (parsed.is_discarded()) return false;
    run = read_sweep_run(parsed);
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

bool SweepLineReader::parses_whole(std::string_view line) {
  if (line.size() <= kFastLineBytes) {
    Parser& p = *parser_;
    p.padded.assign(line);
    p.padded.append(simdjson::SIMDJSON_PADDING, '\0');
    simdjson::dom::element root;
    if (p.dom.parse(p.padded.data(), line.size(), false).get(root) == simdjson::SUCCESS) return root.is_object();
  }
  // What simdjson refuses, the general parser judges, as read() does.
  SweepRun run;
  return read(line, run);
}

bool SweepLineReader::read_parsed(const simdjson::dom::element& root, SweepRun& run) {
  Parser& parser = *parser_;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return false;
  parser.present.fill(false);
  for (simdjson::dom::key_value_pair field : object) {
    // A name given twice means its last value, as for the general parser.
    if (auto known = field_named(field.key)) {
      parser.values[*known] = field.value;
      parser.present[*known] = true;
    }
  }
  auto value = [&](Field field) { return parser.present[field] ? &parser.values[field] : nullptr; };
  auto outcome = text_of(value(kOutcome));
  if (!outcome) return false;
  run.outcome.assign(*outcome);
  run.seed_index = unsigned_of(value(kSeedIndex));
  run.runtime_signature = unsigned_of(value(kRuntimeSignature));
  run.instance_index = unsigned_of(value(kInstanceIndex));
  if (auto track = text_of(value(kTrack))) {
    run.track.assign(*track);
  } else {
    run.track.clear();
  }
  run.elapsed_seconds = number_of(value(kElapsedSeconds));
  run.wall_seconds = number_of(value(kWallSeconds));
  run.cpu_seconds = number_of(value(kCpuSeconds));
  run.peak_memory_bytes = number_of(value(kPeakMemoryBytes));
  run.fuel_consumed = number_of(value(kFuelConsumed));
  run.fuel_budget = number_of(value(kFuelBudget));
  if (const auto* sweep = value(kSweep)) {
    // Its minified text stands for it: the general parser reads that as it reads the line's.
    parser.sweep_text.clear();
    parser.sweep_text.append(*sweep);
    read_sweep(parser.sweep_text.str(), run);
  } else {
    run.sweep.reset();
  }
  name_instance(run, text_of(value(kInstance)), text_of(value(kSeed)), number_of(value(kVariableCount)),
                number_of(value(kClauseCount)));
  return true;
}

bool SweepLineReader::read_fast(std::string_view line, SweepRun& run) {
  Parser& parser = *parser_;
  const char* p = line.data();
  const char* end = p + line.size();
  p = skip_space(p, end);
  if (p == end || *p != '{') return false;
  ++p;
  parser.tokens.fill(std::string_view());
  while (true) {
    p = skip_space(p, end);
    if (p == end || *p != '"') break;  // the object's end
    const char* key_start = p;
    p = string_end(p, end);
    std::string_view key(key_start, static_cast<size_t>(p - key_start));
    p = skip_space(p, end) + 1;  // the ':'
    p = skip_space(p, end);
    const char* value_start = p;
    p = value_end(p, end);
    std::optional<std::string_view> name = token_text(key, parser.key);
    // A name given twice means its last value, as for the general parser.
    if (auto field = field_named(*name)) {
      parser.tokens[*field] = std::string_view(value_start, static_cast<size_t>(p - value_start));
    }
    p = skip_space(p, end);
    if (p == end || *p != ',') break;
    ++p;
  }
  const auto& t = parser.tokens;
  auto outcome = token_text(t[kOutcome], parser.scratch[0]);
  if (!outcome) return false;
  run.outcome.assign(*outcome);
  run.seed_index = token_unsigned(t[kSeedIndex]);
  run.runtime_signature = token_unsigned(t[kRuntimeSignature]);
  run.instance_index = token_unsigned(t[kInstanceIndex]);
  auto track = token_text(t[kTrack], parser.scratch[1]);
  if (track) {
    run.track.assign(*track);
  } else {
    run.track.clear();
  }
  run.elapsed_seconds = token_number(t[kElapsedSeconds]);
  run.wall_seconds = token_number(t[kWallSeconds]);
  run.cpu_seconds = token_number(t[kCpuSeconds]);
  run.peak_memory_bytes = token_number(t[kPeakMemoryBytes]);
  run.fuel_consumed = token_number(t[kFuelConsumed]);
  run.fuel_budget = token_number(t[kFuelBudget]);
  if (t[kSweep].data() == nullptr) {
    run.sweep.reset();
  } else {
    read_sweep(t[kSweep], run);
  }
  name_instance(run, token_text(t[kInstance], parser.scratch[2]), token_text(t[kSeed], parser.scratch[3]),
                token_number(t[kVariableCount]), token_number(t[kClauseCount]));
  return true;
}

void SweepLineReader::read_sweep(std::string_view text, SweepRun& run) {
  if (!sweep_known_ || text != sweep_text_) {
    sweep_ = parse_sweep_json(nlohmann::ordered_json::parse(text));
    sweep_text_.assign(text);
    sweep_known_ = true;
  }
  run.sweep = sweep_;
}

}  // namespace kelp_host::sweep
