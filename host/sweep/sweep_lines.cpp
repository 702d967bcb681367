#include "host/sweep/sweep_lines.h"

#include <stdexcept>

#include "host/text/bounded_json.h"
#include "host/text/text_error.h"

namespace kelp_host::sweep {

std::vector<SweepRun> read_sweep_lines(const std::string& text, const std::string& source) {
  std::vector<SweepRun> runs;
  uint64_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++number;
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.empty() || line == "\r") continue;
    bool too_deep = false;
    auto parsed = text::parse_bounded_json(line, &too_deep);
    if (too_deep) {
      throw text::TextError(source + ": line " + std::to_string(number) + ": nests deeper than " +
                            std::to_string(text::kMaxJsonDepth) + " levels; expected a JSON line of `kelp bench`");
    }
    try {
      if (parsed.is_discarded()) throw std::invalid_argument("not JSON");
      runs.push_back(read_sweep_run(parsed));
    } catch (const std::invalid_argument&) {
      throw text::TextError(source + ": line " + std::to_string(number) + ": expected a JSON line of `kelp bench`");
    }
  }
  return runs;
}

}  // namespace kelp_host::sweep
