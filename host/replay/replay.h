// Replaying a sweep: its lines (all, or a deterministic sample) made again with the same plugin
// file (known by its SHA-256), instance, seed, budget and hyperparameters, and their outcome,
// fuel, signature and memory figures checked bit for bit. Needs only the sweep's lines, the
// plugin and the instances: seeds' instances are generated, files are found by their path or,
// on another machine, by their content hash among --instances. A line cut by a clock (the
// runner's --timeout, or the solver's own limit) does not repeat and is skipped, with why.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelp_host::replay {

struct ReplayRequest {
  std::vector<std::string> sweeps;             // JSON lines files of `kelp bench`
  std::string plugin;                          // "" for the path the lines name
  std::optional<std::string> hyperparameters;  // the text whose SHA-256 the lines name
  std::vector<std::string> instances;          // files and folders to find instance files in by content
  std::optional<uint64_t> sample;              // replay this many lines, chosen by `seed`
  uint64_t seed = 0;
  // An unsolved run that took this long was cut by the solver's own clock (the reference
  // solver's 5 s): its fuel depends on the machine's speed.
  double solver_time_limit = 5;
  bool sandbox = true;
};

struct Divergence {
  std::string run;    // "seed index 5", the file's path
  std::string field;  // "fuel_consumed", "memory.peak", ...
  std::string was;    // as the line says, JSON
  std::string now;    // as the replay made it
};

struct ReplayResult {
  uint64_t lines = 0;  // in the sweep files
  uint64_t replayed = 0;
  uint64_t confirmed = 0;
  uint64_t diverged = 0;
  std::optional<Divergence> first;
  std::vector<std::pair<std::string, std::string>> skipped;  // run, reason
};

// Throws BadInput: a sweep file or line that cannot serve, a plugin whose SHA-256 is not the
// lines' (naming both), hyperparameters missing or other than the lines', an instance not found.
ReplayResult replay_sweep(const ReplayRequest& request);

void print_replay(std::ostream& out, const ReplayResult& result);

}  // namespace kelp_host::replay
