/*
 * Builds an Instance from the stream of JSON events that StructReader passes on, without a
 * document tree in between. field_event() sends each event to the handler of its field, which
 * checks kind and range and stores the value at once. Depth 1 is the field's own value, depth 2 an
 * element of its array and depth 3 a literal within a clause. Literals are compared with the
 * variable count in a second pass, after the whole text has been read.
 */
#include "host/text/challenge_json.h"

#include <charconv>
#include <optional>

#include "host/text/struct_reader.h"
#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {

using Kind = JsonEvent::Kind;

// The first literal whose magnitude lies outside 1..variable_count, as (clause, position).
struct LiteralPosition {
  // Both count from 0, as the indices in the error messages do.
  uint64_t clause;
  uint64_t position;
};

std::optional<LiteralPosition> first_literal_out_of_range(const Instance& instance) {
  for (uint64_t c = 0; c < instance.clauses.size(); ++c) {
    const auto& clause = instance.clauses[c];
    for (uint64_t k = 0; k < clause.size(); ++k) {
      int64_t literal = clause[k];
      // The negation is done in 64 bits because -2147483648 has no positive counterpart in 32.
      uint64_t magnitude = literal < 0 ? static_cast<uint64_t>(-literal) : static_cast<uint64_t>(literal);
      if (magnitude == 0 || magnitude > instance.variable_count) return LiteralPosition{c, k};
    }
  }
  return std::nullopt;
}

// The order must match the names given to StructReader in the constructor, since field_event()
// picks the handler by this index.
enum Field : size_t { kSeed, kVariableCount, kClauses };

class ChallengeReader : public StructReader {
 public:
  ChallengeReader() : StructReader("Challenge", {"seed", "variable_count", "clauses"}) {}
  Instance instance;

 private:
  void field_event(size_t field, int depth, const JsonEvent& event) override {
    switch (field) {
      case kSeed:
        return seed_event(depth, event);
      case kVariableCount:
        return variable_count_event(depth, event);
      default:
        return clauses_event(depth, event);
    }
  }

  void seed_event(int depth, const JsonEvent& event) {
    if (depth == 1 && event.kind == Kind::kStartArray) return;
    if (depth == 1 && event.kind == Kind::kEndArray) {
      // Longer arrays have already been refused at their 33rd element, so this catches the short
      // ones, the empty array included.
      if (seed_length_ != 32) wrong_seed_length(seed_length_);
      return;
    }
    if (depth == 2 && event.kind == Kind::kUnsigned) {
      if (event.unsigned_value > 255) {
        throw TextError("seed[" + std::to_string(seed_length_) + "]: " + std::to_string(event.unsigned_value) +
                        " is out of range for a byte (0 to 255)");
      }
      // Has to come before the store below, which would otherwise write past the 32 bytes of the
      // seed.
      if (seed_length_ >= 32) wrong_seed_length(33);
      instance.seed[seed_length_++] = static_cast<uint8_t>(event.unsigned_value);
      return;
    }
    if (depth == 1) throw TextError("seed: invalid type: " + event.describe() + ", expected an array of 32 bytes");
    throw TextError("seed[" + std::to_string(seed_length_) + "]: invalid type: " + event.describe() +
                    ", expected a byte (0 to 255)");
  }

  [[noreturn]] static void wrong_seed_length(uint64_t length) {
    throw TextError("seed: expected an array of 32 bytes, got " +
                    std::string(length > 32 ? "more" : std::to_string(length)));
  }

  void variable_count_event(int depth, const JsonEvent& event) {
    if (depth == 1 && event.kind == Kind::kUnsigned) {
      instance.variable_count = event.unsigned_value;
      return;
    }
    // An integer too large for 64 bits, such as 18446744073709551616, arrives as kFloat. Its text
    // has no point or exponent, which lets the message call it an integer out of range instead of
    // a wrong type.
    std::string what = event.kind == Kind::kFloat && event.text.find_first_of(".eE") == std::string::npos
                           ? "integer " + event.text + " (out of range)"
                           : event.describe();
    throw TextError("variable_count: invalid value: " + what + ", expected an unsigned 64-bit integer");
  }

  void clauses_event(int depth, const JsonEvent& event) {
    if (depth == 1 && event.kind == Kind::kStartArray) return;
    if (depth == 1 && event.kind == Kind::kEndArray) return;
    if (depth == 2 && event.kind == Kind::kStartArray) {
      // The clause is stored empty when its array opens, and its literals go to clauses.back();
      // "[]" therefore leaves an empty clause.
      instance.clauses.emplace_back();
      return;
    }
    if (depth == 2 && event.kind == Kind::kEndArray) return;
    std::string where = "clauses";
    // At depth 3 the current clause is already stored, so its index is size - 1; at depth 2 the
    // faulty element is not, so its index is size. A bad third literal in the second clause reads
    // clauses[1][2].
    if (depth >= 2) where += "[" + std::to_string(instance.clauses.size() - (depth >= 3 ? 1 : 0)) + "]";
    if (depth == 3) {
      where += "[" + std::to_string(instance.clauses.back().size()) + "]";
      int64_t literal = 0;
      bool in_range = false;
      if (event.kind == Kind::kInteger) {
        literal = event.integer;
        in_range = literal >= INT32_MIN;
      } else if (event.kind == Kind::kUnsigned) {
        // Compared while still unsigned, since a value above INT64_MAX could turn negative in the
        // cast and pass for a literal. INT64_MAX only fills the variable here: in_range is false
        // for it.
        literal = event.unsigned_value > INT32_MAX ? INT64_MAX : static_cast<int64_t>(event.unsigned_value);
        in_range = event.unsigned_value <= INT32_MAX;
      }
      if (in_range) {
        instance.clauses.back().push_back(static_cast<int32_t>(literal));
        return;
      }
      if (event.kind == Kind::kInteger || event.kind == Kind::kUnsigned) {
        throw TextError(where + ": " + event.describe() + " is out of range for a 32-bit literal");
      }
      throw TextError(where + ": invalid type: " + event.describe() +
                      ", expected a literal (a non-zero 32-bit integer)");
    }
    std::string expected = depth == 1 ? "an array of clauses" : "a clause (an array of literals)";
    throw TextError(where + ": invalid type: " + event.describe() + ", expected " + expected);
  }

  // Bytes stored so far, which is also the index of the next one in messages.
  uint64_t seed_length_ = 0;
};

}  // namespace

Instance read_challenge_json(std::string_view json, bool check_literals) {
  ChallengeReader reader;
  reader.read(json);
  if (check_literals) {
    if (reader.instance.variable_count > kMaxNamedVariables) {
      throw TextError("variable_count: " + std::to_string(reader.instance.variable_count) +
                      " is more than the runner takes: no 32-bit literal names a variable beyond " +
                      std::to_string(kMaxNamedVariables));
    }
    // JSON gives members no fixed order, so the clauses may come before variable_count; the bound
    // is known for certain only now. A literal 0 passes the reader and is refused here.
    if (auto bad = first_literal_out_of_range(reader.instance)) {
      int32_t literal = reader.instance.clauses[bad->clause][bad->position];
      throw TextError("clauses[" + std::to_string(bad->clause) + "][" + std::to_string(bad->position) + "]: literal " +
                      std::to_string(literal) + " is out of range: its magnitude must lie in 1.." +
                      std::to_string(reader.instance.variable_count));
    }
  }
  // A member of a local is not moved implicitly on return; without std::move all the clauses would
  // be copied.
  return std::move(reader.instance);
}

}  // namespace kelp_host::text
