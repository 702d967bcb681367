// A sweep that broke off through no fault of its input: a worker process ended or stopped
// answering, or its lines could not be written (exit status 1, not 2).
#pragma once

#include <stdexcept>
#include <string>
#include "host/failure.h"

namespace kelp_host::sweep {

class BenchFailure : public SystemFailure {
 public:
  explicit BenchFailure(const std::string& message) : SystemFailure(message) {}
};

}  // namespace kelp_host::sweep
