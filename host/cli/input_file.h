// Reading a whole input named on the command line; "-" is standard input, which can be
// read only once per command.
#pragma once

#include <string>

namespace kelp_cli {

// Throws UsageError naming the file and why it cannot be read.
std::string read_input(const std::string& path, const std::string& what);

}  // namespace kelp_cli
