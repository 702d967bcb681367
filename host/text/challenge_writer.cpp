/*
 * Turns an instance into text by appending small pieces to a BlockWriter, which passes them to the
 * stream in blocks of up to 1 MiB. Each function keeps its writer as a local, so the last partial
 * block goes out when the function returns.
 */
#include "host/text/challenge_writer.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace kelp_host::text {

namespace {

// Text gathered in one block and handed to the stream when the block is full.
class BlockWriter {
 public:
  explicit BlockWriter(std::ostream& out) : out_(out), block_(new char[kSize]) {}
  // Until this runs, the end of the text may still be in the block, so the stream has to outlive
  // the writer.
  ~BlockWriter() { flush(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void text(std::string_view text) {
    // used_ never exceeds kSize, so the subtraction cannot wrap.
    if (text.size() > kSize - used_) {
      flush();
      // Longer than a whole block: written directly, after the flush, so that it follows the
      // earlier text.
      if (text.size() > kSize) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
      }
    }
    std::memcpy(block_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void character(char c) {
    if (used_ == kSize) flush();
    block_[used_++] = c;
  }
  template <class Integer>
  void number(Integer value) {
    // With this room std::to_chars cannot fail, so its error code is not looked at; the longest
    // values, such as -9223372036854775808, take 20 characters.
    if (kSize - used_ < kNumberRoom) flush();
    char* at = block_.get() + used_;
    used_ = static_cast<size_t>(std::to_chars(at, at + kNumberRoom, value).ptr - block_.get());
  }
  void flush() {
    if (used_ != 0) out_.write(block_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kSize = size_t{1} << 20;
  static constexpr size_t kNumberRoom = 24;  // any 64-bit integer, sign included

  std::ostream& out_;
  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
};

}  // namespace

void write_challenge_json(std::ostream& out, const Instance& instance) {
  BlockWriter writer(out);
  writer.text("{\"seed\":[");
  for (size_t i = 0; i < instance.seed.size(); ++i) {
    if (i != 0) writer.character(',');
    writer.number(static_cast<unsigned>(instance.seed[i]));
  }
  writer.text("],\"variable_count\":");
  writer.number(instance.variable_count);
  writer.text(",\"clauses\":[");
  bool first = true;
  for (ClauseList::Clause clause : instance.clauses) {
    // The comma goes before every clause but the first. The clauses {1, -2} and {} come out as
    // [1,-2],[].
    writer.text(first ? "[" : ",[");
    first = false;
    for (size_t k = 0; k < clause.size(); ++k) {
      if (k != 0) writer.character(',');
      writer.number(clause[k]);
    }
    writer.character(']');
  }
  writer.text("]}\n");
}

void write_dimacs(std::ostream& out, const Instance& instance, const std::string& comment) {
  BlockWriter writer(out);
  if (!comment.empty()) {
    writer.text("c ");
    // Written as it stands, so it must be a single line: text after a line break would fall
    // outside the "c" line.
    writer.text(comment);
    writer.character('\n');
  }
  writer.text("p cnf ");
  writer.number(instance.variable_count);
  writer.character(' ');
  writer.number(instance.clauses.size());
  writer.character('\n');
  for (ClauseList::Clause clause : instance.clauses) {
    for (int32_t literal : clause) {
      writer.number(literal);
      writer.character(' ');
    }
    // The 0 ends the clause; an empty clause is a line with 0 alone.
    writer.text("0\n");
  }
}

}  // namespace kelp_host::text
