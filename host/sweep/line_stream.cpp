/*
 * Cuts a source of bytes into lines inside one buffer. next() searches the bytes at hand for a
 * newline and calls fill() only when there is none; fill() moves the unfinished line to the front,
 * enlarges a full buffer and asks the source once. Throughout, begin_ <= scanned_ <= end_ <=
 * capacity_. of_fd() and of_text() differ only in the source they wrap.
 */
#include "host/sweep/line_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/failure.h"

namespace kelp_host::sweep {

LineStream::LineStream(Source source, std::string name, uint64_t max_line_bytes)
    : source_(std::move(source)), name_(std::move(name)), max_line_bytes_(max_line_bytes) {}

LineStream LineStream::of_fd(int fd, std::string name, uint64_t max_line_bytes) {
  std::string shown = name;
  return LineStream(
      [fd, shown](char* into, size_t room) -> size_t {
        while (true) {
          ssize_t n = read(fd, into, room);
          if (n >= 0) return static_cast<size_t>(n);
          if (errno == EINTR) continue;
          throw SystemFailure("cannot read " + shown + ": " + std::strerror(errno));
        }
      },
      std::move(name), max_line_bytes);
}

LineStream LineStream::of_text(std::string_view text, std::string name, uint64_t max_line_bytes) {
  return LineStream(
      [text](char* into, size_t room) mutable -> size_t {
        // Once the text is used up this is 0, which is how a source says it has ended.
        size_t n = std::min(room, text.size());
        std::memcpy(into, text.data(), n);
        text.remove_prefix(n);
        return n;
      },
      std::move(name), max_line_bytes);
}

void LineStream::fill() {
  // Keep only the unfinished line, at the front.
  if (begin_ != 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    // consumed_ + begin_ stays the same input offset across the move: 100 and 10 become 110 and 0.
    consumed_ += begin_;
    scanned_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    size_t grown = std::max(first_capacity_, capacity_ * 2);
    // One byte beyond the bound shows that a line passes it.
    if (max_line_bytes_ < SIZE_MAX - 1) grown = std::min<size_t>(grown, max_line_bytes_ + 1);
    // At least one byte of room must remain, because a read into no room returns 0 and would pass
    // for the end of the input.
    grown = std::max(grown, end_ + 1);
    std::unique_ptr<char[]> larger(new char[grown]);
    if (end_ != 0) std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = grown;
  }
  size_t n = source_(buffer_.get() + end_, capacity_ - end_);
  if (n == 0) at_end_ = true;
  end_ += n;
}

std::optional<std::string_view> LineStream::next() {
  while (true) {
    const char* from = buffer_.get() + scanned_;
    const void* newline = scanned_ < end_ ? std::memchr(from, '\n', end_ - scanned_) : nullptr;
    size_t stop = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - buffer_.get()) : end_;
    // Tested before a newline is required, so an endless line is refused once it passes the bound,
    // not gathered whole.
    if (stop - begin_ > max_line_bytes_) {
      throw BadInput(name_ + ": line " + std::to_string(line_number_ + 1) + " is longer than " +
                     std::to_string(max_line_bytes_) + " bytes");
    }
    if (newline != nullptr || (at_end_ && begin_ < end_)) {
      std::string_view line(buffer_.get() + begin_, stop - begin_);
      ++line_number_;
      line_offset_ = consumed_ + begin_;
      line_ended_ = newline != nullptr;
      begin_ = scanned_ = newline != nullptr ? stop + 1 : stop;
      return line;
    }
    // The next search starts at the new bytes, so a line that takes many reads is still scanned
    // only once.
    scanned_ = end_;
    if (at_end_) return std::nullopt;
    fill();
  }
}

void for_each_line(LineStream& lines, const std::function<void(std::string_view line)>& each) {
  while (auto line = lines.next()) {
    if (line->empty() || *line == "\r") continue;
    each(*line);
  }
}

}  // namespace kelp_host::sweep
