#include "host/cli/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/cli/usage_error.h"

namespace kelp_cli {

namespace {

// The temporary file of the one AtomicFile a command holds, removed if a signal ends the
// command (a sweep interrupted from the terminal leaves nothing behind).
char g_temporary[4096];

void remove_and_reraise(int signal) {
  if (g_temporary[0] != '\0') unlink(g_temporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".tmp-" + std::to_string(getpid())) {
  // The rename at the end would fail on a folder; say so before any work is done.
  struct stat target {};
  if (stat(path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    throw UsageError("--out " + path_ + ": is a folder; expected a file name");
  }
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) throw UsageError("--out " + path_ + ": cannot create " + temporary_ + ": " + std::strerror(errno));
  if (temporary_.size() < sizeof g_temporary) {
    std::memcpy(g_temporary, temporary_.c_str(), temporary_.size() + 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, remove_and_reraise);
  }
}

AtomicFile::~AtomicFile() {
  g_temporary[0] = '\0';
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
  g_temporary[0] = '\0';
}

}  // namespace kelp_cli
