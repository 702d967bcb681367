/*
 * Hands out a file or standard input line by line from one buffer, where start_ to end_ is the
 * unread part. next() looks there for '\n' and calls fill() when it finds none. The returned view
 * points into the buffer and holds only until the following call, which may move the bytes.
 */
#include "host/compare/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/text/text_error.h"

namespace kelp_host::compare {

namespace {
constexpr size_t kChunk = size_t{1} << 20;
}

LineReader::LineReader(const std::string& path) : path_(path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    owned_ = process::UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!owned_) throw text::TextError(text::escaped(path) + ": cannot open: " + std::strerror(errno));
    fd_ = owned_.get();
  }
  buffer_.resize(kChunk);
}

bool LineReader::fill() {
  // Keeps the unread part, growing the buffer only for a line longer than it.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // Full here means one unfinished line fills the buffer. Without more room read() would be asked
  // for 0 bytes, and its 0 would pass for the end of the file.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  while (true) {
    ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw text::TextError(text::escaped(path_) + ": cannot read: " + std::strerror(errno));
    if (n == 0) eof_ = true;
    end_ += static_cast<size_t>(n);
    return n > 0;
  }
}

bool LineReader::next(std::string_view* line) {
  size_t searched = start_;
  while (true) {
    const void* found = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
    if (found != nullptr) {
      size_t at = static_cast<const char*>(found) - buffer_.data();
      *line = std::string_view(buffer_.data() + start_, at - start_);
      start_ = at + 1;
      ++number_;
      return true;
    }
    if (eof_) {
      // A last line without '\n' is still returned, once.
      if (start_ == end_) return false;
      *line = std::string_view(buffer_.data() + start_, end_ - start_);
      start_ = end_;
      ++number_;
      return true;
    }
    // These bytes hold no '\n', so the search resumes after them and a long line is not scanned
    // again from its start.
    size_t offset = end_ - start_;
    fill();
    searched = offset;  // fill() moved the unread part to the front
  }
}

}  // namespace kelp_host::compare
