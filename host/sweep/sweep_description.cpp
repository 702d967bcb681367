#include "host/sweep/sweep_description.h"

namespace kelp_host::sweep {

bool SweepDescription::same_sweep(const SweepDescription& other) const {
  return plugin == other.plugin && track == other.track && first == other.first && last == other.last &&
         shard_count == other.shard_count && timeout_seconds == other.timeout_seconds;
}

uint64_t SweepDescription::expected_runs(std::optional<uint64_t> index) const {
  if (last <= first) return 0;
  if (!index) return last - first;
  // The first i >= first with i mod N = K, then every N-th.
  uint64_t offset = (*index + shard_count - first % shard_count) % shard_count;
  if (offset >= last - first) return 0;
  return (last - first - 1 - offset) / shard_count + 1;
}

nlohmann::ordered_json sweep_json(const SweepDescription& sweep) {
  nlohmann::ordered_json j;
  j["plugin"] = sweep.plugin;
  j["track"] = sweep.track;
  j["seeds"] = std::to_string(sweep.first) + ".." + std::to_string(sweep.last);
  j["shard"] = std::to_string(sweep.shard_index) + "/" + std::to_string(sweep.shard_count);
  j["runs"] = sweep.runs;
  j["timeout_seconds"] = sweep.timeout_seconds ? nlohmann::ordered_json(*sweep.timeout_seconds) : nlohmann::ordered_json(nullptr);
  return j;
}

namespace {

// "A<sep>B" of two decimal numbers.
bool parse_pair(const nlohmann::ordered_json& value, const std::string& separator, uint64_t* a, uint64_t* b) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  size_t at = text.find(separator);
  if (at == std::string::npos || at == 0 || at + separator.size() == text.size()) return false;
  auto decimal = [](const std::string& digits, uint64_t* out) {
    if (digits.size() > 20 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(digits.c_str(), nullptr, 10);
    *out = parsed;
    return errno == 0;
  };
  return decimal(text.substr(0, at), a) && decimal(text.substr(at + separator.size()), b);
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
      runs == value.end() || !runs->is_number_unsigned() || !value.contains("seeds") || !value.contains("shard")) {
    return std::nullopt;
  }
  if (!parse_pair(value["seeds"], "..", &sweep.first, &sweep.last) || sweep.first > sweep.last) return std::nullopt;
  if (!parse_pair(value["shard"], "/", &sweep.shard_index, &sweep.shard_count) || sweep.shard_count == 0 ||
      sweep.shard_index >= sweep.shard_count) {
    return std::nullopt;
  }
  sweep.plugin = plugin->get<std::string>();
  sweep.track = track->get<std::string>();
  sweep.runs = runs->get<uint64_t>();
  if (timeout != value.end() && timeout->is_number()) sweep.timeout_seconds = timeout->get<double>();
  return sweep;
}

}  // namespace kelp_host::sweep
