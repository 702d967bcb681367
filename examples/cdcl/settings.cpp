#include "settings.h"

namespace cdcl {

const char* const kHelp =
    "cdcl: conflict-driven clause learning (two watched literals, first-UIP learning with minimisation,\n"
    "VSIDS, Luby restarts, learned clauses deleted by glue). Reports a satisfying assignment, or claims\n"
    "unsatisfiability where the host takes that claim; gives up at max_conflicts or time_limit_ms.\n"
    "Hyperparameters, a JSON object, every name optional, every value a whole number:\n"
    "  max_conflicts     default 18446744073709551615\n"
    "  time_limit_ms     default 5000\n"
    "  restart_interval  conflicts per unit of the Luby sequence; default 100, 0 never restarts\n"
    "  reduce_interval   conflicts before the first reduction of the learned clauses; default 2000\n"
    "  reduce_increment  added to that interval at each reduction; default 300\n"
    "  decay_per_mille   variable activity decay, 1 to 999; default 950\n";

namespace {

void append(kelp::Vec<char>& out, const char* text) {
  while (*text != '\0') out.push(*text++);
}

// Bytes of a name as they stand, except control bytes, which would cut or garble the line.
void append_quoted(kelp::Vec<char>& out, const kelp::Vec<char>& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  out.push('"');
  for (const char byte : bytes) {
    const auto value = static_cast<uint8_t>(byte);
    if (value < 0x20 || value == 0x7f || byte == '"' || byte == '\\') {
      append(out, "\\x");
      out.push(kDigits[value >> 4U]);
      out.push(kDigits[value & 15U]);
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
bool read_count(const kelp::json::Value& value, uint64_t& out) {
  if (value.kind != kelp::json::Kind::number) return false;
  uint64_t result = 0;
  for (const char digit : value.text) {
    if (digit < '0' || digit > '9') return false;
    const auto d = static_cast<uint64_t>(digit - '0');
    if (result > (UINT64_MAX - d) / 10) return false;
    result = result * 10 + d;
  }
  out = result;
  return true;
}

struct Field {
  const char* name;
  uint64_t Settings::*member;
  uint64_t low;
  uint64_t high;
  const char* form;
};

constexpr const char* kAnyCount = " must be a whole number from 0 to 18446744073709551615";

const Field kFields[] = {
    {"max_conflicts", &Settings::max_conflicts, 0, UINT64_MAX, kAnyCount},
    {"time_limit_ms", &Settings::time_limit_ms, 0, UINT64_MAX, kAnyCount},
    {"restart_interval", &Settings::restart_interval, 0, UINT64_MAX, kAnyCount},
    {"reduce_interval", &Settings::reduce_interval, 1, UINT64_MAX,
     " must be a whole number from 1 to 18446744073709551615"},
    {"reduce_increment", &Settings::reduce_increment, 0, UINT64_MAX, kAnyCount},
    {"decay_per_mille", &Settings::decay_per_mille, 1, 999, " must be a whole number from 1 to 999"},
};

}  // namespace

kelp::ErrorHandle read_settings(const kelp::Hyperparameters* hyperparameters, Settings& settings) {
  if (hyperparameters == nullptr) return nullptr;
  Settings read = settings;
  for (const kelp::json::Member& member : hyperparameters->members) {
    const kelp::Vec<char>& name = member.name;
    const Field* field = nullptr;
    for (const Field& candidate : kFields) {
      const uint64_t length = __builtin_strlen(candidate.name);
      if (name.size() == length && __builtin_memcmp(name.data(), candidate.name, length) == 0) field = &candidate;
    }
    if (field == nullptr) {
      return settings_error(name,
                            " is unknown (cdcl takes max_conflicts, time_limit_ms, restart_interval, "
                            "reduce_interval, reduce_increment, decay_per_mille)");
    }
    uint64_t value = 0;
    if (!read_count(member.value, value) || value < field->low || value > field->high) {
      return settings_error(name, field->form);
    }
    read.*(field->member) = value;
  }
  settings = read;
  return nullptr;
}

}  // namespace cdcl
