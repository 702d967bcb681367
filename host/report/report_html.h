// The page of `kelp report`: one self-contained HTML file. The sweeps' tables are written here;
// the per-instance table and the plots are made when the page opens by the inlined libraries
// from the figures, which the page carries as JSON. Once drawn, the script writes what each chart plotted
// (its datasets and their point counts) into the element #kelp-rendered, for tests and tools.
#pragma once

#include <string>

#include "host/report/report_figures.h"

namespace kelp_host::report {

// The libraries the page carries inline: jQuery and DataTables for the per-instance table (its
// style sheet too), Chart.js for the plots.
struct PageLibraries {
  std::string jquery;
  std::string table;
  std::string table_style;
  std::string chart;
};

// Writes the page over the figures of `report`, once every run is in, through `out` in pieces.
void write_report_html(ReportFigures& report, const PageLibraries& libraries, const TextSink& out);

}  // namespace kelp_host::report
