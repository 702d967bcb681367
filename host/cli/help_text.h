// Help text fitted to the reader's terminal: CLI11 writes each description on one line, so
// long ones are wrapped here at word boundaries, continuation lines under the description.
#pragma once

#include <cstddef>
#include <string>

namespace kelp_cli {

// The terminal's width (standard output), else $COLUMNS, else 80; never below 40.
size_t terminal_width();

// `help` with every line longer than `width` wrapped; continuation lines start at the column
// where the line's description starts (`column`, CLI11's), or under the line's own indent.
std::string wrapped_help(const std::string& help, size_t width, size_t column);

}  // namespace kelp_cli
