// ChaCha with 12 rounds as a seeded generator: four blocks per refill, read word by word.
//
// The buffer lives inside the value, so a generator holds no heap memory and can be
// copied freely; draws are inline because they sit in the solver's innermost loop.
#pragma once

#include <cstdint>

namespace kelp_random {

class ChaChaGenerator {
 public:
  static constexpr uint64_t kBufferWords = 64;  // four 16-word blocks

  // The key is the 32 bytes, read as eight little-endian words.
  static ChaChaGenerator from_seed_bytes(const uint8_t (&seed)[32]) noexcept;
  // The key is eight outputs of PCG32 started from `value`.
  static ChaChaGenerator from_seed_u64(uint64_t value) noexcept;

  uint32_t draw_u32() noexcept {
    if (index_ >= kBufferWords) {
      refill();
      index_ = 0;
    }
    return results_[index_++];
  }

  uint64_t draw_u64() noexcept {
    if (index_ < kBufferWords - 1) {
      uint64_t low = results_[index_];
      uint64_t high = results_[index_ + 1];
      index_ += 2;
      return (high << 32) | low;
    }
    if (index_ == kBufferWords - 1) {
      // Straddles two refills: the last old word is the low half, the first new word the high.
      uint64_t low = results_[kBufferWords - 1];
      refill();
      index_ = 1;
      return (static_cast<uint64_t>(results_[0]) << 32) | low;
    }
    refill();
    index_ = 2;
    return (static_cast<uint64_t>(results_[1]) << 32) | results_[0];
  }

  [[nodiscard]] uint64_t index() const noexcept { return index_; }
  [[nodiscard]] uint64_t counter() const noexcept { return counter_; }
  [[nodiscard]] uint64_t stream() const noexcept { return stream_; }
  [[nodiscard]] const uint32_t* results() const noexcept { return results_; }
  [[nodiscard]] const uint32_t* key() const noexcept { return key_; }

  // Positions the generator for tests: the next refill uses block counter `counter`, and
  // `index` (clamped to 64) is the next buffer word read.
  void seek_for_test(uint64_t counter, uint64_t index) noexcept {
    counter_ = counter;
    index_ = index < kBufferWords ? index : kBufferWords;
  }

 private:
  ChaChaGenerator() noexcept = default;

  // Computes the blocks with counters counter_ .. counter_ + 3 into results_; counter_ += 4.
  void refill() noexcept;

  uint32_t results_[kBufferWords] = {};
  uint64_t index_ = kBufferWords;
  uint32_t key_[8] = {};
  uint64_t counter_ = 0;
  uint64_t stream_ = 0;
};

}  // namespace kelp_random
