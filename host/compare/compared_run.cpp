/*
 * Turns one JSON line of a sweep into a ComparedRun and makes the key that runs are matched by.
 * read_compared_run() empties the caller's run and lets RunSax fill it as the parser reports
 * values, without building a document. RunSax follows the depth, the latest key and the enclosing
 * object's key, so a name counts only in its expected place. identity() gives the text for
 * run_key() to digest; label() is for display.
 */
#include "host/compare/compared_run.h"

#include <nlohmann/json.hpp>

#include "host/results/fields.h"
#include "host/results/outcome.h"

namespace kelp_host::compare {

namespace F = results::field;

// The same object is filled line after line, so a field not reset here would carry the previous
// line's value into a line that lacks it. A new field has to be added here too.
void ComparedRun::clear() {
  seed_index.reset();
  track.clear();
  instance_index.reset();
  instance.clear();
  instance_hash.clear();
  seed.clear();
  outcome.clear();
  fuel_consumed.reset();
  fuel_budget.reset();
  runtime_signature.reset();
  memory_peak.reset();
  elapsed_seconds.reset();
  has_sweep = false;
  plugin.clear();
  plugin_sha256.clear();
  sweep_track.clear();
  sweep_fuel.clear();
  hyperparameters_sha256.clear();
  timeout_seconds.reset();
}

// The first of content hash, path, seed and seed index that is present decides the form. The
// leading word keeps the forms apart: hash ab, seed 7 and fuel 1000 give "file ab seed 7 fuel 1000
// hyperparameters " and their hash.
std::string ComparedRun::identity() const {
  std::string text;
  if (!instance_hash.empty()) {
    text = "file " + instance_hash + " seed " + seed;
  } else if (!instance.empty()) {
    text = "path " + instance + " seed " + seed;  // lines made before files had a content hash
  } else if (!seed.empty()) {
    text = "seed " + seed + " track " + track;
  } else if (seed_index) {
    text = "seed index " + std::to_string(*seed_index) + " track " + track;
  }
  text += " fuel ";
  // With a "sweep" object its fuel text is used even when empty; the run's own budget counts only
  // without one.
  if (has_sweep) {
    text += sweep_fuel;
  } else if (fuel_budget) {
    text += std::to_string(*fuel_budget);
  }
  text += " hyperparameters " + hyperparameters_sha256;
  return text;
}

std::string ComparedRun::label() const {
  if (!instance.empty()) return instance;
  if (!seed_index) return seed.empty() ? "a run without its instance" : "seed " + seed;
  std::string text = "seed index " + std::to_string(*seed_index);
  // A ';' separates several tracks in the sweep's text; only then does the label need the run's
  // own track.
  if (sweep_track.find(';') != std::string::npos) text += " on " + track;
  return text;
}

namespace {

// Reads the fields of ComparedRun at depth 1 (and in "memory" and "sweep" at depth 2); every
// other value is skipped as it streams by.
class RunSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RunSax(ComparedRun& run) : run_(run) {}
  bool is_object = false;

  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  // The JSON parser reports negative integers here and the others through number_unsigned(), so
  // fuel is taken in both.
  bool number_integer(number_integer_t value) override {
    if (depth_ == 1 && key_ == F::kFuelConsumed) run_.fuel_consumed = value;
    if (depth_ == 1 && key_ == F::kElapsedSeconds) run_.elapsed_seconds = static_cast<double>(value);
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1) {
      if (key_ == F::kSeedIndex) run_.seed_index = value;
      if (key_ == F::kInstanceIndex) run_.instance_index = value;
      // A value above INT64_MAX leaves the field unset, where the cast would turn it negative.
      if (key_ == F::kFuelConsumed && value <= INT64_MAX) run_.fuel_consumed = static_cast<int64_t>(value);
      if (key_ == F::kFuelBudget) run_.fuel_budget = value;
      if (key_ == F::kRuntimeSignature) run_.runtime_signature = value;
      if (key_ == F::kElapsedSeconds) run_.elapsed_seconds = static_cast<double>(value);
    } else if (depth_ == 2 && in_ == F::kMemory && key_ == F::kPeak) {
      run_.memory_peak = value;
    } else if (depth_ == 2 && in_ == F::kSweep && key_ == F::kTimeoutSeconds) {
      run_.timeout_seconds = static_cast<double>(value);
    }
    return true;
  }
  // Seconds written as 5.0 arrive here, but 5 arrives as an unsigned integer, so both handlers
  // store them.
  bool number_float(number_float_t value, const string_t& /*text*/) override {
    if (depth_ == 1 && key_ == F::kElapsedSeconds) run_.elapsed_seconds = value;
    if (depth_ == 2 && in_ == F::kSweep && key_ == F::kTimeoutSeconds) run_.timeout_seconds = value;
    return true;
  }
  bool string(string_t& value) override {
    if (depth_ == 1) {
      if (key_ == F::kOutcome) {
        run_.outcome = value;
        has_outcome_ = true;
      }
      if (key_ == F::kTrack) run_.track = value;
      if (key_ == F::kInstance) run_.instance = value;
      if (key_ == F::kInstanceHash) run_.instance_hash = value;
      if (key_ == F::kSeed) run_.seed = value;
    } else if (depth_ == 2 && in_ == F::kSweep) {
      if (key_ == F::kPlugin) run_.plugin = value;
      if (key_ == F::kPluginSha256) run_.plugin_sha256 = value;
      if (key_ == F::kTrack) run_.sweep_track = value;
      if (key_ == F::kFuel) run_.sweep_fuel = value;
      if (key_ == F::kHyperparametersSha256) run_.hyperparameters_sha256 = value;
    }
    return true;
  }
  bool binary(binary_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*size*/) override {
    if (depth_ == 0) is_object = true;
    if (depth_ == 1) {
      // For {"memory":{"peak":5}} the 5 arrives with depth_ 2, in_ "memory" and key_ "peak".
      in_ = key_;
      if (in_ == F::kSweep) run_.has_sweep = true;
    }
    ++depth_;
    return true;
  }
  bool key(string_t& value) override {
    // Values are taken at depths 1 and 2 only, so deeper keys are not copied.
    if (depth_ <= 2) key_ = value;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 1) in_.clear();
    return true;
  }
  bool start_array(std::size_t /*size*/) override {
    // An array is a level of its own: in "track":["a"] the text comes at depth 2 with in_ empty
    // and is not taken for the track.
    ++depth_;
    if (depth_ == 2) in_.clear();
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    // Stops the parser, and sax_parse() returns false instead of throwing.
    return false;
  }
  [[nodiscard]] bool has_outcome() const { return has_outcome_; }

 private:
  ComparedRun& run_;
  int depth_ = 0;
  std::string key_;
  std::string in_;  // the depth-1 key of the object or array being read
  bool has_outcome_ = false;
};

// Each step can be undone, so different inputs give different results.
uint64_t mixed(uint64_t x) {
  // SplitMix64's finaliser.
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

bool read_compared_run(std::string_view line, ComparedRun& run) {
  run.clear();
  RunSax sax(run);
  // The last argument makes the parser strict: anything but white space after the object fails the
  // line. `run` may then be partly filled.
  bool parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &sax, nlohmann::json::input_format_t::json, true);
  return parsed && sax.is_object && sax.has_outcome();
}

RunKey run_key(std::string_view identity, uint64_t occurrence) {
  // Two independent FNV-1a streams, each finalised: 128 bits, so that a million runs a side
  // never collide in practice.
  uint64_t a = 0xcbf29ce484222325ULL;
  uint64_t b = 0x84222325cbf29ce4ULL ^ occurrence;
  for (char c : identity) {
    // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and the
    // key would depend on the platform.
    a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    b = (b ^ static_cast<unsigned char>(c)) * 0x00000100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  }
  // For one identity, occurrences 0 and 1 differ in the high half for certain, since mixed() keeps
  // different inputs apart.
  return {mixed(a ^ mixed(occurrence)), mixed(b)};
}

}  // namespace kelp_host::compare
