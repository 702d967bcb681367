/*
 * Moves whole buffers through a descriptor by looping until no byte is left, advancing past each
 * partial transfer. A size of 0 succeeds without a system call.
 */
#include "host/process/fd_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kelp_host::process {

bool write_all(int fd, const void* bytes, uint64_t size, Descriptor kind) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = kind == Descriptor::kSocket ? send(fd, p, size, MSG_NOSIGNAL) : write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // On failure, part of the buffer may already have been sent, and the caller isn't told how
    // much.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

bool read_exactly(int fd, void* into, uint64_t size) {
  auto* p = static_cast<char*>(into);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace kelp_host::process
