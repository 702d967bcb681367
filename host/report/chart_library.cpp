/*
 * Loads the scripts and the style sheet that a report page carries inside itself, so that the page
 * needs no other file when opened. For each one the path is settled first, then the text is read
 * and refused if it is empty or could break out of its inline element. The style sheet takes one
 * more step, in which the images it refers to are embedded as data URLs. A file that cannot be
 * used throws ChartLibraryMissing, while an unusable image is merely replaced.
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

namespace {

struct Library {
  const char* what;         // "the charting library"
  const char* environment;  // the variable that names another file
  const char* debian_path;
  const char* remedy;   // how to get it
  // Must be lower case, since it is searched for in a lower-cased copy of the file.
  const char* closing;  // what would end its inline element early
};

// An explicit path wins, then the environment variable, then the Debian path. A variable that is
// set but empty counts as unset.
std::string chosen_path(const std::string& path, const Library& library) {
  if (!path.empty()) return path;
  const char* from_environment = std::getenv(library.environment);
  return from_environment != nullptr && *from_environment != '\0' ? from_environment : library.debian_path;
}

std::string load(const std::string& path, const Library& library) {
  std::string chosen = chosen_path(path, library);
  std::ifstream in(chosen, std::ios::binary);
  if (!in) {
    throw ChartLibraryMissing("cannot read " + std::string(library.what) + " " + chosen + ": " + std::strerror(errno) +
                              " (" + library.remedy + ")");
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  if (content.empty()) throw ChartLibraryMissing(std::string(library.what) + " " + chosen + " is empty");
  // HTML matches tag names regardless of case, so "</SCRIPT" would end the element too. The search
  // uses a lowered copy and the original text is returned. "<!--" is refused because inside a
  // script it can change how the browser finds the closing tag.
  std::string lower(content);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find(library.closing) != std::string::npos || lower.find("<!--") != std::string::npos) {
    throw ChartLibraryMissing(std::string(library.what) + " " + chosen + " cannot be inlined: it holds '" +
                              library.closing + "' or '<!--'");
  }
  return content;
}

std::string base64(const std::string& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form a 24-bit number that is cut into four 6-bit digits. The casts keep bytes
    // from 0x80 up from being sign-extended over their neighbours. A missing byte counts as zero
    // bits and its digit becomes '=': "M" gives "TQ==" and "Ma" gives "TWE=".
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The style sheet's url("…") references to images beside it, as data URLs; one that cannot
// be read is dropped (the table then shows no sort arrows), so that the page loads nothing.
std::string inline_images(const std::string& style, const std::string& style_path) {
  // Keeps the trailing slash: "/css/a.css" gives "/css/". Without a slash, npos + 1 wraps to 0 and
  // the folder is empty, so images are sought in the working directory.
  std::string folder = style_path.substr(0, style_path.rfind('/') + 1);
  std::string out;
  size_t at = 0;
  for (size_t url; (url = style.find("url(", at)) != std::string::npos;) {
    size_t end = style.find(')', url);
    // An unclosed reference ends the loop, and the rest of the sheet is copied unchanged by the
    // final return.
    if (end == std::string::npos) break;
    std::string target = style.substr(url + 4, end - url - 4);
    if (!target.empty() && (target.front() == '"' || target.front() == '\'')) target = target.substr(1);
    if (!target.empty() && (target.back() == '"' || target.back() == '\'')) target.pop_back();
    out += style.substr(at, url - at);
    std::ifstream image(folder + target, std::ios::binary);
    std::ostringstream bytes;
    // Streaming an empty file sets the fail bit, so an empty image is treated like an unreadable
    // one. "none" keeps the declaration valid for properties such as background-image.
    if (image && target.ends_with(".png") && (bytes << image.rdbuf())) {
      out += "url(\"data:image/png;base64," + base64(bytes.str()) + "\")";
    } else {
      out += "none";
    }
    at = end + 1;
  }
  return out + style.substr(at);
}

// The closing text leaves out the '>' because a browser also accepts an end tag with a space
// before it.
constexpr Library kChart = {"the charting library", "KELP_CHART_JS", kDebianChartLibrary,
                            "install Debian's libjs-chart.js, or name Chart.js's chart.min.js with --chart-js FILE or "
                            "KELP_CHART_JS",
                            "</script"};
constexpr Library kJquery = {"jQuery", "KELP_JQUERY_JS", kDebianJquery,
                             "install Debian's libjs-jquery, or name jquery.min.js with KELP_JQUERY_JS", "</script"};
constexpr Library kTable = {"the table library", "KELP_DATATABLES_JS", kDebianDataTables,
                            "install Debian's libjs-jquery-datatables, or name jquery.dataTables.min.js with "
                            "KELP_DATATABLES_JS",
                            "</script"};
constexpr Library kTableStyle = {"the table library's style sheet", "KELP_DATATABLES_CSS", kDebianDataTablesStyle,
                                 "install Debian's libjs-jquery-datatables, or name jquery.dataTables.min.css with "
                                 "KELP_DATATABLES_CSS",
                                 "</style"};

}  // namespace

std::string load_chart_library(const std::string& path) { return load(path, kChart); }

PageLibraries load_page_libraries(const std::string& chart_path) {
  PageLibraries libraries;
  libraries.chart = load_chart_library(chart_path);
  libraries.jquery = load("", kJquery);
  libraries.table = load("", kTable);
  // Choosing the path again gives the file that load has just read, whose folder the image
  // references are relative to.
  libraries.table_style = inline_images(load("", kTableStyle), chosen_path("", kTableStyle));
  return libraries;
}

}  // namespace kelp_host::report
