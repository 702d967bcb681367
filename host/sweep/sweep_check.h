// Whether lines form one whole sweep: no instance twice, and, where the lines record their
// sweep's extent, none missing (a shard's lines alone lack the other shards'), none outside
// it and none from another sweep.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/sweep/sweep_run.h"

namespace kelp_host::sweep {

class SweepCheck {
 public:
  void add(const SweepRun& run);
  // One sentence per problem; empty when the lines are one whole sweep.
  [[nodiscard]] std::vector<std::string> problems() const;

 private:
  uint64_t runs_ = 0;
  std::map<std::string, uint64_t> seen_;       // identity -> times
  std::map<std::string, std::string> labels_;  // identity -> label, of those seen twice
  std::vector<SweepDescription> sweeps_;       // the distinct sweeps named
  // Where each run sits in its sweep: the seed index or the file's index, and the track's
  // number among those seen (a sweep over several tracks runs each seed on each).
  std::set<std::pair<uint64_t, uint32_t>> places_;
  // Of runs of files: the file's index and the seed index (UINT64_MAX without one).
  std::set<std::pair<uint64_t, uint64_t>> file_places_;
  std::map<std::string, uint32_t> track_numbers_;
  uint64_t without_extent_ = 0;  // lines that name no sweep
};

}  // namespace kelp_host::sweep
