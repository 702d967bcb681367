// The charting library that `kelp report` inlines into its page: Chart.js, as Debian's
// libjs-chart.js installs it, so that the page needs no network when it is opened.
#pragma once

#include <stdexcept>
#include <string>
#include "host/failure.h"

namespace kelp_host::report {

// Where Debian's libjs-chart.js puts its self-contained (UMD) build.
inline constexpr const char* kDebianChartLibrary = "/usr/share/javascript/chart.js/chart.min.js";

class ChartLibraryMissing : public SystemFailure {
 public:
  explicit ChartLibraryMissing(const std::string& message) : SystemFailure(message) {}
};

// The library's text: from `path` when not empty, else from $KELP_CHART_JS when set, else
// from the Debian path. Throws ChartLibraryMissing when it cannot be read, or when it holds
// text that would end an inline script early.
std::string load_chart_library(const std::string& path);

}  // namespace kelp_host::report
