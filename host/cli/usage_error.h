// Bad input on the command line or in a file it names: a one-line message, exit status 2.
#pragma once

#include <stdexcept>
#include <string>

#include "host/cli/exit_status.h"

namespace kelp_cli {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelp_cli
