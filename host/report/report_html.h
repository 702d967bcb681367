// The page of `kelp report`: one self-contained HTML file. The sweeps' tables are written here;
// the per-instance table and the plots are made when the page opens by the inlined libraries
// from the figures,
// which the page carries as JSON. Once drawn, the script writes what each chart plotted
// (its datasets and their point counts) into the element #kelp-rendered, for tests and tools.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelp_host::report {

// The libraries the page carries inline: jQuery and DataTables for the per-instance table (its
// style sheet too), Chart.js for the plots.
struct PageLibraries {
  std::string jquery;
  std::string table;
  std::string table_style;
  std::string chart;
};

// `figures` as report_figures() makes them.
std::string report_html(const nlohmann::ordered_json& figures, const PageLibraries& libraries);

}  // namespace kelp_host::report
