/*
 * Scans the nesting depth of a JSON text first and hands it to the parser only when it is within
 * the limit.
 */
#include "host/text/bounded_json.h"

namespace kelp_host::text {

bool json_depth_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped byte, so an escaped quote does not end the string.
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

nlohmann::ordered_json parse_bounded_json(std::string_view text, bool* too_deep) {
  bool deep = !json_depth_within(text);
  if (too_deep != nullptr) *too_deep = deep;
  if (deep) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace kelp_host::text
