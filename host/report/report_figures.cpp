/*
 * Turns streamed sweep runs into a report's figures and writes them as one JSON document.
 * begin_sweep() opens a Sweep, and add() feeds each run to its aggregates, its check and its
 * per-instance record. The first tables() or write_json() calls finish(), which scores the sweeps,
 * builds the virtual best solver and fills tables_. write_json() then joins tables_ with the
 * sorted solved lists and one row per instance, working cells out again through cell_of() instead
 * of storing them. finish() has to come first, because it sets the limits that cell_of() scores
 * against.
 */
#include "host/report/report_figures.h"

#include <algorithm>
#include <limits>

#include "host/results/outcome.h"
#include "host/sweep/instance_statistics.h"
#include "host/sweep/sweep_check.h"
#include "host/sweep/sweep_statistics.h"

namespace kelp_host::report {

namespace {

using nlohmann::ordered_json;
using results::Outcome;

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "runs/a.jsonl" gives "a". A file named just ".jsonl" keeps its whole name, so that its label
// does not become empty.
std::string stem(const std::string& path) {
  std::string name = base_name(path);
  constexpr std::string_view kExtension = ".jsonl";
  if (name.size() > kExtension.size() && name.ends_with(kExtension)) name.resize(name.size() - kExtension.size());
  return name;
}

ordered_json number_or_null(const std::optional<double>& value) {
  return value ? ordered_json(*value) : ordered_json();
}

// A JSON value as the document writes it: compact, bytes that are not UTF-8 replaced.
std::string dumped(const ordered_json& value) {
  // The library's default handler throws on bytes that are not UTF-8, so a single odd file name
  // would otherwise stop the whole report.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Appends `values` as a JSON array of numbers.
void append_numbers(std::string& out, const std::vector<double>& values) {
  out += '[';
  // One JSON value is reused for every number, which avoids building a second array of them. The
  // library writes a double so that it reads back the same, and one that is not finite as null.
  ordered_json number;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k != 0) out += ',';
    number = values[k];
    out += number.dump();
  }
  out += ']';
}

// An object's text without its closing brace, for more members to follow.
std::string opened(const ordered_json& object) {
  // The object needs at least one member, because callers go on with a comma: {"a":1} becomes
  // {"a":1 and then takes ,"b":2}.
  std::string text = dumped(object);
  text.pop_back();
  return text;
}

// Collects text and hands it on in large pieces.
class Pieces {
 public:
  // Only a reference to the sink is kept, so the sink must outlive this object.
  explicit Pieces(const TextSink& out) : out_(out) {}
  // Destruction hands nothing on. The writer has to call flush() at the end, or the last piece is
  // lost.
  ~Pieces() = default;
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;
  std::string& text() { return text_; }
  void maybe_flush() {
    // Tested after text was appended, so a piece can be longer than kPiece by the size of the last
    // append.
    if (text_.size() >= kPiece) flush();
  }
  void flush() {
    if (!text_.empty()) out_(text_);
    // The string is cleared and not replaced, so a reference taken once from text() stays good
    // across flushes.
    text_.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 20;
  const TextSink& out_;
  std::string text_;
};

}  // namespace

// The upper members grow while runs stream in; the lower ones are set by finish() and are stale or
// zero until then.
struct ReportFigures::Sweep {
  std::string name;
  std::string label;
  sweep::SweepStatistics statistics;
  sweep::SweepCheck check;
  sweep::InstanceStatistics instances;
  std::string plugin;
  std::string track;
  // Once every run is in:
  double time_limit = 0;
  std::optional<sweep::FuelLimit> fuel_limit;
  uint64_t instances_solved = 0;
  std::vector<double> solved_fuel;  // of the instances solved, sorted
  std::vector<double> solved_seconds;
};

// What one sweep did on one instance, over its runs there.
struct ReportFigures::Cell {
  uint32_t outcome = 0;           // of its run, as the sweep's instances number it
  std::string_view several;       // for several runs: "solved" (all), "partly solved", or "" for the commonest other
  std::optional<double> fuel;     // of its run; for several, the median fuel to solve (nullopt: not reached)
  std::optional<double> seconds;  // the same in time
  double par2_fuel = 0;           // its fuel PAR-2 term; for several, their mean
  double par2_seconds = 0;
  uint64_t runs = 0;
  uint64_t solved_runs = 0;
  bool solved = false;  // its run solved it; for several, at least half of them did
  std::vector<double> solved_fuel;
  std::vector<double> solved_seconds;
  std::vector<sweep::InstanceRun> kept;
  std::vector<std::pair<uint32_t, uint64_t>> others;  // outcomes not answered, and how often
};

ReportFigures::ReportFigures(ReportOptions options) : options_(std::move(options)) {}
ReportFigures::~ReportFigures() = default;

void ReportFigures::begin_sweep(const std::string& name, const std::string& label) {
  auto& sweep = sweeps_.emplace_back(std::make_unique<Sweep>());
  sweep->name = name;
  sweep->label = label.empty() ? stem(name) : label;
  if (options_.time_limit) sweep->statistics.set_time_limit(*options_.time_limit);
  // A new sweep makes tables_ out of date. add() does not reset this flag, so a sweep's runs must
  // all be in before the figures are first asked for.
  finished_ = false;
}

void ReportFigures::add(const sweep::SweepRun& run) {
  // Needs an earlier begin_sweep(): back() of an empty vector is undefined.
  Sweep& sweep = *sweeps_.back();
  sweep.statistics.add(run);
  sweep.check.add(run);
  sweep.instances.add(run);
  // The first run that names a plugin settles plugin and track for the sweep; later runs do not
  // change them.
  if (run.sweep && sweep.plugin.empty()) {
    sweep.plugin = run.sweep->plugin;
    // A sweep over files has no track: its column names how many files instead.
    sweep.track = run.sweep->instances ? std::to_string(*run.sweep->instances) + " instance files" : run.sweep->track;
    // For example 12 files on seeds 1 to 5 read "12 instance files, seeds 1..5".
    if (run.sweep->instances && run.sweep->instance_seeds) {
      sweep.track += ", seeds " + std::to_string(run.sweep->first) + ".." + std::to_string(run.sweep->last);
    }
  }
}

uint64_t ReportFigures::runs() const { return sweeps_.empty() ? 0 : sweeps_.back()->statistics.runs(); }

// Gathers one instance's runs and scores them. The caller passes the same Cell again and again so
// that its vectors keep their memory, which is why everything accumulated is reset here. The
// instance must have at least one run, as the PAR-2 terms are divided by the run count.
void ReportFigures::cell_of(const Sweep& sweep, size_t instance, Cell& cell) const {
  sweep.instances.runs_of(instance, cell.kept);
  cell.runs = cell.kept.size();
  cell.solved_runs = 0;
  cell.solved_fuel.clear();
  cell.solved_seconds.clear();
  cell.others.clear();
  // Summed in the order of the lines.
  double fuel_terms = 0;
  double time_terms = 0;
  for (const sweep::InstanceRun& run : cell.kept) {
    if (run.answered) {
      ++cell.solved_runs;
      if (run.fuel_consumed) cell.solved_fuel.push_back(*run.fuel_consumed);
      if (run.elapsed_seconds) cell.solved_seconds.push_back(*run.elapsed_seconds);
    } else {
      auto other = std::find_if(cell.others.begin(), cell.others.end(),
                                [&](const auto& entry) { return entry.first == run.outcome; });
      if (other == cell.others.end()) {
        cell.others.emplace_back(run.outcome, 1);
      } else {
        ++other->second;
      }
    }
    // With a fuel limit of 100, a run solved at 40 adds 40 and a failed one adds 200, so the
    // cell's mean is 120. Without a limit the term stays 0, and finish() then drops the fuel score
    // of the virtual best solver.
    if (sweep.fuel_limit) {
      bool within = run.answered && run.fuel_consumed && *run.fuel_consumed <= sweep.fuel_limit->value;
      fuel_terms += within ? *run.fuel_consumed : 2 * sweep.fuel_limit->value;
    }
    // A run that solved after the limit is charged like a failure: at a limit of 10 s, 12 s counts
    // as 20. It still counts as solved in solved_runs.
    bool in_time = run.answered && run.elapsed_seconds && *run.elapsed_seconds <= sweep.time_limit;
    time_terms += in_time ? *run.elapsed_seconds : 2 * sweep.time_limit;
  }
  std::sort(cell.solved_fuel.begin(), cell.solved_fuel.end());
  std::sort(cell.solved_seconds.begin(), cell.solved_seconds.end());
  cell.par2_fuel = fuel_terms / static_cast<double>(cell.runs);
  cell.par2_seconds = time_terms / static_cast<double>(cell.runs);
  // A single run keeps its own outcome, fuel and time, even when it did not solve the instance.
  if (cell.runs == 1) {
    const sweep::InstanceRun& run = cell.kept.front();
    cell.outcome = run.outcome;
    cell.several = {};
    cell.fuel = run.fuel;
    cell.seconds = run.elapsed_seconds;
    cell.solved = cell.solved_runs == 1;
    return;
  }
  if (cell.solved_runs == cell.runs) {
    cell.several = results::outcome_name(Outcome::kSolved);
  } else if (cell.solved_runs != 0) {
    cell.several = "partly solved";
  } else {
    // The commonest, the first by name of those as common.
    cell.several = {};
    auto name = [&](uint32_t outcome) -> const std::string& { return sweep.instances.outcome_name(outcome); };
    auto best = cell.others.front();
    for (const auto& other : cell.others) {
      // The tie-break by name keeps the choice independent of the order of the lines: with counts
      // 2, 2 and 1, the first two compete and the smaller name wins.
      if (other.second > best.second || (other.second == best.second && name(other.first) < name(best.first))) {
        best = other;
      }
    }
    cell.outcome = best.first;
  }
  // The quartiles are told the number of all runs, so unsolved ones count as not having finished
  // and are not simply left out.
  cell.fuel = sweep::censored_quartiles(cell.solved_fuel, cell.runs).median;
  cell.seconds = sweep::censored_quartiles(cell.solved_seconds, cell.runs).median;
  // Exactly half is enough: 2 of 4 gives 4 >= 4 and is solved, 1 of 3 gives 2 >= 3 and is not.
  cell.solved = 2 * cell.solved_runs >= cell.runs;
}

void ReportFigures::for_each_instance(const std::function<void(size_t sweep, size_t instance)>& each) const {
  for (size_t k = 0; k < sweeps_.size(); ++k) {
    const sweep::InstanceStatistics& instances = sweeps_[k]->instances;
    for (size_t i = 0; i < instances.instance_count(); ++i) {
      sweep::IdentityHash key = instances.key_of(i);
      bool named_before = false;
      // An instance is reported by the first sweep that has its key and skipped in later ones. So
      // whoever is called knows that sweeps before k lack it.
      for (size_t j = 0; j < k && !named_before; ++j) named_before = sweeps_[j]->instances.find(key).has_value();
      if (!named_before) each(k, i);
    }
  }
}

void ReportFigures::finish() {
  if (finished_) return;
  finished_ = true;
  Cell cell;
  ordered_json sweeps = ordered_json::array();
  for (const auto& owned : sweeps_) {
    Sweep& sweep = *owned;
    const sweep::SweepStatistics& statistics = sweep.statistics;
    // Both limits must be stored before the loop below, since cell_of() reads them from the sweep.
    sweep.time_limit = statistics.time_limit_seconds();
    sweep.fuel_limit = statistics.fuel_limit();
    sweep.instances_solved = 0;
    sweep.solved_fuel.clear();
    sweep.solved_seconds.clear();
    for (size_t i = 0; i < sweep.instances.instance_count(); ++i) {
      cell_of(sweep, i, cell);
      if (!cell.solved) continue;
      ++sweep.instances_solved;
      // One value per solved instance, not per run: for repeated runs it is the median, which may
      // be absent.
      if (cell.fuel) sweep.solved_fuel.push_back(*cell.fuel);
      if (cell.seconds) sweep.solved_seconds.push_back(*cell.seconds);
    }
    std::sort(sweep.solved_fuel.begin(), sweep.solved_fuel.end());
    std::sort(sweep.solved_seconds.begin(), sweep.solved_seconds.end());
    ordered_json j;
    j["name"] = sweep.name;
    j["plugin"] = sweep.plugin.empty() ? "(not named in the lines)" : base_name(sweep.plugin);
    j["label"] = sweep.label;
    j["track"] = sweep.track;
    j["runs"] = statistics.runs();
    j["instances"] = sweep.instances.instance_count();
    j["repeated"] = sweep.instances.repeated();
    ordered_json outcomes = ordered_json::array();
    for (const sweep::OutcomeFigures& f : statistics.outcomes()) {
      ordered_json o = sweep::outcome_json(f);
      o["outcome"] = f.outcome;
      outcomes.push_back(std::move(o));
    }
    j["outcomes"] = std::move(outcomes);
    j["solve_rate"] = statistics.solve_rate();
    j["par2_seconds"] = statistics.par2_seconds();
    j["time_limit_seconds"] = sweep.time_limit;
    j["time_limit_source"] = sweep::time_limit_source_text(statistics.time_limit_source());
    j["solved_past_time_limit"] = statistics.solved_past_time_limit();
    j["par2_fuel"] = number_or_null(statistics.par2_fuel());
    j["fuel_limit"] = sweep.fuel_limit ? ordered_json(sweep.fuel_limit->value) : ordered_json(nullptr);
    j["fuel_limit_is_budget"] = sweep.fuel_limit ? ordered_json(sweep.fuel_limit->from_budget) : ordered_json(nullptr);
    // This median is over solved runs, unlike solved_fuel, which holds one value per instance.
    auto median = sweep::distribution_of(statistics.answered_fuel());
    j["median_fuel_solved"] = median ? ordered_json(median->median) : ordered_json(nullptr);
    j["instances_solved"] = sweep.instances_solved;
    j["problems"] = sweep.check.problems();
    sweeps.push_back(std::move(j));
  }
  // The virtual best solver: per instance the best of the sweeps, an instance a sweep lacks
  // counting as unsolved there.
  vbs_fuel_.clear();
  vbs_seconds_.clear();
  double vbs_par2_fuel = 0;
  double vbs_par2_seconds = 0;
  bool fuel_scored = true;
  uint64_t vbs_solved = 0;
  uint64_t count = 0;
  for_each_instance([&](size_t first, size_t instance) {
    ++count;
    sweep::IdentityHash key = sweeps_[first]->instances.key_of(instance);
    std::optional<double> best_fuel;
    std::optional<double> best_seconds;
    double best_par2_fuel = std::numeric_limits<double>::infinity();
    double best_par2_seconds = std::numeric_limits<double>::infinity();
    bool solved_here = false;
    for (size_t k = 0; k < sweeps_.size(); ++k) {
      const Sweep& sweep = *sweeps_[k];
      // No lookup is needed in the sweep that named the instance, and none before it can have it;
      // only later sweeps are searched.
      auto found = k == first ? std::optional<size_t>(instance) : k < first ? std::nullopt : sweep.instances.find(key);
      if (!found) {
        if (sweep.fuel_limit) best_par2_fuel = std::min(best_par2_fuel, 2 * sweep.fuel_limit->value);
        best_par2_seconds = std::min(best_par2_seconds, 2 * sweep.time_limit);
        continue;
      }
      cell_of(sweep, *found, cell);
      // One sweep without a fuel limit leaves nothing comparable, so the virtual best solver gets
      // no fuel PAR-2. This also keeps an infinite best_par2_fuel out of the figures, as the
      // naming sweep always comes through here.
      if (!sweep.fuel_limit) fuel_scored = false;
      best_par2_fuel = std::min(best_par2_fuel, cell.par2_fuel);
      best_par2_seconds = std::min(best_par2_seconds, cell.par2_seconds);
      if (!cell.solved) continue;
      solved_here = true;
      // Fuel and time are minimised apart, so the two bests may come from different sweeps.
      if (cell.fuel) best_fuel = std::min(best_fuel.value_or(*cell.fuel), *cell.fuel);
      if (cell.seconds) best_seconds = std::min(best_seconds.value_or(*cell.seconds), *cell.seconds);
    }
    vbs_solved += solved_here ? 1 : 0;
    if (best_fuel) vbs_fuel_.push_back(*best_fuel);
    if (best_seconds) vbs_seconds_.push_back(*best_seconds);
    vbs_par2_fuel += best_par2_fuel;
    vbs_par2_seconds += best_par2_seconds;
  });
  std::sort(vbs_fuel_.begin(), vbs_fuel_.end());
  std::sort(vbs_seconds_.begin(), vbs_seconds_.end());
  double instances = std::max<double>(static_cast<double>(count), 1);
  ordered_json vbs;
  vbs["instances"] = count;
  vbs["instances_solved"] = vbs_solved;
  vbs["par2_fuel"] = fuel_scored && count != 0 ? ordered_json(vbs_par2_fuel / instances) : ordered_json();
  vbs["par2_seconds"] = count == 0 ? ordered_json() : ordered_json(vbs_par2_seconds / instances);
  for (auto& sweep : sweeps) {
    uint64_t solved = sweep["instances_solved"];
    // 30 instances solved against 40 by the virtual best solver give 0.75. With none solved by any
    // sweep the share is null, which avoids a division by zero.
    sweep["share_of_vbs"] =
        vbs_solved == 0 ? ordered_json() : ordered_json(static_cast<double>(solved) / static_cast<double>(vbs_solved));
  }
  tables_ = ordered_json();
  tables_["title"] = options_.title.empty() ? "Sweep report" : options_.title;
  tables_["sweeps"] = std::move(sweeps);
  tables_["vbs"] = std::move(vbs);
}

const nlohmann::ordered_json& ReportFigures::tables() {
  finish();
  return tables_;
}

void ReportFigures::write_json(const TextSink& out) {
  finish();
  Pieces pieces(out);
  std::string& text = pieces.text();
  text += "{\"title\":" + dumped(tables_["title"]) + ",\"sweeps\":[";
  for (size_t k = 0; k < sweeps_.size(); ++k) {
    const Sweep& sweep = *sweeps_[k];
    ordered_json head = tables_["sweeps"][k];
    ordered_json share = head["share_of_vbs"];
    // The share is taken out of the head and written again after the long lists, so it is the last
    // member of the sweep's object.
    head.erase("share_of_vbs");
    text += (k == 0 ? "" : ",") + opened(head) + ",\"solved_fuel\":";
    append_numbers(text, sweep.solved_fuel);
    text += ",\"solved_seconds\":";
    append_numbers(text, sweep.solved_seconds);
    text += ",\"run_lengths\":" + dumped(sweep::cdf_json(sweep.instances.pooled_run_lengths()));
    text += ",\"share_of_vbs\":" + dumped(share) + "}";
    pieces.flush();
  }
  text += "],\"vbs\":" + opened(tables_["vbs"]) + ",\"solved_fuel\":";
  append_numbers(text, vbs_fuel_);
  text += ",\"solved_seconds\":";
  append_numbers(text, vbs_seconds_);
  text += "},\"instances\":{\"names\":[";
  bool first_one = true;
  // Names and cells are written by two walks in the same order, so entry i of one belongs to row i
  // of the other. The page's script relies on that.
  for_each_instance([&](size_t sweep, size_t instance) {
    text += (first_one ? "" : ",") + dumped(std::string(sweeps_[sweep]->instances.label_of(instance)));
    first_one = false;
    pieces.maybe_flush();
  });
  text += "],\"cells\":[";
  first_one = true;
  Cell cell;
  for_each_instance([&](size_t first, size_t instance) {
    sweep::IdentityHash key = sweeps_[first]->instances.key_of(instance);
    ordered_json row = ordered_json::array();
    for (size_t k = 0; k < sweeps_.size(); ++k) {
      const Sweep& sweep = *sweeps_[k];
      auto found = k == first ? std::optional<size_t>(instance) : k < first ? std::nullopt : sweep.instances.find(key);
      if (!found) {
        // A null holds the place of a sweep that lacks the instance, so that column k stays sweep
        // k.
        row.push_back(nullptr);
        continue;
      }
      cell_of(sweep, *found, cell);
      // For several runs `several` wins when it is set; cell.outcome may then be left over from
      // the instance before.
      std::string outcome(cell.several.empty() ? std::string_view(sweep.instances.outcome_name(cell.outcome))
                                               : cell.several);
      // The page's script reads these by position through its table C, so a change of order here
      // needs the same change there.
      ordered_json j =
          ordered_json::array({outcome, number_or_null(cell.fuel), number_or_null(cell.seconds), cell.par2_fuel,
                               cell.par2_seconds, cell.runs, cell.solved_runs, cell.solved});
      if (sweep.instances.repeated()) j.push_back(sweep::cdf_json(sweep::run_length_cdf(cell.solved_fuel, cell.runs)));
      row.push_back(std::move(j));
    }
    text += (first_one ? "" : ",") + dumped(row);
    first_one = false;
    pieces.maybe_flush();
  });
  text += "]}}";
  pieces.flush();
}

nlohmann::ordered_json report_figures(const std::vector<NamedSweep>& sweeps, const ReportOptions& options) {
  ReportFigures figures(options);
  for (const NamedSweep& named : sweeps) {
    figures.begin_sweep(named.name, named.label);
    for (const sweep::SweepRun& run : named.runs) figures.add(run);
  }
  std::string text;
  // The sink may get the text cut at any point, so the pieces are joined before parsing.
  figures.write_json([&](std::string_view piece) { text += piece; });
  return ordered_json::parse(text);
}

}  // namespace kelp_host::report
