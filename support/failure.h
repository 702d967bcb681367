// Internal failure: a failed check that abandons the current call.
//
// A failure prints a report naming where it was raised, then unwinds as a C++
// exception so that every owner on the way out releases what it holds. Only the
// failure guard at the host boundary catches it. The message lives in host
// memory, so discarding the payload is accounted like every other release.
#pragma once

#include "source_location.h"
#include "vec.h"

namespace kelp_support {

// The exception object that carries a failure to the guard. Move-only: exactly one
// owner of the message at any time.
class InternalFailure {
 public:
  explicit InternalFailure(Vec<char> message) noexcept : message_(static_cast<Vec<char>&&>(message)) {}
  InternalFailure(InternalFailure&&) noexcept = default;
  InternalFailure(const InternalFailure&) = delete;
  InternalFailure& operator=(const InternalFailure&) = delete;
  InternalFailure& operator=(InternalFailure&&) = delete;
  ~InternalFailure() = default;

  [[nodiscard]] const Vec<char>& message() const noexcept { return message_; }

 private:
  Vec<char> message_;
};

}  // namespace kelp_support
