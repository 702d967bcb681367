// Which runs a sweep is made of, and where each sits: seed indices [first, last) on each of
// its tracks, or instance files. Every run has a place p in [0, runs): for seeds the seed's
// offset times the number of tracks plus the track's (all tracks of a seed go to one shard),
// for files the file's index, and for files run on seeds the file's index times the seeds plus
// the seed's offset. A shard K/N takes the seeds i (or the file runs p) with i mod N = K.
// The places of a shard are walked lazily: any 64-bit range of seeds is fine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/text/json_text.h"

#include "host/instance.h"
#include "host/instances/instance_set.h"
#include "host/sweep/sweep_description.h"
#include "host/text/track_text.h"

namespace kelp_host::sweep {

Seed bench_seed(uint64_t index);

class SweepPlan {
 public:
  // Seeds on tracks (at least one). Throws std::invalid_argument when the runs do not fit 64 bits.
  SweepPlan(uint64_t first, uint64_t last, std::vector<text::TrackValues> tracks, uint64_t shard_index,
            uint64_t shard_count);
  // Instance files, in the order given, each with its identity (instance_file_identity), each run
  // once with the seed it carries. Throws std::invalid_argument unless there is one identity a file.
  SweepPlan(std::vector<std::string> files, std::vector<instances::FileIdentity> identities, uint64_t shard_index,
            uint64_t shard_count);
  // The same files, each run on the seed indices [first, last): seed index i replaces the file's
  // seed with bench_seed(i), the seed the solver's generator reads. Throws std::invalid_argument
  // when the runs do not fit 64 bits.
  SweepPlan(std::vector<std::string> files, std::vector<instances::FileIdentity> identities, uint64_t first,
            uint64_t last, uint64_t shard_index, uint64_t shard_count);

  [[nodiscard]] bool of_files() const { return !files_.empty() || tracks_.empty(); }
  [[nodiscard]] const std::vector<std::string>& files() const { return files_; }
  [[nodiscard]] uint64_t runs() const;  // of the whole sweep
  [[nodiscard]] uint64_t runs_in_shard() const;
  [[nodiscard]] bool in_shard(uint64_t place) const;
  // The shard's first place, and the one after `place`; nullopt past the end.
  [[nodiscard]] std::optional<uint64_t> first_place() const;
  [[nodiscard]] std::optional<uint64_t> next_place(uint64_t place) const;

  // The fields that name a run's instance, first in its line: "seed_index" and "track", or
  // "instance_index", "instance" and "instance_hash".
  [[nodiscard]] nlohmann::ordered_json head(uint64_t place) const;
  // The same fields written as members of the object `out` has open.
  void write_head(uint64_t place, text::JsonText& out) const;
  // What the head names, field by field, without making it: the seed index (of seeds, or of
  // files run on seeds), the file's index, the track's text (null for files).
  [[nodiscard]] std::optional<uint64_t> seed_index_of(uint64_t place) const;
  [[nodiscard]] std::optional<uint64_t> instance_index_of(uint64_t place) const;
  [[nodiscard]] const std::string* track_of(uint64_t place) const;
  // The place a line names, nullopt when it names none of this sweep's. A file's line is known
  // by its index, content hash and seed, not its path: a folder renamed, or files laid out
  // anew, still hold the runs made of them.
  [[nodiscard]] std::optional<uint64_t> place_of(const nlohmann::ordered_json& line) const;
  // "seed index 5", "seed index 5 on TRACK", "instance a.cnf", "instance a.cnf, seed index 5".
  [[nodiscard]] std::string label(uint64_t place) const;
  // Generates or reads the run's instance; throws std::runtime_error naming what is wrong.
  [[nodiscard]] Instance instance(uint64_t place) const;

  // The sweep's extent (the description's other fields are the caller's).
  void describe(sweep::SweepDescription& sweep) const;

 private:
  [[nodiscard]] uint64_t shard_key(uint64_t place) const;  // what i mod N is taken of
  [[nodiscard]] uint64_t seeds_per_file() const { return file_seeds_ ? last_ - first_ : 1; }

  uint64_t first_ = 0;
  uint64_t last_ = 0;
  std::vector<text::TrackValues> tracks_;
  std::vector<std::string> track_texts_;
  std::vector<std::string> files_;
  std::vector<instances::FileIdentity> identities_;
  bool file_seeds_ = false;  // files run on seeds [first_, last_)
  uint64_t shard_index_ = 0;
  uint64_t shard_count_ = 1;
};

}  // namespace kelp_host::sweep
