/*
 * Turns 32-byte seeds into hexadecimal text and back. Parsing checks the length first, then reads
 * digit pairs in either case and stops at the first bad character. Writing goes through one
 * lower-case routine for any number of bytes, which the SHA-256 code shares.
 */
#include "host/text/seed_hex.h"

#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {
// -1 marks a character that is no digit; the caller must test for it before combining two halves.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Seed parse_seed_hex(std::string_view text) {
  const std::string expected = "expected exactly 64 hexadecimal digits (32 bytes, byte 0 first)";
  if (text.size() != 64) {
    throw TextError("invalid seed '" + escaped(text) + "': " + expected + ", got " + std::to_string(text.size()) +
                    " characters");
  }
  Seed seed{};
  for (size_t i = 0; i < 32; ++i) {
    int high = hex_value(text[2 * i]);
    int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      // When both halves are bad the first is named. Positions count from 1: a bad text[5] (i = 2,
      // low half) is "position 6".
      size_t at = high < 0 ? 2 * i : 2 * i + 1;
      throw TextError("invalid seed '" + escaped(text) + "': " + expected + ", got '" + escaped(text.substr(at, 1)) +
                      "' at position " + std::to_string(at + 1));
    }
    seed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return seed;
}

std::string format_seed_hex(const Seed& seed) { return lower_hex(seed); }

std::string lower_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace kelp_host::text
