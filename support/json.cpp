// Placeholder until the reader lands: accepts nothing.
#include "support/json.h"

namespace kelp_support::json {

const Value* Object::find(const char*, uint64_t) const { return nullptr; }

bool read_object(const uint8_t*, uint64_t, Object&, Vec<char>& error) {
  error = Vec<char>::from_bytes("not implemented", 15);
  return false;
}

}  // namespace kelp_support::json
