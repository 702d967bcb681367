// Whole-buffer reads and writes on a descriptor, retrying on short transfers and EINTR.
#pragma once

#include <cstdint>

namespace kelp_host::process {

// Writes all of `bytes` to `fd`; false on error. On a socket whose reader has gone it fails
// instead of raising SIGPIPE.
bool write_all(int fd, const void* bytes, uint64_t size);

// Reads exactly `size` bytes into `into`; false on error or at an end before that.
bool read_exactly(int fd, void* into, uint64_t size);

}  // namespace kelp_host::process
