/*
 * Gathers what is needed to judge a set of lines while they stream through add(), and draws the
 * verdict in problems(). Repeated runs are found through a hash table of identities; places are
 * kept as pairs of numbers, made distinct whenever the lists have doubled. problems() maps these
 * pairs to consecutive numbers within the one sweep named, so that missing runs show up as gaps.
 * It can do so only if the lines name exactly one sweep, and returns early otherwise.
 */
#include "host/sweep/sweep_check.h"

#include <algorithm>

#include "host/sweep/identity_hash.h"

namespace kelp_host::sweep {

namespace {

constexpr size_t kExamples = 5;

// `total` may exceed the examples held, and the dots then tell the reader that there are more.
std::string examples_text(const std::vector<std::string>& examples, uint64_t total) {
  std::string text;
  for (const std::string& example : examples) text += (text.empty() ? "" : ", ") + example;
  if (total > examples.size()) text += ", ...";
  return text;
}

std::string describe(const SweepDescription& sweep) {
  std::string text =
      sweep.plugin + " on " +
      (sweep.instances
           ? std::to_string(*sweep.instances) + " instance files" +
                 (sweep.instance_seeds ? ", seeds " + std::to_string(sweep.first) + ".." + std::to_string(sweep.last)
                                       : "")
           : sweep.track + ", seeds " + std::to_string(sweep.first) + ".." + std::to_string(sweep.last));
  if (sweep.timeout_seconds) text += ", --timeout " + std::to_string(*sweep.timeout_seconds);
  return text;
}

}  // namespace

namespace {

constexpr uint64_t kTwice = uint64_t{1} << 63;

}  // namespace

void SweepCheck::see(const std::string& identity, const std::string& label) {
  auto [low, high] = hash_identity(identity);
  high = (high & ~kTwice) | 1;  // never all zero, which marks an empty slot
  // The table stays at most half full, so a probe always meets an empty slot and ends. Its size
  // starts at 1024 and doubles, a power of two as the masks below need. With 512 identities in
  // 1024 slots, the next call grows it to 2048.
  if (2 * (identities_ + 1) > seen_.size()) {
    std::vector<Seen> old(std::max<size_t>(1024, 2 * seen_.size()));
    old.swap(seen_);
    for (const Seen& entry : old) {
      if (entry.high == 0) continue;
      // The mask has changed with the size, so each entry must be placed anew.
      size_t at = entry.low & (seen_.size() - 1);
      while (seen_[at].high != 0) at = (at + 1) & (seen_.size() - 1);
      seen_[at] = entry;
    }
  }
  size_t at = low & (seen_.size() - 1);
  // The mark for a repeated identity is masked off, or an identity already seen twice would no
  // longer match itself and would take a second slot.
  while (seen_[at].high != 0 && (seen_[at].low != low || (seen_[at].high & ~kTwice) != high)) {
    at = (at + 1) & (seen_.size() - 1);
  }
  Seen& entry = seen_[at];
  if (entry.high == 0) {
    entry = Seen{low, high};
    ++identities_;
    return;
  }
  // True only at the second sighting, so repeated_ counts identities, not runs. The example starts
  // at 1 for the first run, and the increment below adds the present one, making 2.
  if ((entry.high & kTwice) == 0) {
    entry.high |= kTwice;
    ++repeated_;
    examples_.emplace(identity, Repeated{label, 1});
    // The greatest identity goes. It cannot come back, since its mark is set already, so the
    // counts of the examples that stay are complete.
    if (examples_.size() > kExamples) examples_.erase(std::prev(examples_.end()));
  }
  auto example = examples_.find(identity);
  if (example != examples_.end()) ++example->second.times;
}

// Const because problems() calls it too: it reorders the mutable lists and drops duplicates, but
// the set of places they stand for is unchanged.
void SweepCheck::distinct_places() const {
  std::sort(places_.begin(), places_.end());
  places_.erase(std::unique(places_.begin(), places_.end()), places_.end());
  std::sort(file_places_.begin(), file_places_.end());
  file_places_.erase(std::unique(file_places_.begin(), file_places_.end()), file_places_.end());
  distinct_places_ = places_.size() + file_places_.size();
}

void SweepCheck::add(const SweepRun& run) {
  ++runs_;
  if (!run.identity.empty()) see(run.identity, run.label);
  // The size is taken before the insertion, so tracks are numbered 0, 1, 2 as they first appear,
  // and a known track keeps its number.
  auto track = track_numbers_.emplace(run.track, static_cast<uint32_t>(track_numbers_.size())).first->second;
  if (run.instance_index) {
    file_places_.emplace_back(*run.instance_index, run.seed_index.value_or(UINT64_MAX));
  } else if (run.seed_index) {
    places_.emplace_back(*run.seed_index, track);
  }
  // Waiting until the lists have doubled keeps the sorting cheap per run, and lines given many
  // times do not pile up. After a pass that left 10000 distinct places the next comes at 20000;
  // the first comes at 8192.
  if (places_.size() + file_places_.size() >= 2 * std::max<size_t>(distinct_places_, 4096)) distinct_places();
  if (!run.sweep) {
    ++without_extent_;
    return;
  }
  for (const SweepDescription& known : sweeps_) {
    if (known == *run.sweep) return;
  }
  sweeps_.push_back(*run.sweep);
}

std::vector<std::string> SweepCheck::problems() const {
  std::vector<std::string> problems;
  if (runs_ == 0) {
    problems.emplace_back("no runs");
    return problems;
  }
  std::vector<std::string> twice;
  uint64_t repeated = repeated_;
  for (const auto& [identity, example] : examples_) {
    twice.push_back(example.label + " (" + std::to_string(example.times) + " runs)");
  }
  if (repeated != 0) {
    problems.push_back(std::to_string(repeated) + " instance(s) run more than once (" + examples_text(twice, repeated) +
                       ")");
  }
  if (sweeps_.size() > 1) {
    // Two sweeps have two extents, so there is no single range to look for missing runs in.
    problems.push_back("the lines come from " + std::to_string(sweeps_.size()) + " different sweeps (" +
                       describe(sweeps_[0]) + "; " + describe(sweeps_[1]) + ")");
    return problems;
  }
  if (sweeps_.empty()) return problems;  // the extent is unknown
  if (without_extent_ != 0) problems.push_back(std::to_string(without_extent_) + " line(s) do not name their sweep");

  const SweepDescription& sweep = sweeps_.front();
  // Each run's place as a number in [0, runs): the file's index, or the seed's offset times
  // the tracks plus the track's place among the sweep's (a line that names no track is of the
  // only one).
  std::vector<std::string> tracks = sweep.tracks();
  // At least 1, since places are multiplied and divided by it even when the sweep lists no tracks.
  uint64_t track_count = std::max<uint64_t>(tracks.size(), 1);
  std::map<uint32_t, uint64_t> track_place;
  for (const auto& [name, number] : track_numbers_) {
    for (uint64_t t = 0; t < tracks.size(); ++t) {
      if (tracks[t] == name) track_place[number] = t;
    }
    if (name.empty() && tracks.size() <= 1) track_place[number] = 0;
  }
  distinct_places();
  std::vector<uint64_t> inside;
  std::vector<std::string> outside;
  uint64_t outside_count = 0;
  auto reject = [&](const std::string& what) {
    // Everything outside is counted, but only the first few are kept as text.
    if (++outside_count <= kExamples) outside.push_back(what);
  };
  uint64_t seeds_per_file = sweep.instance_seeds ? sweep.last - sweep.first : 1;
  for (const auto& [index, track] : places_) {
    auto place = track_place.find(track);
    if (!sweep.instances && place != track_place.end() && index >= sweep.first && index < sweep.last) {
      // For seeds 10..20 on two tracks, seed 12 on the second track becomes (12 - 10) * 2 + 1 = 5.
      inside.push_back((index - sweep.first) * track_count + place->second);
    } else {
      reject(std::to_string(index));
    }
  }
  for (const auto& [index, seed] : file_places_) {
    // A run without a seed holds UINT64_MAX, which is never below `last`, so it is rejected where
    // the sweep gives its files seeds.
    bool seed_fits = !sweep.instance_seeds || (seed >= sweep.first && seed < sweep.last);
    if (sweep.instances && index < *sweep.instances && seed_fits) {
      // With seeds 10..13 there are 3 per file, so file 2 on seed 11 becomes 2 * 3 + 1 = 7.
      inside.push_back(index * seeds_per_file + (sweep.instance_seeds ? seed - sweep.first : 0));
    } else {
      reject(seed == UINT64_MAX ? std::to_string(index) : std::to_string(index) + " seed " + std::to_string(seed));
    }
  }
  // Different pairs can fall on one place: in a sweep of files without seeds, a file's index
  // counts once whatever seed its lines name. The size compared with runs() below must count
  // places.
  std::sort(inside.begin(), inside.end());
  inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
  // The inverse of the numbering above: place 5 of seeds 10..20 on two tracks gives seed 10 + 5 /
  // 2 = 12 on track 5 % 2 = 1, the second.
  auto label = [&](uint64_t place) {
    if (sweep.instances && sweep.instance_seeds) {
      return std::to_string(place / seeds_per_file) + " seed " + std::to_string(sweep.first + place % seeds_per_file);
    }
    if (sweep.instances) return std::to_string(place);
    std::string seed = std::to_string(sweep.first + place / track_count);
    return tracks.size() > 1 ? seed + " on " + tracks[place % track_count] : seed;
  };
  // Walk the sweep's places against the sorted seen ones: the steps are bounded by what was
  // seen plus the examples, however large the claimed range.
  std::vector<std::string> missing;
  auto seen = inside.begin();
  // If 0, 1 and 3 were seen of 5 runs, the walk names 2 and 4. It ends early once it has enough
  // examples; the full number missing comes from the sizes below.
  for (uint64_t place = 0; place < sweep.runs() && missing.size() < kExamples; ++place) {
    if (seen != inside.end() && *seen == place) {
      ++seen;
    } else {
      missing.push_back(label(place));
    }
  }
  const char* kind = sweep.instances ? "instance indices " : "seed indices ";
  if (inside.size() < sweep.runs()) {
    problems.push_back(std::to_string(sweep.runs() - inside.size()) + " of the sweep's " +
                       std::to_string(sweep.runs()) + " runs are missing (" + kind +
                       examples_text(missing, sweep.runs() - inside.size()) + ")");
  }
  if (outside_count != 0) {
    std::string extent =
        sweep.instances
            ? std::to_string(*sweep.instances) + " instance files" +
                  (sweep.instance_seeds ? " on seeds " + std::to_string(sweep.first) + ".." + std::to_string(sweep.last)
                                        : "")
            : "seeds " + std::to_string(sweep.first) + ".." + std::to_string(sweep.last) +
                  (tracks.size() > 1 ? " on its tracks" : "");
    problems.push_back(std::to_string(outside_count) + (sweep.instances ? " instance" : " seed") +
                       " index(es) lie outside the sweep's " + extent + " (" + examples_text(outside, outside_count) +
                       ")");
  }
  return problems;
}

}  // namespace kelp_host::sweep
