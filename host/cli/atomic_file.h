// A file that is replaced whole or not at all: written under a temporary name beside it
// (created at once, so an unwritable place fails before any work), flushed to the disk, then
// renamed over it. A command holds at most one; SIGINT, SIGTERM or SIGHUP before the rename,
// or an exit through abandon_pending_file(), removes its temporary file.
#pragma once

#include <string>
#include <string_view>

#include "host/process/unique_fd.h"

namespace kelp_cli {

class AtomicFile {
 public:
  // Throws BadInput when the place cannot take the file (no such folder, no permission, a
  // folder of that name), std::system_error for a failure of the system.
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes `content`, syncs it and renames the file into place; throws std::system_error
  // (a full disk, say) with the system's reason, and the temporary file is removed.
  void commit(const std::string& content);
  // The same in parts, for content too large to hold: write() each, then commit().
  void write(std::string_view part);
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what) const;  // with errno's reason

  std::string path_;
  std::string temporary_;
  kelp_host::process::UniqueFd fd_;
  bool committed_ = false;
};

// Removes the temporary file of the AtomicFile held now, if any; async-signal-safe, for paths
// that end the process without unwinding.
void abandon_pending_file();

}  // namespace kelp_cli
