// Whole-buffer reads and writes on a descriptor, retrying on short transfers and EINTR.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelp_host::process {

// A socket's writes fail when its reader has gone, instead of raising SIGPIPE (which a pipe's
// cannot avoid); they are made with send() and so need to know it is one.
enum class Descriptor { kAny, kSocket };

// Writes all of `bytes` to `fd`; false on error.
bool write_all(int fd, const void* bytes, uint64_t size, Descriptor kind = Descriptor::kAny);

// Writes all of `bytes` to `fd` from `offset` on (pwrite); false on error.
bool write_all_at(int fd, const void* bytes, uint64_t size, uint64_t offset);

// Writes `bytes` to `fd` until all are out or a write fails; returns how many went out (fewer
// than `size`: errno says why), so that a caller can tell which of its records are whole.
uint64_t write_until_failure(int fd, const void* bytes, uint64_t size);

// Writes all of `parts`, in order, as one write where the system takes it whole (a reader woken
// once, not once a part); false on error.
bool write_all(int fd, std::span<const std::string_view> parts, Descriptor kind = Descriptor::kAny);

// Reads exactly `size` bytes into `into`; false on error or at an end before that.
bool read_exactly(int fd, void* into, uint64_t size);

}  // namespace kelp_host::process
