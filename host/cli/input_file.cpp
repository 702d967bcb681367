#include "host/cli/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cli/usage_error.h"

namespace kelp_cli {

std::string read_input(const std::string& path, const std::string& what) {
  static bool stdin_taken = false;
  bool from_stdin = path == "-";
  if (from_stdin) {
    if (stdin_taken) throw UsageError(what + ": standard input ('-') can be read only once");
    stdin_taken = true;
  }
  std::FILE* file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw UsageError(what + " '" + path + "': cannot open: " + std::strerror(errno));
  std::string content;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  bool failed = std::ferror(file) != 0;
  int saved = errno;
  if (!from_stdin) std::fclose(file);
  if (failed) throw UsageError(what + " '" + path + "': cannot read: " + std::strerror(saved));
  return content;
}

}  // namespace kelp_cli
