#include "host/instances/instance_set.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/instances/instance_hash.h"
#include "host/process/unique_fd.h"
#include "host/text/challenge_json.h"
#include "host/text/dimacs.h"
#include "host/text/seed_hex.h"
#include "host/text/text_error.h"

namespace kelp_host::instances {

namespace {

namespace fs = std::filesystem;

bool names_an_instance(const std::string& name) {
  std::string base = name;
  for (const char* packed : {".gz", ".xz"}) {
    if (base.size() > 3 && base.ends_with(packed)) base.resize(base.size() - 3);
  }
  return base.ends_with(".cnf") || base.ends_with(".dimacs") || base.ends_with(".json");
}

std::string read_bytes(const std::string& path) {
  // Not blocking: a FIFO would wait for a writer, and a device could be read for ever.
  process::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw InstanceSetError(path + ": cannot open: " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw InstanceSetError(path + ": not a regular file");
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InstanceSetError(path + ": cannot read: " + std::strerror(errno));
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<uint64_t>(n) > kMaxInstanceFileBytes) {
      throw InstanceSetError(path + ": too large: more than " + std::to_string(kMaxInstanceFileBytes) + " bytes");
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

enum class Step { kMore, kEnd, kBroken };

// Runs a decompressor's `step` (which fills `out` with up to `room` bytes, setting `made`)
// until the stream ends, within the bound on instance files.
template <typename Decompress>
std::string decompress(const std::string& path, const char* format, Decompress step) {
  std::string text;
  char buffer[1 << 16];
  while (true) {
    size_t made = 0;
    Step status = step(buffer, sizeof buffer, &made);
    text.append(buffer, made);
    if (text.size() > kMaxInstanceFileBytes) {
      throw InstanceSetError(path + ": too large: more than " + std::to_string(kMaxInstanceFileBytes) +
                             " bytes once decompressed");
    }
    if (status == Step::kEnd) return text;
    if (status == Step::kBroken) throw InstanceSetError(path + ": not a whole " + format + " stream");
  }
}

std::string gunzip(const std::string& path, const std::string& packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw InstanceSetError(path + ": cannot start gzip decompression");
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());  // the bound on files keeps this within 32 bits
  return decompress(path, "gzip", [&](char* out, size_t room, size_t* made) {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(room);
    int status = inflate(&stream, Z_NO_FLUSH);
    *made = room - stream.avail_out;
    return status == Z_STREAM_END ? Step::kEnd : status == Z_OK ? Step::kMore : Step::kBroken;
  });
}

std::string unxz(const std::string& path, const std::string& packed) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK)
    throw InstanceSetError(path + ": cannot start xz decompression");
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> end(&stream, lzma_end);
  stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  return decompress(path, "xz", [&](char* out, size_t room, size_t* made) {
    stream.next_out = reinterpret_cast<uint8_t*>(out);
    stream.avail_out = room;
    lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    *made = room - stream.avail_out;
    return status == LZMA_STREAM_END ? Step::kEnd : status == LZMA_OK ? Step::kMore : Step::kBroken;
  });
}

bool is_challenge_json(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string::npos && text[start] == '{';
}

}  // namespace

std::vector<std::string> list_instance_files(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) throw InstanceSetError(path + ": " + error.message());
    if (!fs::is_directory(status)) {
      // A FIFO or a device named here would hold the sweep up at its first read.
      if (!fs::is_regular_file(status)) throw InstanceSetError(path + ": not a regular file");
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator walk(path, fs::directory_options::follow_directory_symlink, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      if (!names_an_instance(walk->path().filename().string())) continue;
      // A link that leads nowhere (or round in a loop) is named, not skipped.
      bool regular = walk->is_regular_file(error);
      if (error) throw InstanceSetError(walk->path().string() + ": " + error.message());
      if (regular) found.push_back(walk->path().string());
    }
    if (error) throw InstanceSetError(path + ": " + error.message());
    if (found.empty())
      throw InstanceSetError(path + ": no instance files (.cnf, .dimacs, .json, perhaps .gz or .xz) in this folder");
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string read_instance_text(const std::string& path) {
  std::string text = read_bytes(path);
  if (text.starts_with("\x1f\x8b")) return gunzip(path, text);
  if (text.starts_with(std::string_view("\xfd"
                                        "7zXZ\0",
                                        6))) {
    return unxz(path, text);
  }
  return text;
}

Instance read_instance_file(const std::string& path) {
  std::string text = read_instance_text(path);
  try {
    Instance instance = is_challenge_json(text) ? text::read_challenge_json(text) : text::read_dimacs(text);
    instance.origin = "file " + path;
    return instance;
  } catch (const text::TextError& error) {
    throw InstanceSetError(path + ": " + error.what());
  }
}

FileIdentity instance_file_identity(const std::string& path) {
  std::string text = read_instance_text(path);
  if (!is_challenge_json(text)) return {instance_hash(text), text::format_seed_hex(Seed{})};
  try {
    Instance instance = text::read_challenge_json(text);
    return {clauses_hash(instance), text::format_seed_hex(instance.seed)};
  } catch (const text::TextError& error) {
    throw InstanceSetError(path + ": " + error.what());
  }
}

std::string instance_file_hash(const std::string& path) { return instance_file_identity(path).hash; }

}  // namespace kelp_host::instances
