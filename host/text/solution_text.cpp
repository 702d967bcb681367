/*
 * Converts an assignment to compact text and back. Encoding puts the count before the values,
 * deflates both together and writes base64. Decoding undoes these steps in reverse and checks each
 * layer before the next relies on it: the base64, the zlib stream and its expanded size, the
 * count, then every value.
 */
#include "host/text/solution_text.h"

#include <zlib.h>

#include <cstring>

#include "host/text/base64.h"
#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {

constexpr const char* kExpectation = "expected a base64-encoded, zlib-compressed, binary-serialized Solution";

// Throws, so a caller that holds zlib state must release it first.
[[noreturn]] void fail(const std::string& what) {
  throw TextError("invalid solution text: " + what + "; " + kExpectation);
}

// Inflates the whole stream, giving up as soon as it exceeds `limit` bytes.
std::vector<uint8_t> inflate_all(const std::vector<uint8_t>& compressed, uint64_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) fail("zlib could not be initialised");
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      // Each round offers an empty chunk, so Z_BUF_ERROR here means the input ran out before the
      // stream's end.
      std::string why = status == Z_BUF_ERROR ? "the compressed stream is cut short"
                                              : std::string("the compressed stream is corrupt (") +
                                                    (stream.msg != nullptr ? stream.msg : "zlib error") + ")";
      inflateEnd(&stream);
      fail(why);
    }
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    // Checked after every chunk, so the output passes the limit by at most 65536 bytes before
    // reading stops.
    if (out.size() > limit) {
      inflateEnd(&stream);
      fail("it expands to more than " + std::to_string(limit) + " bytes");
    }
  }
  // inflate stops at the stream's own end and leaves whatever follows it counted in avail_in.
  bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (trailing) fail("bytes follow the end of the compressed stream");
  return out;
}

}  // namespace

std::string encode_solution(const std::vector<uint8_t>& assignment) {
  // One deflate state, reset for each text: setting one up (a few hundred KB) costs more than
  // compressing a small assignment. Reset, it compresses as a new one does.
  struct Deflater {
    z_stream stream{};
    bool ready = false;
    ~Deflater() {
      if (ready) deflateEnd(&stream);
    }
  };
  // One per thread, so calls need no lock; the destructor frees the state when the thread ends.
  thread_local Deflater deflater;
  std::vector<uint8_t> plain(8 + assignment.size());
  uint64_t count = assignment.size();
  // Low byte first whatever the machine's byte order: 300 values give 44, 1 and six zeros.
  for (int i = 0; i < 8; ++i) plain[i] = static_cast<uint8_t>(count >> (8 * i));
  if (!assignment.empty()) std::memcpy(plain.data() + 8, assignment.data(), assignment.size());
  z_stream& stream = deflater.stream;
  if (!deflater.ready) {
    deflater.ready = deflateInit(&stream, Z_BEST_COMPRESSION) == Z_OK;
  } else if (deflateReset(&stream) != Z_OK) {
    // A state that cannot be reset is freed and built anew. If that fails, ready stays false, so
    // the destructor leaves it alone and the next call tries again.
    deflateEnd(&stream);
    deflater.ready = deflateInit(&stream, Z_BEST_COMPRESSION) == Z_OK;
  }
  // Room for the worst case lets a single deflate call with Z_FINISH complete the stream.
  uLong bound = deflateBound(&stream, plain.size());
  std::vector<uint8_t> compressed(bound);
  stream.next_in = plain.data();
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(bound);
  // The size tests stand before deflate because avail_in and avail_out hold 32 bits: a larger size
  // was cut by the casts above, and must not be compressed.
  if (!deflater.ready || plain.size() > UINT32_MAX || bound > UINT32_MAX ||
      deflate(&stream, Z_FINISH) != Z_STREAM_END) {
    throw TextError("cannot compress a solution of " + std::to_string(count) + " values");
  }
  return base64_encode(compressed.data(), stream.total_out);
}

std::vector<uint8_t> decode_solution(std::string_view text, uint64_t max_values) {
  if (text.empty()) fail("the text is empty");
  std::vector<uint8_t> compressed;
  try {
    compressed = base64_decode(text);
  } catch (const TextError& error) {
    fail(std::string("not base64: ") + error.what());
  }
  // The 8 extra bytes are the count. Near the top of the range the sum would wrap to a tiny limit,
  // so it stays at the maximum.
  uint64_t limit = max_values > UINT64_MAX - 8 ? UINT64_MAX : max_values + 8;
  std::vector<uint8_t> plain = inflate_all(compressed, limit);
  if (plain.size() < 8) fail("the serialization is " + std::to_string(plain.size()) + " bytes, shorter than its count");
  uint64_t count = 0;
  for (int i = 0; i < 8; ++i) count |= uint64_t{plain[i]} << (8 * i);
  // For example, 11 plain bytes must carry a count of 3.
  if (count != plain.size() - 8) {
    fail("the count says " + std::to_string(count) + " values but " + std::to_string(plain.size() - 8) + " follow");
  }
  for (uint64_t i = 8; i < plain.size(); ++i) {
    if (plain[i] > 1) {
      fail("value " + std::to_string(i - 8) + " is " + std::to_string(plain[i]) + ", not a truth value (0 or 1)");
    }
  }
  return {plain.begin() + 8, plain.end()};
}

}  // namespace kelp_host::text
