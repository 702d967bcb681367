// Line-oriented reading shared by the DIMACS and solver-model readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/text/text_error.h"

namespace kelp_host::text {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Walks a text line by line (split at '\n'), numbering the lines from 1.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // The next line without its '\n'; false after the last one.
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    ++number_;
    return true;
  }

  // The bytes not yet returned by next().
  [[nodiscard]] uint64_t remaining() const { return at_ >= text_.size() ? 0 : text_.size() - at_; }

  // The number of the line that next() returned last (0 before the first).
  [[nodiscard]] uint64_t number() const { return number_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
  uint64_t number_ = 0;
};

// A reading error located on a line.
[[noreturn]] inline void fail_at_line(uint64_t line, const std::string& what) {
  throw TextError("line " + std::to_string(line) + ": " + what);
}

// The line without blanks at either end.
inline std::string_view trimmed(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  return line;
}

// The blank-separated words of a line.
inline std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace kelp_host::text
