#include "host/sweep/sweep_merge.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "host/sweep/sweep_check.h"
#include "host/text/text_error.h"

namespace kelp_host::sweep {

std::optional<uint64_t> place_in_sweep(const SweepDescription& sweep, const SweepRun& run) {
  if (sweep.instances) {
    if (!run.instance_index || *run.instance_index >= *sweep.instances) return std::nullopt;
    if (!sweep.instance_seeds) return run.instance_index;
    if (!run.seed_index || *run.seed_index < sweep.first || *run.seed_index >= sweep.last) return std::nullopt;
    return *run.instance_index * (sweep.last - sweep.first) + (*run.seed_index - sweep.first);
  }
  if (!run.seed_index || *run.seed_index < sweep.first || *run.seed_index >= sweep.last) return std::nullopt;
  std::vector<std::string> tracks = sweep.tracks();
  uint64_t offset = (*run.seed_index - sweep.first) * std::max<uint64_t>(tracks.size(), 1);
  if (tracks.size() <= 1) return offset;
  for (uint64_t t = 0; t < tracks.size(); ++t) {
    if (tracks[t] == run.track) return offset + t;
  }
  return std::nullopt;
}

MergedSweep merge_shards(const std::vector<ShardText>& shards) {
  SweepCheck check;
  std::optional<SweepDescription> sweep;
  // Each line by its place; its text kept as it was.
  std::vector<std::pair<uint64_t, std::string_view>> placed;
  uint64_t unplaced = 0;
  for (const ShardText& shard : shards) {
    uint64_t number = 0;
    for (size_t at = 0; at < shard.text.size();) {
      size_t end = shard.text.find('\n', at);
      if (end == std::string::npos) end = shard.text.size();
      ++number;
      std::string_view line(shard.text.data() + at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      auto parsed = nlohmann::ordered_json::parse(line.begin(), line.end(), nullptr, false);
      SweepRun run;
      try {
        if (parsed.is_discarded()) throw std::invalid_argument("not JSON");
        run = read_sweep_run(parsed);
      } catch (const std::invalid_argument&) {
        throw text::TextError(shard.name + ": line " + std::to_string(number) +
                              ": expected a JSON line of `kelp bench`");
      }
      check.add(run);
      if (!sweep && run.sweep) sweep = run.sweep;
      std::optional<uint64_t> place = sweep && run.sweep ? place_in_sweep(*sweep, run) : std::nullopt;
      if (!place) {
        ++unplaced;
        continue;
      }
      placed.emplace_back(*place, line);
    }
  }
  MergedSweep merged;
  merged.problems = check.problems();
  if (!sweep && merged.problems.empty()) merged.problems.emplace_back("the lines do not name their sweep");
  if (!merged.problems.empty()) return merged;
  if (unplaced != 0) {
    merged.problems.push_back(std::to_string(unplaced) + " line(s) name no run of the sweep");
    return merged;
  }
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [place, line] : placed) {
    merged.lines.append(line);
    merged.lines += '\n';
  }
  merged.runs = placed.size();
  return merged;
}

}  // namespace kelp_host::sweep
