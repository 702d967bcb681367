// The result channel's framing: a worker's frames read back whole, and every way a plugin's own
// bytes can enter the stream (before, inside or after the frames, or frames of another call)
// found as a corrupted channel instead of being read as results.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "host/call/call_frames.h"

namespace {

using kelp_host::call::CallRecord;
using kelp_host::call::FrameReader;
using kelp_host::call::FrameWriter;

constexpr uint64_t kNonce = 0x1234567890abcdefULL;

// What a worker sends for one call with `reports` reports of the instance's size.
std::string call_stream(uint64_t nonce, int reports, bool closing = true) {
  int fd = memfd_create("frames", 0);
  FrameWriter out(fd, nonce);
  uint64_t begin[2] = {100, 1};
  out.send(kelp_host::call::kBegin, begin, sizeof begin);
  for (int i = 0; i < reports; ++i) out.send(kelp_host::call::kSolution, std::string("\x01\x01\x01", 3));
  if (closing) out.send(kelp_host::call::kReturned, std::string(12 * 8, '\0') + std::string(16, '\0'));
  off_t size = lseek(fd, 0, SEEK_END);
  std::string bytes(static_cast<size_t>(size), '\0');
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), size);
  close(fd);
  return bytes;
}

struct Read {
  CallRecord record;
  bool stopped = false;
  bool over_cap = false;
};

// Fed in pieces of `chunk` bytes, as a pipe may hand them over.
Read read_stream(const std::string& bytes, uint64_t chunk = 7, uint64_t cap = 1 << 20) {
  kelp_host::Instance instance;
  instance.variable_count = 3;
  Read result;
  FrameReader reader(instance, kNonce, cap, result.record);
  for (size_t at = 0; at < bytes.size() && !result.stopped; at += chunk) {
    result.stopped = reader.feed(bytes.data() + at, std::min<uint64_t>(chunk, bytes.size() - at));
  }
  result.over_cap = reader.over_cap();
  return result;
}

TEST(CallFramesTest, AWorkersFramesReadBackWholeInAnyPieces) {
  for (uint64_t chunk : {1, 7, 4096}) {
    Read read = read_stream(call_stream(kNonce, 3), chunk);
    EXPECT_TRUE(read.stopped);
    EXPECT_FALSE(read.record.corrupted) << *read.record.corrupted;
    EXPECT_TRUE(read.record.started);
    EXPECT_TRUE(read.record.returned);
    EXPECT_EQ(read.record.fuel_budget, 100);
    EXPECT_EQ(read.record.reports.count, 3U);
    EXPECT_EQ(read.record.reports.valid, 3U);
  }
}

TEST(CallFramesTest, BytesThatAreNotThisCallsFramesAreACorruptedChannel) {
  const std::string junk = "{\"outcome\":\"solved\",\"seed_index\":1}\n";
  const std::string good = call_stream(kNonce, 2);
  const std::string open = call_stream(kNonce, 1, false);  // the call up to its first report
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"a line before the frames", junk + good, "a frame header that the worker did not write"},
      {"a line between two frames", open + junk + good.substr(open.size()),
       "a frame header that the worker did not write"},
      {"bytes inside a report", open.substr(0, open.size() - 9) + "xx" + good.substr(open.size() - 9), "check word"},
      {"another call's frames", call_stream(kNonce ^ 1, 2), "a frame header that the worker did not write"},
      {"a frame left out", good.substr(0, 24 + 16 + 8) + good.substr(open.size()),
       "a frame header that the worker did not write"},
      {"bytes after the closing frame", good + junk, "bytes after the call's closing frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read read = read_stream(c.bytes);
    EXPECT_TRUE(read.stopped);
    ASSERT_TRUE(read.record.corrupted.has_value());
    EXPECT_NE(read.record.corrupted->find(c.why), std::string::npos) << *read.record.corrupted;
    EXPECT_LE(read.record.reports.count, 2U);
  }
}

TEST(CallFramesTest, ReportsPastTheCapStopTheReadingBeforeTheyAreKept) {
  Read read = read_stream(call_stream(kNonce, 5), 4096, /*cap=*/3 * 3);
  EXPECT_TRUE(read.stopped);
  EXPECT_TRUE(read.over_cap);
  EXPECT_EQ(read.record.reports.count, 3U);
  EXPECT_FALSE(read.record.returned);
}

}  // namespace
