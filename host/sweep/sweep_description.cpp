/*
 * Turns a sweep's description into the JSON object stored with its result lines, and reads such an
 * object back. Both directions rest on the run count derived from the seed range and the files or
 * tracks: writing records it, and reading recomputes it and rejects an object that disagrees. A
 * file count in the object marks a sweep over files; without one, a seed range is required.
 */
#include "host/sweep/sweep_description.h"

#include "host/results/fields.h"
#include "host/text/decimal.h"
#include "host/text/track_text.h"

namespace kelp_host::sweep {

namespace F = results::field;

std::vector<std::string> SweepDescription::tracks() const {
  std::vector<std::string> tracks;
  // An empty text gives no entries rather than one empty entry; runs() raises that zero to one.
  if (track.empty()) return tracks;
  for (size_t start = 0;;) {
    size_t end = track.find(';', start);
    // On the last piece `end` is npos, and substr cuts the oversized count to what is left: "a;b"
    // gives "a" and "b", while "a;" gives "a" and an empty entry.
    tracks.push_back(track.substr(start, end - start));
    if (end == std::string::npos) return tracks;
    start = end + 1;
  }
}

uint64_t SweepDescription::runs() const {
  // Three files over seeds 2..6 make 3 * 4 = 12 runs; without seeds each file counts once.
  if (instances) return *instances * (instance_seeds ? last - first : 1);
  // A sweep of several tracks is refused by the runner unless its runs fit 64 bits.
  return (last - first) * std::max<uint64_t>(tracks().size(), 1);
}

nlohmann::ordered_json sweep_json(const SweepDescription& sweep) {
  using nlohmann::ordered_json;
  auto text_or_null = [](const std::string& text) { return text.empty() ? ordered_json(nullptr) : ordered_json(text); };
  ordered_json j;
  j[F::kPlugin] = sweep.plugin;
  j[F::kPluginSha256] = sweep.plugin_sha256;
  j[F::kTrack] = sweep.track;
  if (sweep.instances) {
    // Without seeds the key is still written, as null, because parse_sweep_json() rejects an
    // object that lacks it.
    j[F::kSeeds] = sweep.instance_seeds ? ordered_json(std::to_string(sweep.first) + ".." + std::to_string(sweep.last))
                                        : ordered_json(nullptr);
    j[F::kInstances] = *sweep.instances;
    j[F::kInstancesSha256] = sweep.instances_sha256;
  } else {
    j[F::kSeeds] = std::to_string(sweep.first) + ".." + std::to_string(sweep.last);
  }
  j[F::kRuns] = sweep.runs();
  j[F::kFuel] = sweep.fuel;
  j[F::kHyperparametersSha256] = text_or_null(sweep.hyperparameters_sha256);
  j[F::kTimeoutSeconds] = sweep.timeout_seconds ? ordered_json(*sweep.timeout_seconds) : ordered_json(nullptr);
  // Only when declared, so that the lines of plugins that declare none stay as they were.
  if (sweep.plugin_time_limit_seconds) j[F::kPluginTimeLimitSeconds] = *sweep.plugin_time_limit_seconds;
  return j;
}

namespace {

// "A..B" of two decimal numbers.
bool parse_range(const nlohmann::ordered_json& value, uint64_t* a, uint64_t* b) {
  if (!value.is_string()) return false;
  const std::string& range = value.get_ref<const std::string&>();
  // A reversed range such as "7..3" passes here, so the caller has to compare the bounds.
  size_t dots = range.find("..");
  return dots != std::string::npos && text::parse_decimal(range.substr(0, dots), UINT64_MAX, a) &&
         text::parse_decimal(range.substr(dots + 2), UINT64_MAX, b);
}

std::string text_of(const nlohmann::ordered_json& value, std::string_view key) {
  auto found = value.find(key);
  // A null or missing value reads as "", which undoes the null that sweep_json() writes for an
  // empty hash.
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<SweepDescription> parse_sweep_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  SweepDescription sweep;
  auto plugin = value.find(F::kPlugin);
  auto track = value.find(F::kTrack);
  auto runs = value.find(F::kRuns);
  auto seeds = value.find(F::kSeeds);
  auto instances = value.find(F::kInstances);
  auto timeout = value.find(F::kTimeoutSeconds);
  if (plugin == value.end() || !plugin->is_string() || track == value.end() || !track->is_string() ||
      runs == value.end() || !runs->is_number_unsigned() || seeds == value.end()) {
    return std::nullopt;
  }
  if (instances != value.end() && instances->is_number_unsigned()) {
    sweep.instances = instances->get<uint64_t>();
    if (!seeds->is_null()) {
      // Equal bounds are a valid, empty range; reversed ones must be refused before the
      // subtraction below, which would wrap around.
      if (!parse_range(*seeds, &sweep.first, &sweep.last) || sweep.first > sweep.last) return std::nullopt;
      sweep.instance_seeds = true;
      // Dividing tests whether files times seeds fits 64 bits without forming the product; the
      // zero test first avoids a division by zero.
      if (sweep.instances != 0 && sweep.last - sweep.first > UINT64_MAX / *sweep.instances) return std::nullopt;
    }
  } else if (!parse_range(*seeds, &sweep.first, &sweep.last) || sweep.first > sweep.last) {
    return std::nullopt;
  }
  sweep.plugin = plugin->get<std::string>();
  sweep.track = track->get<std::string>();
  sweep.plugin_sha256 = text_of(value, F::kPluginSha256);
  sweep.instances_sha256 = text_of(value, F::kInstancesSha256);
  sweep.fuel = text_of(value, F::kFuel);
  sweep.hyperparameters_sha256 = text_of(value, F::kHyperparametersSha256);
  // This must come after `track` is set, since runs() counts its entries: 0..10 over two tracks
  // has to be recorded as 20.
  if (runs->get<uint64_t>() != sweep.runs()) return std::nullopt;
  if (timeout != value.end() && timeout->is_number()) sweep.timeout_seconds = timeout->get<double>();
  auto declared = value.find(F::kPluginTimeLimitSeconds);
  // A limit that is zero, negative or not a number is left unset, and the object is still
  // accepted.
  if (declared != value.end() && declared->is_number() && declared->get<double>() > 0) {
    sweep.plugin_time_limit_seconds = declared->get<double>();
  }
  return sweep;
}

}  // namespace kelp_host::sweep
