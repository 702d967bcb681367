#include "random/chacha.h"

namespace kelp_random {

namespace {

constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
constexpr int kDoubleRounds = 6;
constexpr int kLanes = 4;

constexpr uint32_t rotl(uint32_t x, int k) noexcept { return (x << k) | (x >> (32 - k)); }

// One state word across the four blocks of a refill. Every operation is lane-wise, so the
// compiler keeps a word in one vector register and runs the four blocks side by side.
struct Lanes {
  uint32_t v[kLanes];
};

inline void quarter_round(Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept {
  for (int l = 0; l < kLanes; ++l) {
    a.v[l] += b.v[l];
    d.v[l] = rotl(d.v[l] ^ a.v[l], 16);
    c.v[l] += d.v[l];
    b.v[l] = rotl(b.v[l] ^ c.v[l], 12);
    a.v[l] += b.v[l];
    d.v[l] = rotl(d.v[l] ^ a.v[l], 8);
    c.v[l] += d.v[l];
    b.v[l] = rotl(b.v[l] ^ c.v[l], 7);
  }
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
  for (int w = 0; w < 4; ++w) {
    for (int l = 0; l < kLanes; ++l) input[w].v[l] = kSigma[w];
  }
  for (int w = 0; w < 8; ++w) {
    for (int l = 0; l < kLanes; ++l) input[4 + w].v[l] = key_[w];
  }
  for (int l = 0; l < kLanes; ++l) {
    // 64-bit additions: a carry out of the low counter word reaches word 13.
    uint64_t block_counter = counter_ + static_cast<uint64_t>(l);
    input[12].v[l] = static_cast<uint32_t>(block_counter);
    input[13].v[l] = static_cast<uint32_t>(block_counter >> 32);
    input[14].v[l] = static_cast<uint32_t>(stream_);
    input[15].v[l] = static_cast<uint32_t>(stream_ >> 32);
  }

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

  for (int w = 0; w < 16; ++w) {
    for (int l = 0; l < kLanes; ++l) results_[16 * l + w] = x[w].v[l] + input[w].v[l];
  }
  counter_ += kLanes;
}

}  // namespace kelp_random
