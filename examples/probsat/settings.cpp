/*
 * Turns the host's hyperparameters into the numbers the search runs on. read_settings fills a
 * Settings from the JSON members, and break_weights later combines it with the formula's longest
 * clause, through break_model, to build the weight table. The two halves share one convention: cb
 * and eps of 0 mean "not set", which works because the reader refuses 0 for both. Bad input comes
 * back as an error value that quotes the offending name.
 */
#include "settings.h"

#include <cmath>

namespace probsat {

// The defaults are spelled out here, in break_model and in Settings, so a change to one must be
// made in all three.
const char* const kHelp =
    "probsat: probSAT local search (Balint and Schoening, SAT 2012). Reports the all-false assignment,\n"
    "then the first assignment that satisfies every clause; gives up at max_flips or after 5 s.\n"
    "Hyperparameters, a JSON object, every name optional:\n"
    "  cb                number > 0   break exponent; default by the longest clause k: 2.06 for k <= 3\n"
    "                                 (f(b) = (eps + b)^-cb), else f(b) = cb^-b with cb 3.0 (k = 4),\n"
    "                                 3.7 (5), 5.1 (6), 5.4 (7 or more)\n"
    "  eps               number > 0   default 0.9; only for k <= 3\n"
    "  max_flips         integer      default 100000000\n"
    "  restart_interval  integer      flips between fresh random assignments; default 0, never\n";

// The clause length alone picks the function; a set cb replaces the number but never the function.
// With max_length 5, an unset cb gives the exponential with 3.7, and cb 2.5 gives the exponential
// with 2.5.
BreakModel break_model(const Settings& settings, uint32_t max_length) {
  BreakModel model{BreakFunction::polynomial, 2.06, 0.9};
  if (max_length > 3) {
    model.function = BreakFunction::exponential;
    model.cb = max_length == 4 ? 3.0 : max_length == 5 ? 3.7 : max_length == 6 ? 5.1 : 5.4;
  }
  if (settings.cb > 0) model.cb = settings.cb;
  if (settings.eps > 0) model.eps = settings.eps;
  return model;
}

BreakWeights break_weights(const Settings& settings, const Formula& formula) {
  const BreakModel model = break_model(settings, formula.max_length);
  return BreakWeights::build(model.function, model.cb, model.eps, formula.max_occurrences, formula.max_length);
}

namespace {

namespace json = kelp::json;

// Copies no terminator, so pieces can be joined; settings_error adds the single one at the end.
void append(kelp::Vec<char>& out, const char* text) {
  while (*text != '\0') out.push(*text++);
}

// Bytes of a name as they stand, except control bytes, which would cut or garble the line.
void append_quoted(kelp::Vec<char>& out, const kelp::Vec<char>& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  out.push('"');
  for (const char byte : bytes) {
    // Where char is signed, a byte such as 0xe9 is negative and would pass for a control byte, so
    // the tests use the unsigned value. A newline comes out as \x0a; quote and backslash are
    // escaped too, so an escape cannot be confused with the name's own bytes.
    const auto value = static_cast<uint8_t>(byte);
    if (value < 0x20 || value == 0x7f || byte == '"' || byte == '\\') {
      append(out, "\\x");
      out.push(kDigits[value >> 4]);
      out.push(kDigits[value & 15]);
    } else {
      out.push(byte);
    }
  }
  out.push('"');
}

kelp::ErrorHandle settings_error(const kelp::Vec<char>& name, const char* problem) {
  kelp::Vec<char> message;
  append(message, "hyperparameter ");
  append_quoted(message, name);
  append(message, problem);
  message.push('\0');
  return kelp::make_error(message.data());
}

// A JSON number (the reader has checked its grammar) without sign, fraction or exponent.
bool read_count(const json::Value& value, uint64_t& out) {
  if (value.kind != json::Kind::number) return false;
  uint64_t result = 0;
  for (const char digit : value.text) {
    if (digit < '0' || digit > '9') return false;
    const auto d = static_cast<uint64_t>(digit - '0');
    // Tests before multiplying, so nothing wraps. At 1844674407370955161 a next digit 5 still fits
    // and gives UINT64_MAX, while 6 lowers the limit to 1844674407370955160 and is refused.
    if (result > (UINT64_MAX - d) / 10) return false;
    result = result * 10 + d;
  }
  out = result;
  return true;
}

// A JSON number as a double: at most 19 significant digits are kept, then scaled by a power of
// ten. Not always the nearest double, but the same one everywhere, which is what a repeatable
// search needs.
bool read_positive(const json::Value& value, double& out) {
  if (value.kind != json::Kind::number) return false;
  const char* at = value.text.begin();
  const char* end = value.text.end();
  if (at != end && *at == '-') return false;
  uint64_t mantissa = 0;
  int digits = 0;
  int64_t exponent = 0;
  bool fraction = false;
  for (; at != end && *at != 'e' && *at != 'E'; ++at) {
    if (*at == '.') {
      fraction = true;
      continue;
    }
    // Leading zeros use up none of the 19 digits but still shift the point: 0.050 becomes mantissa
    // 50 with exponent -3.
    if (mantissa == 0 && *at == '0') {
      if (fraction) --exponent;
      continue;
    }
    // Nineteen nines still fit in 64 bits. Further digits are dropped, and those before the point
    // each raise the exponent to keep the magnitude.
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
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    int64_t written = 0;
    // Stops growing once it reaches 100000, far outside a double's range, so a long exponent
    // cannot overflow.
    for (; at != end; ++at) written = written < 100000 ? written * 10 + (*at - '0') : written;
    exponent += negative ? -written : written;
  }
  const double result = static_cast<double>(mantissa) * std::pow(10.0, static_cast<double>(exponent));
  // Written as a negation so that NaN fails too: 0e999 is zero times infinity. Plain 0, 1e-999 and
  // 1e999 are refused here as well.
  if (!(result > 0) || !std::isfinite(result)) return false;
  out = result;
  return true;
}

}  // namespace

kelp::ErrorHandle read_settings(const kelp::Hyperparameters* hyperparameters, Settings& settings) {
  if (hyperparameters == nullptr) return nullptr;
  // Works on a copy, so an error at a later member leaves the caller's settings untouched. If a
  // name comes twice, the later value stands.
  Settings read = settings;
  for (const json::Member& member : hyperparameters->members) {
    const kelp::Vec<char>& name = member.name;
    auto is = [&name](const char* candidate) {
      const uint64_t length = __builtin_strlen(candidate);
      return name.size() == length && __builtin_memcmp(name.data(), candidate, length) == 0;
    };
    bool good = false;
    const char* form = " must be a number above 0";
    if (is("cb")) {
      good = read_positive(member.value, read.cb);
    } else if (is("eps")) {
      good = read_positive(member.value, read.eps);
    } else if (is("max_flips")) {
      good = read_count(member.value, read.max_flips);
      form = " must be a whole number from 0 to 18446744073709551615";
    } else if (is("restart_interval")) {
      good = read_count(member.value, read.restart_interval);
      form = " must be a whole number from 0 to 18446744073709551615";
    } else {
      return settings_error(name, " is unknown (probsat takes cb, eps, max_flips, restart_interval)");
    }
    if (!good) return settings_error(name, form);
  }
  settings = read;
  return nullptr;
}

}  // namespace probsat
