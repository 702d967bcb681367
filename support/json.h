// A compact strict reader of one JSON object (RFC 8259) into an ordered map, all memory
// through the accounting layer.
//
// Strict means: whitespace is exactly space, tab, line feed and carriage return; the root
// must be an object with nothing but whitespace after it; strings must be valid UTF-8 with
// no raw control characters and no unpaired surrogate escapes; numbers follow the RFC
// grammar and are kept as their source text (so no magnitude is ever out of range).
// Containers nest at most `kMaxDepth` levels, the root object counting as the first; the
// limit is checked before descending, so no input can run the reader's stack deep.
#pragma once

#include <cstdint>

#include "vec.h"

namespace kelp_support::json {

inline constexpr uint32_t kMaxDepth = 128;

enum class Kind : uint8_t { null, boolean, number, string, array, object };

struct Member;
struct Value;

// Members ordered by name, byte-wise; names are unique (a later duplicate replaced the earlier).
struct Object {
  Vec<Member> members;

  [[nodiscard]] uint64_t size() const noexcept { return members.size(); }
  // The value stored under `name` (length bytes), or null. Binary search.
  [[nodiscard]] const Value* find(const char* name, uint64_t length) const;
};

struct Value {
  Kind kind = Kind::null;
  bool boolean = false;
  Vec<char> text;    // number: its source text; string: the decoded UTF-8 bytes
  Vec<Value> items;  // array elements
  Object object;     // object members
};

struct Member {
  Vec<char> name;  // decoded UTF-8 bytes
  Value value;
};

// Reads `text` as one JSON object. On success fills `out` and returns true; on malformed text
// leaves `out` empty, puts a one-line description naming the fault and its position (line,
// column and byte offset) in `error`, and returns false. Never raises for malformed text.
// `text` may be null when `length` is 0.
[[nodiscard]] bool read_object(const uint8_t* text, uint64_t length, Object& out, Vec<char>& error);

}  // namespace kelp_support::json
