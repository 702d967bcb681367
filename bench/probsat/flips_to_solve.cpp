// Flips to solve one DIMACS file, for comparing probsat's search flip for flip with another
// solver on the same instances: the plugin's search in process (its own sources, unmetered),
// default settings, no restarts, one run per seed.
//   probsat_flips_to_solve MAX_FLIPS FILE.cnf SEED...
// prints a line "SEED FLIPS SECONDS" per seed, FLIPS "-" when the run stops at MAX_FLIPS.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "examples/probsat/search.h"
#include "examples/probsat/settings.h"
#include "host/text/dimacs.h"
#include "tests/examples/probsat/counting_observer.h"
#include "tests/fixtures/instances.h"

namespace {

brindle_instances::Clauses read_clauses(const char* path, uint64_t& variable_count) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(std::string("cannot open ") + path);
  std::stringstream text;
  text << file.rdbuf();
  const kelp_host::Instance instance = kelp_host::text::read_dimacs(text.str());
  variable_count = instance.variable_count;
  brindle_instances::Clauses clauses;
  clauses.reserve(instance.clauses.size());
  for (const auto clause : instance.clauses) clauses.emplace_back(clause.begin(), clause.end());
  return clauses;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s MAX_FLIPS FILE.cnf SEED...\n", argv[0]);
    return 2;
  }
  try {
    const uint64_t max_flips = std::stoull(argv[1]);
    uint64_t variable_count = 0;
    const brindle_instances::Clauses clauses = read_clauses(argv[2], variable_count);
    for (int i = 3; i < argc; ++i) {
      const uint64_t seed = std::stoull(argv[i]);
      const auto challenge = brindle_instances::make_challenge(variable_count, clauses, seed);
      const probsat::Formula formula = probsat::Formula::build(challenge);
      const probsat::BreakWeights weights = probsat::break_weights(probsat::Settings{}, formula);
      probsat_testing::CountingObserver counting;
      const auto start = std::chrono::steady_clock::now();
      const probsat::End end =
          probsat::with_search(formula, weights, kelp::solver_generator(challenge), [&](auto& search) {
            return probsat::run(search, {max_flips, 0, UINT64_MAX}, counting);
          });
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
      const std::string flips = end == probsat::End::solved ? std::to_string(counting.flips) : "-";
      std::printf("%llu %s %.3f\n", static_cast<unsigned long long>(seed), flips.c_str(), seconds.count());
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
