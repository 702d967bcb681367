#include "host/cli/help_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "host/text/decimal.h"

namespace kelp_cli {

namespace {

constexpr size_t kMinWidth = 40;
constexpr size_t kDefaultWidth = 80;

// Where the text of a line starts after its name column: two blanks that end before
// `column`, followed by text at `column` (CLI11 pads every name to it), else the indent.
size_t continuation_indent(std::string_view line, size_t column) {
  size_t indent = line.find_first_not_of(' ');
  if (indent == std::string_view::npos) return 0;
  if (line.size() > column && column >= 2 && line[column - 1] == ' ' && line[column] != ' ' && indent < column - 1) {
    return column;
  }
  return indent;
}

void wrap_line(std::string_view line, size_t width, size_t column, std::string& out) {
  // An example command stays whole, so that it can be copied.
  if (line.rfind("  kelp ", 0) == 0) {
    out.append(line);
    out += '\n';
    return;
  }
  const size_t indent = continuation_indent(line, column);
  std::string current(line);
  while (current.size() > width) {
    size_t cut = current.rfind(' ', width);
    if (cut == std::string::npos || cut <= indent) cut = current.find(' ', width);  // a word longer than the line
    if (cut == std::string::npos) break;
    out.append(current, 0, current.find_last_not_of(' ', cut) + 1);
    out += '\n';
    size_t next = current.find_first_not_of(' ', cut);
    if (next == std::string::npos) return;
    current = std::string(indent, ' ') + current.substr(next);
  }
  out += current;
  out += '\n';
}

}  // namespace

size_t terminal_width() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return std::max<size_t>(size.ws_col, kMinWidth);
  uint64_t columns = 0;
  const char* env = std::getenv("COLUMNS");
  if (env != nullptr && kelp_host::text::parse_decimal(env, 10000, &columns) && columns > 0) {
    return std::max<size_t>(columns, kMinWidth);
  }
  return kDefaultWidth;
}

std::string wrapped_help(const std::string& help, size_t width, size_t column) {
  std::string out;
  std::string_view rest = help;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    wrap_line(line, width, column, out);
    if (end == std::string_view::npos) {
      out.pop_back();  // the text had no final newline
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace kelp_cli
