// The lines of a file or a pipe, one at a time, through one buffer that grows only to the
// longest line: reading a sweep of millions of runs takes the memory of one of its lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelp_host::sweep {

// Room for the line of a run on an instance of a billion variables (its "assignment" holds one
// byte per variable); a longer line is refused.
inline constexpr uint64_t kMaxLineBytes = uint64_t{1} << 30;

class LineStream {
 public:
  // Fills up to `room` bytes at `into` and returns how many, 0 at the end; throws on failure.
  using Source = std::function<size_t(char* into, size_t room)>;

  // `name` is the input as messages name it.
  LineStream(Source source, std::string name, uint64_t max_line_bytes = kMaxLineBytes);
  // Reads `fd` (not owned); a failing read throws SystemFailure naming `name`.
  static LineStream of_fd(int fd, std::string name, uint64_t max_line_bytes = kMaxLineBytes);
  // The lines of a text held in memory (which must outlive the stream).
  static LineStream of_text(std::string_view text, std::string name, uint64_t max_line_bytes = kMaxLineBytes);

  // The next line without its '\n' (a last line may lack one), or nullopt at the end. The view
  // holds until the next call. Throws BadInput for a line longer than the bound.
  std::optional<std::string_view> next();

  [[nodiscard]] uint64_t line_number() const { return line_number_; }  // of the line last given, from 1
  [[nodiscard]] uint64_t line_offset() const { return line_offset_; }  // of its first byte in the input
  // Whether the line last given ended in '\n' (a line cut short by a crash does not).
  [[nodiscard]] bool line_ended() const { return line_ended_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // The buffer's size before a line needs more (1 MiB by default), for readers that hold many
  // streams at once; set before the first line.
  void set_first_capacity(size_t bytes) { first_capacity_ = std::max<size_t>(bytes, 1); }

 private:
  void fill();

  Source source_;
  std::string name_;
  uint64_t max_line_bytes_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t first_capacity_ = size_t{1} << 20;
  size_t begin_ = 0;    // the first byte not yet given
  size_t scanned_ = 0;  // up to here [begin_, end_) holds no '\n'
  size_t end_ = 0;
  bool at_end_ = false;
  uint64_t consumed_ = 0;  // input bytes before buffer_[0]
  uint64_t line_number_ = 0;
  uint64_t line_offset_ = 0;
  bool line_ended_ = true;
};

// Calls `each` with every line of `lines` but empty ones ("" or "\r").
void for_each_line(LineStream& lines, const std::function<void(std::string_view line)>& each);

}  // namespace kelp_host::sweep
