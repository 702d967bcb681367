// A generator that returns given words in order, so a test can aim a draw at a zone edge
// and count how many outputs it consumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelp_random_test {

class ScriptedGenerator {
 public:
  ScriptedGenerator(std::initializer_list<uint64_t> words) : words_(words) {}
  explicit ScriptedGenerator(std::vector<uint64_t> words) : words_(std::move(words)) {}

  uint64_t draw_u64() { return next(); }
  uint32_t draw_u32() { return static_cast<uint32_t>(next()); }
  [[nodiscard]] size_t consumed() const { return next_; }

 private:
  uint64_t next() {
    if (next_ >= words_.size()) throw std::out_of_range("script exhausted");
    return words_[next_++];
  }

  std::vector<uint64_t> words_;
  size_t next_ = 0;
};

}  // namespace kelp_random_test
