/*
 * Turns the entries of a plugin's hyperparameter map into typed values and gathers at most one
 * error text about them. Each typed getter looks its name up through `find`, which also notes the
 * name as known, and hands back the caller's fallback when the entry is absent or unfit. An unfit
 * entry goes to `mistake`, so getters never fail themselves and the caller can read everything in
 * a row. `finish` must come after the last getter: it checks the map for names that no getter
 * asked for and turns the text into an error value.
 */
#include "kelp-binary/src/hyperparameter_reader.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kelp {

namespace {

using kelp_support::Vec;
namespace json = kelp_support::json;

void append(Vec<char>& out, const char* text) {
  while (*text != '\0') out.push(*text++);
}

// A name as it stands, but control bytes, quotes and backslashes, which would cut or garble
// the line, as \xNN.
void append_quoted(Vec<char>& out, const char* bytes, uint64_t length) {
  static const char* const kDigits = "0123456789abcdef";
  out.push('"');
  for (uint64_t i = 0; i < length; ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not compare as negative and pass
    // through unchanged. A newline (10) becomes \x0a.
    const auto value = static_cast<uint8_t>(bytes[i]);
    if (value < 0x20 || value == 0x7f || value == '"' || value == '\\') {
      append(out, "\\x");
      out.push(kDigits[value >> 4]);
      out.push(kDigits[value & 15]);
    } else {
      out.push(bytes[i]);
    }
  }
  out.push('"');
}

bool same(const Vec<char>& bytes, const char* name) {
  const uint64_t length = std::strlen(name);
  return bytes.size() == length && std::memcmp(bytes.data(), name, length) == 0;
}

// Digits only, into `out`; false past 2^64 - 1.
bool read_digits(const char* at, const char* end, uint64_t& out) {
  // No digits at all is a failure, which also refuses a lone "-" from `integer`. `out` is written
  // only on success.
  if (at == end) return false;
  uint64_t result = 0;
  for (; at != end; ++at) {
    if (*at < '0' || *at > '9') return false;
    const auto digit = static_cast<uint64_t>(*at - '0');
    // Tested before multiplying, so nothing wraps: after 1844674407370955161 a last digit 5 gives
    // exactly 2^64 - 1 and passes, while 6 lowers the bound to 1844674407370955160 and fails.
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  out = result;
  return true;
}

// A JSON number (the reader has checked its grammar) as a double: at most 19 significant
// digits, scaled by a power of ten. Not always the nearest double, but the same everywhere.
double read_real(const char* at, const char* end) {
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  uint64_t mantissa = 0;
  int digits = 0;
  int64_t exponent = 0;
  bool fraction = false;
  for (; at != end && *at != 'e' && *at != 'E'; ++at) {
    if (*at == '.') {
      fraction = true;
      continue;
    }
    // Leading zeros use up none of the 19 digits, but those after the point still shift the scale:
    // 0.0025 ends as mantissa 25, exponent -4.
    if (mantissa == 0 && *at == '0') {
      if (fraction) --exponent;
      continue;
    }
    // Any 19 digits fit in 64 bits. Later digits are dropped, and those before the point raise the
    // exponent instead, to keep the magnitude.
    if (digits < 19) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*at - '0');
      ++digits;
      if (fraction) --exponent;
    } else if (!fraction) {
      ++exponent;
    }
  }
  if (at != end) {  // the exponent part
    ++at;
    bool down = false;
    if (*at == '+' || *at == '-') down = *at++ == '-';
    int64_t written = 0;
    // Stops growing once it reaches 100000, so a very long exponent cannot overflow; by then it
    // stays below 1000000.
    for (; at != end; ++at) written = written < 100000 ? written * 10 + (*at - '0') : written;
    exponent += down ? -written : written;
  }
  const double magnitude = static_cast<double>(mantissa) * std::pow(10.0, static_cast<double>(exponent));
  return negative ? -magnitude : magnitude;
}

}  // namespace

const json::Value* HyperparameterReader::find(const char* name) {
  // Noted even when the map is null or lacks the name, since `finish` compares against and lists
  // these. Only the pointer is kept, so the name must live until then.
  known_.push(name);
  return map_ == nullptr ? nullptr : map_->find(name, std::strlen(name));
}

void HyperparameterReader::mistake(const char* name, const char* form, const char* detail) {
  // The first mistake wins; later ones leave the text alone.
  if (!error_.empty()) return;
  append(error_, "hyperparameter ");
  append_quoted(error_, name, std::strlen(name));
  append(error_, " must be ");
  append(error_, form);
  append(error_, detail);
}

uint64_t HyperparameterReader::whole(const char* name, uint64_t fallback, uint64_t min, uint64_t max) {
  const json::Value* value = find(name);
  if (value == nullptr) return fallback;
  uint64_t read = 0;
  // Digits only, so -1, 1.0 and 1e3 are refused. A value out of range is a mistake too, not
  // clamped.
  if (value->kind == json::Kind::number && read_digits(value->text.begin(), value->text.end(), read) && read >= min &&
      read <= max) {
    return read;
  }
  char range[64];
  std::snprintf(range, sizeof range, " from %" PRIu64 " to %" PRIu64, min, max);
  mistake(name, "a whole number", range);
  return fallback;
}

int64_t HyperparameterReader::integer(const char* name, int64_t fallback, int64_t min, int64_t max) {
  const json::Value* value = find(name);
  if (value == nullptr) return fallback;
  if (value->kind == json::Kind::number) {
    const char* at = value->text.begin();
    const bool negative = at != value->text.end() && *at == '-';
    uint64_t magnitude = 0;
    // The negative side reaches one further, to 2^63, which the unsigned subtraction below turns
    // into INT64_MIN without signed overflow.
    if (read_digits(at + (negative ? 1 : 0), value->text.end(), magnitude) &&
        magnitude <= (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) {
      const int64_t read = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
      if (read >= min && read <= max) return read;
    }
  }
  char range[64];
  std::snprintf(range, sizeof range, " from %" PRId64 " to %" PRId64, min, max);
  mistake(name, "an integer", range);
  return fallback;
}

double HyperparameterReader::real(const char* name, double fallback, double above) {
  const json::Value* value = find(name);
  if (value == nullptr) return fallback;
  if (value->kind == json::Kind::number) {
    const double read = read_real(value->text.begin(), value->text.end());
    // The bound itself is refused. With `above` at minus infinity any finite number passes, and
    // the message then names no bound.
    if (std::isfinite(read) && read > above) return read;
  }
  char bound[48] = "";
  if (std::isfinite(above)) std::snprintf(bound, sizeof bound, " above %g", above);
  mistake(name, std::isfinite(above) ? "a number" : "a finite number", bound);
  return fallback;
}

bool HyperparameterReader::boolean(const char* name, bool fallback) {
  const json::Value* value = find(name);
  if (value == nullptr) return fallback;
  if (value->kind == json::Kind::boolean) return value->boolean;
  mistake(name, "true or false");
  return fallback;
}

// The result points into the map's own value, so it is valid no longer than the map. Null means
// absent or not a string; only the latter leaves an error.
const Vec<char>* HyperparameterReader::string(const char* name) {
  const json::Value* value = find(name);
  if (value == nullptr) return nullptr;
  if (value->kind == json::Kind::string) return &value->text;
  mistake(name, "a string");
  return nullptr;
}

uint32_t HyperparameterReader::choice(const char* name, std::initializer_list<const char*> options, uint32_t fallback) {
  const json::Value* value = find(name);
  if (value == nullptr) return fallback;
  if (value->kind == json::Kind::string) {
    uint32_t index = 0;
    for (const char* option : options) {
      // The result is the position in `options`: the second option gives 1. Reordering the list
      // changes what callers receive.
      if (same(value->text, option)) return index;
      ++index;
    }
  }
  // Checked here as well as in `mistake`, because the options are appended directly and would
  // otherwise land on the end of an earlier error.
  if (error_.empty()) {
    mistake(name, "one of ");
    const char* separator = "";
    for (const char* option : options) {
      append(error_, separator);
      append_quoted(error_, option, std::strlen(option));
      separator = ", ";
    }
  }
  return fallback;
}

kelp_support::ErrorHandle HyperparameterReader::finish() {
  // Unknown names are looked for only when no value was wrong, and the first one found ends the
  // search.
  if (error_.empty() && map_ != nullptr) {
    for (const json::Member& member : map_->members) {
      bool asked = false;
      for (const char* name : known_) asked = asked || same(member.name, name);
      if (asked) continue;
      append(error_, "hyperparameter ");
      append_quoted(error_, member.name.data(), member.name.size());
      append(error_, " is unknown (");
      append(error_, plugin_);
      append(error_, known_.empty() ? " takes none" : " takes ");
      for (uint64_t i = 0; i < known_.size(); ++i) {
        if (i > 0) append(error_, ", ");
        append(error_, known_[i]);
      }
      append(error_, ")");
      break;
    }
  }
  if (error_.empty()) return nullptr;
  // `make_error` gets a bare pointer, so the text needs its terminator.
  error_.push('\0');
  return kelp_support::make_error(error_.data());
}

}  // namespace kelp
