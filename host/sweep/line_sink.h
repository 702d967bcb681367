// Where a sweep's finished lines go, and which of its runs are there already (a resumed sweep
// runs only the others).
#pragma once

#include <cstdint>
#include <string_view>

namespace kelp_host::sweep {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // Whether the run at `place` was there before this sweep ran (it is not run again).
  [[nodiscard]] virtual bool kept(uint64_t place) const = 0;
  // The lines there: those from before and those flushed since.
  [[nodiscard]] virtual uint64_t kept_count() const = 0;
  // One finished line, ending in '\n'. It may wait in the sink until hand_over() or flush(), so
  // that the lines of one round of answers go out in one write.
  virtual void append(uint64_t place, std::string_view line) = 0;
  // Sends the lines appended so far on their way, perhaps without waiting for their writing.
  virtual void hand_over() { flush(); }
  // Writes out every line appended so far, and returns once they are written.
  virtual void flush() = 0;
};

}  // namespace kelp_host::sweep
