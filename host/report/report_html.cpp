/*
 * Writes the report as a single HTML page that carries its own data, styles and scripts.
 * write_report_html() takes the table figures from ReportFigures::tables() and renders the sweep
 * and outcome tables as static HTML, so these need no script. The full document then goes into a
 * JSON element, streamed piece by piece through script_json(). Last come the libraries and
 * kScript, which parses that element and draws the plots and the per-instance table. The element
 * ids and the order of values in a cell tie the markup, the script and ReportFigures::write_json()
 * together.
 */
#include "host/report/report_html.h"

#include <cstdio>

namespace kelp_host::report {

namespace {

using nlohmann::ordered_json;

// Escapes text for element content and for quoted attributes. It goes through the input once and
// appends to a new string, so the '&' of an entity it has just written is not escaped again: "a<b
// & c" becomes "a&lt;b &amp; c". Other bytes, including those of multi-byte characters, pass
// unchanged.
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

// Formats one JSON figure, with "-" for null or anything else that is no number. `format` must
// take exactly one double, as the value is converted to one whatever its JSON type. A share of
// 0.25 with "%.1f%%" and a scale of 100 gives "25.0%".
std::string number(const ordered_json& value, const char* format, double scale = 1) {
  if (!value.is_number()) return "-";
  // snprintf cuts longer text to 63 characters and a terminating null, so a huge value cannot run
  // past the array.
  char text[64];
  std::snprintf(text, sizeof text, format, value.get<double>() * scale);
  return text;
}

// Always gives three cells, in the order of the median, p95 and max headings in outcome_table().
// An outcome without a distribution gets three dashes, so the columns after it do not shift. A
// distribution that is an object must have all three keys, because reading a missing one from a
// const value is undefined.
std::string cells(const ordered_json& distribution, const char* format, double scale) {
  std::string out;
  for (const char* key : {"median", "p95", "max"}) {
    out += "<td>" + number(distribution.is_object() ? distribution[key] : ordered_json(), format, scale) + "</td>";
  }
  return out;
}

// Builds one body row of the sweeps table. `row_class` goes into the attribute unescaped, so pass
// only a literal.
std::string sweep_row(const ordered_json& sweep, const char* row_class) {
  // A limit that is not the budget, or no limit at all, shows as "unbounded": comparing null or
  // false with true gives false here. The limit in use is still named by outcome_table().
  std::string budget = sweep["fuel_limit_is_budget"] == true ? number(sweep["fuel_limit"], "%.0f") : "unbounded";
  // "%g" drops trailing zeros: 300 gives "300 s" and 0.5 gives "0.5 s".
  std::string time_limit = number(sweep["time_limit_seconds"], "%g") + " s";
  // The twelve cells must follow the order of the headings in sweeps_table(). Counts are read as
  // integers directly, since finish() always sets them; figures that may be null go through
  // number(), which turns them into a dash.
  return std::string("<tr class=\"") + row_class + "\"><td>" + html(sweep["label"]) + "</td><td>" +
         html(sweep["plugin"]) + "</td><td>" + std::to_string(sweep["runs"].get<uint64_t>()) + "</td><td>" +
         std::to_string(sweep["instances"].get<uint64_t>()) + "</td><td>" +
         std::to_string(sweep["instances_solved"].get<uint64_t>()) + "</td><td>" +
         number(sweep["share_of_vbs"], "%.1f%%", 100) + "</td><td>" + number(sweep["solve_rate"], "%.1f%%", 100) +
         "</td><td>" + number(sweep["par2_seconds"], "%.3f") + "</td><td>" + html(time_limit) + "</td><td>" +
         number(sweep["par2_fuel"], "%.0f") + "</td><td>" + budget + "</td><td>" +
         number(sweep["median_fuel_solved"], "%.0f") + "</td></tr>\n";
}

// Renders the table of sweeps, then a list with what would make the table too wide: each sweep's
// file, its track and where its time limit came from.
std::string sweeps_table(const ordered_json& figures) {
  std::string out =
      "<table id=\"sweeps\" class=\"fit\"><thead><tr><th>sweep</th><th>plugin</th><th>runs</th><th>instances</th>"
      "<th>instances solved</th><th>% of VBS</th><th>solve rate (runs)</th><th>PAR-2 (s)</th><th>time limit</th>"
      "<th>fuel PAR-2</th><th>fuel budget</th><th>median fuel, solved runs</th></tr></thead><tbody>\n";
  for (const auto& sweep : figures["sweeps"]) out += sweep_row(sweep, "sweep");
  const ordered_json& vbs = figures["vbs"];
  // This row is written by hand because the virtual best solver has no runs, limits or budget of
  // its own. It still needs all twelve cells, with dashes where a figure has no meaning. Its share
  // is fixed at 100%, as it is what the others are measured against.
  out += "<tr class=\"vbs\"><td>virtual best solver</td><td>best of the sweeps</td><td>-</td><td>" +
         std::to_string(vbs["instances"].get<uint64_t>()) + "</td><td>" +
         std::to_string(vbs["instances_solved"].get<uint64_t>()) + "</td><td>100.0%</td><td>-</td><td>" +
         number(vbs["par2_seconds"], "%.3f") + "</td><td>-</td><td>" + number(vbs["par2_fuel"], "%.0f") +
         "</td><td>-</td><td>-</td></tr>\n";
  out += "</tbody></table>\n<ul class=\"sweep-details\">\n";
  for (const auto& sweep : figures["sweeps"]) {
    out += "<li><strong>" + html(sweep["label"]) + "</strong>: " + html(sweep["name"]) + "; " + html(sweep["track"]) +
           "; PAR-2 time limit from " + html(sweep["time_limit_source"]);
    // Explains a sweep whose instances solved and PAR-2 seem to disagree: such a run counts as
    // solved, but is charged twice the limit. The remark is left out when there are none.
    if (sweep["solved_past_time_limit"].get<uint64_t>() != 0) {
      out += "; <span class=\"problem\">" + std::to_string(sweep["solved_past_time_limit"].get<uint64_t>()) +
             " solved run(s) past the time limit, unsolved for PAR-2</span>";
    }
    out += "</li>\n";
  }
  return out + "</ul>\n";
}

// Renders one sweep's outcomes. What its check found wrong with the lines comes first, so that a
// reader sees it before trusting the numbers below.
std::string outcome_table(const ordered_json& sweep) {
  std::string out = "<h3>" + html(sweep["label"]) + "</h3>\n";
  for (const auto& problem : sweep["problems"]) {
    out += "<p class=\"problem\">Not one whole sweep: " + html(problem) + "</p>\n";
  }
  char limits[200];
  // The text has three forms: a budget of 5000 reads "5000 (the budget)", a limit taken from the
  // runs says so, and no limit reads "none". The joined string is a temporary, but it lives until
  // the end of this whole statement, so the pointer from c_str() is still good while snprintf
  // reads it.
  std::snprintf(
      limits, sizeof limits, "PAR-2 time limit %g s; fuel limit %s", sweep["time_limit_seconds"].get<double>(),
      sweep["fuel_limit"].is_number()
          ? (number(sweep["fuel_limit"], "%.0f") + (sweep["fuel_limit_is_budget"] == true
                                                        ? " (the budget)"
                                                        : " (the most any run consumed: the budget is unbounded)"))
                .c_str()
          : "none");
  out += "<p class=\"limits\">" + html(limits) + "</p>\n";
  out +=
      "<table class=\"outcomes\"><thead><tr><th rowspan=\"2\">outcome</th><th rowspan=\"2\">runs</th><th "
      "rowspan=\"2\">share</th>"
      "<th colspan=\"3\">elapsed (ms)</th><th colspan=\"3\">fuel</th></tr><tr><th>median</th><th>p95</th><th>max</th>"
      "<th>median</th><th>p95</th><th>max</th></tr></thead><tbody>\n";
  for (const auto& outcome : sweep["outcomes"]) {
    std::string name = outcome["outcome"];
    // Tells the reader that the fuel in this row is the budget and not a measured cost.
    if (outcome["fuel_is_budget"] == true) name += " (fuel: the budget used up)";
    // Seconds are scaled by 1000 to match the "(ms)" heading, so 0.0125 shows as "12.500"; fuel is
    // shown unscaled and without decimals.
    out += "<tr class=\"outcome\"><td>" + html(name) + "</td><td>" + std::to_string(outcome["runs"].get<uint64_t>()) +
           "</td><td>" + number(outcome["share"], "%.1f%%", 100) + "</td>" +
           cells(outcome["elapsed_seconds"], "%.3f", 1000) + cells(outcome["fuel"], "%.0f", 1) + "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

// JSON inside a script element: '<' only occurs in strings, where \u003c reads the same and
// cannot close the element.
std::string script_json(std::string_view text) {
  std::string out;
  // Room for the usual case only: every '<' grows from one byte to six, and the string then grows
  // by itself.
  out.reserve(text.size());
  for (char c : text) {
    // Each '<' is replaced without looking at its neighbours, so it does not matter where the
    // writer cut the text: a closing tag split over two pieces is broken up all the same.
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// Comes after the table library's style sheet in the page, so where two rules are equally specific
// these win. table.fit makes the twelve columns of the sweeps table share the page's width and
// wrap, while div.wide lets the per-instance table scroll sideways, as it gains columns with every
// sweep.
const char* const kStyle = R"(
body { font-family: sans-serif; margin: 2em; color: #222; max-width: 1400px; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: right; white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
thead th { background: #eee; }
table.fit { width: 100%; table-layout: fixed; }
table.fit th, table.fit td { white-space: normal; overflow-wrap: anywhere; }
tr.vbs td { font-style: italic; background: #f6f6f6; }
.problem { color: #a00; font-weight: bold; }
.note { color: #555; max-width: 60em; }
.controls { margin: 0.5em 0; }
div.wide { overflow-x: auto; }
.controls label { margin-right: 1.2em; }
canvas { border: 1px solid #ddd; margin-bottom: 1.5em; }
)";

// Runs once, when the parser reaches it at the end of the body. It notes each chart's datasets and
// the table's row count in the hidden kelp-rendered element, or the error if something throws, so
// the outcome can be read from the page itself. A redrawn chart is destroyed first and its note
// replaced. Long cactus lines are thinned: 10000 values give a step of 5, so ranks 1, 6 and so on
// up to 9996 are drawn, then 10000. The text must not contain a closing script tag, which would
// end the element early.
const char* const kScript = R"(
(function () {
  var out = document.getElementById('kelp-rendered');
  var rendered = { charts: [] };
  var publish = function () { out.textContent = JSON.stringify(rendered); };
  try {
    var figures = JSON.parse(document.getElementById('kelp-figures').textContent);
    var sweeps = figures.sweeps;
    var colors = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#8c564b', '#e377c2', '#17becf'];
    var color = function (i) { return colors[i % colors.length]; };
    var charts = {};
    var record = function (id, chart) {
      rendered.charts = rendered.charts.filter(function (c) { return c.id !== id; });
      rendered.charts.push({ id: id, datasets: chart.data.datasets.map(function (d, i) {
        return { label: d.label, points: d.count === undefined ? d.data.length : d.count };
      }) });
      publish();
    };
    var draw = function (id, config) {
      if (charts[id]) charts[id].destroy();
      config.options = Object.assign({ animation: false, responsive: false, parsing: false, normalized: true },
                                     config.options);
      charts[id] = new Chart(document.getElementById(id), config);
      record(id, charts[id]);
      return charts[id];
    };
    var axis = function (log, title) {
      return { type: log ? 'logarithmic' : 'linear', title: { display: true, text: title } };
    };
    var cells = figures.instances.cells;
    var names = figures.instances.names;
    // A cell: [outcome, fuel, seconds, fuel PAR-2 term, time PAR-2 term, runs, solved runs, solved, run lengths].
    var C = { outcome: 0, fuel: 1, seconds: 2, par2Fuel: 3, par2Seconds: 4, runs: 5, solvedRuns: 6, solved: 7, lengths: 8 };

    // Cactus plots: per sweep and for the virtual best solver, the instances solved within x.
    // Log axes cannot show 0: fuel below 1 (an unmetered plugin's) is drawn at 1.
    var cactus = function (id, key, title, scale) {
      var log = document.getElementById(id + '-log').checked;
      // A line of many points is drawn through at most about 2000 of them, evenly spaced in rank
      // and the last always, which at this width looks the same.
      var line = function (values, label, i) {
        var step = Math.max(1, Math.floor(values.length / 2000));
        var data = [];
        var add = function (k) {
          var v = values[k] * scale;
          data.push({ x: log ? Math.max(v, scale === 1 ? 1 : 1e-6) : v, y: k + 1 });
        };
        for (var k = 0; k < values.length; k += step) add(k);
        if (values.length > 0 && (values.length - 1) % step !== 0) add(values.length - 1);
        return { label: label, showLine: true, pointRadius: values.length > 200 ? 0 : 2, borderWidth: 1.5,
                 borderColor: i < 0 ? '#000' : color(i), backgroundColor: i < 0 ? '#000' : color(i),
                 borderDash: i < 0 ? [6, 3] : [], count: values.length, data: data };
      };
      var datasets = sweeps.map(function (s, i) { return line(s[key], s.label, i); });
      datasets.push(line(figures.vbs[key], 'virtual best solver', -1));
      draw(id, { type: 'scatter', data: { datasets: datasets },
                 options: { scales: { x: axis(log, title), y: { beginAtZero: true, title: { display: true, text: 'instances solved' } } } } });
    };
    var cactusFuel = function () { cactus('cactus-fuel', 'solved_fuel', 'fuel to solve', 1); };
    var cactusTime = function () { cactus('cactus-time', 'solved_seconds', 'time to solve (ms)', 1000); };
    document.getElementById('cactus-fuel-log').addEventListener('change', cactusFuel);
    document.getElementById('cactus-time-log').addEventListener('change', cactusTime);
    cactusFuel();
    cactusTime();

    // The scatter of two sweeps the reader picks: per instance both have, its fuel to solve, an
    // unsolved one at twice its sweep's fuel limit; the count of every corner in its legend.
    var penalty = function (s) { return 2 * (sweeps[s].fuel_limit || 1); };
    var scatterValue = function (cell, s) {
      if (cell[C.solved] && cell[C.fuel] !== null) return cell[C.fuel];
      return cell[C.runs] > 1 || !cell[C.solved] ? penalty(s) : cell[C.par2Fuel];
    };
    var scatter = function () {
      var x = +document.getElementById('scatter-x').value, y = +document.getElementById('scatter-y').value;
      var groups = { both: [], x: [], y: [], neither: [] };
      var lo = Infinity, hi = 1;
      // Points that fall on one spot (a thousandth of a decade apart) are drawn once; the counts
      // are of instances.
      var counts = { both: 0, x: 0, y: 0, neither: 0 };
      var seen = {};
      cells.forEach(function (row) {
        var a = row[x], b = row[y];
        if (!a || !b) return;
        var p = { x: Math.max(1, scatterValue(a, x)), y: Math.max(1, scatterValue(b, y)) };
        lo = Math.min(lo, p.x, p.y); hi = Math.max(hi, p.x, p.y);
        var kind = a[C.solved] && b[C.solved] ? 'both' : a[C.solved] ? 'x' : b[C.solved] ? 'y' : 'neither';
        ++counts[kind];
        var spot = kind + Math.round(1000 * Math.log10(p.x)) + ',' + Math.round(1000 * Math.log10(p.y));
        if (seen[spot]) return;
        seen[spot] = true;
        groups[kind].push(p);
      });
      lo = Math.max(1, (lo === Infinity ? 1 : lo) / 1.5);
      hi = hi * 1.5;
      var kinds = [['both', 'solved by both', '#2ca02c'], ['x', 'solved by ' + sweeps[x].label + ' only', '#1f77b4'],
                   ['y', 'solved by ' + sweeps[y].label + ' only', '#d62728'], ['neither', 'solved by neither', '#7f7f7f']];
      var datasets = kinds.map(function (k) {
        return { label: k[1] + ': ' + counts[k[0]], pointRadius: 3, backgroundColor: k[2], borderColor: k[2],
                 count: counts[k[0]], data: groups[k[0]] };
      });
      datasets.push({ label: 'equal fuel', showLine: true, pointRadius: 0, borderDash: [6, 4], borderColor: '#999',
                      borderWidth: 1, data: [{ x: lo, y: lo }, { x: hi, y: hi }] });
      document.getElementById('scatter-counts').textContent = datasets.slice(0, 4).map(function (d) { return d.label; }).join('; ');
      draw('scatter', { type: 'scatter', data: { datasets: datasets },
        options: { scales: { x: Object.assign(axis(true, 'fuel, ' + sweeps[x].label), { min: lo, max: hi }),
                             y: Object.assign(axis(true, 'fuel, ' + sweeps[y].label), { min: lo, max: hi }) } } });
    };
    ['scatter-x', 'scatter-y'].forEach(function (id, n) {
      var select = document.getElementById(id);
      sweeps.forEach(function (s, i) { select.add(new Option(s.label, i)); });
      select.addEventListener('change', scatter);
    });
    // By default the two sweeps that solve the most instances, the stronger on x.
    var ranked = sweeps.map(function (s, i) { return i; }).sort(function (a, b) { return sweeps[b].instances_solved - sweeps[a].instances_solved || a - b; });
    document.getElementById('scatter-x').value = ranked[0];
    document.getElementById('scatter-y').value = ranked.length > 1 ? ranked[1] : ranked[0];
    scatter();

    // Run-length distributions: the share of runs solved within x fuel, pooled or of one instance.
    var rldInstance = document.getElementById('rld-instance');
    if (rldInstance) {
      names.forEach(function (name, i) {
        if (cells[i].some(function (c) { return c && c[C.runs] > 1; })) rldInstance.add(new Option(name, i));
      });
      var rld = function () {
        var which = rldInstance.value;
        var datasets = [];
        sweeps.forEach(function (s, i) {
          var points = which === 'all' ? s.run_lengths : (cells[+which][i] && cells[+which][i][C.lengths]) || [];
          if (which === 'all' && !s.repeated) return;
          datasets.push({ label: s.label, showLine: true, stepped: true, pointRadius: 1.5, borderWidth: 1.5,
                          borderColor: color(i), backgroundColor: color(i),
                          data: points.map(function (p) { return { x: Math.max(1, p[0]), y: p[1] }; }) });
        });
        draw('rld', { type: 'scatter', data: { datasets: datasets },
                      options: { scales: { x: axis(true, 'fuel'), y: { min: 0, max: 1, title: { display: true, text: 'share of runs solved' } } } } });
      };
      rldInstance.addEventListener('change', rld);
      rld();
    }

    // The per-instance table: every column sorts; filters by name, by a sweep's outcome and by a
    // numeric range of any column; the CSV holds the rows shown, in their order.
    var columns = [{ title: 'instance', kind: 'text' }];
    var rows = names.map(function (name) { return [name]; });
    sweeps.forEach(function (s, i) {
      var add = function (title, kind, value) {
        columns.push({ title: s.label + ': ' + title, kind: kind, sweep: i });
        cells.forEach(function (row, r) { rows[r].push(row[i] ? value(row[i]) : null); });
      };
      add('outcome', 'text', function (c) { return c[C.outcome]; });
      if (s.repeated) {
        add('success %', 'number', function (c) { return 100 * c[C.solvedRuns] / c[C.runs]; });
        add('median fuel to solve', 'number', function (c) { return c[C.fuel]; });
        add('median ms to solve', 'number', function (c) { return c[C.seconds] === null ? null : c[C.seconds] * 1000; });
      } else {
        add('fuel', 'number', function (c) { return c[C.fuel]; });
        add('ms', 'number', function (c) { return c[C.seconds] === null ? null : c[C.seconds] * 1000; });
      }
    });
    var text = $.fn.dataTable.render.text();
    var shown = function (value, kind) {
      if (value === null || value === undefined) return '-';
      if (kind === 'number') return Math.abs(value) >= 100 || Number.isInteger(value) ? String(Math.round(value)) : value.toPrecision(3);
      return value;
    };
    var table = $('#instances').DataTable({
      data: rows, deferRender: true, pageLength: 25, order: [], dom: 'lrtip', autoWidth: false,
      columns: columns.map(function (c, k) {
        return { title: c.title, render: function (value, type) {
          if (type === 'sort' || type === 'type') return c.kind === 'number' ? (value === null ? Infinity : value) : (value === null ? '' : value);
          if (type === 'filter') return value === null ? '' : String(value);
          return text.display(shown(value, c.kind));
        }, type: c.kind === 'number' ? 'num' : 'string' };
      })
    });
    var nameFilter = document.getElementById('filter-name');
    var outcomeSweep = document.getElementById('filter-outcome-sweep');
    var outcomeValue = document.getElementById('filter-outcome');
    var rangeColumn = document.getElementById('filter-column');
    var rangeMin = document.getElementById('filter-min');
    var rangeMax = document.getElementById('filter-max');
    sweeps.forEach(function (s, i) { outcomeSweep.add(new Option(s.label, i)); });
    var outcomes = {};
    cells.forEach(function (row) { row.forEach(function (c) { if (c) outcomes[c[C.outcome]] = true; }); });
    Object.keys(outcomes).sort().forEach(function (o) { outcomeValue.add(new Option(o, o)); });
    outcomeValue.add(new Option('(not run)', '(not run)'));
    columns.forEach(function (c, k) { if (c.kind === 'number') rangeColumn.add(new Option(c.title, k)); });
    $.fn.dataTable.ext.search.push(function (settings, searchData, index) {
      if (settings.nTable.id !== 'instances') return true;
      var name = nameFilter.value.toLowerCase();
      if (name && names[index].toLowerCase().indexOf(name) < 0) return false;
      if (outcomeValue.value !== 'any') {
        var cell = cells[index][+outcomeSweep.value];
        if ((cell ? cell[C.outcome] : '(not run)') !== outcomeValue.value) return false;
      }
      if (rangeColumn.value !== '' && (rangeMin.value !== '' || rangeMax.value !== '')) {
        var v = rows[index][+rangeColumn.value];
        if (v === null) return false;
        if (rangeMin.value !== '' && v < +rangeMin.value) return false;
        if (rangeMax.value !== '' && v > +rangeMax.value) return false;
      }
      return true;
    });
    [nameFilter, rangeMin, rangeMax].forEach(function (e) { e.addEventListener('input', function () { table.draw(); }); });
    [outcomeSweep, outcomeValue, rangeColumn].forEach(function (e) { e.addEventListener('change', function () { table.draw(); }); });
    var csvField = function (v) {
      if (v === null || v === undefined) return '';
      var s = String(v);
      return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
    };
    document.getElementById('download-csv').addEventListener('click', function () {
      var lines = [columns.map(function (c) { return csvField(c.title); }).join(',')];
      table.rows({ search: 'applied', order: 'applied' }).data().each(function (row) {
        lines.push(row.map(csvField).join(','));
      });
      var link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([lines.join('\n') + '\n'], { type: 'text/csv' }));
      link.download = 'instances.csv';
      document.body.appendChild(link);
      link.click();
      link.remove();
    });
    rendered.table = { rows: rows.length };
    publish();
  } catch (e) {
    out.textContent = JSON.stringify({ error: String(e && e.stack || e) });
  }
})();
)";

}  // namespace

// Hands the page on in three stages: everything before the data, the data as it is written, then
// the scripts. Only the first and last are built in memory, so the size of the per-instance data
// does not add to it.
void write_report_html(ReportFigures& report, const PageLibraries& libraries, const TextSink& out) {
  // This call does the computing. The reference stays good through write_json() below, because the
  // figures are then already finished and are not built again.
  const ordered_json& figures = report.tables();
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
                     html(figures["title"]) + "</title>\n<style>";
  // Inserted as it stands, since entities are not decoded inside a style element. The text must
  // therefore hold no closing style tag.
  page += libraries.table_style;
  page += kStyle;
  page += "</style>\n</head><body>\n<h1>" + html(figures["title"]) + "</h1>\n<h2>Sweeps</h2>\n";
  page += sweeps_table(figures);
  // This note puts the rules of ReportFigures::cell_of() and finish() into words, so a change
  // there has to be made here too. For example 2 solved runs of 4 make an instance solved, and a
  // sweep that lacks an instance enters the best-of comparison with twice its own limit.
  page +=
      "<p class=\"note\">Instances solved: for an instance run once, its run solved it; run on several seeds, at "
      "least half of its runs did. The virtual best solver takes per instance the best of the sweeps (an instance a "
      "sweep lacks is unsolved there); % of VBS is a sweep's instances solved over the VBS's. PAR-2: the mean per run "
      "of the elapsed time of a solved run, and of twice the time limit for any other. Fuel PAR-2: the same with the "
      "fuel consumed and twice the fuel limit: the budget, or, when the budget is unbounded, the most fuel any run of "
      "that sweep consumed. The VBS's PAR-2 is the mean over instances of the best sweep's mean term.</p>\n"
      "<h2>Outcomes</h2>\n";
  for (const auto& sweep : figures["sweeps"]) page += outcome_table(sweep);
  // The script finds these controls by id. The values "any" and "" mean no filter and are compared
  // literally there, so they must stay. The other options are added from the data. The table
  // element is left empty because DataTables builds its head and rows from what the script passes.
  page +=
      "<h2>Per instance</h2>\n<div class=\"controls\"><label>name <input id=\"filter-name\" type=\"search\"></label>"
      "<label>outcome of <select id=\"filter-outcome-sweep\"></select> is <select id=\"filter-outcome\"><option "
      "value=\"any\">any</option></select></label><label><select id=\"filter-column\"><option value=\"\">(column)"
      "</option></select> from <input id=\"filter-min\" type=\"number\" step=\"any\" size=\"10\"> to <input "
      "id=\"filter-max\" type=\"number\" step=\"any\" size=\"10\"></label><button id=\"download-csv\" "
      "type=\"button\">CSV of the rows shown</button></div>\n<div class=\"wide\"><table id=\"instances\" "
      "class=\"display compact\" style=\"width:100%\"></table></div>\n";
  // The script builds the checkbox's id from the canvas's by adding "-log", so the two must be
  // renamed together. The box starts checked, which makes the first drawing logarithmic; fuel
  // below 1 is then drawn at 1, as a log axis has no zero.
  page +=
      "<h2>Instances solved against fuel</h2>\n<div class=\"controls\"><label><input type=\"checkbox\" "
      "id=\"cactus-fuel-log\" checked> log axis</label></div>\n<canvas id=\"cactus-fuel\" width=\"900\" "
      "height=\"420\"></canvas>\n";
  // Works like the fuel plot, but the script multiplies seconds by 1000 to plot milliseconds, and
  // on the log axis it raises a time of zero to a millionth of one.
  page +=
      "<h2>Instances solved against time</h2>\n<div class=\"controls\"><label><input type=\"checkbox\" "
      "id=\"cactus-time-log\" checked> log axis</label></div>\n<canvas id=\"cactus-time\" width=\"900\" "
      "height=\"420\"></canvas>\n";
  // Both lists are filled by the script, which starts with the two sweeps that solved the most
  // instances, or the same sweep twice if there is only one. With a fuel limit of 1000 an unsolved
  // instance lies at 2000, clear of any solved within the limit. Both axes get the same range, so
  // the line of equal fuel runs from corner to corner.
  page +=
      "<h2>Fuel per instance</h2>\n<div class=\"controls\"><label>x <select id=\"scatter-x\"></select></label>"
      "<label>y <select id=\"scatter-y\"></select></label></div>\n<p class=\"note\">Each instance that both sweeps "
      "ran; an unsolved one is drawn at twice its sweep's fuel limit. Points below the diagonal took less fuel in the "
      "y "
      "sweep.</p>\n<p id=\"scatter-counts\"></p>\n<canvas id=\"scatter\" width=\"640\" height=\"640\"></canvas>\n";
  // One sweep with repeated runs is enough to show the section; the script leaves the others out
  // of the pooled plot.
  bool repeated = false;
  for (const auto& sweep : figures["sweeps"]) repeated = repeated || sweep["repeated"] == true;
  if (repeated) {
    // The script tests whether rld-instance exists and skips this plot when it does not, so
    // leaving the section out is enough to turn it off. "all" selects the pooled lines; other
    // options carry an instance's index and are added only where some sweep ran it more than once.
    // With 3 of 4 runs solved a line ends at 0.75.
    page +=
        "<h2>Run-length distributions</h2>\n<div class=\"controls\"><label>runs of <select id=\"rld-instance\"><option "
        "value=\"all\">every instance (pooled)</option></select></label></div>\n<p class=\"note\">The share of runs "
        "solved within a given fuel (runs not solved are censored at the budget, so each line ends at its success "
        "rate).</p>\n<canvas id=\"rld\" width=\"900\" height=\"420\"></canvas>\n";
  }
  // Has to stand before the scripts, which run while the page is still being parsed and look it up
  // at once.
  page += "<pre id=\"kelp-rendered\" hidden></pre>\n";
  // Because of this type the browser keeps the content as plain data and does not run it. The
  // script reads it back with textContent and JSON.parse.
  page += "<script type=\"application/json\" id=\"kelp-figures\">";
  // The opening tag must be out before write_json() sends its first piece.
  out(page);
  report.write_json([&](std::string_view piece) { out(script_json(piece)); });
  // Assigning drops the text already sent and starts the last stage by closing the data element.
  page = "</script>\n";
  // The order matters: DataTables attaches itself to jQuery, and kScript uses both as well as
  // Chart as soon as it runs.
  for (const std::string* library : {&libraries.jquery, &libraries.table, &libraries.chart}) {
    // Library text is not escaped, since a script element's content is not decoded and escaping
    // would change the code. Its text must not contain a closing script tag. The line break before
    // the end tag keeps a final line comment from swallowing anything.
    page += "<script>\n" + *library + "\n</script>\n";
  }
  page += "<script>" + std::string(kScript) + "</script>\n</body></html>\n";
  out(page);
}

}  // namespace kelp_host::report
