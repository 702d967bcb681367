/*
 * Reads the model a SAT solver printed into one byte per variable, and writes such a model as "v"
 * lines. Reading goes line by line: blank lines and comments are skipped, verdict lines are
 * checked, and what is left must be literals. The flags set on the way carry over from line to
 * line, so a model may span several lines but nothing may follow its closing 0 except comments and
 * verdict lines.
 */
#include "host/text/solver_model.h"

#include <charconv>
#include <string>

#include "host/text/lines.h"
#include "host/text/text_error.h"

namespace kelp_host::text {

std::vector<uint8_t> read_solver_model(std::string_view text, uint64_t variable_count) {
  std::vector<uint8_t> assignment(variable_count, 0);
  // Tells a variable set to false from one not mentioned yet: "3 -3" is a contradiction, while "3
  // 3" is accepted.
  std::vector<uint8_t> given(variable_count, 0);
  bool any_literals = false;
  bool ended = false;  // a 0 closed the model
  bool minisat_form = false;
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    const uint64_t line_number = lines.number();
    line = trimmed(line);
    if (line.empty() || line[0] == 'c') continue;
    // From here on, lines of literals need no leading 'v'.
    if (line == "SAT") {
      minisat_form = true;
      continue;
    }
    // The verdicts without a model are tested before the general 's' check below, which would
    // otherwise report them as malformed lines.
    if (line == "UNSAT" || line == "s UNSATISFIABLE")
      fail_at_line(line_number, "the solver found the instance unsatisfiable; there is no model to check");
    if (line == "INDET" || line == "s UNKNOWN")
      fail_at_line(line_number, "the solver gave no verdict; there is no model to check");
    if (line[0] == 's') {
      if (line != "s SATISFIABLE") fail_at_line(line_number, "expected 's SATISFIABLE', got '" + escaped(line) + "'");
      continue;
    }
    std::string_view literals = line;
    // A 'v' counts only when it stands alone or a blank follows it, so "v1 2" is not taken as a
    // line of literals.
    if (line[0] == 'v' && (line.size() == 1 || is_blank(line[1]))) {
      literals = line.substr(1);
    } else if (!minisat_form) {
      fail_at_line(line_number, "expected a 'v' line of literals, an 's' line or a comment, got '" +
                                    escaped(line.substr(0, 40)) + "'");
    }
    for (std::string_view word : split_words(literals)) {
      int64_t literal = 0;
      auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), literal);
      // The pointer test refuses a number with something after it, such as "12x"; from_chars also
      // takes no leading '+'.
      if (ec != std::errc() || ptr != word.data() + word.size()) {
        fail_at_line(line_number, "expected a literal (a signed integer), got '" + escaped(word) + "'");
      }
      // Tested before the zero case, so a second 0 is refused as well.
      if (ended) fail_at_line(line_number, "literal " + escaped(word) + " after the 0 that ends the model");
      if (literal == 0) {
        ended = true;
        continue;
      }
      // Unsigned negation: the magnitude of INT64_MIN has no signed form.
      uint64_t variable = literal < 0 ? 0 - static_cast<uint64_t>(literal) : static_cast<uint64_t>(literal);
      // Must come before the arrays are indexed with variable - 1; zero was handled above, so the
      // index cannot wrap.
      if (variable > variable_count) {
        fail_at_line(line_number, "literal " + std::to_string(literal) + " is out of range: the instance has " +
                                      std::to_string(variable_count) + " variables");
      }
      uint8_t value = literal > 0 ? 1 : 0;
      if (given[variable - 1] != 0 && assignment[variable - 1] != value) {
        fail_at_line(line_number, "variable " + std::to_string(variable) + " is given both values");
      }
      given[variable - 1] = 1;
      assignment[variable - 1] = value;
      any_literals = true;
    }
  }
  // A lone 0 is a valid model that leaves every variable false, and literals without a closing 0
  // are accepted too.
  if (!any_literals && !ended) {
    throw TextError("expected a model: 'v' lines of literals ending in 0, or a MiniSat result file; found none");
  }
  return assignment;
}

void write_solver_model(std::ostream& out, const std::vector<uint8_t>& assignment) {
  // Lines stay short enough for the tools that read them line by line.
  constexpr size_t kLineWidth = 78;
  std::string line = "v";
  for (size_t i = 0; i < assignment.size(); ++i) {
    std::string literal = (assignment[i] != 0 ? " " : " -") + std::to_string(i + 1);
    // The width leaves out the closing " 0", so the last line can reach 80 characters. An empty
    // assignment gives "v 0".
    if (line.size() + literal.size() > kLineWidth) {
      out << line << '\n';
      line = "v";
    }
    line += literal;
  }
  out << line << " 0\n";
}

}  // namespace kelp_host::text
