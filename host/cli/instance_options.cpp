/*
 * Declares the options that name an instance and turns them into one Instance, which is generated,
 * read from challenge JSON or read from DIMACS. load_instance first settles which single source
 * was given, then reads files through the shared input functions, so their size bound and the
 * single use of standard input hold here too. Text and generation errors are turned into BadInput,
 * which main reports with exit status 2.
 */
#include "host/cli/instance_options.h"

#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/instances/generate.h"
#include "host/text/challenge_json.h"
#include "host/text/dimacs.h"
#include "host/text/seed_hex.h"
#include "host/text/text_error.h"
#include "host/text/track_text.h"

namespace kelp_cli {

// No option is marked as required or exclusive here: load_instance judges the combination, and so
// also covers options set by code, as run_generate does. CLI11 writes into `options` while
// parsing, so it must outlive the parse.
void add_instance_options(CLI::App& command, InstanceOptions& options) {
  command
      .add_option("--seed", options.seed,
                  "Instance seed: exactly 64 hex digits, byte 0 first. With --track, the instance is generated "
                  "from it; with --cnf it becomes the instance's seed (default: 32 zero bytes)")
      ->type_name("HEX")
      ->group("Instance");
  command
      .add_option("--track", options.track,
                  "Track to generate from, as variable_count=N,clauses_per_thousand_variables=D (needs --seed)")
      ->type_name("TRACK")
      ->group("Instance");
  command
      .add_option("--challenge", options.challenge,
                  "Challenge JSON file, as `kelp generate --format json` writes it ('-' = standard input)")
      ->type_name("FILE")
      ->group("Instance");
  command.add_option("--cnf", options.cnf, "DIMACS CNF file ('-' = standard input)")
      ->type_name("FILE")
      ->group("Instance");
}

kelp_host::Instance load_instance(const InstanceOptions& options) {
  using kelp_host::text::TextError;
  bool generated = !options.track.empty();
  // --seed is not a source: alone it leaves the count at 0 and is refused as no instance, while
  // --challenge with --cnf gives 2. An empty value counts as not given.
  int sources = (generated ? 1 : 0) + (options.challenge.empty() ? 0 : 1) + (options.cnf.empty() ? 0 : 1);
  if (sources == 0) {
    throw BadInput("no instance given: expected --seed HEX --track TRACK, --challenge FILE or --cnf FILE");
  }
  if (sources > 1) throw BadInput("expected exactly one of --track, --challenge and --cnf, got more");
  if (!options.challenge.empty() && !options.seed.empty()) {
    throw BadInput("--seed does not go with --challenge: the challenge carries its own seed");
  }
  // The inner handlers name the track or the file in the message; the outer one catches what is
  // left, such as a TextError from parsing the seed or the track.
  try {
    if (generated) {
      if (options.seed.empty()) throw BadInput("--track needs --seed HEX (64 hex digits)");
      kelp_host::Seed seed = kelp_host::text::parse_seed_hex(options.seed);
      auto track = kelp_host::text::parse_track(options.track);
      try {
        return kelp_host::instances::generate_instance(seed, track);
      } catch (const kelp_host::instances::GenerationError& error) {
        throw BadInput("cannot generate an instance for track " + options.track + ": " + error.what());
      }
    }
    if (!options.challenge.empty()) {
      std::string json = read_input(options.challenge, "--challenge");
      try {
        kelp_host::Instance instance = kelp_host::text::read_challenge_json(json, !options.unchecked);
        instance.origin = "challenge " + options.challenge;
        return instance;
      } catch (const TextError& error) {
        throw BadInput("--challenge " + options.challenge + ": " + error.what());
      }
    }
    kelp_host::Seed seed{};
    // Parsed ahead of the file, so that a malformed seed is reported before any input is read.
    if (!options.seed.empty()) seed = kelp_host::text::parse_seed_hex(options.seed);
    // Read as it comes in: a file padded with blanks or comments costs no memory. A DIMACS
    // error is kept until the whole input is read, so that its bound is still checked first.
    kelp_host::text::DimacsReader reader(!options.unchecked);
    read_input_pieces(options.cnf, "--cnf", [&](std::string_view piece) { reader.feed(piece); });
    try {
      kelp_host::Instance instance = reader.finish();
      // The reader is never told the seed, so it is set on the finished instance.
      instance.seed = seed;
      instance.origin = "cnf " + options.cnf;
      return instance;
    } catch (const TextError& error) {
      throw BadInput("--cnf " + options.cnf + ": " + error.what());
    }
  } catch (const TextError& error) {
    throw BadInput(error.what());
  }
}

}  // namespace kelp_cli
