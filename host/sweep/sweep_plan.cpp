/*
 * Turns a place number into a run and back by division and remainder: on tracks the track varies
 * fastest, for files run on seeds the seed index does. The constructors fix the ranges and refuse
 * a product beyond 64 bits, which the later multiplications rely on. first_place() and
 * next_place() walk one shard by arithmetic alone, write_head(), label() and instance() split a
 * place the same way, and place_of() inverts that split. A place handed in is expected to be below
 * runs(), which in_shard() tests.
 */
#include "host/sweep/sweep_plan.h"

#include <stdexcept>
#include <string_view>

#include "host/instances/generate.h"
#include "host/instances/instance_set.h"
#include "host/results/fields.h"
#include "host/sweep/file_digest.h"

namespace kelp_host::sweep {

namespace F = results::field;

// The index goes little-endian into the first eight bytes and the rest stay zero, so distinct
// indices give distinct seeds: 258 becomes 2, 1, then zeros.
Seed bench_seed(uint64_t index) {
  Seed seed{};
  for (int i = 0; i < 8; ++i) seed[i] = static_cast<uint8_t>(index >> (8 * i));
  return seed;
}

// Expects first <= last, and shard_index below a nonzero shard_count.
SweepPlan::SweepPlan(uint64_t first, uint64_t last, std::vector<text::TrackValues> tracks, uint64_t shard_index,
                     uint64_t shard_count)
    : first_(first), last_(last), tracks_(std::move(tracks)), shard_index_(shard_index), shard_count_(shard_count) {
  if (tracks_.empty()) throw std::invalid_argument("a sweep over seeds needs a track");
  // Dividing the limit avoids forming a product that could itself wrap: with 2 tracks, up to
  // 2^63-1 seeds pass. The check for no tracks must come first, or this would divide by zero.
  if (last_ - first_ > UINT64_MAX / tracks_.size()) {
    throw std::invalid_argument("the seeds times the tracks are more than 2^64-1 runs");
  }
  for (const auto& track : tracks_) track_texts_.push_back(text::format_track(track));
}

SweepPlan::SweepPlan(std::vector<std::string> files, std::vector<instances::FileIdentity> identities,
                     uint64_t shard_index, uint64_t shard_count)
    : files_(std::move(files)),
      identities_(std::move(identities)),
      shard_index_(shard_index),
      shard_count_(shard_count) {
  if (identities_.size() != files_.size()) throw std::invalid_argument("one identity a file");
}

SweepPlan::SweepPlan(std::vector<std::string> files, std::vector<instances::FileIdentity> identities, uint64_t first,
                     uint64_t last, uint64_t shard_index, uint64_t shard_count)
    : SweepPlan(std::move(files), std::move(identities), shard_index, shard_count) {
  first_ = first;
  last_ = last;
  file_seeds_ = true;
  // Without files there is nothing to multiply and the division would be by zero; such a sweep has
  // 0 runs.
  if (!files_.empty() && last_ - first_ > UINT64_MAX / files_.size()) {
    throw std::invalid_argument("the seeds times the files are more than 2^64-1 runs");
  }
}

uint64_t SweepPlan::runs() const {
  return of_files() ? files_.size() * seeds_per_file() : (last_ - first_) * tracks_.size();
}

// For seeds the key is the seed index itself, not its offset: from first 10 on 2 tracks, places 0
// and 1 have key 10, places 2 and 3 key 11. For files it is the place, so one file's seeds spread
// over the shards.
uint64_t SweepPlan::shard_key(uint64_t place) const { return of_files() ? place : first_ + place / tracks_.size(); }

bool SweepPlan::in_shard(uint64_t place) const {
  return place < runs() && shard_key(place) % shard_count_ == shard_index_;
}

std::optional<uint64_t> SweepPlan::first_place() const {
  // The first key k >= start with k mod N = K, without overflow for any N.
  uint64_t start = of_files() ? 0 : first_;
  uint64_t end = of_files() ? runs() : last_;
  uint64_t remainder = start % shard_count_;
  // Both branches keep the unsigned subtraction from going below zero. With start 10, N = 4 and K
  // = 1 the remainder is 2 and the step 4 - (2 - 1) = 3, giving key 13.
  uint64_t step = shard_index_ >= remainder ? shard_index_ - remainder : shard_count_ - (remainder - shard_index_);
  // Compares distances, since start + step could pass 2^64; an empty range ends here too.
  if (end - start <= step) return std::nullopt;
  return of_files() ? step : step * tracks_.size();
}

std::optional<uint64_t> SweepPlan::next_place(uint64_t place) const {
  if (of_files()) {
    // Tests the distance left before adding, so that the sum below stays under runs() and cannot
    // wrap.
    if (runs() - place <= shard_count_) return std::nullopt;
    return place + shard_count_;
  }
  uint64_t tracks = tracks_.size();
  // The seed's remaining tracks come before the next seed, as they share its shard.
  if (place % tracks + 1 < tracks) return place + 1;
  uint64_t seed = first_ + place / tracks;
  if (last_ - seed <= shard_count_) return std::nullopt;
  // Lands on the first track of the seed N further on: with first 10, 2 tracks and N = 4, place 7
  // is seed 13, and seed 17 starts at place 14.
  return (seed + shard_count_ - first_) * tracks;
}

uint64_t SweepPlan::runs_in_shard() const {
  std::optional<uint64_t> place = first_place();
  if (!place) return 0;
  uint64_t key = shard_key(*place);
  uint64_t end = of_files() ? runs() : last_;
  // Counts the first key and each full stride after it: keys from 13 below 30 by 4 give (29 - 13)
  // / 4 + 1 = 5. The subtraction is sound because first_place() found a key below the end.
  uint64_t keys = (end - 1 - key) / shard_count_ + 1;
  return of_files() ? keys : keys * tracks_.size();
}

// Parses what write_head() writes, so the two forms cannot differ in fields or order.
nlohmann::ordered_json SweepPlan::head(uint64_t place) const {
  std::string out;
  text::JsonText j(out);
  j.begin_object();
  write_head(place, j);
  j.end_object();
  return nlohmann::ordered_json::parse(out);
}

void SweepPlan::write_head(uint64_t place, text::JsonText& out) const {
  if (of_files()) {
    out.key(F::kInstanceIndex).number(place / seeds_per_file());
    out.key(F::kInstance).text(files_.at(place / seeds_per_file()));
    out.key(F::kInstanceHash).text(identities_.at(place / seeds_per_file()).hash);
    if (file_seeds_) out.key(F::kSeedIndex).number(first_ + place % seeds_per_file());
  } else {
    out.key(F::kSeedIndex).number(first_ + place / tracks_.size());
    out.key(F::kTrack).text(track_texts_.at(place % tracks_.size()));
  }
}

std::optional<uint64_t> SweepPlan::seed_index_of(uint64_t place) const {
  if (!of_files()) return first_ + place / tracks_.size();
  if (file_seeds_) return first_ + place % seeds_per_file();
  return std::nullopt;
}

std::optional<uint64_t> SweepPlan::instance_index_of(uint64_t place) const {
  if (!of_files()) return std::nullopt;
  return place / seeds_per_file();
}

// The pointer is into the plan's own texts and must not outlive it.
const std::string* SweepPlan::track_of(uint64_t place) const {
  return of_files() ? nullptr : &track_texts_.at(place % tracks_.size());
}

std::optional<uint64_t> SweepPlan::place_of(const nlohmann::ordered_json& line) const {
  auto number = [&](std::string_view key) -> std::optional<uint64_t> {
    auto found = line.find(key);
    // A negative, fractional or quoted number counts as missing, so the line names no place.
    if (found == line.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<uint64_t>();
  };
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    auto found = line.find(key);
    if (found == line.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  if (!line.is_object()) return std::nullopt;
  if (of_files()) {
    auto index = number(F::kInstanceIndex);
    auto hash = text(F::kInstanceHash);
    // The bound on the index must be tested before it is used to look up the identity.
    if (!index || !hash || *index >= files_.size() || identities_[*index].hash != *hash) return std::nullopt;
    if (!file_seeds_) {
      // A file run on its own seed: the seed is part of what the file is.
      auto seed = text(F::kSeed);
      if (!seed || *seed != identities_[*index].seed) return std::nullopt;
      return index;
    }
    auto seed = number(F::kSeedIndex);
    if (!seed || *seed < first_ || *seed >= last_) return std::nullopt;
    // Inverts the split in write_head(): with seeds [10, 14), file 2 on seed 13 is place 2 * 4 + 3
    // = 11.
    return *index * seeds_per_file() + (*seed - first_);
  }
  auto seed = number(F::kSeedIndex);
  auto track = text(F::kTrack);
  if (!seed || !track || *seed < first_ || *seed >= last_) return std::nullopt;
  for (uint64_t t = 0; t < track_texts_.size(); ++t) {
    if (track_texts_[t] == *track) return (*seed - first_) * tracks_.size() + t;
  }
  return std::nullopt;
}

std::string SweepPlan::label(uint64_t place) const {
  if (of_files()) {
    std::string text = "instance " + files_.at(place / seeds_per_file());
    return file_seeds_ ? text + ", seed index " + std::to_string(first_ + place % seeds_per_file()) : text;
  }
  std::string text = "seed index " + std::to_string(first_ + place / tracks_.size());
  return tracks_.size() > 1 ? text + " on " + track_texts_.at(place % tracks_.size()) : text;
}

Instance SweepPlan::instance(uint64_t place) const {
  if (of_files()) {
    Instance instance = instances::read_instance_file(files_.at(place / seeds_per_file()));
    if (file_seeds_) {
      uint64_t seed_index = first_ + place % seeds_per_file();
      // Replaces the seed read from the file; the origin gets the index too, so that runs of one
      // file can be told apart.
      instance.seed = bench_seed(seed_index);
      instance.origin += ", seed index " + std::to_string(seed_index);
    }
    return instance;
  }
  return instances::generate_instance(bench_seed(first_ + place / tracks_.size()), tracks_.at(place % tracks_.size()));
}

void SweepPlan::describe(sweep::SweepDescription& sweep) const {
  sweep.track.clear();
  for (const std::string& track : track_texts_) sweep.track += (sweep.track.empty() ? "" : ";") + track;
  if (of_files()) {
    std::string identities;
    // The digest covers each file's hash and seed in the order given, but no path: reordering
    // differing files changes it, renaming them does not.
    for (const auto& identity : identities_) identities += identity.hash + ' ' + identity.seed + '\n';
    sweep.instances = files_.size();
    sweep.instances_sha256 = sha256_hex(identities);
    sweep.instance_seeds = file_seeds_;
    // Files run on their own seeds have no seed range, so first and last stay as the caller set
    // them.
    if (file_seeds_) {
      sweep.first = first_;
      sweep.last = last_;
    }
  } else {
    sweep.first = first_;
    sweep.last = last_;
  }
}

}  // namespace kelp_host::sweep
