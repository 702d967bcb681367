/*
 * Finds the charting library's file, reads it whole and refuses text that could not stand inside
 * an inline script. Each failure throws ChartLibraryMissing with the chosen path in its message.
 */
#include "host/report/chart_library.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kelp_host::report {

std::string load_chart_library(const std::string& path) {
  std::string chosen = path;
  if (chosen.empty()) {
    const char* from_environment = std::getenv("KELP_CHART_JS");
    // A variable that is set but empty counts as unset and falls through to the Debian path.
    chosen = from_environment != nullptr && *from_environment != '\0' ? from_environment : kDebianChartLibrary;
  }
  std::ifstream in(chosen, std::ios::binary);
  if (!in) {
    throw ChartLibraryMissing("cannot read the charting library " + chosen + ": " + std::strerror(errno) +
                              " (install Debian's libjs-chart.js, or name Chart.js's chart.min.js with --chart-js FILE "
                              "or KELP_CHART_JS)");
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string library = text.str();
  if (library.empty()) throw ChartLibraryMissing("the charting library " + chosen + " is empty");
  // HTML matches tag names without regard to case, so the search runs on a lowered copy and finds
  // </SCRIPT too; the caller gets the text unchanged.
  std::string lower(library);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("</script") != std::string::npos || lower.find("<!--") != std::string::npos) {
    throw ChartLibraryMissing("the charting library " + chosen + " cannot be inlined: it holds '</script' or '<!--'");
  }
  return library;
}

}  // namespace kelp_host::report
