// The error object behind an error handle: a message text in host memory. A null handle
// means success; whoever holds a non-null handle owns it (the record and its message).
#pragma once

#include <cstdint>

#include "vec.h"

namespace kelp_support {

struct ErrorObject {
  Vec<char> message;
};
static_assert(sizeof(ErrorObject) == 24);

using ErrorHandle = ErrorObject*;

// A new error object (24 bytes, alignment 8) holding a copy of `message`.
ErrorHandle make_error(const char* message);

// Releases the message, then the record. Null is a no-op.
void release_error(ErrorHandle error) noexcept;

}  // namespace kelp_support
