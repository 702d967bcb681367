/*
 * Builds the report page as a single string, in document order: style, sweeps table, one outcome
 * section per sweep, empty canvases, then the figures as JSON, the charting library and the
 * drawing script. The scripts run as soon as the browser parses them, so the elements they look up
 * by id have to come earlier in the page. The same figures object feeds both the tables and,
 * through script_json, the plots. The canvas ids written by report_html and those in kScript must
 * agree. Text taken from the figures goes through html before it enters the markup.
 */
#include "host/report/report_html.h"

#include <cstdio>

namespace kelp_host::report {

namespace {

using nlohmann::ordered_json;

// Each input byte is replaced at most once, so the ampersands of the escapes are not escaped
// again: "a<b & c" gives "a&lt;b &amp; c". Calling it twice on the same text would show the
// entities to the reader. Multi-byte UTF-8 passes through unchanged, since none of its bytes
// equals one of the five characters.
std::string html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Anything but a number, null included, becomes "-", so a missing figure still fills its cell. The
// value is converted to double, so `format` must take exactly one double, even for integer
// figures. With "%.1f%%" and scale 100, 0.256 gives "25.6%".
std::string number(const ordered_json& value, const char* format, double scale = 1) {
  if (!value.is_number()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, value.get<double>() * scale);
  return text;
}

// Writes three cells whatever it is given, so the row stays aligned with the header: a
// distribution that is not an object gives three times "-". One that is an object must hold all
// three keys, because operator[] on a const object does not add a missing one.
std::string cells(const ordered_json& distribution, const char* format, double scale) {
  std::string out;
  for (const char* key : {"median", "p95", "max"}) {
    out += "<td>" + number(distribution.is_object() ? distribution[key] : ordered_json(), format, scale) + "</td>";
  }
  return out;
}

// Gives for example "solved 12, crashed 1", in the order of the array. The text is not escaped
// yet: the caller passes it through html.
std::string outcome_counts(const ordered_json& sweep) {
  std::string out;
  for (const auto& outcome : sweep["outcomes"]) {
    out += (out.empty() ? "" : ", ") + outcome["outcome"].get<std::string>() + " " +
           std::to_string(outcome["runs"].get<uint64_t>());
  }
  return out.empty() ? "none" : out;
}

// The ten header cells and the ten cells of each row are matched only by their order, so a column
// has to be added or moved in both.
std::string sweeps_table(const ordered_json& figures) {
  std::string out =
      "<table id=\"sweeps\"><thead><tr><th>sweep</th><th>plugin</th><th>fuel budget</th><th>instances</th>"
      "<th>outcomes</th><th>solve rate</th><th>PAR-2 (s)</th><th>fuel PAR-2</th><th>median fuel, "
      "solved</th><th>track</th></tr></thead><tbody>\n";
  for (const auto& sweep : figures["sweeps"]) {
    // Only a limit that is the budget is shown as a number. A limit taken from the fuel consumed,
    // or a null flag, compares unequal to true and gives "unbounded".
    std::string budget = sweep["fuel_limit_is_budget"] == true ? number(sweep["fuel_limit"], "%.0f") : "unbounded";
    out += "<tr class=\"sweep\"><td>" + html(sweep["name"]) + "</td><td>" + html(sweep["plugin"]) + "</td><td>" +
           budget + "</td><td>" + std::to_string(sweep["runs"].get<uint64_t>()) + "</td><td>" +
           html(outcome_counts(sweep)) + "</td><td>" + number(sweep["solve_rate"], "%.1f%%", 100) + "</td><td>" +
           number(sweep["par2_seconds"], "%.3f") + "</td><td>" + number(sweep["par2_fuel"], "%.0f") + "</td><td>" +
           number(sweep["median_fuel_solved"], "%.0f") + "</td><td class=\"track\">" + html(sweep["track"]) +
           "</td></tr>\n";
  }
  return out + "</tbody></table>\n";
}

std::string outcome_table(const ordered_json& sweep) {
  std::string out = "<h3>" + html(sweep["label"]) + "</h3>\n";
  // A sweep with problems still gets its table; the warnings just stand above it.
  for (const auto& problem : sweep["problems"]) {
    out += "<p class=\"problem\">Not one whole sweep: " + html(problem) + "</p>\n";
  }
  char limits[200];
  // The string built for the fuel limit is a temporary that lives until the end of this whole
  // statement, so its c_str() is still valid while snprintf reads it. A result reads "PAR-2 time
  // limit 10 s; fuel limit 5000 (the budget)".
  std::snprintf(
      limits, sizeof limits, "PAR-2 time limit %g s; fuel limit %s", sweep["time_limit_seconds"].get<double>(),
      sweep["fuel_limit"].is_number()
          ? (number(sweep["fuel_limit"], "%.0f") + (sweep["fuel_limit_is_budget"] == true
                                                        ? " (the budget)"
                                                        : " (the most any run consumed: the budget is unbounded)"))
                .c_str()
          : "none");
  out += "<p class=\"limits\">" + html(limits) + "</p>\n";
  // The first three columns span both header rows, and each group of three covers one call of
  // cells, which makes nine cells in a body row.
  out +=
      "<table class=\"outcomes\"><thead><tr><th rowspan=\"2\">outcome</th><th rowspan=\"2\">runs</th><th "
      "rowspan=\"2\">share</th>"
      "<th colspan=\"3\">elapsed (ms)</th><th colspan=\"3\">fuel</th></tr><tr><th>median</th><th>p95</th><th>max</th>"
      "<th>median</th><th>p95</th><th>max</th></tr></thead><tbody>\n";
  for (const auto& outcome : sweep["outcomes"]) {
    std::string name = outcome["outcome"];
    if (outcome["fuel_is_budget"] == true) name += " (fuel: the budget used up)";
    // Seconds are scaled to the milliseconds of the heading: 0.0125 is shown as "12.500".
    out += "<tr class=\"outcome\"><td>" + html(name) + "</td><td>" + std::to_string(outcome["runs"].get<uint64_t>()) +
           "</td><td>" + number(outcome["share"], "%.1f%%", 100) + "</td>" +
           cells(outcome["elapsed_seconds"], "%.3f", 1000) + cells(outcome["fuel"], "%.0f", 1) + "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

// JSON inside a script element: '<' only occurs in strings, where \u003c reads the same and
// cannot close the element.
std::string script_json(const ordered_json& value) {
  // Indent -1 keeps the JSON on one line, and the replace handler puts U+FFFD for invalid UTF-8,
  // where the default handler would throw and lose the whole report.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (char c : text) out += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return out;
}

// The class names here are those the table functions write. Cells do not wrap in general; the
// track cell may break anywhere, so that a long track does not stretch the table.
const char* const kStyle = R"(
body { font-family: sans-serif; margin: 2em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: right; white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
thead th { background: #eee; }
td.track { white-space: normal; word-break: break-all; min-width: 16em; text-align: left; }
.problem { color: #a00; font-weight: bold; }
.note { color: #555; max-width: 60em; }
canvas { border: 1px solid #ddd; margin-bottom: 1.5em; }
)";

// Each cactus curve puts entry k of a sweep's array at height k + 1, so the arrays must be in
// ascending order for the curve to count instances solved. With scale 1000, 0.25 s is drawn at
// 250. In a scatter both axes share one range, which makes the equal-fuel line the diagonal: a
// single point (100, 400) gives about 66.7 to 600. Whatever is thrown, such as a missing Chart or
// element, ends in the catch and leaves an "error" object in #kelp-rendered instead of the chart
// list.
const char* const kScript = R"(
(function () {
  var out = document.getElementById('kelp-rendered');
  try {
    var figures = JSON.parse(document.getElementById('kelp-figures').textContent);
    var colors = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#8c564b', '#e377c2', '#17becf'];
    var rendered = { charts: [] };
    var record = function (id, chart) {
      rendered.charts.push({ id: id, datasets: chart.data.datasets.map(function (d, i) {
        return { label: d.label, points: chart.getDatasetMeta(i).data.length };
      }) });
    };
    var logAxis = function (title) {
      return { type: 'logarithmic', title: { display: true, text: title } };
    };
    // Log axes cannot show 0: fuel below 1 (an unmetered plugin's) is drawn at 1.
    var cactus = function (id, key, title, scale) {
      var datasets = figures.sweeps.map(function (s, i) {
        return { label: s.label, showLine: true, pointRadius: 2, borderWidth: 1.5,
                  borderColor: colors[i % colors.length], backgroundColor: colors[i % colors.length],
                  data: s[key].map(function (v, k) { return { x: Math.max(v * scale, scale === 1 ? 1 : 1e-6), y: k + 1 }; }) };
      });
      var chart = new Chart(document.getElementById(id), { type: 'scatter', data: { datasets: datasets },
        options: { animation: false, responsive: false,
                   scales: { x: logAxis(title), y: { beginAtZero: true, title: { display: true, text: 'instances solved' } } } } });
      record(id, chart);
    };
    cactus('cactus-fuel', 'solved_fuel', 'fuel consumed', 1);
    cactus('cactus-time', 'solved_seconds', 'elapsed (ms)', 1000);
    var kinds = [['both', 'solved by both', '#2ca02c'], ['x', 'solved by the x sweep only', '#1f77b4'],
                 ['y', 'solved by the y sweep only', '#d62728'], ['neither', 'solved by neither', '#7f7f7f']];
    figures.scatters.forEach(function (s, n) {
      var lo = Infinity, hi = 1;
      s.points.forEach(function (p) { lo = Math.min(lo, p.x, p.y); hi = Math.max(hi, p.x, p.y); });
      // A margin, so that points on the penalty line are not cut by the frame.
      lo = Math.max(1, lo / 1.5);
      hi = hi * 1.5;
      var datasets = kinds.map(function (kind) {
        return { label: kind[1], pointRadius: 3, backgroundColor: kind[2], borderColor: kind[2],
                 data: s.points.filter(function (p) { return p.solved === kind[0]; })
                               .map(function (p) { return { x: Math.max(1, p.x), y: Math.max(1, p.y) }; }) };
      });
      datasets.push({ label: 'equal fuel', showLine: true, pointRadius: 0, borderDash: [6, 4], borderColor: '#999',
                      borderWidth: 1, data: [{ x: lo, y: lo }, { x: hi, y: hi }] });
      var id = 'scatter-' + (n + 1);
      var chart = new Chart(document.getElementById(id), { type: 'scatter', data: { datasets: datasets },
        options: { animation: false, responsive: false,
                   scales: { x: Object.assign(logAxis('fuel, ' + figures.sweeps[s.x].label), { min: lo, max: hi }),
                             y: Object.assign(logAxis('fuel, ' + figures.sweeps[s.y].label), { min: lo, max: hi }) } } });
      record(id, chart);
    });
    out.textContent = JSON.stringify(rendered);
  } catch (e) {
    out.textContent = JSON.stringify({ error: String(e) });
  }
})();
)";

}  // namespace

std::string report_html(const ordered_json& figures, const std::string& chart_library) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>kelp sweep report</title>\n<style>";
  page += kStyle;
  page += "</style>\n</head><body>\n<h1>Sweep report</h1>\n<h2>Sweeps</h2>\n";
  page += sweeps_table(figures);
  page +=
      "<p class=\"note\">PAR-2: the mean per run of the elapsed time of a solved run, and of twice the time limit for "
      "any other. Fuel PAR-2: the same with the fuel consumed and twice the fuel limit: the budget, or, when the "
      "budget "
      "is unbounded, the most fuel any run of that sweep consumed.</p>\n<h2>Outcomes</h2>\n";
  for (const auto& sweep : figures["sweeps"]) page += outcome_table(sweep);
  // The charts are created with responsive: false, so these width and height attributes set their
  // size.
  page += "<h2>Instances solved against fuel</h2>\n<canvas id=\"cactus-fuel\" width=\"900\" height=\"420\"></canvas>\n";
  page += "<h2>Instances solved against time</h2>\n<canvas id=\"cactus-time\" width=\"900\" height=\"420\"></canvas>\n";
  size_t n = 0;
  for (const auto& scatter : figures["scatters"]) {
    // Counted up before use, so the first canvas is scatter-1. The script numbers the same array
    // in the same order with n + 1.
    ++n;
    const auto& sweeps = figures["sweeps"];
    // "x" and "y" are positions in the sweeps array and must lie within it, as operator[] does not
    // check them. With x 0 and y 1 the heading sets the second sweep against the first.
    page += "<h2>Fuel per instance: " + html(sweeps[scatter["y"].get<size_t>()]["label"]) + " against " +
            html(sweeps[scatter["x"].get<size_t>()]["label"]) + "</h2>\n<p class=\"note\">" +
            std::to_string(scatter["points"].size()) +
            " instances of both sweeps; an unsolved instance is drawn at its fuel PAR-2 term, twice its sweep's fuel "
            "limit. Points below the diagonal took less fuel in the y sweep.</p>\n<canvas id=\"scatter-" +
            std::to_string(n) + "\" width=\"640\" height=\"640\"></canvas>\n";
  }
  page += "<pre id=\"kelp-rendered\" hidden></pre>\n";
  // A script element of type application/json is not executed; the drawing script reads its text
  // and parses it.
  page += "<script type=\"application/json\" id=\"kelp-figures\">" + script_json(figures) + "</script>\n";
  // The library goes in verbatim, in an element before kScript, so that Chart is defined when the
  // drawing starts.
  page += "<script>\n" + chart_library + "\n</script>\n<script>" + kScript + "</script>\n</body></html>\n";
  return page;
}

}  // namespace kelp_host::report
