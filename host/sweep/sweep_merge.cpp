#include "host/sweep/sweep_merge.h"

#include <algorithm>
#include <queue>
#include <utility>

#include "host/failure.h"
#include "host/sweep/identity_hash.h"
#include "host/sweep/sweep_check.h"
#include "host/sweep/sweep_lines.h"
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

namespace {

// A line as it is written: without the '\r' of a CRLF ending.
std::string_view written(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A line's place and the hash of its text, which the second reading must find again.
struct Placed {
  uint64_t place = 0;
  uint64_t hash = 0;
};

// One shard's lines as they are copied out, in sweep order: read as they come when the shard
// holds them in that order, else held and sorted.
class ShardCursor {
 public:
  ShardCursor(const ShardSource& source, std::vector<Placed> placed)
      : source_(&source), placed_(std::move(placed)), stream_(source.open()) {
    stream_.set_first_capacity(size_t{64} << 10);  // a merge may hold a thousand shards open
    in_order_ = std::is_sorted(placed_.begin(), placed_.end(),
                               [](const Placed& a, const Placed& b) { return a.place < b.place; });
    if (in_order_) return;
    std::vector<std::pair<uint64_t, std::string>> held;
    held.reserve(placed_.size());
    for (size_t i = 0; i < placed_.size(); ++i) held.emplace_back(placed_[i].place, std::string(next_line(i)));
    std::sort(held.begin(), held.end());
    held_ = std::move(held);
  }

  [[nodiscard]] bool done() const { return next_ == placed_.size(); }
  [[nodiscard]] uint64_t place() const { return in_order_ ? placed_[next_].place : held_[next_].first; }
  // The line at place(), valid until the next call.
  std::string_view take() {
    size_t at = next_++;
    return in_order_ ? next_line(at) : std::string_view(held_[at].second);
  }

 private:
  std::string_view next_line(size_t index) {
    std::optional<std::string_view> line;
    do {
      line = stream_.next();
    } while (line && (line->empty() || *line == "\r"));
    if (!line || hash_identity(written(*line)).low != placed_[index].hash) {
      throw BadInput(source_->name + ": changed while it was merged");
    }
    return written(*line);
  }

  const ShardSource* source_;
  std::vector<Placed> placed_;
  LineStream stream_;
  bool in_order_ = true;
  std::vector<std::pair<uint64_t, std::string>> held_;
  size_t next_ = 0;
};

}  // namespace

MergedSweep merge_shards(const std::vector<ShardSource>& shards, const std::function<void(std::string_view)>& write) {
  SweepCheck check;
  std::optional<SweepDescription> sweep;
  std::vector<std::vector<Placed>> placed(shards.size());
  uint64_t unplaced = 0;
  for (size_t s = 0; s < shards.size(); ++s) {
    LineStream lines = shards[s].open();
    for_each_sweep_line(lines, [&](std::string_view line, const SweepRun& run) {
      check.add(run);
      if (!sweep && run.sweep) sweep = run.sweep;
      std::optional<uint64_t> place = sweep && run.sweep ? place_in_sweep(*sweep, run) : std::nullopt;
      if (!place) {
        ++unplaced;
        return;
      }
      placed[s].push_back({*place, hash_identity(written(line)).low});
    });
  }
  MergedSweep merged;
  merged.problems = check.problems();
  if (!sweep && merged.problems.empty()) merged.problems.emplace_back("the lines do not name their sweep");
  if (!merged.problems.empty()) return merged;
  if (unplaced != 0) {
    merged.problems.push_back(std::to_string(unplaced) + " line(s) name no run of the sweep");
    return merged;
  }
  // The shards' lines interleaved by place, as a k-way merge: the places are distinct, since
  // the check found no run twice.
  std::vector<ShardCursor> cursors;
  cursors.reserve(shards.size());
  for (size_t s = 0; s < shards.size(); ++s) cursors.emplace_back(shards[s], std::move(placed[s]));
  using Head = std::pair<uint64_t, size_t>;  // a place, its shard
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  for (size_t s = 0; s < cursors.size(); ++s) {
    if (!cursors[s].done()) heads.emplace(cursors[s].place(), s);
  }
  std::string line;
  while (!heads.empty()) {
    size_t s = heads.top().second;
    heads.pop();
    std::string_view text = cursors[s].take();
    line.assign(text);
    line += '\n';
    write(line);
    ++merged.runs;
    if (!cursors[s].done()) heads.emplace(cursors[s].place(), s);
  }
  return merged;
}

}  // namespace kelp_host::sweep
