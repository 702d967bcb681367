// A run's instance identity as 128 bits, for the readers that must tell millions of instances
// apart without keeping their names: two distinct names share a hash about once in 2^64
// sweeps of a billion runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelp_host::sweep {

struct IdentityHash {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const IdentityHash& other) const = default;
};

// MurmurHash3's 128-bit form (x64).
IdentityHash hash_identity(std::string_view identity);

}  // namespace kelp_host::sweep
