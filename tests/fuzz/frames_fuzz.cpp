// libFuzzer target for the runner's reading of a worker's result channel. The input is a
// script: frames made as a worker makes them (tag, payload), bytes as load-time code might
// write them between frames, and the sizes of the pieces the runner reads them in. For any
// script: no crash, and what is kept stays within its bounds (four reports at most, each
// either the instance's length or known by its digest alone).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/call/call_frames.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "frames_fuzz: %s\n", what);
    std::abort();
  }
}

const kelp_host::call::FrameTag kTags[] = {
    kelp_host::call::kLoadError, kelp_host::call::kBegin,   kelp_host::call::kSolution, kelp_host::call::kReturned,
    kelp_host::call::kFailed,    kelp_host::call::kRefused, kelp_host::call::kExtra,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelp_host::call::CallRecord;
  using kelp_host::call::FrameReader;
  using kelp_host::call::FrameTag;
  using kelp_host::call::FrameWriter;
  using kelp_host::call::kSolution;
  kelp_host::Instance instance;
  instance.variable_count = 3;
  instance.clauses = kelp_host::ClauseList({{1, -2}, {2, 3}});
  constexpr uint64_t kNonce = 0x5eed5eed5eed5eedULL;
  int channel = memfd_create("frames", 0);
  if (channel < 0) return 0;
  FrameWriter writer(channel, kNonce);
  // Each step: a byte saying what (a frame of a tag, or raw bytes), a byte of length, the bytes.
  size_t at = 0;
  uint64_t solutions = 0;
  while (at + 2 <= size) {
    uint8_t what = data[at];
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    const uint8_t* bytes = data + at + 2;
    at += 2 + length;
    if (what < 128) {
      FrameTag tag = kTags[what % 7];
      solutions += tag == kSolution ? 1 : 0;
      writer.send(tag, bytes, length);
    } else if (write(channel, bytes, length) < 0) {
      break;
    }
  }
  std::string stream;
  off_t end = lseek(channel, 0, SEEK_END);
  stream.resize(static_cast<size_t>(end));
  if (pread(channel, stream.data(), stream.size(), 0) != end) stream.clear();
  close(channel);

  CallRecord record;
  FrameReader reader(instance, kNonce, 1 << 16, record);
  // Read in pieces whose sizes come from the input's first byte.
  size_t piece = size > 0 ? 1 + data[0] % 29 : 1;
  for (size_t from = 0; from < stream.size(); from += piece) {
    if (reader.feed(stream.data() + from, std::min(piece, stream.size() - from))) break;
  }
  reader.finish(0);
  check(record.reports.count <= solutions, "more reports than solution frames");
  check(record.reports.kept.size() <= 4, "more than four reports kept");
  for (const auto& [number, kept] : record.reports.kept) {
    check(kept.bits_kept() ? kept.assignment.size() == instance.variable_count : kept.assignment.empty(),
          "a report of the wrong length kept its bits");
    check(!kept.valid || kept.assignment.size() == instance.variable_count, "a report of the wrong length is valid");
  }
  return 0;
}
