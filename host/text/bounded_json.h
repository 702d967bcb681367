// JSON read from files and from workers, with its nesting bounded before a tree is built: a
// tree thousands of levels deep is parsed fine, but comparing, printing or freeing it recurses
// once per level and would end the reading process on its stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelp_host::text {

// Deeper than any line, profile or hyperparameter text the runner reads.
inline constexpr size_t kMaxJsonDepth = 64;

// Whether the arrays and objects of `text` nest at most `limit` deep (strings skipped; the
// text need not be valid JSON). One pass, no allocation.
bool json_depth_within(std::string_view text, size_t limit = kMaxJsonDepth);

// nlohmann's parse without exceptions: a discarded value when `text` is not JSON or nests
// deeper than kMaxJsonDepth; `too_deep`, when given, tells the two apart.
nlohmann::ordered_json parse_bounded_json(std::string_view text, bool* too_deep = nullptr);

}  // namespace kelp_host::text
