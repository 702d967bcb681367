// What `kelp report` shows of its sweeps, as one JSON document that the page's script draws:
// per sweep its table figures and the sorted fuel and times of its solved runs (the cactus
// plots), and for the first sweep against each other one that shares instances with it, the
// fuel of each shared instance in both (the scatter plots). The sweeps come one after another,
// run by run: what is kept of a run is what the page shows of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/sweep_run.h"

namespace kelp_host::report {

class ReportFigures {
 public:
  ReportFigures();
  ~ReportFigures();
  ReportFigures(const ReportFigures&) = delete;
  ReportFigures& operator=(const ReportFigures&) = delete;

  // Starts the next sweep; `name` is the file it is read from.
  void start_sweep(const std::string& name);
  // A run of the sweep started last.
  void add(const sweep::SweepRun& run);
  // The runs of the sweep started last.
  [[nodiscard]] uint64_t runs() const;
  // Each sweep's "problems" say where its lines are not one whole sweep.
  [[nodiscard]] nlohmann::ordered_json figures() const;

 private:
  struct Sweep;
  struct Shared;
  std::vector<std::unique_ptr<Sweep>> sweeps_;
  std::unique_ptr<Shared> first_;  // the first sweep's runs, by instance
};

}  // namespace kelp_host::report
