// The libraries that `kelp report` inlines into its page, as Debian installs them, so that the
// page needs no network when it is opened: Chart.js (libjs-chart.js) for the plots, jQuery
// (libjs-jquery) and DataTables (libjs-jquery-datatables) for the per-instance table.
#pragma once

#include <stdexcept>
#include <string>

#include "host/failure.h"
#include "host/report/report_html.h"

namespace kelp_host::report {

// Where Debian's packages put their self-contained builds.
inline constexpr const char* kDebianChartLibrary = "/usr/share/javascript/chart.js/chart.min.js";
inline constexpr const char* kDebianJquery = "/usr/share/javascript/jquery/jquery.min.js";
inline constexpr const char* kDebianDataTables = "/usr/share/javascript/jquery-datatables/jquery.dataTables.min.js";
inline constexpr const char* kDebianDataTablesStyle =
    "/usr/share/javascript/jquery-datatables/css/jquery.dataTables.min.css";

class ChartLibraryMissing : public SystemFailure {
 public:
  explicit ChartLibraryMissing(const std::string& message) : SystemFailure(message) {}
};

// The library's text: from `path` when not empty, else from $KELP_CHART_JS when set, else
// from the Debian path. Throws ChartLibraryMissing when it cannot be read, or when it holds
// text that would end an inline script early.
std::string load_chart_library(const std::string& path);

// Chart.js as load_chart_library() finds it, jQuery, DataTables and its style sheet from
// $KELP_JQUERY_JS, $KELP_DATATABLES_JS and $KELP_DATATABLES_CSS when set, else from Debian's
// paths; the style sheet's images inlined as data URLs. Throws ChartLibraryMissing.
PageLibraries load_page_libraries(const std::string& chart_path);

}  // namespace kelp_host::report
