#include "host/sweep/sweep_description.h"

#include "host/text/decimal.h"
#include "host/text/track_text.h"

namespace kelp_host::sweep {

nlohmann::ordered_json sweep_json(const SweepDescription& sweep) {
  nlohmann::ordered_json j;
  j["plugin"] = sweep.plugin;
  j["track"] = sweep.track;
  j["seeds"] = std::to_string(sweep.first) + ".." + std::to_string(sweep.last);
  j["runs"] = sweep.runs();
  j["timeout_seconds"] = sweep.timeout_seconds ? nlohmann::ordered_json(*sweep.timeout_seconds) : nlohmann::ordered_json(nullptr);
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

}  // namespace

std::optional<SweepDescription> parse_sweep_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  SweepDescription sweep;
  auto plugin = value.find("plugin");
  auto track = value.find("track");
  auto runs = value.find("runs");
  auto timeout = value.find("timeout_seconds");
  if (plugin == value.end() || !plugin->is_string() || track == value.end() || !track->is_string() ||
      runs == value.end() || !runs->is_number_unsigned() || !value.contains("seeds")) {
    return std::nullopt;
  }
  if (!parse_range(value["seeds"], &sweep.first, &sweep.last) || sweep.first > sweep.last) return std::nullopt;
  if (runs->get<uint64_t>() != sweep.runs()) return std::nullopt;
  sweep.plugin = plugin->get<std::string>();
  sweep.track = track->get<std::string>();
  if (timeout != value.end() && timeout->is_number()) sweep.timeout_seconds = timeout->get<double>();
  return sweep;
}

}  // namespace kelp_host::sweep
