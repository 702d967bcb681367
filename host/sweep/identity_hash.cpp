/*
 * Folds the identity into two 64-bit halves, 16 bytes a round, then the leftover bytes and the
 * length, and finally mixes the halves into each other. An empty identity skips straight to the
 * length.
 */
#include "host/sweep/identity_hash.h"

#include <algorithm>
#include <cstring>

namespace kelp_host::sweep {

namespace {

uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t fmix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// Copies `n` bytes, at most 8, from any alignment; the bytes not copied stay zero.
uint64_t load(const char* p, size_t n) {
  uint64_t word = 0;
  std::memcpy(&word, p, n);
  return word;
}

}  // namespace

IdentityHash hash_identity(std::string_view identity) {
  constexpr uint64_t c1 = 0x87c37b91114253d5ULL;
  constexpr uint64_t c2 = 0x4cf5ad432745937fULL;
  uint64_t h1 = 0x9e3779b97f4a7c15ULL;
  uint64_t h2 = 0x9e3779b97f4a7c15ULL;
  const char* p = identity.data();
  size_t blocks = identity.size() / 16;
  for (size_t i = 0; i < blocks; ++i, p += 16) {
    h1 ^= rotl(load(p, 8) * c1, 31) * c2;
    h1 = (rotl(h1, 27) + h2) * 5 + 0x52dce729;
    h2 ^= rotl(load(p + 8, 8) * c2, 33) * c1;
    h2 = (rotl(h2, 31) + h1) * 5 + 0x38495ab5;
  }
  size_t tail = identity.size() % 16;
  // A tail of 11 bytes puts its last 3 into h2 and its first 8 into h1.
  if (tail > 8) h2 ^= rotl(load(p + 8, tail - 8) * c2, 33) * c1;
  if (tail != 0) h1 ^= rotl(load(p, std::min<size_t>(tail, 8)) * c1, 31) * c2;
  // The length tells apart names that differ only in trailing zero bytes.
  h1 ^= identity.size();
  h2 ^= identity.size();
  h1 += h2;
  h2 += h1;
  h1 = fmix(h1);
  h2 = fmix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

}  // namespace kelp_host::sweep
