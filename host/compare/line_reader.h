// The lines of a file read as a stream, one at a time through a fixed buffer, so that a sweep
// of millions of lines is never held whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/process/unique_fd.h"

namespace kelp_host::compare {

class LineReader {
 public:
  // "-" is standard input. Throws text::TextError naming the file when it cannot be opened.
  explicit LineReader(const std::string& path);
  // The next line without its '\n' (a final line without one included); false at the end.
  // Throws text::TextError when the file cannot be read.
  bool next(std::string_view* line);
  [[nodiscard]] uint64_t number() const { return number_; }  // of the last line returned
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  bool fill();

  std::string path_;
  process::UniqueFd owned_;
  int fd_ = -1;
  std::string buffer_;
  size_t start_ = 0;  // of the unread part of buffer_
  size_t end_ = 0;
  bool eof_ = false;
  uint64_t number_ = 0;
};

}  // namespace kelp_host::compare
