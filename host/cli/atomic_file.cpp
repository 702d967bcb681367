#include "host/cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "host/cli/failures.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

// The temporary file of the one AtomicFile a command holds, removed if a signal ends the
// command (a sweep interrupted from the terminal leaves nothing behind).
char g_temporary[4096];

void remove_and_reraise(int signal) {
  abandon_pending_file();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A place the user named that cannot take the file is their input to correct; anything else
// is the system failing.
bool is_bad_place(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

}  // namespace

void abandon_pending_file() {
  if (g_temporary[0] != '\0') unlink(g_temporary);
  g_temporary[0] = '\0';
}

AtomicFile::AtomicFile(std::string path)
    : path_(std::move(path)), temporary_(path_ + ".tmp-" + std::to_string(getpid())) {
  const std::string shown = "--out " + kelp_host::text::escaped(path_);
  // The rename at the end would fail on a folder; say so before any work is done.
  struct stat target {};
  if (stat(path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    throw BadInput(shown + ": is a folder; expected a file name");
  }
  // Never through a link planted under the temporary name, never over a file already there.
  fd_.reset(open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd_) {
    int error = errno;
    std::string message =
        shown + ": cannot create " + kelp_host::text::escaped(temporary_) + ": " + std::strerror(error);
    if (is_bad_place(error)) throw BadInput(message);
    throw SystemFailure(message);
  }
  if (temporary_.size() < sizeof g_temporary) {
    std::memcpy(g_temporary, temporary_.c_str(), temporary_.size() + 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, remove_and_reraise);
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) {
    fd_.reset();
    unlink(temporary_.c_str());
  }
  g_temporary[0] = '\0';
}

void AtomicFile::commit(const std::string& content) {
  write(content);
  commit();
}

void AtomicFile::write(std::string_view part) {
  for (size_t at = 0; at < part.size();) {
    ssize_t n = ::write(fd_.get(), part.data() + at, part.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write " + kelp_host::text::escaped(temporary_));
    at += static_cast<size_t>(n);
  }
}

void AtomicFile::commit() {
  // Synced before the rename, so that a crash leaves the old file or the whole new one.
  if (fsync(fd_.get()) != 0) fail("sync " + kelp_host::text::escaped(temporary_));
  if (close(fd_.release()) != 0) fail("close " + kelp_host::text::escaped(temporary_));
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    fail("rename " + kelp_host::text::escaped(temporary_) + " to it");
  }
  committed_ = true;
  g_temporary[0] = '\0';
}

void AtomicFile::fail(const std::string& what) const {
  int error = errno;
  throw SystemFailure("--out " + kelp_host::text::escaped(path_) + ": cannot " + what + ": " + std::strerror(error));
}

}  // namespace kelp_cli
