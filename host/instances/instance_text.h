// The text of an instance file, piece by piece: gzip and xz (told by their magic bytes)
// decompressed as they are read, so that reading holds a few buffers, never the whole file or
// its text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelp_host::instances {

class InstanceText {
 public:
  // Opens the file. Throws InstanceSetError (instance_set.h): it cannot be opened, it is not a
  // regular file, it is larger than kMaxInstanceFileBytes.
  explicit InstanceText(const std::string& path);
  ~InstanceText();
  InstanceText(const InstanceText&) = delete;
  InstanceText& operator=(const InstanceText&) = delete;

  // The next piece of the text, valid until the next call; false at its end. Throws
  // InstanceSetError: a read that fails, a stream that is not whole, a text larger than
  // kMaxInstanceFileBytes. A gzip or xz stream ends the text; bytes after it are not read.
  bool next(std::string_view* piece);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelp_host::instances
