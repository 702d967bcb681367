// Reading the JSON lines of a sweep as a stream: one run per non-empty line; what a reader keeps
// of them is its own to bound, never the text.
#pragma once

#include <functional>
#include <string_view>

#include "host/sweep/line_stream.h"
#include "host/sweep/sweep_run.h"

namespace kelp_host::sweep {

// Calls `each` with the run of every non-empty line, in order; the run is valid only during
// the call (its storage is reused). Throws text::TextError naming the stream and the line that
// is not a line of `kelp bench`, BadInput for a NUL byte (a JSON line holds none, and a general
// JSON parser would take the line to end there).
void for_each_sweep_run(LineStream& lines, const std::function<void(const SweepRun& run)>& each);
// The same, with each line's text as the stream holds it (a '\r' before its '\n' included).
void for_each_sweep_line(LineStream& lines,
                         const std::function<void(std::string_view line, const SweepRun& run)>& each);

}  // namespace kelp_host::sweep
