/*
 * Creates and destroys error records, with size and alignment passed alike to the metering
 * allocator and its release.
 */
#include "support/error.h"

#include <cstring>
#include <new>

namespace kelp_support {

ErrorHandle make_error(const char* message) {
  Vec<char> text = Vec<char>::from_bytes(message, std::strlen(message));
  void* record = kelp_metering::allocate(sizeof(ErrorObject), alignof(ErrorObject));
  return new (record) ErrorObject{static_cast<Vec<char>&&>(text)};
}

void release_error(ErrorHandle error) noexcept {
  if (error == nullptr) return;
  // Must precede the release: the destructor still reads the record.
  error->~ErrorObject();
  kelp_metering::release(error, sizeof(ErrorObject), alignof(ErrorObject));
}

}  // namespace kelp_support
