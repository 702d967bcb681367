// Reading an input named on the command line, whole or line by line; "-" is standard input,
// which can be read only once per command. Every input is bounded, so that /dev/zero or a
// runaway pipe ends in one clear line rather than in an exhausted machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "host/sweep/line_stream.h"

namespace kelp_cli {

// The bound of an input read whole; a larger one needs --max-input-bytes.
inline constexpr uint64_t kDefaultInputLimit = uint64_t{1} << 30;

// Adds --max-input-bytes to a command that reads files.
void add_input_limit_option(CLI::App& command);

// Throws BadInput naming the file and why it cannot be opened, or that it exceeds the bound;
// std::system_error when reading it fails.
std::string read_input(const std::string& path, const std::string& what);

// read_input's reading, handed to `take` piece by piece as it is read, with its checks and
// errors; what it holds is one piece.
void read_input_pieces(const std::string& path, const std::string& what,
                       const std::function<void(std::string_view)>& take);

// Opens an input to be read line by line, with read_input's checks. What it holds is only ever
// the line being read, so the whole is bounded only when --max-input-bytes is given; each line
// is bounded by kelp_host::sweep::kMaxLineBytes.
kelp_host::sweep::LineStream open_input_lines(const std::string& path, const std::string& what);

}  // namespace kelp_cli
