// A sweep that broke off through no fault of its input: a worker process ended or stopped
// answering, or its lines could not be written (exit status 1, not 2).
#pragma once

#include <stdexcept>
#include <string>

namespace kelp_host::sweep {

class BenchFailure : public std::runtime_error {
 public:
  explicit BenchFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelp_host::sweep
