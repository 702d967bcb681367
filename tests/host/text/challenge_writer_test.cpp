// The buffered writers against the plainest way to write the same text, on an instance whose
// text spans several blocks and holds the widest numbers, and a comment longer than a block.
#include "host/text/challenge_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// Builds the instance both writers are checked on. The comparison is of text alone, so the
// literals need not be valid: they may be 0 or name a variable far past the count.
kelp_host::Instance wide_instance() {
  kelp_host::Instance instance;
  // The product is cut to a byte, so the values wrap: index 7 gives 259, stored as 3. One-, two-
  // and three-digit numbers all occur.
  for (size_t i = 0; i < instance.seed.size(); ++i) instance.seed[i] = static_cast<uint8_t>(i * 37);
  instance.variable_count = UINT64_MAX;
  // A fixed seed gives the same clauses, and so the same text, on every run.
  std::mt19937 random(5);
  kelp_host::Clauses clauses = {{}, {INT32_MIN, INT32_MAX, -1, 0}};
  for (int c = 0; c < 150000; ++c) {
    // Lengths run from 0 to 4, so empty clauses also fall in the middle of the list.
    std::vector<int32_t> clause(random() % 5);
    // The generator yields 32 unsigned bits, and the cast turns the upper half of them into
    // negative literals.
    for (int32_t& literal : clause) literal = static_cast<int32_t>(random());
    clauses.push_back(clause);
  }
  // The list begins and ends with an empty clause, which checks the separators at both ends.
  clauses.push_back({});
  instance.clauses = kelp_host::ClauseList(clauses);
  return instance;
}

std::string plain_json(const kelp_host::Instance& instance) {
  std::ostringstream out;
  // Clauses {1,-2} and {} come out as [[1,-2],[]]. The seed bytes are cast to unsigned because a
  // stream would print a uint8_t as a character.
  out << "{\"seed\":[";
  for (size_t i = 0; i < instance.seed.size(); ++i)
    out << (i == 0 ? "" : ",") << static_cast<unsigned>(instance.seed[i]);
  out << "],\"variable_count\":" << instance.variable_count << ",\"clauses\":[";
  for (uint64_t c = 0; c < instance.clauses.size(); ++c) {
    out << (c == 0 ? "[" : ",[");
    for (size_t k = 0; k < instance.clauses[c].size(); ++k) out << (k == 0 ? "" : ",") << instance.clauses[c][k];
    out << "]";
  }
  out << "]}\n";
  return out.str();
}

std::string plain_dimacs(const kelp_host::Instance& instance, const std::string& comment) {
  std::ostringstream out;
  // An empty comment means no comment line at all, not a bare "c".
  if (!comment.empty()) out << "c " << comment << "\n";
  out << "p cnf " << instance.variable_count << " " << instance.clauses.size() << "\n";
  for (auto clause : instance.clauses) {
    // A space follows each literal and the 0 ends the clause, so an empty clause is a line holding
    // only 0.
    for (int32_t literal : clause) out << literal << " ";
    out << "0\n";
  }
  return out.str();
}

TEST(ChallengeWriterTest, BufferedTextEqualsThePlainlyWrittenText) {
  const kelp_host::Instance instance = wide_instance();
  std::ostringstream json;
  kelp_host::text::write_challenge_json(json, instance);
  // Guards the test itself: a smaller instance could fit in too few blocks to cross their borders.
  ASSERT_GT(json.str().size(), 3U << 20);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts, which are megabytes
  // long.
  EXPECT_TRUE(json.str() == plain_json(instance));
  for (const std::string& comment : {std::string(), std::string("seed 00, track t"), std::string(3 << 20, 'x')}) {
    std::ostringstream dimacs;
    kelp_host::text::write_dimacs(dimacs, instance, comment);
    EXPECT_TRUE(dimacs.str() == plain_dimacs(instance, comment)) << comment.size() << "-byte comment";
  }
}

// A destination that takes nothing, as a full disk does: the stream must say so afterwards, so
// that `kelp generate` can report it.
class RefusingBuffer : public std::streambuf {
 protected:
  // Returning end-of-file refuses a single character.
  int_type overflow(int_type) override { return traits_type::eof(); }
  // Zero characters taken is fewer than were offered, which makes an unformatted stream write set
  // badbit.
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ChallengeWriterTest, AFailedWriteLeavesTheStreamFailed) {
  kelp_host::Instance instance;
  instance.clauses = {{1, -2, 3}};
  RefusingBuffer refusing;
  std::ostream json(&refusing);
  kelp_host::text::write_challenge_json(json, instance);
  EXPECT_FALSE(json);
  // A new stream starts without error flags, so its failure cannot be left over from the JSON
  // write.
  std::ostream dimacs(&refusing);
  kelp_host::text::write_dimacs(dimacs, instance, "");
  EXPECT_FALSE(dimacs);
}

}  // namespace
