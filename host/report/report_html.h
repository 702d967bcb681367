// The page of `kelp report`: one self-contained HTML file. The tables are written here; the
// plots are drawn when the page opens by the inlined charting library from the figures,
// which the page carries as JSON. Once drawn, the script writes what each chart plotted
// (its datasets and their point counts) into the element #kelp-rendered, for tests and tools.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelp_host::report {

// `figures` as report_figures() makes them; `chart_library` the text of Chart.js.
std::string report_html(const nlohmann::ordered_json& figures, const std::string& chart_library);

}  // namespace kelp_host::report
