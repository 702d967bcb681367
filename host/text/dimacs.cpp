/*
 * Reads DIMACS CNF in one pass over the lines, splitting each into words. The header must come
 * first, because the checks on clauses and literals use its counts. Literals then run on as one
 * stream: a clause ends at its 0 and not at the line's end, so it may span lines and a line may
 * hold several. Once the lines end, the number of clauses is compared with the header.
 */
#include "host/text/dimacs.h"

#include <charconv>
#include <vector>

#include "host/text/decimal.h"
#include "host/text/lines.h"
#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {

std::string shown(std::string_view text) {
  constexpr size_t kMax = 40;
  // Cut to 40 bytes before escaping, so that a very long line does not fill the message; the
  // escaped form may be longer.
  return "'" + escaped(text.substr(0, kMax)) + (text.size() > kMax ? "...'" : "'");
}

// Opens the next clause, refusing one more than the header declared before it is stored.
void add_clause(Instance& instance, uint64_t declared, uint64_t header_line, uint64_t line_number) {
  if (instance.clauses.size() >= declared) {
    fail_at_line(line_number, "more clauses than the " + std::to_string(declared) + " that the header on line " +
                                  std::to_string(header_line) + " declares");
  }
  instance.clauses.emplace_back();
}

}  // namespace

// With `check_literals` false, any variable count and literals beyond it are accepted; the syntax,
// the 32-bit range and the number of clauses are still checked.
Instance read_dimacs(std::string_view text, bool check_literals) {
  Instance instance;
  bool have_header = false;
  uint64_t declared_clauses = 0;
  uint64_t header_line = 0;
  bool open_clause = false;  // literals read since the last 0
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    const uint64_t line_number = lines.number();
    std::vector<std::string_view> words = split_words(line);
    // Any line whose first word starts with "c" is skipped, before the header or between the lines
    // of a clause.
    if (words.empty() || words[0][0] == 'c') continue;
    if (words[0] == "%") break;  // SATLIB files end their data here
    if (words[0] == "p") {
      if (have_header)
        fail_at_line(line_number, "a second header (the first is on line " + std::to_string(header_line) + ")");
      uint64_t variables = 0;
      // The word count is tested first, so the words indexed after it exist.
      if (words.size() != 4 || words[1] != "cnf" || !parse_decimal(words[2], UINT64_MAX, &variables) ||
          !parse_decimal(words[3], UINT64_MAX, &declared_clauses)) {
        fail_at_line(line_number, "expected the header 'p cnf VARIABLES CLAUSES', got " + shown(line));
      }
      if (check_literals && variables > kMaxNamedVariables) {
        fail_at_line(line_number, "the header declares " + std::to_string(variables) +
                                      " variables; a 32-bit literal names at most " +
                                      std::to_string(kMaxNamedVariables));
      }
      // Every clause takes at least its "0" and a separator, so a short file cannot hold many.
      const uint64_t room = lines.remaining() / 2 + 1;
      // The + 1 in `room` is for a last 0 with no separator after it: "0 0 0" has 5 bytes, and 5 /
      // 2 + 1 gives 3 clauses.
      if (declared_clauses > room) {
        fail_at_line(line_number, "the header declares " + std::to_string(declared_clauses) + " clauses; the " +
                                      std::to_string(lines.remaining()) + " bytes after it can hold at most " +
                                      std::to_string(room));
      }
      instance.variable_count = variables;
      have_header = true;
      header_line = line_number;
      continue;
    }
    if (!have_header)
      fail_at_line(line_number, "expected the header 'p cnf VARIABLES CLAUSES' before the clauses, got " + shown(line));
    for (std::string_view word : words) {
      int32_t literal = 0;
      auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), literal);
      if (ec == std::errc::result_out_of_range)
        fail_at_line(line_number, "literal " + shown(word) + " does not fit 32 bits");
      // std::from_chars stops at the first character it cannot use, so "12x" parses as 12 and only
      // the pointer shows the rest. A leading '+' is refused too.
      if (ec != std::errc() || ptr != word.data() + word.size()) {
        fail_at_line(line_number, "expected a literal (a signed integer) or 0, got " + shown(word));
      }
      // A 0 closes the open clause or, with none open, stands for an empty one: "1 -2 0 0" gives
      // {1, -2} and {}.
      if (literal == 0) {
        if (!open_clause)
          add_clause(instance, declared_clauses, header_line, line_number);  // "0" alone: the empty clause
        open_clause = false;
        continue;
      }
      // Widened before negating, since the negative of -2147483648 does not fit 32 bits.
      uint64_t magnitude = literal < 0 ? -static_cast<int64_t>(literal) : literal;
      if (check_literals && magnitude > instance.variable_count) {
        fail_at_line(line_number, "literal " + std::to_string(literal) + " is out of range: the header declares " +
                                      std::to_string(instance.variable_count) + " variables");
      }
      // The clause is stored at its first literal, so back() below is the open one. It also means
      // that a last clause without its 0 is kept and counted.
      if (!open_clause) add_clause(instance, declared_clauses, header_line, line_number);
      open_clause = true;
      instance.clauses.back().push_back(literal);
    }
  }
  // The number of the last line read, which is the "%" line if one ended the loop; 0 means there
  // were no lines.
  const uint64_t line_number = lines.number();
  if (line_number == 0) throw TextError("the file is empty; expected the header 'p cnf VARIABLES CLAUSES'");
  if (!have_header) fail_at_line(line_number, "expected the header 'p cnf VARIABLES CLAUSES', found none");
  // add_clause() has already refused a surplus, so a difference here means too few clauses.
  if (instance.clauses.size() != declared_clauses) {
    fail_at_line(line_number, "the header on line " + std::to_string(header_line) + " declares " +
                                  std::to_string(declared_clauses) + " clauses, the file has " +
                                  std::to_string(instance.clauses.size()));
  }
  return instance;
}

}  // namespace kelp_host::text
