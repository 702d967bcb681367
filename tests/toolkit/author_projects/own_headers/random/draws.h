// The author's draws, under the name the toolkit uses for its own.
#pragma once

#include <cstdint>

namespace author {
inline uint8_t draw_bit(uint64_t i) { return static_cast<uint8_t>((i * 2654435761U) >> 31 & 1); }
}  // namespace author
