// The one error type of the text forms: a one-line message saying what was expected and what
// was found, ready to be shown to a user after the name of the input it came from.
#pragma once

#include <stdexcept>
#include <string>

namespace kelp_host::text {

class TextError : public std::runtime_error {
 public:
  explicit TextError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelp_host::text
