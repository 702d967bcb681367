// Reading a whole input named on the command line; "-" is standard input, which can be
// read only once per command. Every input is bounded, so that /dev/zero or a runaway pipe ends
// in one clear line rather than in an exhausted machine.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace kelp_cli {

// Room for the lines of a sweep of a million runs; a larger input needs --max-input-bytes.
inline constexpr uint64_t kDefaultInputLimit = uint64_t{1} << 30;

// Adds --max-input-bytes to a command that reads files.
void add_input_limit_option(CLI::App& command);

// Throws BadInput naming the file and why it cannot be opened, or that it exceeds the bound;
// std::system_error when reading it fails.
std::string read_input(const std::string& path, const std::string& what);

}  // namespace kelp_cli
