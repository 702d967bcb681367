// `kelp compare`: the lines of BASE's files and of NEW's files (several a side: shards), read
// as streams, compared run by run, and the result for people (a table of counts and worst
// cases), or every matched pair as JSON or CSV.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/compare/sweep_comparison.h"

namespace kelp_host::compare {

enum class CompareFormat { kText, kJson, kCsv };

// Compares and writes the result to `out` in `format`: the table; or one JSON object, every
// matched pair in "pairs" (written as they are made) and then "summary"; or a CSV row per
// pair. Its failed() says whether anything beyond the options' tolerance changed (or runs are
// missing on one side): the exit status is 1 then. Throws text::TextError on bad input.
ComparisonResult run_compare(const std::vector<std::string>& base, const std::vector<std::string>& now,
                             const CompareOptions& options, CompareFormat format, std::ostream& out);

// Throws text::TextError naming the file and line that is not a line of `kelp bench`, or a
// side without lines.
ComparisonResult compare_sweeps(const std::vector<std::string>& base, const std::vector<std::string>& now,
                                const CompareOptions& options,
                                const std::function<void(const MatchedPair&)>& on_pair = {});

void print_comparison(std::ostream& out, const ComparisonResult& result);
// "no change beyond the tolerance", or what failed the comparison.
std::string verdict(const ComparisonResult& result);

// One matched pair; and the summary, as `--json` writes them.
nlohmann::ordered_json pair_json(const MatchedPair& pair);
nlohmann::ordered_json comparison_json(const ComparisonResult& result);

// The CSV header, and one row per pair.
void write_csv_header(std::ostream& out);
void write_csv_row(std::ostream& out, const MatchedPair& pair);

}  // namespace kelp_host::compare
