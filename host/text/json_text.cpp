#include "host/text/json_text.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace kelp_host::text {

void JsonText::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if ((filled_ & 1) != 0) out_ += ',';
  filled_ |= 1;
}

JsonText& JsonText::key(std::string_view name) {
  text(name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

void JsonText::open(char bracket) {
  separate();
  out_ += bracket;
  filled_ <<= 1;
}

void JsonText::close(char bracket) {
  out_ += bracket;
  filled_ >>= 1;
}

void JsonText::raw(std::string_view json) {
  separate();
  out_.append(json);
}

void JsonText::text(std::string_view value) {
  bool plain = true;
  for (char c : value) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  separate();
  if (plain) {
    out_ += '"';
    out_.append(value);
    out_ += '"';
    return;
  }
  // Escapes and UTF-8, well-formed or not, exactly as the dump writes them.
  out_ += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonText::number(double value) {
  separate();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  // The dump's own shortest form (its serializer calls the same function), without a value.
  char digits[64];
  char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, end);
}

}  // namespace kelp_host::text
