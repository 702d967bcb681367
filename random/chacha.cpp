#include "random/chacha.h"

namespace kelp_random {

namespace {

constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
constexpr int kDoubleRounds = 6;

// One state word of the four blocks of a refill: lane b belongs to block b. The four blocks
// differ only in their counter words, so they run side by side in one vector register.
using Lanes = uint32_t __attribute__((vector_size(16)));

inline Lanes rotl(Lanes x, int k) noexcept { return (x << k) | (x >> (32 - k)); }

// Rotating by 16 swaps the 16-bit halves of each word: two shuffles instead of three shift/or ops.
inline Lanes rotl16(Lanes x) noexcept {
  using Halves = uint16_t __attribute__((vector_size(16)));
  const auto halves = reinterpret_cast<Halves>(x);
  return reinterpret_cast<Lanes>(__builtin_shufflevector(halves, halves, 1, 0, 3, 2, 5, 4, 7, 6));
}

inline void quarter_round(Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept {
  a += b;
  d = rotl16(d ^ a);
  c += d;
  b = rotl(b ^ c, 12);
  a += b;
  d = rotl(d ^ a, 8);
  c += d;
  b = rotl(b ^ c, 7);
}

}  // namespace

ChaChaGenerator ChaChaGenerator::from_seed_bytes(const uint8_t (&seed)[32]) noexcept {
  ChaChaGenerator generator;
  for (int k = 0; k < 8; ++k) {
    generator.key_[k] = static_cast<uint32_t>(seed[4 * k]) | static_cast<uint32_t>(seed[4 * k + 1]) << 8 |
                        static_cast<uint32_t>(seed[4 * k + 2]) << 16 | static_cast<uint32_t>(seed[4 * k + 3]) << 24;
  }
  return generator;
}

ChaChaGenerator ChaChaGenerator::from_seed_u64(uint64_t value) noexcept {
  constexpr uint64_t kMultiplier = 0x5851F42D4C957F2DULL;
  constexpr uint64_t kIncrement = 0xA17654E46FBE17F3ULL;
  ChaChaGenerator generator;
  uint64_t state = value;
  for (uint32_t& word : generator.key_) {
    // The state advances before each output, so `value` itself never reaches the output.
    state = state * kMultiplier + kIncrement;
    auto xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    auto rotation = static_cast<int>(state >> 59);
    word = (xorshifted >> rotation) | (xorshifted << ((32 - rotation) & 31));
  }
  return generator;
}

void ChaChaGenerator::refill() noexcept {
  Lanes input[16];
  for (int w = 0; w < 4; ++w) input[w] = Lanes{kSigma[w], kSigma[w], kSigma[w], kSigma[w]};
  for (int w = 0; w < 8; ++w) input[4 + w] = Lanes{key_[w], key_[w], key_[w], key_[w]};
  // 64-bit additions: a carry out of the low counter word reaches word 13.
  const uint64_t c[4] = {counter_, counter_ + 1, counter_ + 2, counter_ + 3};
  input[12] = Lanes{static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]), static_cast<uint32_t>(c[2]),
                    static_cast<uint32_t>(c[3])};
  input[13] = Lanes{static_cast<uint32_t>(c[0] >> 32), static_cast<uint32_t>(c[1] >> 32),
                    static_cast<uint32_t>(c[2] >> 32), static_cast<uint32_t>(c[3] >> 32)};
  const auto stream_low = static_cast<uint32_t>(stream_);
  const auto stream_high = static_cast<uint32_t>(stream_ >> 32);
  input[14] = Lanes{stream_low, stream_low, stream_low, stream_low};
  input[15] = Lanes{stream_high, stream_high, stream_high, stream_high};

  Lanes x[16];
  for (int w = 0; w < 16; ++w) x[w] = input[w];
  for (int round = 0; round < kDoubleRounds; ++round) {
    quarter_round(x[0], x[4], x[8], x[12]);
    quarter_round(x[1], x[5], x[9], x[13]);
    quarter_round(x[2], x[6], x[10], x[14]);
    quarter_round(x[3], x[7], x[11], x[15]);
    quarter_round(x[0], x[5], x[10], x[15]);
    quarter_round(x[1], x[6], x[11], x[12]);
    quarter_round(x[2], x[7], x[8], x[13]);
    quarter_round(x[3], x[4], x[9], x[14]);
  }

  // Lane b of word w is word w of block b, stored at results[16 b + w].
  for (int w = 0; w < 16; ++w) {
    const Lanes out = x[w] + input[w];
    for (int b = 0; b < 4; ++b) results_[16 * b + w] = out[b];
  }
  counter_ += 4;
}

}  // namespace kelp_random
