// Whether lines form one whole sweep: no instance twice, and, where the lines record their
// sweep's extent, none missing (a shard's lines alone lack the other shards'), none outside
// it and none from another sweep.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
  // An identity as two 64-bit halves of its hash (a collision among a sweep's runs is as
  // likely as among 2^127 values), the top bit of `high` set once it is seen twice.
  struct Seen {
    uint64_t low = 0;
    uint64_t high = 0;
  };
  struct Repeated {
    std::string label;
    uint64_t times = 0;
  };
  void see(const std::string& identity, const std::string& label);
  void distinct_places() const;

  uint64_t runs_ = 0;
  std::vector<Seen> seen_;  // open addressing; an empty slot is all zero
  uint64_t identities_ = 0;
  uint64_t repeated_ = 0;                     // identities seen more than once
  std::map<std::string, Repeated> examples_;  // the least of those, by identity
  std::vector<SweepDescription> sweeps_;      // the distinct sweeps named
  // Where each run sits in its sweep: the seed index or the file's index, and the track's
  // number among those seen (a sweep over several tracks runs each seed on each); of runs of
  // files, the file's index and the seed index (UINT64_MAX without one). Made distinct and
  // sorted now and then.
  mutable std::vector<std::pair<uint64_t, uint32_t>> places_;
  mutable std::vector<std::pair<uint64_t, uint64_t>> file_places_;
  mutable size_t distinct_places_ = 0;
  std::map<std::string, uint32_t> track_numbers_;
  uint64_t without_extent_ = 0;  // lines that name no sweep
};

}  // namespace kelp_host::sweep
