/*
 * Turns a file into a sequence of text pieces with one input buffer, plus one output buffer when
 * the file is compressed. The constructor opens the file, reads its first bytes and chooses the
 * format from them; those bytes stay in `raw` as the first input, so nothing is read twice. Each
 * `next` then runs the loop for that format, which refills `raw` only after its bytes are used up.
 * A piece points into `raw` for plain text and into `out` for decompressed text, so the next call
 * overwrites it. Compressed bytes and decompressed text are counted separately against the same
 * limit.
 */
#include "host/instances/instance_text.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/instances/instance_set.h"
#include "host/process/unique_fd.h"

namespace kelp_host::instances {

namespace {

// Small enough for zlib's 32-bit counts, and larger than the 6 bytes the format check wants at
// once.
constexpr size_t kBufferBytes = size_t{1} << 16;

}  // namespace

// Not copyable: the decompressors hold pointers into these buffers, and two destructors would end
// the same stream.
struct InstanceText::State {
  enum class Format { kPlain, kGzip, kXz };

  std::string path;
  process::UniqueFd fd;
  Format format = Format::kPlain;
  std::vector<char> raw = std::vector<char>(kBufferBytes);
  std::vector<char> out;
  size_t raw_size = 0;  // bytes of the file in `raw`
  uint64_t raw_total = 0;
  uint64_t text_total = 0;
  bool raw_end = false;
  bool text_end = false;
  z_stream gzip{};
  lzma_stream xz = LZMA_STREAM_INIT;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // `format` leaves kPlain only after a decompressor has started, so a constructor that throws
  // earlier ends nothing here.
  ~State() {
    if (format == Format::kGzip) inflateEnd(&gzip);
    if (format == Format::kXz) lzma_end(&xz);
  }

  [[noreturn]] void too_large(const char* what) const {
    throw InstanceSetError(path + ": too large: more than " + std::to_string(kMaxInstanceFileBytes) + " bytes" + what);
  }
  [[noreturn]] void broken(const char* format_name) const {
    throw InstanceSetError(path + ": not a whole " + std::string(format_name) + " stream");
  }

  // Reads more of the file after the `raw_size` bytes in `raw`; false at its end.
  bool read_more() {
    // `raw` must have room left: with a full buffer the read would ask for 0 bytes, get 0 and be
    // taken for the end of the file.
    while (true) {
      ssize_t n = read(fd.get(), raw.data() + raw_size, raw.size() - raw_size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw InstanceSetError(path + ": cannot read: " + std::strerror(errno));
      if (n == 0) {
        raw_end = true;
        return false;
      }
      raw_total += static_cast<uint64_t>(n);
      // Counted again although the constructor checks the size, since the file may grow while it
      // is read.
      if (raw_total > kMaxInstanceFileBytes) too_large("");
      raw_size += static_cast<size_t>(n);
      return true;
    }
  }

  // Whether a decompressor that has taken every byte in `raw` may read the next ones.
  bool refill() {
    raw_size = 0;
    return read_more();
  }

  // The bytes a decompressor made, within the bound.
  bool made(size_t count, std::string_view* piece) {
    text_total += count;
    // Exactly the limit passes: 16384 full pieces of 65536 bytes make 1 << 30, and one byte more
    // throws.
    if (text_total > kMaxInstanceFileBytes) too_large(" once decompressed");
    *piece = std::string_view(out.data(), count);
    return count > 0;
  }

  bool next_plain(std::string_view* piece) {
    if (raw_size == 0 && !refill()) return false;
    *piece = std::string_view(raw.data(), raw_size);
    // Marks the bytes as handed out; they stay in place until the next call refills the buffer.
    raw_size = 0;
    return true;
  }

  bool next_gzip(std::string_view* piece) {
    while (!text_end) {
      if (gzip.avail_in == 0 && !raw_end && refill()) {
        gzip.next_in = reinterpret_cast<Bytef*>(raw.data());
        gzip.avail_in = static_cast<uInt>(raw_size);
      }
      gzip.next_out = reinterpret_cast<Bytef*>(out.data());
      gzip.avail_out = static_cast<uInt>(out.size());
      int status = inflate(&gzip, Z_NO_FLUSH);
      bool any = made(out.size() - gzip.avail_out, piece);
      text_end = status == Z_STREAM_END;
      // No progress without more input is a cut stream only once the file has no more.
      bool starved = status == Z_BUF_ERROR && gzip.avail_in == 0 && !raw_end;
      if (!text_end && status != Z_OK && !starved) broken("gzip");
      // A round may take input, such as a header, and make no text. Returning false then would
      // tell the caller the text had ended, so the loop goes on.
      if (any) return true;
    }
    return false;
  }

  bool next_xz(std::string_view* piece) {
    while (!text_end) {
      if (xz.avail_in == 0 && !raw_end && refill()) {
        xz.next_in = reinterpret_cast<const uint8_t*>(raw.data());
        xz.avail_in = raw_size;
      }
      xz.next_out = reinterpret_cast<uint8_t*>(out.data());
      xz.avail_out = out.size();
      // Once the file has ended, LZMA_FINISH tells the decoder that no input follows. A cut stream
      // may still give LZMA_OK on the first call without progress; the next round gives an error,
      // which is reported as a broken stream.
      lzma_ret status = lzma_code(&xz, raw_end ? LZMA_FINISH : LZMA_RUN);
      bool any = made(out.size() - xz.avail_out, piece);
      text_end = status == LZMA_STREAM_END;
      if (status == LZMA_MEMLIMIT_ERROR) {
        throw InstanceSetError(path + ": its xz stream needs " + std::to_string(lzma_memusage(&xz) >> 20) +
                               " MiB to decompress; at most " + std::to_string(kMaxXzDecoderBytes >> 20) +
                               " MiB are allowed");
      }
      if (!text_end && status != LZMA_OK) broken("xz");
      if (any) return true;
    }
    return false;
  }
};

InstanceText::InstanceText(const std::string& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  // Not blocking: a FIFO would wait for a writer, and a device could be read for ever.
  s.fd = process::UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!s.fd) throw InstanceSetError(path + ": cannot open: " + std::strerror(errno));
  struct stat info {};
  if (fstat(s.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw InstanceSetError(path + ": not a regular file");
  if (static_cast<uint64_t>(info.st_size) > kMaxInstanceFileBytes) s.too_large("");
  // A read may return fewer bytes than asked, so it repeats until the longest magic (6 bytes) fits
  // or the file ends. A shorter file is still compared, and an empty one is plain text without
  // pieces.
  while (s.raw_size < 6 && s.read_more()) {
  }
  std::string_view start(s.raw.data(), s.raw_size);
  if (start.starts_with("\x1f\x8b")) {
    // 15 is the largest window, 32 KiB; adding 16 makes zlib expect a gzip header and trailer.
    if (inflateInit2(&s.gzip, 15 + 16) != Z_OK) throw InstanceSetError(path + ": cannot start gzip decompression");
    s.format = State::Format::kGzip;
    s.gzip.next_in = reinterpret_cast<Bytef*>(s.raw.data());
    s.gzip.avail_in = static_cast<uInt>(s.raw_size);
  } else if (start.starts_with(std::string_view("\xfd"
                                                "7zXZ\0",
                                                6))) {
    if (lzma_stream_decoder(&s.xz, kMaxXzDecoderBytes, 0) != LZMA_OK)
      throw InstanceSetError(path + ": cannot start xz decompression");
    s.format = State::Format::kXz;
    s.xz.next_in = reinterpret_cast<const uint8_t*>(s.raw.data());
    s.xz.avail_in = s.raw_size;
  }
  if (s.format != State::Format::kPlain) s.out.resize(kBufferBytes);
}

InstanceText::~InstanceText() = default;

bool InstanceText::next(std::string_view* piece) {
  State& s = *state_;
  switch (s.format) {
    case State::Format::kGzip:
      return s.next_gzip(piece);
    case State::Format::kXz:
      return s.next_xz(piece);
    default:
      return s.next_plain(piece);
  }
}

}  // namespace kelp_host::instances
