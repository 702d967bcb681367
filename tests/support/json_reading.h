// Shared by the reader's tests: one read of a text, and a fixture that runs every test under
// the strict host allocator and proves that nothing the reader allocated outlives the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/host_allocator.h"
#include "support/json.h"

namespace kelp_json_test {

struct Reading {
  kelp_support::json::Object object;
  kelp_support::Vec<char> error;
  bool accepted = false;

  [[nodiscard]] std::string message() const { return {error.data(), error.size()}; }
};

inline Reading read(std::string_view text) {
  Reading reading;
  reading.accepted = kelp_support::json::read_object(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                                     reading.object, reading.error);
  return reading;
}

// `text` as the value of the one member "v" of an object.
inline std::string as_member(std::string_view text) { return "{\"v\":" + std::string(text) + "}"; }

inline std::string str(const kelp_support::Vec<char>& bytes) { return {bytes.data(), bytes.size()}; }

// Every block the reader took is back, with matching sizes and alignments.
inline void expect_all_released(int64_t usage_before) {
  EXPECT_EQ(__curr_memory_usage, usage_before);
  EXPECT_TRUE(kelp_host::live_blocks().empty()) << kelp_host::live_blocks().size() << " blocks still live";
  for (const std::string& violation : kelp_host::take_violations()) ADD_FAILURE() << violation;
}

class StrictMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    kelp_host::set_strict(true);
    usage_before_ = __curr_memory_usage;
  }
  void TearDown() override {
    expect_all_released(usage_before_);
    kelp_host::set_strict(false);
  }
  [[nodiscard]] int64_t usage_before() const { return usage_before_; }

 private:
  int64_t usage_before_ = 0;
};

}  // namespace kelp_json_test
