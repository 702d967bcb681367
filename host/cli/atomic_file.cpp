#include "host/cli/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cli/usage_error.h"

namespace kelp_cli {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".tmp-" + std::to_string(getpid())) {
  // The rename at the end would fail on a folder; say so before any work is done.
  struct stat target {};
  if (stat(path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    throw UsageError("--out " + path_ + ": is a folder; expected a file name");
  }
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) throw UsageError("--out " + path_ + ": cannot create " + temporary_ + ": " + std::strerror(errno));
}

AtomicFile::~AtomicFile() {
  if (!committed_) {
    out_.close();
    std::remove(temporary_.c_str());
  }
}

void AtomicFile::commit(const std::string& content) {
  out_ << content;
  out_.close();
  if (!out_) throw UsageError("--out " + path_ + ": cannot write " + temporary_);
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw UsageError("--out " + path_ + ": cannot rename " + temporary_ + " to it: " + std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace kelp_cli
