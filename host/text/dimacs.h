// DIMACS CNF: "c" comment lines, the header "p cnf VARIABLES CLAUSES", then clauses of signed
// literals each ended by 0, free to span lines. A missing 0 after the last clause is read,
// and so is a SATLIB-style "%" line that ends the data.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/instance.h"
#include "host/text/challenge_writer.h"

namespace kelp_host::text {

// Reads a DIMACS text handed over in pieces of any size, cut anywhere (inside a number, a
// comment, a CRLF): what it holds beside the clauses read so far is a few bytes of the line and
// word at hand, so a text padded with gigabytes of blanks or comments costs no memory. The
// instance and every error are those of read_dimacs on the whole text.
class DimacsReader {
 public:
  explicit DimacsReader(bool check_literals = true) : check_literals_(check_literals) {}

  // The next bytes. Never throws: the first error is kept for finish(), and the bytes after it
  // are only counted, since an error that whole-text reading finds first may still follow
  // (a header that declares more clauses than the rest of the text can hold).
  void feed(std::string_view bytes);
  // The instance once every byte is fed; throws TextError as read_dimacs does.
  Instance finish();

 private:
  enum class Line { kBlank, kFirstWord, kComment, kHeader, kClauses, kNotClauses };
  // What the words of a header line say so far.
  struct Header {
    uint64_t words = 0;
    bool format_ok = true;  // "cnf" as word 1, decimals as words 2 and 3
    uint64_t numbers[2] = {0, 0};
  };
  // The first bytes of a line or word, as far as a message quotes them (and one more, which
  // shows that there were more).
  struct Head {
    static constexpr size_t kShown = 40;
    char bytes[kShown + 1];
    size_t size = 0;
    void add(char byte) {
      if (size <= kShown) bytes[size++] = byte;
    }
    [[nodiscard]] std::string shown() const;
  };
  // A word read as std::from_chars reads a 32-bit integer: an optional '-', a run of digits.
  struct Number {
    bool negative = false;
    uint64_t digits = 0;
    uint64_t magnitude = 0;  // saturates past what 32 bits hold
    bool trailing = false;   // a byte that ends the run of digits (or stands where it should start)
    bool overflow = false;
  };

  void scan(std::string_view bytes);
  void take(char byte);
  void start_line();
  void end_line();
  void start_word();
  void in_word(char byte);
  void number_byte(char byte);
  void end_word();
  void end_first_word();
  void header_byte(char byte);
  void end_header();
  void literal();
  void add_clause();
  void fail(const std::string& what);

  bool check_literals_;
  uint64_t variable_count_ = 0;
  // The clauses as read: their literals back to back and each one's length. Their records
  // (24 bytes a clause) are made once at the end, not grown and copied as the clauses come.
  std::vector<int32_t> literals_;
  std::vector<uint64_t> lengths_;
  std::optional<std::string> error_;  // the first error, whole
  bool done_ = false;                 // after a "%" line, or an error: bytes are only counted
  uint64_t bytes_ = 0;                // fed so far
  uint64_t position_ = 0;             // bytes up to and with the one being read

  uint64_t line_number_ = 0;
  bool line_open_ = false;
  Line line_ = Line::kBlank;
  Head line_head_;

  bool word_open_ = false;
  uint64_t word_length_ = 0;
  char word_first_ = 0;
  Head word_head_;
  Number number_;
  Header header_;

  bool have_header_ = false;
  uint64_t header_line_ = 0;
  uint64_t declared_clauses_ = 0;
  uint64_t after_header_ = 0;  // the byte count when the header's line ended
  bool open_clause_ = false;   // literals read since the last 0
};

// Throws TextError with the line number: a wrong or missing header, a header that declares
// more variables than a literal can name or more clauses than the rest of the text can hold, a
// literal out of range (these two variable checks are skipped when `check_literals` is false,
// as long as each literal fits 32 bits), a clause count that disagrees with the header, a
// token that is not a number. The seed is left zero.
Instance read_dimacs(std::string_view text, bool check_literals = true);

}  // namespace kelp_host::text
