// An instance on a worker's command channel: it comes back whole, and anything but exactly one
// instance is refused before its claimed sizes are believed.
#include "host/call/instance_wire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kelp_host::Instance;

Instance sample() {
  Instance instance;
  instance.seed[0] = 7;
  instance.seed[31] = 255;
  instance.variable_count = UINT64_MAX;
  instance.clauses = {{1, -2, 3}, {}, {INT32_MIN, INT32_MAX}, {0}};
  return instance;
}

// What follows the size word, as the worker reads it.
std::string body(const Instance& instance) {
  std::string encoded = kelp_host::call::encode_instance(instance);
  uint64_t size = 0;
  std::memcpy(&size, encoded.data(), 8);
  EXPECT_EQ(size, encoded.size() - 8);
  return encoded.substr(8);
}

TEST(InstanceWireTest, AnInstanceComesBackWhole) {
  for (const Instance& sent : {sample(), Instance{}}) {
    Instance received;
    ASSERT_TRUE(kelp_host::call::decode_instance(body(sent), received));
    EXPECT_EQ(received.seed, sent.seed);
    EXPECT_EQ(received.variable_count, sent.variable_count);
    EXPECT_EQ(received.clauses, sent.clauses);
  }
}

TEST(InstanceWireTest, EveryTruncationAndAnyExtraByteAreRefused) {
  const std::string bytes = body(sample());
  for (size_t length = 0; length < bytes.size(); ++length) {
    Instance received;
    EXPECT_FALSE(kelp_host::call::decode_instance(bytes.substr(0, length), received)) << length << " bytes";
  }
  Instance received;
  EXPECT_FALSE(kelp_host::call::decode_instance(bytes + '\0', received));
}

TEST(InstanceWireTest, ClaimedCountsBeyondTheBytesAreRefused) {
  // Offsets: variable count 0, seed 8, clause count 40, literal count 48, lengths from 56.
  auto with_word = [](std::string bytes, size_t at, uint64_t value) {
    std::memcpy(bytes.data() + at, &value, 8);
    return bytes;
  };
  const std::string bytes = body(sample());
  for (const std::string& bad :
       {with_word(bytes, 40, UINT64_MAX), with_word(bytes, 40, 1ULL << 40), with_word(bytes, 48, UINT64_MAX),
        with_word(bytes, 48, 5), with_word(bytes, 56, 4), with_word(bytes, 56, UINT64_MAX)}) {
    Instance received;
    EXPECT_FALSE(kelp_host::call::decode_instance(bad, received));
  }
}

}  // namespace
