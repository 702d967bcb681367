/*
 * Loops around single system calls, each going on from where a short transfer stopped until the
 * whole buffer has moved. A transfer of nothing counts as a failure, so the loops cannot spin on
 * it. The functions that return a bool do not tell how much had moved before a failure;
 * write_until_failure does. No state is kept between calls.
 */
#include "host/process/fd_io.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace kelp_host::process {

bool write_all(int fd, const void* bytes, uint64_t size, Descriptor kind) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = kind == Descriptor::kSocket ? send(fd, p, size, MSG_NOSIGNAL) : write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

bool write_all_at(int fd, const void* bytes, uint64_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

uint64_t write_until_failure(int fd, const void* bytes, uint64_t size) {
  const char* p = static_cast<const char*>(bytes);
  uint64_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, p + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no error, yet nothing taken: not a write that can finish
    // errno stays as the failure left it, for the caller to read alongside the count.
    if (n <= 0) break;
    written += static_cast<uint64_t>(n);
  }
  return written;
}

bool write_all(int fd, std::span<const std::string_view> parts, Descriptor kind) {
  constexpr size_t kMostParts = 8;
  iovec vectors[kMostParts];
  size_t count = 0;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    // Checked before the first write, so too many non-empty parts fail with nothing sent; empty
    // ones take no slot.
    if (count == kMostParts) return false;
    vectors[count++] = iovec{const_cast<char*>(part.data()), part.size()};
  }
  iovec* next = vectors;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = count;
    ssize_t n =
        kind == Descriptor::kSocket ? sendmsg(fd, &message, MSG_NOSIGNAL) : writev(fd, next, static_cast<int>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Past what went out; a part cut short goes on from where it stopped.
    auto written = static_cast<size_t>(n);
    // Parts of 5 and 3 bytes with 6 written: the first is passed, 1 byte remains, and the second
    // goes on from its offset 1 with 2 bytes left.
    while (count > 0 && written >= next->iov_len) {
      written -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + written;
      next->iov_len -= written;
    }
  }
  return true;
}

bool read_exactly(int fd, void* into, uint64_t size) {
  auto* p = static_cast<char*>(into);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // An end of input lands here too (n is 0); bytes read before it are already in `into`.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace kelp_host::process
