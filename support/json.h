// A compact strict reader of one JSON object (RFC 8259) into an ordered map, all memory
// through the accounting layer.
#pragma once

#include <cstdint>

#include "support/vec.h"

namespace kelp_support::json {

enum class Kind : uint8_t { null, boolean, number, string, array, object };

struct Member;
struct Value;

// Members ordered by name, byte-wise; names are unique (a later duplicate replaced the earlier).
struct Object {
  Vec<Member> members;

  [[nodiscard]] uint64_t size() const noexcept { return members.size(); }
  // The value stored under `name` (length bytes), or null.
  [[nodiscard]] const Value* find(const char* name, uint64_t length) const;
};

struct Value {
  Kind kind = Kind::null;
  bool boolean = false;
  Vec<char> text;      // number: its source text; string: the decoded UTF-8 bytes
  Vec<Value> items;    // array elements
  Object object;       // object members
};

struct Member {
  Vec<char> name;  // decoded UTF-8 bytes
  Value value;
};

// Reads `text` as one JSON object. On success fills `out` and returns true; on malformed text
// leaves a one-line description in `error` and returns false. Never raises for malformed text.
[[nodiscard]] bool read_object(const uint8_t* text, uint64_t length, Object& out, Vec<char>& error);

}  // namespace kelp_support::json
