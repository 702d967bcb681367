/*
 * Parses a JSON text whose root must be an object into a tree of values, and looks members up by
 * name. read_object runs a Reader over the bytes; its steps share one position and call each other
 * recursively, one level per container. The first fault is recorded as a message and an offset,
 * and becomes a line and column only when the failure is described. Each non-empty object's
 * members are sorted and stripped of duplicates once its closing brace is read, which is what lets
 * Object::find use a binary search.
 */
#include "support/json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kelp_support::json {
namespace {

static_assert(kMaxDepth == 128, "the nesting message names the limit");

// Byte-wise order of names; a proper prefix comes first.
int compare_names(const char* a, uint64_t a_length, const char* b, uint64_t b_length) {
  uint64_t common = a_length < b_length ? a_length : b_length;
  // An empty name skips memcmp, which must not be given a null pointer even for zero bytes.
  int order = common == 0 ? 0 : std::memcmp(a, b, common);
  if (order != 0) return order;
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

int compare_names(const Member& a, const Member& b) {
  return compare_names(a.name.data(), a.name.size(), b.name.data(), b.name.size());
}

// Orders members by name and keeps, of equal names, the one read last. Sorting positions
// by (name, position) keeps this O(n log n) without a stable sort's scratch allocation.
Vec<Member> order_by_name(Vec<Member> members) {
  uint64_t count = members.size();
  // Objects usually arrive ordered and free of duplicates: then there is nothing to do.
  bool ordered = true;
  // The strict comparison also sends adjacent equal names to the slow path, so a list returned
  // early has no duplicates.
  for (uint64_t i = 1; i < count && ordered; ++i) ordered = compare_names(members[i - 1], members[i]) < 0;
  if (ordered) return members;

  Vec<uint64_t> order = Vec<uint64_t>::with_capacity(count);
  for (uint64_t i = 0; i < count; ++i) order.push(i);
  std::sort(order.begin(), order.end(), [&members](uint64_t a, uint64_t b) {
    int by_name = compare_names(members[a], members[b]);
    return by_name < 0 || (by_name == 0 && a < b);
  });
  // Counts the distinct names first, so that the result is allocated once at its final size.
  uint64_t unique_count = count == 0 ? 0 : 1;
  for (uint64_t k = 1; k < count; ++k) unique_count += compare_names(members[order[k - 1]], members[order[k]]) != 0;

  Vec<Member> unique = Vec<Member>::with_capacity(unique_count);
  for (uint64_t k = 0; k < count; ++k) {
    // Looks only ahead, at a member not yet moved from. For the names b, a, b the order is 1, 0,
    // 2: position 0 is dropped because position 2 has the same name, leaving a and the later b.
    bool superseded = k + 1 < count && compare_names(members[order[k]], members[order[k + 1]]) == 0;
    if (!superseded) unique.push(std::move(members[order[k]]));
  }
  return unique;
}

bool is_whitespace(uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

int hex_value(uint8_t byte) {
  if (is_digit(byte)) return byte - '0';
  // Setting bit 5 maps 'A'-'F' onto 'a'-'f', so one range test covers both cases.
  uint8_t lower = byte | 0x20;
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence at `bytes` (Unicode table 3-7: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when it is ill-formed or truncated.
uint64_t utf8_sequence_length(const uint8_t* bytes, uint64_t available) {
  // Needs at least one available byte. The lead bytes C0 and C1 could only begin overlong forms,
  // and those from F5 up would exceed U+10FFFF, so they match no branch below.
  uint8_t lead = bytes[0];
  uint64_t length = 0;
  uint8_t low = 0x80;  // bounds of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0, a second byte below A0 would encode a value under 0x800, which fits two bytes;
    // after ED, one above 9F would encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After F0, a second byte below 90 would encode a value under 0x10000; after F4, one above 8F
    // would pass U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first, so a sequence cut off by the end of the text is refused before
  // its second byte is read.
  if (available < length || bytes[1] < low || bytes[1] > high) return 0;
  for (uint64_t i = 2; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Expects a code point that is no surrogate, which read_unicode_escape ensures. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(Vec<char>& out, uint32_t code) {
  if (code < 0x80) {
    out.push(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push(static_cast<char>(0xC0 | (code >> 6)));
    out.push(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push(static_cast<char>(0xE0 | (code >> 12)));
    out.push(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push(static_cast<char>(0xF0 | (code >> 18)));
    out.push(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// What a root that is not an object was, judged by its first byte.
const char* wrong_root(uint8_t first) {
  // Nothing after the first byte is examined, so a root such as txt is also reported as a boolean.
  switch (first) {
    case '[':
      return "invalid type: array, expected a map";
    case '"':
      return "invalid type: string, expected a map";
    case 't':
    case 'f':
      return "invalid type: boolean, expected a map";
    case 'n':
      return "invalid type: null, expected a map";
    default:
      return first == '-' || is_digit(first) ? "invalid type: number, expected a map" : "expected a value";
  }
}

// One pass over the text. Every reading step returns false on the first fault, after
// recording what was wrong and where; the caller then only unwinds.
class Reader {
 public:
  Reader(const uint8_t* text, uint64_t length) noexcept : text_(text), length_(length) {}

  bool read_root(Object& out) {
    skip_whitespace();
    if (at_end()) return fail("end of input while parsing a value", pos_);
    if (text_[pos_] != '{') return fail(wrong_root(text_[pos_]), pos_);
    ++pos_;
    // The root is itself the first of the 128 levels, so 127 remain for containers below it.
    if (!read_members(out, kMaxDepth - 1)) return false;
    skip_whitespace();
    if (!at_end()) return fail("trailing characters", pos_);
    return true;
  }

  // "<what> at line L, column C (byte offset B)"; lines count line feeds, columns count bytes.
  void describe_failure(Vec<char>& error) const {
    uint64_t line = 1;
    uint64_t line_start = 0;
    for (uint64_t i = 0; i < at_; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    char buffer[192];
    int written =
        std::snprintf(buffer, sizeof buffer, "%s at line %llu, column %llu (byte offset %llu)", what_,
                      static_cast<unsigned long long>(line), static_cast<unsigned long long>(at_ - line_start + 1),
                      static_cast<unsigned long long>(at_));
    uint64_t length = written < 0 ? 0 : static_cast<uint64_t>(written);
    if (length >= sizeof buffer) length = sizeof buffer - 1;
    error = Vec<char>::from_bytes(buffer, length);
  }

 private:
  // Returns false so that a caller can record the fault and leave in one statement. Only the
  // pointer is kept, so `what` must outlive the reader; the callers pass string literals.
  bool fail(const char* what, uint64_t at) noexcept {
    what_ = what;
    at_ = at;
    return false;
  }

  [[nodiscard]] bool at_end() const noexcept { return pos_ == length_; }

  void skip_whitespace() noexcept {
    while (pos_ < length_ && is_whitespace(text_[pos_])) ++pos_;
  }

  // `depth_left`: how many more containers may open below the current one.
  bool read_value(Value& out, uint32_t depth_left) {
    skip_whitespace();
    if (at_end()) return fail("end of input while parsing a value", pos_);
    uint8_t first = text_[pos_];
    switch (first) {
      case '{':
      case '[':
        // The limit also bounds the recursion, and so the stack that a hostile or broken text can
        // use. With 0 left, 128 containers are already open and the next one is refused at its
        // bracket.
        if (depth_left == 0) return fail("containers nested deeper than 128 levels", pos_);
        ++pos_;
        if (first == '{') {
          out.kind = Kind::object;
          return read_members(out.object, depth_left - 1);
        }
        out.kind = Kind::array;
        return read_items(out.items, depth_left - 1);
      case '"':
        out.kind = Kind::string;
        return read_string(out.text);
      case 't':
        out.kind = Kind::boolean;
        out.boolean = true;
        // The word is read from its first letter again, since the switch has only looked at it.
        return read_word("true", 4);
      case 'f':
        out.kind = Kind::boolean;
        return read_word("false", 5);
      case 'n':
        out.kind = Kind::null;
        return read_word("null", 4);
      default:
        if (first != '-' && !is_digit(first)) return fail("expected a value", pos_);
        out.kind = Kind::number;
        return read_number(out.text);
    }
  }

  // After the opening brace.
  bool read_members(Object& out, uint32_t depth_left) {
    skip_whitespace();
    if (!at_end() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // Members gather in a local list, so `out` receives them only when the whole object has been
    // read.
    Vec<Member> members;
    for (;;) {
      skip_whitespace();
      if (at_end()) return fail("end of input while parsing an object", pos_);
      // Also reached after a comma, so a trailing comma before the closing brace is an error.
      if (text_[pos_] != '"') return fail("expected a string as the member name", pos_);
      // Built in place: nothing below grows `members` while `member` is in use.
      members.push(Member{});
      Member& member = members[members.size() - 1];
      if (!read_string(member.name)) return false;
      skip_whitespace();
      if (at_end()) return fail("end of input while parsing an object", pos_);
      if (text_[pos_] != ':') return fail("expected ':' after the member name", pos_);
      ++pos_;
      if (!read_value(member.value, depth_left)) return false;
      skip_whitespace();
      if (at_end()) return fail("end of input while parsing an object", pos_);
      uint8_t next = text_[pos_];
      // The position moves on before the byte is judged, which is why the fault below is reported
      // at pos_ - 1.
      ++pos_;
      if (next == '}') break;
      if (next != ',') return fail("expected ',' or '}' after an object member", pos_ - 1);
    }
    out.members = order_by_name(std::move(members));
    return true;
  }

  // After the opening bracket.
  bool read_items(Vec<Value>& out, uint32_t depth_left) {
    skip_whitespace();
    if (!at_end() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      // The element is appended first and filled in place. Nested arrays grow the element's own
      // list, never this one, so the reference stays valid during the recursion. After a comma a
      // value is required: a closing bracket there fails in read_value.
      out.push(Value{});
      if (!read_value(out[out.size() - 1], depth_left)) return false;
      skip_whitespace();
      if (at_end()) return fail("end of input while parsing an array", pos_);
      uint8_t next = text_[pos_];
      ++pos_;
      if (next == ']') return true;
      if (next != ',') return fail("expected ',' or ']' after an array element", pos_ - 1);
    }
  }

  // Checks the letters only, not what follows them: [truex] passes here and fails in read_items,
  // which expects a comma or a bracket next.
  bool read_word(const char* word, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) {
      if (at_end()) return fail("end of input while parsing a literal", pos_);
      if (text_[pos_] != static_cast<uint8_t>(word[i]))
        return fail("invalid literal (expected true, false or null)", pos_);
      ++pos_;
    }
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as text.
  bool read_number(Vec<char>& out) {
    uint64_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    if (at_end()) return fail("end of input while parsing a number", pos_);
    if (text_[pos_] == '0') {
      ++pos_;
      // Digits after a leading zero are refused here, so -01 fails at its third byte, while 0, -0
      // and 0.5 go on.
      if (!at_end() && is_digit(text_[pos_])) return fail("invalid number: leading zero", pos_);
    } else if (!read_digits()) {
      return false;
    }
    if (!at_end() && text_[pos_] == '.') {
      ++pos_;
      if (!read_digits()) return false;
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!read_digits()) return false;
    }
    // The text is not converted, so 1e999 is accepted and a long fraction keeps its digits.
    out = Vec<char>::from_range(reinterpret_cast<const char*>(text_ + start), pos_ - start);
    return true;
  }

  // One or more digits.
  bool read_digits() {
    if (at_end()) return fail("end of input while parsing a number", pos_);
    if (!is_digit(text_[pos_])) return fail("invalid number: expected a digit", pos_);
    while (pos_ < length_ && is_digit(text_[pos_])) ++pos_;
    return true;
  }

  // At the opening quote; decodes into `out`. Most strings hold no escape: they are checked in
  // one scan and copied whole.
  bool read_string(Vec<char>& out) {
    // `out` must be empty on entry. Each turn of the loop takes one run of plain bytes and then
    // either the closing quote or one escape.
    ++pos_;
    for (;;) {
      uint64_t run = pos_;
      if (!skip_unescaped()) return false;
      if (at_end()) return fail("end of input while parsing a string", pos_);
      const auto* bytes = reinterpret_cast<const char*>(text_ + run);
      bool closing = text_[pos_] == '"';
      // An empty `out` at the closing quote means that nothing has been decoded yet, so this run
      // is the whole string. With ab, an escaped line feed and cd, both runs go through the other
      // branch, because replacing `out` at the end would lose the first three characters.
      if (closing && out.empty()) {
        out = Vec<char>::from_range(bytes, pos_ - run);
      } else {
        out.reserve(pos_ - run);
        for (uint64_t i = 0; i < pos_ - run; ++i) out.push(bytes[i]);
      }
      if (closing) {
        ++pos_;
        return true;
      }
      if (!read_escape(out)) return false;
    }
  }

  // Up to the next quote, backslash or the end of the text, checking for raw control
  // characters and ill-formed UTF-8 on the way.
  bool skip_unescaped() {
    // Scans with a local position: pos_ moves only once the run has passed, and a fault is
    // reported at the byte that caused it.
    uint64_t at = pos_;
    while (at < length_) {
      uint8_t byte = text_[at];
      if (byte == '"' || byte == '\\') break;
      if (byte < 0x20) return fail("unescaped control character in a string", at);
      if (byte < 0x80) {
        ++at;
        continue;
      }
      uint64_t length = utf8_sequence_length(text_ + at, length_ - at);
      if (length == 0) return fail("invalid UTF-8 in a string", at);
      // Steps over the whole sequence, so a continuation byte is never taken for a lead byte.
      at += length;
    }
    pos_ = at;
    return true;
  }

  // At the backslash.
  bool read_escape(Vec<char>& out) {
    // Keeps the offset of the backslash, so an unknown letter or an unpaired surrogate is reported
    // where the escape begins.
    uint64_t start = pos_;
    ++pos_;
    if (at_end()) return fail("end of input while parsing a string", pos_);
    uint8_t letter = text_[pos_];
    ++pos_;
    switch (letter) {
      case '"':
      case '\\':
      case '/':
        out.push(static_cast<char>(letter));
        return true;
      case 'b':
        out.push('\b');
        return true;
      case 'f':
        out.push('\f');
        return true;
      case 'n':
        out.push('\n');
        return true;
      case 'r':
        out.push('\r');
        return true;
      case 't':
        out.push('\t');
        return true;
      case 'u':
        return read_unicode_escape(out, start);
      default:
        return fail("invalid escape in a string", start);
    }
  }

  // After "\u"; a high surrogate must be followed at once by an escaped low surrogate.
  bool read_unicode_escape(Vec<char>& out, uint64_t start) {
    uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    // A low surrogate is valid only as the second half of a pair, and that half is consumed below,
    // never here.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired low surrogate escape in a string", start);
    uint32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      // pos_ never passes length_, so the subtraction cannot wrap. The length test must come
      // first, as it guards both reads.
      if (length_ - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        return fail("unpaired high surrogate escape in a string", start);
      }
      pos_ += 2;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired high surrogate escape in a string", start);
      // Each half carries ten bits. For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, code);
    return true;
  }

  // Adds digits onto `unit`, so the caller must pass it as zero.
  bool read_hex4(uint32_t& unit) {
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("end of input while parsing a string", pos_);
      int digit = hex_value(text_[pos_]);
      if (digit < 0) return fail("invalid \\u escape: expected four hex digits", pos_);
      unit = unit * 16 + static_cast<uint32_t>(digit);
      ++pos_;
    }
    return true;
  }

  // Borrowed, not copied: the text must stay in place while the reader is in use.
  const uint8_t* text_;
  uint64_t length_;
  uint64_t pos_ = 0;
  const char* what_ = "";
  // The offset of the fault, which can lie before pos_, as with a bad escape.
  uint64_t at_ = 0;
};

}  // namespace

// Relies on the order that order_by_name leaves, so the members must stay sorted by the same
// comparison. The result points into `members` and is valid only while that list is unchanged;
// null means that no member has the name.
const Value* Object::find(const char* name, uint64_t length) const {
  uint64_t low = 0;
  uint64_t high = members.size();
  while (low < high) {
    uint64_t middle = low + (high - low) / 2;
    const Member& member = members[middle];
    int order = compare_names(member.name.data(), member.name.size(), name, length);
    if (order == 0) return &member.value;
    if (order < 0) {
      low = middle + 1;
    } else {
      // Keeps `middle` out of the remaining range, which is [low, high), so the loop shrinks it
      // each time and ends when it is empty.
      high = middle;
    }
  }
  return nullptr;
}

bool read_object(const uint8_t* text, uint64_t length, Object& out, Vec<char>& error) {
  // Cleared before parsing, so after a failure the caller finds no members from an earlier use.
  out.members = Vec<Member>();
  Reader reader(text, length);
  // Parsed into a separate object, so a half-read tree is dropped on failure and never reaches
  // `out`. `error` is written only on failure.
  Object result;
  if (!reader.read_root(result)) {
    reader.describe_failure(error);
    return false;
  }
  out = std::move(result);
  return true;
}

}  // namespace kelp_support::json
