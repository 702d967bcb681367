/*
 * Reads DIMACS CNF as a state machine over bytes, gathering literals and clause lengths until
 * finish() checks them and builds the Instance. The text may come to feed() in pieces cut
 * anywhere, since the open line, word, number and clause are all kept in members. scan() runs
 * through the common bytes in tight loops and leaves the rest to take(), and the end of a word or
 * line decides what it meant. An error found on the way is stored, and finish() throws it. Call
 * finish() once, after the last piece, as it moves the literals out.
 */
#include "host/text/dimacs.h"

#include <cstring>

#include "host/text/lines.h"
#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {

const char kExpectedHeader[] = "expected the header 'p cnf VARIABLES CLAUSES'";

}  // namespace

std::string DimacsReader::Head::shown() const {
  const std::string_view text(bytes, size);
  return "'" + escaped(text.substr(0, kShown)) + (size > kShown ? "...'" : "'");
}

void DimacsReader::feed(std::string_view bytes) {
  const uint64_t before = bytes_;
  // Counted even after reading has stopped, because finish() compares the declared clauses with
  // the size of the whole text.
  bytes_ += bytes.size();
  if (done_) return;
  try {
    position_ = before;
    scan(bytes);
  } catch (const TextError& error) {
    fail(error.what());
  }
}

void DimacsReader::scan(std::string_view bytes) {
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size && !done_) {
    // Only after the header, and only between lines or inside a line of clauses; elsewhere a digit
    // may belong to a header or a comment.
    if (have_header_ && (!line_open_ || line_ == Line::kClauses)) {
      // Lines of clauses, nearly every byte of an instance, take the short way: a line that
      // starts with a digit or '-' can only be one.
      const size_t start = i;
      for (; i < size; ++i) {
        const char byte = bytes[i];
        if ((byte >= '0' && byte <= '9') || byte == '-') {
          if (!line_open_) {
            start_line();
            line_ = Line::kClauses;
          }
          if (!word_open_) start_word();
          number_byte(byte);
        } else if (line_open_ && (byte == ' ' || byte == '\n')) {
          if (word_open_) end_word();
          // Stands in for end_line(), which has nothing more to do for a line of clauses.
          line_open_ = byte != '\n';
        } else {
          // Any other byte, such as a tab, a letter or the newline of an empty line, goes on to
          // take() with the open line and word as they are.
          break;
        }
      }
      position_ += i - start;
      if (i == size) return;
    }
    if (line_open_ && line_ == Line::kComment) {
      // The rest of a comment line matters only for where it ends.
      const void* end = std::memchr(bytes.data() + i, '\n', size - i);
      const size_t stop = end == nullptr ? size : static_cast<size_t>(static_cast<const char*>(end) - bytes.data());
      position_ += stop - i;
      i = stop;
    } else if (line_open_ && line_ == Line::kBlank) {
      for (; i < size && is_blank(bytes[i]); ++i, ++position_) line_head_.add(bytes[i]);
    }
    if (i == size) return;
    // Advanced before the byte is handled, so that end_header() records a position just past the
    // header's newline.
    ++position_;
    take(bytes[i++]);
  }
}

void DimacsReader::fail(const std::string& what) {
  // Only the message is kept; finish() throws it unless its check of the declared clause count
  // fails first.
  error_ = what;
  done_ = true;
  // What was read is of no use now, and the rest of the text is still to be counted.
  std::vector<int32_t>().swap(literals_);
  std::vector<uint64_t>().swap(lengths_);
}

void DimacsReader::take(char byte) {
  if (!line_open_) start_line();
  if (byte == '\n') {
    end_line();
    return;
  }
  if (line_ == Line::kComment) return;
  if (line_ != Line::kClauses) line_head_.add(byte);
  if (line_ == Line::kNotClauses) return;
  if (is_blank(byte)) {
    if (word_open_) end_word();
    return;
  }
  if (!word_open_) {
    if (line_ == Line::kBlank) {
      // A 'c' as the first byte of the first word is enough; what follows it is not looked at.
      if (byte == 'c') {
        line_ = Line::kComment;
        return;
      }
      // What kind of line this is stays open until its first word ends.
      line_ = Line::kFirstWord;
    }
    start_word();
  }
  in_word(byte);
}

void DimacsReader::start_line() {
  ++line_number_;
  line_open_ = true;
  line_ = Line::kBlank;
  line_head_.size = 0;
}

void DimacsReader::end_line() {
  line_open_ = false;
  // Comes before the tests on the line's kind because the last word can still set it: a line with
  // just "p" becomes a header here and is then refused as incomplete.
  if (word_open_) end_word();
  if (done_) return;
  if (line_ == Line::kHeader) {
    end_header();
  } else if (line_ == Line::kNotClauses) {
    fail_at_line(line_number_, std::string(kExpectedHeader) + " before the clauses, got " + line_head_.shown());
  }
}

void DimacsReader::start_word() {
  word_open_ = true;
  word_length_ = 0;
  word_head_.size = 0;
  number_ = Number{};
  // The "p" itself is read before the line is known to be a header, so end_first_word() sets the
  // count to 1 for it.
  if (line_ == Line::kHeader) ++header_.words;
}

void DimacsReader::in_word(char byte) {
  if (line_ == Line::kHeader) {
    ++word_length_;
    header_byte(byte);
    return;
  }
  if (word_length_ == 0) word_first_ = byte;
  number_byte(byte);
}

// A byte of a word that is read as a literal.
void DimacsReader::number_byte(char byte) {
  ++word_length_;
  word_head_.add(byte);
  Number& n = number_;
  if (n.trailing) return;
  if (byte >= '0' && byte <= '9') {
    ++n.digits;
    // Digits after an overflow are no longer added, so magnitude cannot wrap. The bound lets 2^31
    // itself through, for the sake of -2147483648; literal() refuses it without the sign.
    if (!n.overflow) {
      n.magnitude = n.magnitude * 10 + static_cast<uint64_t>(byte - '0');
      n.overflow = n.magnitude > uint64_t{1} << 31;
    }
  } else if (byte == '-' && word_length_ == 1) {
    n.negative = true;
  } else {
    n.trailing = true;
  }
}

void DimacsReader::end_word() {
  word_open_ = false;
  if (line_ == Line::kFirstWord) {
    end_first_word();
  } else if (line_ == Line::kClauses) {
    literal();
  } else if (line_ == Line::kHeader && header_.words == 2 && word_length_ != 3) {
    // header_byte() checks only the bytes that are there, so a format word cut short, like "cn",
    // is caught here.
    header_.format_ok = false;
  }
}

void DimacsReader::end_first_word() {
  if (word_length_ == 1 && word_first_ == '%') {
    done_ = true;  // SATLIB files end their data here
    return;
  }
  if (word_length_ == 1 && word_first_ == 'p') {
    if (have_header_)
      fail_at_line(line_number_, "a second header (the first is on line " + std::to_string(header_line_) + ")");
    line_ = Line::kHeader;
    header_ = Header{};
    header_.words = 1;
    return;
  }
  if (!have_header_) {
    line_ = Line::kNotClauses;  // refused once the line's end shows all that the message quotes
    return;
  }
  // The first word went through number_byte() like any other, so its value is ready for literal().
  line_ = Line::kClauses;
  literal();
}

void DimacsReader::header_byte(char byte) {
  Header& h = header_;
  if (!h.format_ok) return;
  const uint64_t word = h.words - 1;  // 0 is the "p"
  if (word == 1) {
    // word_length_ already includes this byte. The length test has to come first, as it keeps the
    // index within the three letters.
    h.format_ok = word_length_ <= 3 && byte == "cnf"[word_length_ - 1];
  } else if (word == 2 || word == 3) {
    uint64_t& value = h.numbers[word - 2];
    auto digit = static_cast<uint64_t>(byte - '0');
    // Tests for overflow before multiplying: 1844674407370955161 can still take a 5 (giving
    // UINT64_MAX) but not a 6. For a byte that is no digit, the value computed is of no use, and
    // format_ok is false.
    h.format_ok = byte >= '0' && byte <= '9' && value <= (UINT64_MAX - digit) / 10;
    value = value * 10 + digit;
  } else {
    h.format_ok = false;
  }
}

void DimacsReader::end_header() {
  if (!header_.format_ok || header_.words != 4) {
    fail_at_line(line_number_, std::string(kExpectedHeader) + ", got " + line_head_.shown());
  }
  const uint64_t variables = header_.numbers[0];
  if (check_literals_ && variables > kMaxNamedVariables) {
    fail_at_line(line_number_, "the header declares " + std::to_string(variables) +
                                   " variables; a 32-bit literal names at most " + std::to_string(kMaxNamedVariables));
  }
  variable_count_ = variables;
  declared_clauses_ = header_.numbers[1];
  have_header_ = true;
  header_line_ = line_number_;
  after_header_ = position_;
}

void DimacsReader::literal() {
  const Number& n = number_;
  // Tested before trailing bytes, so a number that is too long is reported as such even with a
  // letter after it.
  if (n.digits > 0 && (n.overflow || (!n.negative && n.magnitude > INT32_MAX)))
    fail_at_line(line_number_, "literal " + word_head_.shown() + " does not fit 32 bits");
  if (n.digits == 0 || n.trailing) {
    fail_at_line(line_number_, "expected a literal (a signed integer) or 0, got " + word_head_.shown());
  }
  // Negated in 64 bits, since a magnitude of 2^31 has no positive 32-bit form.
  const auto literal = static_cast<int32_t>(n.negative ? -static_cast<int64_t>(n.magnitude) : n.magnitude);
  if (literal == 0) {
    // Only a 0 closes a clause, line ends do not: "1 -2", then "3 0", then "0" on three lines give
    // lengths 3 and 0.
    if (!open_clause_) add_clause();  // "0" alone: the empty clause
    open_clause_ = false;
    return;
  }
  if (check_literals_ && n.magnitude > variable_count_) {
    fail_at_line(line_number_, "literal " + std::to_string(literal) + " is out of range: the header declares " +
                                   std::to_string(variable_count_) + " variables");
  }
  if (!open_clause_) add_clause();
  open_clause_ = true;
  literals_.push_back(literal);
  // Grows in step with literals_, so the lengths always sum to the number of literals, as
  // from_lengths() in finish() relies on.
  ++lengths_.back();
}

// Opens the next clause, refusing one more than the header declared before it is stored.
void DimacsReader::add_clause() {
  if (lengths_.size() >= declared_clauses_) {
    fail_at_line(line_number_, "more clauses than the " + std::to_string(declared_clauses_) +
                                   " that the header on line " + std::to_string(header_line_) + " declares");
  }
  lengths_.push_back(0);
}

Instance DimacsReader::finish() {
  // A header that ends the text without a newline is closed just below, and takes this as its end.
  position_ = bytes_;
  if (!done_ && line_open_) {
    try {
      end_line();
    } catch (const TextError& error) {
      fail(error.what());
    }
  }
  if (have_header_) {
    // Every clause takes at least its "0" and a separator, so a short text cannot hold many.
    // Reading the whole text first, this is found at the header, before anything after it.
    const uint64_t remaining = bytes_ - after_header_;
    // The last "0" needs no separator, hence the 1: 11 bytes can hold "0 0 0 0 0 0", which is 11 /
    // 2 + 1 = 6 clauses.
    const uint64_t room = remaining / 2 + 1;
    if (declared_clauses_ > room) {
      fail_at_line(header_line_, "the header declares " + std::to_string(declared_clauses_) + " clauses; the " +
                                     std::to_string(remaining) + " bytes after it can hold at most " +
                                     std::to_string(room));
    }
  }
  if (error_) throw TextError(*error_);
  if (line_number_ == 0) throw TextError("the file is empty; " + std::string(kExpectedHeader));
  if (!have_header_) fail_at_line(line_number_, std::string(kExpectedHeader) + ", found none");
  // Finds too few clauses, as add_clause() has already refused a surplus. A last clause without
  // its closing 0 is counted, having been opened by its first literal.
  if (lengths_.size() != declared_clauses_) {
    fail_at_line(line_number_, "the header on line " + std::to_string(header_line_) + " declares " +
                                   std::to_string(declared_clauses_) + " clauses, the file has " +
                                   std::to_string(lengths_.size()));
  }
  Instance instance;
  instance.variable_count = variable_count_;
  instance.clauses = *ClauseList::from_lengths(std::move(literals_), lengths_);  // the lengths add up
  std::vector<uint64_t>().swap(lengths_);
  return instance;
}

Instance read_dimacs(std::string_view text, bool check_literals) {
  DimacsReader reader(check_literals);
  reader.feed(text);
  return reader.finish();
}

}  // namespace kelp_host::text
