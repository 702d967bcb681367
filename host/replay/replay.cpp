/*
 * Runs the lines of a sweep again and compares the deterministic fields of each new report with
 * the recorded ones. The sweep files are read twice, first to count the lines and then to hand
 * over the selected ones, so they must not change in between. For a selected line the replayer
 * first rules out runs cut by a clock, then rebuilds the call options and the instance, runs the
 * plugin and compares. One replayer serves the whole sweep, so plugin digests and the index of
 * instance files are worked out once and shared between lines. Unusable input throws and ends the
 * replay without a result, whereas a mismatch is only counted and the next line follows.
 */
#include "host/replay/replay.h"

#include <functional>
#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "host/call/run_report.h"
#include "host/compare/line_reader.h"
#include "host/failure.h"
#include "host/instances/generate.h"
#include "host/instances/instance_set.h"
#include "host/results/fields.h"
#include "host/results/outcome.h"
#include "host/sweep/file_digest.h"
#include "host/sweep/sweep_plan.h"
#include "host/text/decimal.h"
#include "host/text/seed_hex.h"
#include "host/text/text_error.h"
#include "host/text/track_text.h"

namespace kelp_host::replay {

namespace {

namespace F = results::field;
using nlohmann::json;

// The fields a replay must give again exactly: everything the plugin decides, nothing timed.
const std::string_view kChecked[] = {F::kOutcome,          F::kFuelBudget, F::kFuelRemaining, F::kFuelConsumed,
                                     F::kRuntimeSignature, F::kMemory,     F::kMemoryClaimed, F::kSolutionsReported,
                                     F::kValidReports,     F::kSolution,   F::kValid};

// Owns its text, because the view the reader hands out is tied to the reader's current line.
struct SelectedLine {
  std::string source;  // "FILE line N"
  std::string text;
};

// Hands `replay` the lines to replay, in file order, one at a time (a sweep is never held
// whole): all, or `sample` of them drawn without replacement from a Mersenne Twister seeded
// with `seed` (its output is fixed by the C++ standard, so the same seed picks the same lines
// everywhere). Returns the number of lines.
uint64_t each_selected_line(const ReplayRequest& request, const std::function<void(const SelectedLine&)>& replay) {
  // Both passes go through this one function, so they skip the same blank lines and an index drawn
  // from the count means the same line in the second pass.
  auto each_line = [&](const std::function<void(const std::string&, uint64_t, std::string_view)>& visit) {
    for (const std::string& file : request.sweeps) {
      compare::LineReader reader(file);
      std::string_view line;
      while (reader.next(&line)) {
        if (line.empty() || line == "\r") continue;
        visit(file, reader.number(), line);
      }
    }
  };
  uint64_t count = 0;
  each_line([&](const std::string&, uint64_t, std::string_view) { ++count; });
  if (count == 0) throw BadInput("no lines of `kelp bench` in the sweep files");
  std::set<uint64_t> chosen;
  // A sample as large as the sweep or larger draws nothing; the set stays empty, which the second
  // pass takes as no selection.
  if (request.sample && *request.sample < count) {
    std::mt19937_64 generator(request.seed);
    // Floyd's sampling: exactly `sample` distinct indices, one draw each.
    for (uint64_t j = count - *request.sample; j < count; ++j) {
      // Round j draws from 0 to j. With count 5 and sample 2, the first round draws from 0..3 and
      // the second from 0..4.
      uint64_t bound = j + 1;
      // The largest multiple of bound that UINT64_MAX allows. Draws at or above it are repeated,
      // since they would make small remainders likelier. For bound 10 the limit ends in 610 where
      // UINT64_MAX ends in 615. A standard distribution would not do here: its algorithm is left
      // to each library, so the same seed could pick other lines.
      uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
      uint64_t draw = generator();
      while (draw >= limit) draw = generator();
      uint64_t t = draw % bound;
      // If t is already taken, j goes in instead. It cannot be there yet, as earlier rounds only
      // inserted values below j, so each round adds exactly one index.
      if (!chosen.insert(t).second) chosen.insert(j);
    }
  }
  uint64_t index = 0;
  each_line([&](const std::string& file, uint64_t number, std::string_view line) {
    // The index counts non-blank lines from 0 across all files, while the number in the label is
    // the reader's own for that file.
    if (chosen.empty() || chosen.count(index) != 0) {
      replay({text::escaped(file) + " line " + std::to_string(number), std::string(line)});
    }
    ++index;
  });
  // This is the size of the sweep, not of the sample.
  return count;
}

// Null means the key is absent; a key whose value is JSON null gives a valid pointer. The pointer
// leads into the object and lasts only as long as that object is left alone.
const json* find(const json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// `where` names the sweep line, so that the error tells the user which one cannot serve.
std::string text_field(const json& object, std::string_view key, const std::string& where) {
  const json* value = find(object, key);
  if (value == nullptr || !value->is_string()) {
    throw BadInput(where + ": no \"" + std::string(key) + "\" text; a replay needs the lines of `kelp bench`");
  }
  return value->get<std::string>();
}

// Keeps what is costly to work out between lines: plugin digests and the instance index. It holds
// the request by reference, so the request must outlive it.
class Replayer {
 public:
  explicit Replayer(const ReplayRequest& request) : request_(request) {}

  void replay(const SelectedLine& selected, ReplayResult& result) {
    // With exceptions turned off, malformed text gives a discarded value, which the next check
    // turns into an error that names the line.
    json line = json::parse(selected.text, nullptr, false);
    if (line.is_discarded() || !line.is_object() || find(line, F::kOutcome) == nullptr) {
      throw BadInput(selected.source + ": expected a JSON line of `kelp bench`");
    }
    const json* sweep = find(line, F::kSweep);
    if (sweep == nullptr || !sweep->is_object()) {
      throw BadInput(selected.source + ": no \"sweep\" field: only lines of `kelp bench` say how to make them again");
    }
    std::string run = label(line);
    std::string outcome = text_field(line, F::kOutcome, selected.source);
    // Comes before the options and the instance are built, so a line that cannot repeat is skipped
    // even if its plugin or instance file is not at hand.
    if (auto reason = clock_cut(line, outcome)) {
      result.skipped.emplace_back(run, *reason);
      return;
    }
    call::CallOptions call = call_options(*sweep, selected.source);
    Instance instance = instance_of(line, selected.source);
    call::RunReport report = call::run_plugin(call, instance);
    // The new report is written out and parsed again, so both sides of the comparison have been
    // through JSON text and their numbers are represented alike.
    json made = json::parse(call::report_json(instance, report));
    // Counted before the comparison and taken back if the replay turns out to be cut by a clock.
    // In the result, replayed is therefore always confirmed plus diverged.
    ++result.replayed;
    for (std::string_view field : kChecked) {
      const json* was = find(line, field);
      const json* now = find(made, field);
      // A field missing on either side counts as a mismatch.
      if (was != nullptr && now != nullptr && *was == *now) continue;
      // The replay itself cut by a clock (a slower machine): not a divergence of the plugin.
      if (report.outcome == results::Outcome::kTimeout || report.outcome == results::Outcome::kRefutedUnconfirmed ||
          (!results::is(outcome, results::Outcome::kSolved) &&
           report.call.elapsed_seconds >= request_.solver_time_limit)) {
        // Reached only after a mismatch: a slow replay whose fields all agree is still confirmed.
        --result.replayed;
        result.skipped.emplace_back(run, "the replay was cut by a clock");
        return;
      }
      // A run counts once however many fields differ, and the return stops at the first of them in
      // the order of kChecked. Only the earliest diverging run is kept in detail.
      ++result.diverged;
      if (!result.first) result.first = divergence(run, field, was, now);
      return;
    }
    ++result.confirmed;
  }

 private:
  // Prefers the instance's name, then the seed index, as in "seed index 5". The label only serves
  // the printed result and is not used to find anything.
  static std::string label(const json& line) {
    if (const json* instance = find(line, F::kInstance); instance != nullptr && instance->is_string()) {
      return instance->get<std::string>();
    }
    if (const json* index = find(line, F::kSeedIndex); index != nullptr && index->is_number_unsigned()) {
      std::string text = "seed index " + std::to_string(index->get<uint64_t>());
      // The track, when the sweep has several.
      const json* sweep = find(line, F::kSweep);
      const json* tracks = sweep != nullptr && sweep->is_object() ? find(*sweep, F::kTrack) : nullptr;
      const json* track = find(line, F::kTrack);
      // A ';' in the sweep's track text means several tracks, where the same seed index can occur
      // once per track and would be ambiguous alone.
      if (tracks != nullptr && tracks->is_string() && tracks->get<std::string>().find(';') != std::string::npos &&
          track != nullptr && track->is_string()) {
        text += " on " + track->get<std::string>();
      }
      return text;
    }
    return "a run";
  }

  static std::string shown(const json* value) {
    // The replace handler matters: by default dump throws on invalid UTF-8, and a strange string
    // in a line would then end the replay instead of being shown.
    return value == nullptr ? "(missing)" : value->dump(-1, ' ', false, json::error_handler_t::replace);
  }

  // A memory object that differs is named by the figure that differs.
  static Divergence divergence(const std::string& run, std::string_view field, const json* was, const json* now) {
    // For example, objects that differ only in the peak are reported as "memory.peak" with the two
    // numbers. If these three parts agree, the whole objects are shown below.
    if (field == F::kMemory && was != nullptr && now != nullptr && was->is_object() && now->is_object()) {
      for (std::string_view part : {F::kCurrent, F::kTotal, F::kPeak}) {
        const json* a = find(*was, part);
        const json* b = find(*now, part);
        if (a == nullptr || b == nullptr || *a != *b) {
          return {run, "memory." + std::string(part), shown(a), shown(b)};
        }
      }
    }
    return {run, std::string(field), shown(was), shown(now)};
  }

  // Gives the reason a recorded run cannot be expected to repeat, or nothing if it can be
  // replayed. The outcome decides first; elapsed time counts only for the outcomes left over.
  std::optional<std::string> clock_cut(const json& line, const std::string& outcome) const {
    if (results::is(outcome, results::Outcome::kTimeout)) return "cut by the runner's --timeout";
    if (results::is(outcome, results::Outcome::kRefutedUnconfirmed)) {
      return "its refutation's check was cut by the checker's time limit";
    }
    // These outcomes are replayed however long the run took: a run solved in 6 s is not skipped
    // under a 5 s limit.
    if (results::is(outcome, results::Outcome::kSolved) || results::is(outcome, results::Outcome::kOutOfFuel) ||
        results::is(outcome, results::Outcome::kRefuted)) {
      return std::nullopt;
    }
    // What remains ended without an answer. At 5.02 s with a limit of 5 it is skipped as "5.020 s,
    // its limit 5 s"; at 4.9 s it is replayed. Without a recorded time the run is replayed as
    // well.
    const json* elapsed = find(line, F::kElapsedSeconds);
    if (elapsed != nullptr && elapsed->is_number() && elapsed->get<double>() >= request_.solver_time_limit) {
      char text[96];
      std::snprintf(text, sizeof text, "cut by the solver's own clock (%.3f s, its limit %g s)", elapsed->get<double>(),
                    request_.solver_time_limit);
      return std::string(text);
    }
    return std::nullopt;
  }

  // Rebuilds the options the sweep ran with and throws if the plugin or the hyperparameters at
  // hand are not the recorded ones, since a comparison would then say nothing about the plugin.
  call::CallOptions call_options(const json& sweep, const std::string& where) {
    call::CallOptions call;
    call.plugin_path = request_.plugin.empty() ? text_field(sweep, F::kPlugin, where) : request_.plugin;
    std::string expected = text_field(sweep, F::kPluginSha256, where);
    auto digest = digests_.find(call.plugin_path);
    // Hashed once per path and then remembered, so the plugin file must stay unchanged while the
    // replay runs. The comparison below is still made for each line, as lines of different sweeps
    // may expect different digests.
    if (digest == digests_.end()) {
      digest = digests_.emplace(call.plugin_path, sweep::file_sha256_hex(call.plugin_path)).first;
    }
    if (digest->second != expected) {
      throw BadInput("plugin " + text::escaped(call.plugin_path) + " has SHA-256 " + digest->second +
                     ", but the lines were made with " + expected + " (" + where + ")");
    }
    std::string fuel = text_field(sweep, F::kFuel, where);
    if (fuel == "default") {
      call.fuel = std::nullopt;
    } else {
      uint64_t budget = 0;
      // The upper bound INT64_MAX makes the cast to a signed budget below lossless.
      if (!text::parse_decimal(fuel, INT64_MAX, &budget)) throw BadInput(where + ": sweep fuel '" + fuel + "'");
      call.fuel = static_cast<int64_t>(budget);
    }
    // Hyperparameters must be present on both sides or on neither. A digest in the line demands a
    // given text with the same digest, and a given text without a digest is refused.
    const json* hyperparameters = find(sweep, F::kHyperparametersSha256);
    if (hyperparameters != nullptr && hyperparameters->is_string()) {
      if (!request_.hyperparameters) {
        throw BadInput(where + ": the lines were made with hyperparameters (SHA-256 " +
                       hyperparameters->get<std::string>() + "): give them with --hyperparameters");
      }
      std::string given = sweep::sha256_hex(*request_.hyperparameters);
      if (given != hyperparameters->get<std::string>()) {
        throw BadInput("the hyperparameters given have SHA-256 " + given + ", but the lines were made with " +
                       hyperparameters->get<std::string>() + " (" + where + ")");
      }
      call.hyperparameters = request_.hyperparameters;
    } else if (request_.hyperparameters) {
      throw BadInput(where + ": the lines were made without hyperparameters");
    }
    // When the sweep recorded no timeout, the defaults of CallOptions stay in force.
    if (const json* timeout = find(sweep, F::kTimeoutSeconds); timeout != nullptr && timeout->is_number()) {
      call.timeout_seconds = timeout->get<double>();
      call.timeout_given = true;
    }
    call.sandbox = request_.sandbox;
    return call;
  }

  // Either generates the instance from its seed index and track, or reads it from a file
  // identified by its content hash. The recorded path is tried first, then the given instance
  // files.
  Instance instance_of(const json& line, const std::string& where) {
    std::string seed = text_field(line, F::kSeed, where);
    const json* index = find(line, F::kSeedIndex);
    const bool on_seed_index = index != nullptr && index->is_number_unsigned();
    Seed made{};
    if (on_seed_index) {
      made = sweep::bench_seed(index->get<uint64_t>());
      // Recomputing the seed from the index catches a line whose two fields disagree before a
      // wrong instance is run.
      if (text::format_seed_hex(made) != seed) throw BadInput(where + ": its seed is not its seed index's");
    }
    // No content hash on a seed index means the instance came from the generator and not from a
    // file.
    if (find(line, F::kInstanceHash) == nullptr && on_seed_index) {
      return instances::generate_instance(made, text::parse_track(text_field(line, F::kTrack, where)));
    }
    // A file's run, found by its content; on a seed index the run's seed replaced the file's own,
    // so any seed of the file will do ("").
    std::string hash = text_field(line, F::kInstanceHash, where);
    instances::FileIdentity wanted{hash, on_seed_index ? std::string() : seed};
    std::string path = text_field(line, F::kInstance, where);
    if (!known(path, wanted)) {
      path = found_elsewhere(wanted);
      if (path.empty()) {
        throw BadInput(where + ": instance " + text::escaped(text_field(line, F::kInstance, where)) +
                       " (content hash " + hash + ") is not there, nor among --instances");
      }
    }
    Instance instance = instances::read_instance_file(path);
    // Restores the seed the recorded run used in place of the one stored in the file.
    if (on_seed_index) instance.seed = made;
    return instance;
  }

  // Whether the file at `path` is the instance; a file that is missing or unreadable is not.
  static bool known(const std::string& path, const instances::FileIdentity& wanted) {
    try {
      instances::FileIdentity identity = instances::instance_file_identity(path);
      // An empty wanted seed accepts the file on its hash alone.
      return identity.hash == wanted.hash && (wanted.seed.empty() || identity.seed == wanted.seed);
    } catch (const instances::InstanceSetError&) {
      return false;
    }
  }

  std::string found_elsewhere(const instances::FileIdentity& wanted) {
    // The index is built on the first miss, so a sweep whose recorded paths all still match never
    // hashes the other files. Later misses reuse it, even when it is empty.
    if (!indexed_) {
      indexed_ = true;
      if (!request_.instances.empty()) {
        for (const std::string& file : instances::list_instance_files(request_.instances)) {
          try {
            instances::FileIdentity identity = instances::instance_file_identity(file);
            // Each file goes in under two keys: "HASH SEED" for an exact match and "HASH " for a
            // search without a seed. emplace keeps the first entry, so among files of equal
            // content the one listed first wins.
            by_identity_.emplace(identity.hash + " " + identity.seed, file);
            by_identity_.emplace(identity.hash + " ", file);
          } catch (const instances::InstanceSetError&) {
            // A file that cannot be read is no instance to find.
          }
        }
      }
    }
    auto found = by_identity_.find(wanted.hash + " " + wanted.seed);
    // An empty path tells the caller that nothing was found.
    return found == by_identity_.end() ? std::string() : found->second;
  }

  const ReplayRequest& request_;
  std::map<std::string, std::string> digests_;      // plugin path -> SHA-256
  std::map<std::string, std::string> by_identity_;  // "hash seed" and "hash " -> a file with that content
  bool indexed_ = false;
};

}  // namespace

ReplayResult replay_sweep(const ReplayRequest& request) {
  ReplayResult result;
  Replayer replayer(request);
  // Lines are replayed inside this call, one after another, and the count is stored only once it
  // returns.
  result.lines = each_selected_line(request, [&](const SelectedLine& line) { replayer.replay(line, result); });
  return result;
}

// Replayed and skipped may add up to less than the number of lines, as lines outside the sample
// appear in neither.
void print_replay(std::ostream& out, const ReplayResult& result) {
  out << "replayed   " << result.replayed << " of " << result.lines << " lines: confirmed " << result.confirmed
      << ", diverged " << result.diverged << ", skipped " << result.skipped.size() << "\n";
  for (const auto& [run, reason] : result.skipped) {
    out << "skipped    " << text::escaped_text(run) << ": " << reason << "\n";
  }
  if (result.first) {
    out << "diverged   " << text::escaped_text(result.first->run) << ": " << result.first->field << " was "
        << text::escaped_text(result.first->was) << ", now " << text::escaped_text(result.first->now) << "\n";
  }
}

}  // namespace kelp_host::replay
