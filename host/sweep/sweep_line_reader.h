// Reading the lines of a sweep fast, for files of millions of runs: simdjson parses a line, and
// the few fields that summaries, checks and reports use are taken from its parse (from the
// line's text where an integer -0 may stand), without building the line's value for the
// general parser. A line simdjson refuses (a number beyond 64 bits, a depth beyond 1024, a line
// above 16 MiB) goes through the general parser, so that every line reads as read_sweep_run()
// reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/sweep/sweep_run.h"

namespace simdjson::dom {
class element;
}

namespace kelp_host::sweep {

class SweepLineReader {
 public:
  SweepLineReader();
  ~SweepLineReader();
  SweepLineReader(const SweepLineReader&) = delete;
  SweepLineReader& operator=(const SweepLineReader&) = delete;

  // Fills `run` from `line`, reusing its storage: the run read_sweep_run() gives for the parsed
  // line. False when the line is not JSON, or not an object with a string "outcome".
  bool read(std::string_view line, SweepRun& run);
  // The same for a line that this process's own writer made (valid JSON by construction, as a
  // bench worker's lines are): its fields are taken from the text without checking it first.
  // What it reads of any other text is bounded by the text, but may be wrong.
  bool read_written(std::string_view line, SweepRun& run) { return read_fast(line, run); }
  // Whether `line` is one JSON object, parsed whole but nothing taken from it: the check of a
  // line that read_written() took, before it goes into a file.
  bool parses_whole(std::string_view line);

 private:
  struct Parser;
  bool read_fast(std::string_view line, SweepRun& run);
  bool read_parsed(const simdjson::dom::element& root, SweepRun& run);
  void read_sweep(std::string_view text, SweepRun& run);

  std::unique_ptr<Parser> parser_;
  // The last "sweep" value's text and what it says: a sweep's lines all repeat it.
  std::string sweep_text_;
  std::optional<SweepDescription> sweep_;
  bool sweep_known_ = false;
};

}  // namespace kelp_host::sweep
