// A file that is replaced whole or not at all: written under a temporary name beside it
// (created at once, so an unwritable place fails before any work), then renamed over it. A
// command holds at most one; SIGINT, SIGTERM or SIGHUP before the rename removes its
// temporary file.
#pragma once

#include <fstream>
#include <string>

namespace kelp_cli {

class AtomicFile {
 public:
  // Throws UsageError when the temporary file cannot be created.
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes `content` and renames the file into place; throws UsageError on failure.
  void commit(const std::string& content);

 private:
  std::string path_;
  std::string temporary_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace kelp_cli
