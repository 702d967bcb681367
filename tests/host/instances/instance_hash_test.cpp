// The content hash of an instance: layouts of one formula hash alike, small edits do not, and
// the fixed vectors (made with the Global Benchmark Database's own implementation) hold.
#include "host/instances/instance_hash.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/instances/generate.h"
#include "host/instances/instance_set.h"
#include "host/text/dimacs.h"

namespace {

using kelp_host::instances::instance_file_hash;
using kelp_host::instances::instance_hash;

// Checks that instance_hash depends on a formula's literals and clause ends, not on how its text
// is laid out. This formula is the base: variants of it are hashed as strings, and packed or JSON
// copies go through write_file to instance_file_hash, which must give the same value. A second
// test compares files with the hashes listed beside them, then hashes a generated instance
// straight from memory.
const std::string kFormula = "p cnf 4 3\n1 -2 3 0\n-1 4 0\n2 -3 -4 0\n";

std::string vectors_dir() { return std::string(KELP_HASH_VECTORS_DIR); }

// The process id in the name keeps test processes running at once from overwriting each other's
// files. The temporary stream is closed at the end of its statement, so the file is complete
// before the path is returned.
std::string write_file(const std::string& name, const std::string& bytes) {
  std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string gzipped(const std::string& text) {
  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is large enough for the whole output, so a single deflate call with Z_FINISH must
  // reach Z_STREAM_END.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string xzipped(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  // The encoder writes from this offset and advances it, so it must start at 0 and ends as the
  // compressed size.
  size_t used = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                                    text.size(), reinterpret_cast<uint8_t*>(out.data()), &used, out.size()),
            LZMA_OK);
  out.resize(used);
  return out;
}

TEST(InstanceHashTest, LayoutsOfOneFormulaHashAlikeAndEditsDoNot) {
  const std::string base = instance_hash(kFormula);
  const std::vector<std::pair<const char*, std::string>> alike = {
      {"tabs and runs of spaces", "p cnf 4 3\n1\t-2   3 0\n  -1 4\t0\n2 -3 -4 0\n"},
      {"CRLF line ends", "p cnf 4 3\r\n1 -2 3 0\r\n-1 4 0\r\n2 -3 -4 0\r\n"},
      {"comments anywhere", "c first\np cnf 4 3\nc between\n1 -2 3 0\n-1 4 0\nc again\n2 -3 -4 0\nc last\n"},
      {"header spacing", "p  cnf   4 3  \n1 -2 3 0\n-1 4 0\n2 -3 -4 0\n"},
      {"no header", "1 -2 3 0\n-1 4 0\n2 -3 -4 0\n"},
      {"a missing final 0", "p cnf 4 3\n1 -2 3 0\n-1 4 0\n2 -3 -4\n"},
      {"no final line end", "p cnf 4 3\n1 -2 3 0\n-1 4 0\n2 -3 -4 0"},
      {"one line", "p cnf 4 3\n1 -2 3 0 -1 4 0 2 -3 -4 0\n"},
      {"clauses over lines", "p cnf 4 3\n1 -2\n3 0 -1\n4 0 2 -3 -4 0\n\n\n"},
      {"leading white space", "\n\n  p cnf 4 3\n 1 -2 3 0\n-1 4 0\n2 -3 -4 0\n"},
  };
  for (const auto& [what, text] : alike) EXPECT_EQ(instance_hash(text), base) << what;

  // Order, signs and clause ends all count here. Joining two clauses only removes a 0, and "- 4"
  // differs from "-4" only by a space, so a hash that skipped either difference would fail.
  const std::vector<std::pair<const char*, std::string>> different = {
      {"one literal changed", "p cnf 4 3\n1 -2 3 0\n-1 3 0\n2 -3 -4 0\n"},
      {"one sign flipped", "p cnf 4 3\n1 2 3 0\n-1 4 0\n2 -3 -4 0\n"},
      {"two literals swapped", "p cnf 4 3\n-2 1 3 0\n-1 4 0\n2 -3 -4 0\n"},
      {"two clauses swapped", "p cnf 4 3\n-1 4 0\n1 -2 3 0\n2 -3 -4 0\n"},
      {"a clause dropped", "p cnf 4 3\n1 -2 3 0\n-1 4 0\n"},
      {"two clauses joined", "p cnf 4 3\n1 -2 3 -1 4 0\n2 -3 -4 0\n"},
      {"a literal split", "p cnf 4 3\n1 -2 3 0\n-1 4 0\n2 -3 - 4 0\n"},
  };
  for (const auto& [what, text] : different) EXPECT_NE(instance_hash(text), base) << what;

  // Compressed files hash as their text; a Challenge JSON file as its clauses' DIMACS form.
  EXPECT_EQ(instance_file_hash(write_file("f.cnf.gz", gzipped(kFormula))), base);
  EXPECT_EQ(instance_file_hash(write_file("f.cnf.xz", xzipped(kFormula))), base);
  // One "0" and 31 times ",0" give the seed its 32 numbers.
  std::string zeros = "0";
  for (int i = 1; i < 32; ++i) zeros += ",0";
  EXPECT_EQ(instance_file_hash(write_file(
                "f.json", R"({"seed":[)" + zeros + R"(],"variable_count":4,"clauses":[[1,-2,3],[-1,4],[2,-3,-4]]})")),
            base);
}

TEST(InstanceHashTest, FixedVectorsHold) {
  std::ifstream list(vectors_dir() + "/hashes.txt");
  ASSERT_TRUE(list) << vectors_dir();
  std::string hash;
  std::string file;
  int checked = 0;
  // The list holds pairs of hash and file name split by white space, and the loop ends at the
  // first pair it cannot read. The count checked afterwards keeps an empty or shortened list from
  // passing.
  while (list >> hash >> file) {
    EXPECT_EQ(instance_file_hash(vectors_dir() + "/" + file), hash) << file;
    ++checked;
  }
  EXPECT_EQ(checked, 7);

  // generated.cnf is `kelp generate --format dimacs` of seed 05.., so the generator's instance
  // hashes alike through its clauses.
  kelp_host::Seed seed{5};
  EXPECT_EQ(kelp_host::instances::clauses_hash(kelp_host::instances::generate_instance(seed, {30, 4200})),
            "fa34c3c8727dad1c5d86c0ed591b6193");
}

}  // namespace
