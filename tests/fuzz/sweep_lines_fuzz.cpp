// libFuzzer target for the readers of sweep lines (summarize, report, a resumed sweep's files).
// For any text: no crash; a refusal is one text error naming the line; each line the bounded
// JSON reader accepts nests within its bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/failure.h"
#include "host/sweep/line_stream.h"
#include "host/sweep/sweep_lines.h"
#include "host/text/bounded_json.h"
#include "host/text/text_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    kelp_host::sweep::LineStream lines = kelp_host::sweep::LineStream::of_text(text, "fuzz");
    kelp_host::sweep::for_each_sweep_run(lines, [](const kelp_host::sweep::SweepRun&) {});
  } catch (const kelp_host::BadInput&) {
    // A NUL byte: one line names it.
  } catch (const kelp_host::text::TextError& error) {
    if (std::string(error.what()).rfind("fuzz: line ", 0) != 0) {
      std::fprintf(stderr, "sweep_lines_fuzz: a refusal that names no line: %s\n", error.what());
      std::abort();
    }
  }
  bool too_deep = false;
  auto parsed = kelp_host::text::parse_bounded_json(text, &too_deep);
  if (too_deep == kelp_host::text::json_depth_within(text)) {
    std::fprintf(stderr, "sweep_lines_fuzz: the depth bound disagrees with itself\n");
    std::abort();
  }
  (void)parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
