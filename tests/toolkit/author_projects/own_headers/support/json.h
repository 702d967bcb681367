// The author's JSON helpers, under the name the toolkit uses for its own.
#pragma once

namespace author {
inline int json_depth() { return 2; }
}  // namespace author
