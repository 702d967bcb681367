// libFuzzer target for the host's decoders of outside text: the Track, Solution, Challenge and
// SolutionData text forms, DIMACS CNF, solver models and seeds. The first byte picks the
// decoder, the rest is its text. For every input the decoder either returns or throws its
// one error type with a one-line message; what it accepts, written out again by the matching
// writer, reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "host/text/challenge_json.h"
#include "host/text/dimacs.h"
#include "host/text/seed_hex.h"
#include "host/text/solution_data.h"
#include "host/text/solution_text.h"
#include "host/text/solver_model.h"
#include "host/text/text_error.h"
#include "host/text/track_text.h"

namespace {

namespace text = kelp_host::text;

// Decoded solutions are capped well below the default, so that a short compressed text
// cannot make one input allocate gigabytes under the fuzzer's memory limit.
constexpr uint64_t kMaxValues = uint64_t{1} << 24;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "text_forms_fuzz: %s\n", what);
    std::abort();
  }
}

bool same(const kelp_host::Instance& a, const kelp_host::Instance& b) {
  return a.seed == b.seed && a.variable_count == b.variable_count && a.clauses == b.clauses;
}

void decode(uint8_t choice, std::string_view input) {
  switch (choice % 9) {
    case 0: {
      text::TrackValues track = text::parse_track(input);
      text::TrackValues again = text::parse_track(text::format_track(track));
      check(again.variable_count == track.variable_count &&
                again.clauses_per_thousand_variables == track.clauses_per_thousand_variables,
            "a track reads back differently");
      break;
    }
    case 1: {
      std::vector<uint8_t> assignment = text::decode_solution(input, kMaxValues);
      check(text::decode_solution(text::encode_solution(assignment), kMaxValues) == assignment,
            "a solution reads back differently");
      break;
    }
    case 2:
    case 3: {
      kelp_host::Instance instance = text::read_challenge_json(input, choice % 9 == 2);
      std::ostringstream out;
      text::write_challenge_json(out, instance);
      check(same(text::read_challenge_json(out.str(), false), instance), "a challenge reads back differently");
      break;
    }
    case 4:
    case 5: {
      kelp_host::Instance instance = text::read_dimacs(input, choice % 9 == 4);
      std::ostringstream out;
      text::write_dimacs(out, instance, "fuzz");
      kelp_host::Instance again = text::read_dimacs(out.str(), false);
      check(again.variable_count == instance.variable_count && again.clauses == instance.clauses,
            "a DIMACS instance reads back differently");
      break;
    }
    case 6: {
      text::SolutionData data = text::read_solution_data(input);
      check(text::read_solution_data(text::write_solution_data(data)).assignment == data.assignment,
            "a SolutionData reads back differently");
      break;
    }
    case 7: {
      uint64_t variable_count = input.empty() ? 0 : static_cast<uint8_t>(input[0]) % 64;
      std::vector<uint8_t> model = text::read_solver_model(input.substr(input.empty() ? 0 : 1), variable_count);
      check(model.size() == variable_count, "a model of the wrong length");
      break;
    }
    default: {
      kelp_host::Seed seed = text::parse_seed_hex(input);
      check(text::parse_seed_hex(text::format_seed_hex(seed)) == seed, "a seed reads back differently");
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    decode(data[0], input);
  } catch (const text::TextError& error) {
    std::string_view message = error.what();
    check(!message.empty() && message.find('\n') == std::string_view::npos,
          "an error message empty or of several lines");
  }
  return 0;
}
