/*
 * Feeds a stream's lines one at a time through a single reader into a single reused run and hands
 * each to the callback; the form without text is the other one with the text dropped.
 */
#include "host/sweep/sweep_lines.h"

#include <cstring>

#include "host/failure.h"
#include "host/sweep/sweep_line_reader.h"
#include "host/text/text_error.h"

namespace kelp_host::sweep {

void for_each_sweep_run(LineStream& lines, const std::function<void(const SweepRun& run)>& each) {
  for_each_sweep_line(lines, [&](std::string_view, const SweepRun& run) { each(run); });
}

void for_each_sweep_line(LineStream& lines,
                         const std::function<void(std::string_view line, const SweepRun& run)>& each) {
  SweepLineReader reader;
  SweepRun run;
  for_each_line(lines, [&](std::string_view line) {
    if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
      // line_offset() counts from 0 and the message from 1: a NUL at index 4 of a line at offset
      // 100 is byte 105.
      uint64_t byte = lines.line_offset() + static_cast<uint64_t>(static_cast<const char*>(nul) - line.data()) + 1;
      throw BadInput(text::escaped_text(lines.name()) + ": byte " + std::to_string(byte) +
                     " is a NUL; a JSON line of `kelp bench` holds none");
    }
    if (!reader.read(line, run)) {
      throw text::TextError(lines.name() + ": line " + std::to_string(lines.line_number()) +
                            ": expected a JSON line of `kelp bench`");
    }
    each(line, run);
  });
}

}  // namespace kelp_host::sweep
