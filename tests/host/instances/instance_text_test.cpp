// Instance files read as they are decompressed: a bomb (a tiny file of gigabytes of blanks or
// comment lines) is read, hashed or refused at the bound with memory that stays flat, measured
// as the peak RSS of a child process; cut and corrupt streams each give their one line.
#include "host/instances/instance_text.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/instances/instance_hash.h"
#include "host/instances/instance_set.h"
#include "host/text/dimacs.h"

namespace {

using kelp_host::instances::instance_file_identity;
using kelp_host::instances::InstanceSetError;
using kelp_host::instances::kMaxInstanceFileBytes;
using kelp_host::instances::read_instance_file;

std::string scratch(const std::string& name) {
  return testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
}

// Compresses what it is given as it goes, into a gzip or xz file.
class CompressedFile {
 public:
  CompressedFile(const std::string& path, bool xz) : xz_(xz), out_(path, std::ios::binary) {
    if (xz_) {
      EXPECT_EQ(lzma_easy_encoder(&lzma_, 0, LZMA_CHECK_CRC64), LZMA_OK);
    } else {
      EXPECT_EQ(deflateInit2(&zlib_, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    }
  }
  CompressedFile(const CompressedFile&) = delete;
  CompressedFile& operator=(const CompressedFile&) = delete;
  ~CompressedFile() {
    if (xz_) {
      lzma_end(&lzma_);
    } else {
      deflateEnd(&zlib_);
    }
  }

  void write(std::string_view text, bool last = false) {
    char buffer[1 << 16];
    if (xz_) {
      lzma_.next_in = reinterpret_cast<const uint8_t*>(text.data());
      lzma_.avail_in = text.size();
      lzma_ret status = LZMA_OK;
      do {
        lzma_.next_out = reinterpret_cast<uint8_t*>(buffer);
        lzma_.avail_out = sizeof buffer;
        status = lzma_code(&lzma_, last ? LZMA_FINISH : LZMA_RUN);
        out_.write(buffer, static_cast<std::streamsize>(sizeof buffer - lzma_.avail_out));
      } while (lzma_.avail_in > 0 || (last && status == LZMA_OK));
      return;
    }
    zlib_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zlib_.avail_in = static_cast<uInt>(text.size());
    int status = Z_OK;
    do {
      zlib_.next_out = reinterpret_cast<Bytef*>(buffer);
      zlib_.avail_out = sizeof buffer;
      status = deflate(&zlib_, last ? Z_FINISH : Z_NO_FLUSH);
      out_.write(buffer, static_cast<std::streamsize>(sizeof buffer - zlib_.avail_out));
    } while (zlib_.avail_in > 0 || zlib_.avail_out == 0 || (last && status == Z_OK));
  }

 private:
  bool xz_;
  std::ofstream out_;
  z_stream zlib_{};
  lzma_stream lzma_ = LZMA_STREAM_INIT;
};

// A compressed instance: `head`, then MiB after MiB of `padding` (whose size divides a MiB),
// then `tail`.
std::string bomb(const std::string& name, bool xz, const std::string& head, const std::string& padding,
                 uint64_t padded_mib, const std::string& tail) {
  std::string path = scratch(name);
  CompressedFile file(path, xz);
  file.write(head);
  std::string block;
  while (block.size() < (1 << 20)) block += padding;
  EXPECT_EQ(block.size(), 1 << 20);
  for (uint64_t mib = 0; mib < padded_mib; ++mib) file.write(block);
  file.write(tail, true);
  return path;
}

struct ChildResult {
  std::string said;       // what the child wrote: its findings, or an error's message
  long peak_rss_kib = 0;  // of the child, from the kernel's own account
};

// Runs `work` in a child process, so that the peak RSS is that of the work (and what the child
// shares of this process at the fork).
ChildResult in_child(const std::function<std::string()>& work) {
  int channel[2];
  EXPECT_EQ(pipe(channel), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    std::string said;
    try {
      said = work();
    } catch (const std::exception& error) {
      said = std::string("error: ") + error.what();
    }
    ssize_t written = ::write(channel[1], said.data(), said.size());
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(channel[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) result.said.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  struct rusage usage {};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

// What a child that does nothing peaks at: the base that reading may add little to.
long idle_child_kib() {
  return in_child([] { return std::string(); }).peak_rss_kib;
}

constexpr long kFlatKib = 32 << 10;  // a reader holds a few 64 KiB buffers and the clauses

const std::string kHead = "c a bomb\np cnf 3 2\n";
const std::string kClauses = "1 -2 0\n-3 2 0\n";

TEST(InstanceTextTest, ABombOfCommentLinesIsReadAndHashedWithFlatMemory) {
  // 256 MiB of comment lines, which reading the text whole held.
  std::string path = bomb("comments.cnf.xz", true, kHead, "c " + std::string(61, 'x') + "\n", 256, kClauses);
  ASSERT_LT(std::ifstream(path, std::ios::binary | std::ios::ate).tellg(), 1 << 20);
  const long idle = idle_child_kib();
  for (bool hash : {false, true}) {
    SCOPED_TRACE(hash ? "hash" : "read");
    ChildResult result = in_child([&] {
      if (hash) return instance_file_identity(path).hash;
      kelp_host::Instance instance = read_instance_file(path);
      return std::to_string(instance.variable_count) + " " + std::to_string(instance.clauses.size());
    });
    // Comment lines are not part of the clause stream that the hash is taken of.
    EXPECT_EQ(result.said, hash ? kelp_host::instances::instance_hash(kHead + kClauses) : "3 2");
    EXPECT_LT(result.peak_rss_kib, idle + kFlatKib) << "idle " << idle;
  }
}

TEST(InstanceTextTest, ABombPastTheBoundIsRefusedWithOneLineAndFlatMemory) {
  std::string path = bomb("spaces.cnf.gz", false, kHead + kClauses, " ", kMaxInstanceFileBytes >> 20, "\n");
  const long idle = idle_child_kib();
  ChildResult result = in_child([&] {
    read_instance_file(path);
    return std::string("read");
  });
  EXPECT_EQ(result.said, "error: " + path + ": too large: more than 1073741824 bytes once decompressed");
  EXPECT_LT(result.peak_rss_kib, idle + kFlatKib) << "idle " << idle;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string write_bytes(const std::string& name, const std::string& bytes) {
  std::string path = scratch(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// An xz file whose LZMA2 filter declares a dictionary of 4 GiB, its block header's check mended.
std::string with_huge_dictionary(std::string xz) {
  const size_t block = 12;  // after the stream header
  const size_t header_size = (static_cast<uint8_t>(xz[block]) + 1) * 4;
  const auto flags = static_cast<uint8_t>(xz[block + 1]);
  size_t at = block + 2;
  auto skip_number = [&] {
    while ((static_cast<uint8_t>(xz[at++]) & 0x80) != 0) {
    }
  };
  if ((flags & 0x40) != 0) skip_number();                // the compressed size
  if ((flags & 0x80) != 0) skip_number();                // the uncompressed size
  EXPECT_EQ(xz.substr(at, 2), std::string("\x21\x01"));  // LZMA2, one byte of properties
  xz[at + 2] = 40;                                       // the dictionary: 4 GiB - 1
  uint32_t check = lzma_crc32(reinterpret_cast<const uint8_t*>(xz.data() + block), header_size - 4, 0);
  for (int i = 0; i < 4; ++i) xz[block + header_size - 4 + i] = static_cast<char>(check >> (8 * i));
  return xz;
}

TEST(InstanceTextTest, CutAndCorruptStreamsGiveTheirOneLine) {
  const std::string text = kHead + kClauses;
  std::string gz = file_bytes(bomb("small.cnf.gz", false, text, "c\n", 0, ""));
  std::string xz = file_bytes(bomb("small.cnf.xz", true, text, "c\n", 0, ""));
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string said;  // the instance's sizes, or the error after the path
  };
  const std::vector<Case> cases = {
      {"plain.cnf", text, "3 2"},
      {"whole.cnf.gz", gz, "3 2"},
      {"whole.cnf.xz", xz, "3 2"},
      // Bytes after the stream are not read, as gzip's own concatenated members are not.
      {"trailing.cnf.gz", gz + "\x1f\x8bjunk", "3 2"},
      {"cut.cnf.gz", gz.substr(0, gz.size() / 2), ": not a whole gzip stream"},
      {"no-trailer.cnf.gz", gz.substr(0, gz.size() - 4), ": not a whole gzip stream"},
      {"flipped.cnf.gz", flipped(gz, gz.size() - 6), ": not a whole gzip stream"},
      {"cut.cnf.xz", xz.substr(0, xz.size() / 2), ": not a whole xz stream"},
      {"flipped.cnf.xz", flipped(xz, xz.size() / 2), ": not a whole xz stream"},
      {"dictionary.cnf.xz", with_huge_dictionary(xz),
       ": its xz stream needs 4096 MiB to decompress; at most 256 MiB are allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_bytes(c.name, c.bytes);
    std::string read;
    std::string hashed;
    try {
      kelp_host::Instance instance = read_instance_file(path);
      read = std::to_string(instance.variable_count) + " " + std::to_string(instance.clauses.size());
      hashed = instance_file_identity(path).hash == kelp_host::instances::instance_hash(text) ? "3 2" : "another hash";
    } catch (const InstanceSetError& error) {
      read = error.what();
      try {
        instance_file_identity(path);
      } catch (const InstanceSetError& again) {
        hashed = again.what();
      }
    }
    const std::string said = c.said.starts_with(":") ? path + c.said : c.said;
    EXPECT_EQ(read, said);
    EXPECT_EQ(hashed, said);
  }
}

}  // namespace
