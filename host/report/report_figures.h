// What `kelp report` shows of its sweeps, as one JSON document that the page's script draws:
// per sweep its table figures and its share of the virtual best solver; per instance (an
// instance is a generated seed, or a file, whose runs on several seeds it gathers) and per
// sweep its outcome, fuel and time, or for repeated runs the success rate and median fuel and
// time to solve, with the run-length distribution; and the virtual best solver, per instance
// the best of the sweeps.
//
// The figures are gathered as the lines stream by: per sweep its aggregates and a compact
// record per instance, never the runs themselves, so that a report over a million runs takes
// the memory of its instances; the document is written out piece by piece.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/sweep_run.h"

namespace kelp_host::report {

struct NamedSweep {
  std::string name;   // the file it was read from
  std::string label;  // --label, or "" for the file's name without .jsonl
  std::vector<sweep::SweepRun> runs;
};

struct ReportOptions {
  std::string title;                 // "" for "Sweep report"
  std::optional<double> time_limit;  // --time-limit for PAR-2, else each sweep's own
};

using TextSink = std::function<void(std::string_view text)>;

class ReportFigures {
 public:
  explicit ReportFigures(ReportOptions options = {});
  ~ReportFigures();
  ReportFigures(const ReportFigures&) = delete;
  ReportFigures& operator=(const ReportFigures&) = delete;

  // The runs of the next sweep follow; `label` "" for the file's name without .jsonl.
  void begin_sweep(const std::string& name, const std::string& label);
  void add(const sweep::SweepRun& run);
  // Of the sweep begun last.
  [[nodiscard]] uint64_t runs() const;

  // What the page's tables show, once every run is in: {"title", "sweeps", "vbs"} without the
  // sorted solved runs, run lengths and instances that the document adds. Each sweep's
  // "problems" say where its lines are not one whole sweep.
  [[nodiscard]] const nlohmann::ordered_json& tables();
  // The whole document as compact JSON text, through `out` in pieces.
  void write_json(const TextSink& out);

 private:
  struct Sweep;
  struct Cell;
  void finish();
  void cell_of(const Sweep& sweep, size_t instance, Cell& cell) const;
  // Calls `each` with every instance of any sweep, in the order the sweeps first name them:
  // the sweep that first names it and its number there.
  void for_each_instance(const std::function<void(size_t sweep, size_t instance)>& each) const;

  ReportOptions options_;
  std::vector<std::unique_ptr<Sweep>> sweeps_;
  bool finished_ = false;
  nlohmann::ordered_json tables_;
  std::vector<double> vbs_fuel_;
  std::vector<double> vbs_seconds_;
};

// The whole document for sweeps held in memory.
nlohmann::ordered_json report_figures(const std::vector<NamedSweep>& sweeps, const ReportOptions& options = {});

}  // namespace kelp_host::report
