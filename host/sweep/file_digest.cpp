/*
 * Computes SHA-256 as hex for bytes in memory or for a regular file, which is read in 64 KiB
 * pieces so that its size does not matter to memory. Failures throw BadInput with the path.
 */
#include "host/sweep/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/failure.h"
#include "host/process/unique_fd.h"
#include "host/text/sha256.h"

namespace kelp_host::sweep {

std::string sha256_hex(std::string_view bytes) { return text::sha256_hex(bytes); }

std::string file_sha256_hex(const std::string& path) {
  // Not blocking: a FIFO would wait for a writer, and a device could be read for ever.
  process::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw BadInput(path + ": cannot open: " + std::strerror(errno));
  struct stat info {};
  // Checks the open descriptor, not the path, so the file checked is the one read.
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw BadInput(path + ": not a regular file");
  text::Sha256 digest;
  char buffer[1 << 16];
  while (true) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    // A signal interrupted the call before it read anything.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BadInput(path + ": cannot read: " + std::strerror(errno));
    if (n == 0) return digest.hex();
    digest.update(buffer, static_cast<size_t>(n));
  }
}

}  // namespace kelp_host::sweep
