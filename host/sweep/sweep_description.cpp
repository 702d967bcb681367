/*
 * Turns a sweep's description into JSON and back, and derives its track list and run count from
 * the stored fields. The run count is written although it can be derived, so that reading can
 * recompute it and refuse an object that contradicts itself. Absent optional texts read back as
 * empty.
 */
#include "host/sweep/sweep_description.h"

#include "host/text/decimal.h"
#include "host/text/track_text.h"

namespace kelp_host::sweep {

std::vector<std::string> SweepDescription::tracks() const {
  std::vector<std::string> tracks;
  // Without this, an empty text would yield one track with an empty name.
  if (track.empty()) return tracks;
  for (size_t start = 0;;) {
    size_t end = track.find(';', start);
    // At the last track `end` is npos, and substr cuts the huge length to what is left: "A;B"
    // gives "A", then "B".
    tracks.push_back(track.substr(start, end - start));
    if (end == std::string::npos) return tracks;
    start = end + 1;
  }
}

// `last` is exclusive and no track counts as one: seeds 3..5 on two tracks make (5 - 3) * 2 = 4
// runs.
uint64_t SweepDescription::runs() const {
  if (instances) return *instances;
  // A sweep of several tracks is refused by the runner unless its runs fit 64 bits.
  return (last - first) * std::max<uint64_t>(tracks().size(), 1);
}

nlohmann::ordered_json sweep_json(const SweepDescription& sweep) {
  using nlohmann::ordered_json;
  // An empty text is written as null, which text_of turns back into an empty one.
  auto text_or_null = [](const std::string& text) { return text.empty() ? ordered_json(nullptr) : ordered_json(text); };
  ordered_json j;
  j["plugin"] = sweep.plugin;
  j["plugin_sha256"] = sweep.plugin_sha256;
  j["track"] = sweep.track;
  if (sweep.instances) {
    // The null is required: parsing refuses a file sweep whose seeds are anything else.
    j["seeds"] = nullptr;
    j["instances"] = *sweep.instances;
    j["instances_sha256"] = sweep.instances_sha256;
  } else {
    j["seeds"] = std::to_string(sweep.first) + ".." + std::to_string(sweep.last);
  }
  j["runs"] = sweep.runs();
  j["fuel"] = sweep.fuel;
  j["hyperparameters_sha256"] = text_or_null(sweep.hyperparameters_sha256);
  j["timeout_seconds"] = sweep.timeout_seconds ? ordered_json(*sweep.timeout_seconds) : ordered_json(nullptr);
  return j;
}

namespace {

// "A..B" of two decimal numbers.
bool parse_range(const nlohmann::ordered_json& value, uint64_t* a, uint64_t* b) {
  if (!value.is_string()) return false;
  const std::string& range = value.get_ref<const std::string&>();
  size_t dots = range.find("..");
  return dots != std::string::npos && text::parse_decimal(range.substr(0, dots), UINT64_MAX, a) &&
         text::parse_decimal(range.substr(dots + 2), UINT64_MAX, b);
}

// A missing key and a value of another type both give "".
std::string text_of(const nlohmann::ordered_json& value, const char* key) {
  auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<SweepDescription> parse_sweep_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  SweepDescription sweep;
  auto plugin = value.find("plugin");
  auto track = value.find("track");
  auto runs = value.find("runs");
  auto seeds = value.find("seeds");
  auto instances = value.find("instances");
  auto timeout = value.find("timeout_seconds");
  if (plugin == value.end() || !plugin->is_string() || track == value.end() || !track->is_string() ||
      runs == value.end() || !runs->is_number_unsigned() || seeds == value.end()) {
    return std::nullopt;
  }
  // A numeric instance count selects a file sweep; otherwise the seeds must be a range. An empty
  // range such as 5..5 passes, but a reversed one is refused, as last - first would wrap.
  if (instances != value.end() && instances->is_number_unsigned()) {
    if (!seeds->is_null()) return std::nullopt;
    sweep.instances = instances->get<uint64_t>();
  } else if (!parse_range(*seeds, &sweep.first, &sweep.last) || sweep.first > sweep.last) {
    return std::nullopt;
  }
  sweep.plugin = plugin->get<std::string>();
  sweep.track = track->get<std::string>();
  sweep.plugin_sha256 = text_of(value, "plugin_sha256");
  sweep.instances_sha256 = text_of(value, "instances_sha256");
  sweep.fuel = text_of(value, "fuel");
  sweep.hyperparameters_sha256 = text_of(value, "hyperparameters_sha256");
  // Must follow the track and the extent, which runs() reads: seeds 0..10 on "A;B" must state 20.
  if (runs->get<uint64_t>() != sweep.runs()) return std::nullopt;
  if (timeout != value.end() && timeout->is_number()) sweep.timeout_seconds = timeout->get<double>();
  return sweep;
}

}  // namespace kelp_host::sweep
