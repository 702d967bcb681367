// Where a sweep's finished lines go, and which of its runs are there already (a resumed sweep
// runs only the others).
#pragma once

#include <cstdint>
#include <string>

namespace kelp_host::sweep {

class LineSink {
 public:
  virtual ~LineSink() = default;
  [[nodiscard]] virtual bool kept(uint64_t place) const = 0;
  [[nodiscard]] virtual uint64_t kept_count() const = 0;
  // One finished line, ending in '\n'.
  virtual void append(uint64_t place, const std::string& line) = 0;
};

}  // namespace kelp_host::sweep
