/*
 * Encodes three bytes at a time as four characters of six bits each, and decodes the other way
 * through a table of character values. Both directions pack a group into the low 24 bits of one
 * integer, first byte highest. Decoding accepts just the text that encoding would produce for the
 * same bytes.
 */
#include "host/text/base64.h"

#include <array>

#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> values{};
  for (auto& v : values) v = -1;
  // The cast keeps the index in 0..255 where char is signed. Characters outside the alphabet, '='
  // among them, stay at -1.
  for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return values;
}
constexpr std::array<int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(const uint8_t* bytes, uint64_t size) {
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  uint64_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kAlphabet[(group >> shift) & 63]);
  }
  uint64_t left = size - i;
  if (left > 0) {
    // The absent bytes count as zero bits: the single byte 0x4D splits into 19 and 16 and becomes
    // "TQ==".
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (left == 2) group |= uint32_t{bytes[i + 1]} << 8;
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(left == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

std::vector<uint8_t> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    throw TextError("its length " + std::to_string(text.size()) + " is not a multiple of 4 (is the padding missing?)");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t padding = 0;
    // Padding is looked for in the last group alone, so an '=' elsewhere meets its -1 in the table
    // and is refused; in "T===" the second character fails.
    if (last) padding = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      int8_t value = kValues[static_cast<uint8_t>(c)];
      if (k >= 4 - padding) value = 0;
      if (value < 0) {
        std::string shown = c == '=' ? "padding '='" : "the character '" + escaped(std::string_view(&c, 1)) + "'";
        throw TextError(shown + " at position " + std::to_string(i + k + 1) + " is not allowed there");
      }
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    // These bits would be dropped silently: "TR==" would decode to the same byte as "TQ==", but
    // its low 16 bits are 0x1000.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      throw TextError("the bits before the padding at the end are not zero");
    }
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<uint8_t>(group));
  }
  return bytes;
}

}  // namespace kelp_host::text
