#include "metering/pass/block_constant.h"

namespace kelp_metering {

namespace {

// SplitMix64's finaliser: a bijection that spreads every input bit over the whole word.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

// FNV-1a: byte by byte, so it does not depend on the host's endianness or on LLVM's hashing,
// which may be seeded per process.
uint64_t hash_name(llvm::StringRef name) {
  uint64_t h = 0xCBF29CE484222325ULL;
  for (unsigned char c : name.bytes()) {
    h = (h ^ c) * 0x100000001B3ULL;
  }
  return h;
}

}  // namespace

uint64_t block_constant(llvm::StringRef function_name, uint64_t block_ordinal) {
  uint64_t constant = mix(hash_name(function_name) + mix(block_ordinal + 0x9E3779B97F4A7C15ULL));
  return constant != 0 ? constant : 0x9E3779B97F4A7C15ULL;
}

}  // namespace kelp_metering
