// The one error type of the text forms: a one-line message saying what was expected and what
// was found, ready to be shown to a user after the name of the input it came from.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include "host/failure.h"

namespace kelp_host::text {

class TextError : public BadInput {
 public:
  explicit TextError(const std::string& message) : BadInput(message) {}
};

// "\xHH" for a byte that a message does not show as it stands.
inline void append_hex_escape(std::string& out, unsigned char byte) {
  char code[5];
  std::snprintf(code, sizeof code, "\\x%02x", byte);
  out += code;
}

// Input text as a message quotes it: printable ASCII as it stands, every other byte escaped
// (\n, \r, \t, \xHH), so that the message stays one line and sends no control bytes to a terminal.
inline std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7f) {
      append_hex_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of `text`, or 0.
inline size_t utf8_sequence(std::string_view text) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                  : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xc0) != 0x80) return 0;
  }
  // No overlong forms, no surrogates, nothing beyond U+10FFFF.
  if ((lead == 0xe0 && at(1) < 0xa0) || (lead == 0xed && at(1) > 0x9f) || (lead == 0xf0 && at(1) < 0x90) ||
      (lead == 0xf4 && at(1) > 0x8f)) {
    return 0;
  }
  return length;
}

// A message as a terminal or a JSON string shows it: like escaped(), but well-formed UTF-8 is
// kept as it stands (a path in another script stays readable); every other byte that is not
// printable ASCII is written \xHH.
inline std::string escaped_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = static_cast<unsigned char>(text[i]) >= 0x80 ? utf8_sequence(text.substr(i)) : 0;
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x20 || byte >= 0x7f) {
        append_hex_escape(out, byte);
      } else {
        out += text[i];
      }
      ++i;
    }
  }
  return out;
}

}  // namespace kelp_host::text
