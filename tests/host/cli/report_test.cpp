// `kelp report`: the page is loaded in headless Chromium, and what Chart.js drew (the points
// of every dataset, read from the charts once rendered) and the table rows are checked against
// the sweeps' lines. Names from the lines stay text; the failure paths write nothing or say why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "cli_harness.h"
#include "host/process/child_process.h"

namespace kelp_cli_test {
namespace {

// Both sweeps of the first test must use this one track: their lines are compared index by index,
// which means something only if line k of each file is the same instance.
const std::string kTinyTrack = "variable_count=50,clauses_per_thousand_variables=450";

// A non-empty KELP_CHROMIUM wins and is returned without a check, so a wrong path shows up only
// when the browser is started. Otherwise the PATH folders are tried in order and the first
// executable named chromium is taken; an empty string means none was found.
std::string find_chromium() {
  if (const char* given = std::getenv("KELP_CHROMIUM"); given != nullptr && *given != '\0') return given;
  // The fallback matters because building a std::string from the null pointer of an unset PATH is
  // undefined behaviour.
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
  for (std::string dir; std::getline(path, dir, ':');) {
    std::string candidate = dir + "/chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The page's DOM after its scripts ran, as headless Chromium dumps it; empty (and the test
// failed) when Chromium is missing or fails.
std::string rendered_dom(const std::string& page) {
  std::string chromium = find_chromium();
  // ADD_FAILURE is used because gtest's FAIL() returns from a void function only, and this one has
  // a string to return. Callers stop on the empty result with ASSERT_FALSE.
  if (chromium.empty()) {
    ADD_FAILURE() << "chromium not found on PATH (nor KELP_CHROMIUM): the report test needs Debian's chromium; "
                     "scripts/install-deps.sh installs it";
    return "";
  }
  // The counter gives each call in this process its own profile folder, chromium-profile-1, then
  // -2, so that one page's browser state cannot reach the next.
  static int profiles = 0;
  std::string profile = scratch_file("chromium-profile-" + std::to_string(++profiles));
  mkdir(profile.c_str(), 0700);
  // The real program is timeout, which ends a browser that hangs for 120 s of real time. The
  // virtual time budget is separate: it lets the page's scripts and timers run on before the DOM
  // is dumped.
  std::vector<std::string> args = {"timeout",
                                   "120",
                                   chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--no-first-run",
                                   "--user-data-dir=" + profile,
                                   "--virtual-time-budget=10000",
                                   "--dump-dom",
                                   "file://" + page};
  // Position 4 is just after timeout, 120, the browser's path and --headless. The flag has to come
  // after the path, or timeout would take it as one of its own arguments.
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");  // Chromium refuses root otherwise
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child(
      [&](int) {
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) argv.push_back(arg.data());
        // execvp reads up to a null pointer. The other entries point into the strings of args, so
        // args must not change from here on.
        argv.push_back(nullptr);
        // execvp returns only when it fails. _exit then ends the child at once, without running
        // the exit handlers copied from the test process, and 127 makes the check below fail.
        execvp(argv[0], argv.data());
        _exit(127);
      },
      64 << 20);
  // An exit status of 0 is not enough: the closing tag shows that the dump reached the end of the
  // page.
  if (!child.exited || child.exit_status != 0 || child.out.find("</html>") == std::string::npos) {
    ADD_FAILURE() << "chromium did not render " << page << " (exit status " << child.exit_status << "):\n" << child.err;
    return "";
  }
  return child.out;
}

// What the page's script wrote into #kelp-rendered: per chart, its datasets' point counts.
std::map<std::string, std::map<std::string, int>> drawn_points(const std::string& dom) {
  size_t start = dom.find("id=\"kelp-rendered\"");
  start = dom.find('>', start) + 1;
  std::string text = dom.substr(start, dom.find("</pre>", start) - start);
  // The dumped DOM has these characters escaped, and JSON needs them back. &amp; must come last:
  // the text &amp;lt; then becomes &lt;, as the page wrote it, while decoding it first would turn
  // it into a bare <.
  for (auto [entity, c] : {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}}) {
    for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), 1, c);
  }
  // With exceptions turned off, text that does not parse gives a discarded value. That is not an
  // object, so the next check reports the text itself.
  nlohmann::json rendered = nlohmann::json::parse(text, nullptr, false);
  EXPECT_TRUE(rendered.is_object() && rendered.contains("charts")) << "the page's script did not finish: " << text;
  std::map<std::string, std::map<std::string, int>> points;
  // EXPECT_TRUE does not stop the function, so this guard keeps the loops off a value that has no
  // charts.
  if (!rendered.is_object() || !rendered.contains("charts")) return points;
  for (const auto& chart : rendered["charts"]) {
    // Counts are keyed by label, so two datasets of one chart with the same label would leave only
    // the later count. The labels in a chart have to differ for the tests to see them all.
    for (const auto& dataset : chart["datasets"]) points[chart["id"]][dataset["label"]] = dataset["points"];
  }
  return points;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A line that is not JSON makes parse throw, which fails the calling test. The newline at the end
// of the file adds no empty last line.
std::vector<nlohmann::json> lines_of(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(ReportTest, TwoPluginsOverTheSameSeedsAreDrawnPointForPoint) {
  std::string brindle = scratch_file("brindle.jsonl");
  std::string walk = scratch_file("walk.jsonl");
  // The range 0..30 leaves out its end and gives 30 lines. This sweep has a fuel limit, and the
  // checks below need it to solve some of its instances but not all; bench still exits with 0 when
  // some stay unsolved.
  ASSERT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..30", "--fuel", "3000000", "--out",
                  brindle})
                .status,
            0);
  ASSERT_EQ(
      kelp({"bench", KELP_RANDOM_WALK_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..30", "--out", walk}).status,
      0);
  std::string page = scratch_file("report.html");
  // Labels go to sweeps by position, and they return in the dataset names and legends that are
  // compared below.
  CliResult result = kelp({"report", brindle, walk, "--label", "brindle", "--label", "walk", "-o", page});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");

  // What the plots must show, from the lines themselves.
  auto b = lines_of(read_file(brindle));
  auto w = lines_of(read_file(walk));
  // The sizes are asserted because the loop runs over b and uses the same index in w.
  ASSERT_EQ(b.size(), 30U);
  ASSERT_EQ(w.size(), 30U);
  std::map<std::string, int> categories;
  int solved_b = 0;
  int solved_w = 0;
  std::map<std::string, int> outcomes_b;
  for (size_t k = 0; k < b.size(); ++k) {
    bool x = b[k]["outcome"] == "solved";
    bool y = w[k]["outcome"] == "solved";
    solved_b += x ? 1 : 0;
    solved_w += y ? 1 : 0;
    ++outcomes_b[b[k]["outcome"]];
    // Each pair of lines falls into exactly one kind, so the counts add up to 30. Solved by
    // brindle (x) but not by walk (y) gives "solved by brindle only". A kind that does not occur
    // gets no entry here.
    ++categories[x && y ? "solved by both"
                 : x    ? "solved by brindle only"
                 : y    ? "solved by walk only"
                        : "solved by neither"];
  }
  ASSERT_GT(solved_b, 0);
  ASSERT_LT(solved_b, 30) << "the comparison should show unsolved instances too";

  std::string dom = rendered_dom(page);
  ASSERT_FALSE(dom.empty());
  auto points = drawn_points(dom);
  // The virtual best solver's line: an instance either sweep solved.
  int either = categories["solved by both"] + categories["solved by brindle only"] + categories["solved by walk only"];
  // A cactus plot has one point for each solved instance, so the fuel plot and the time plot must
  // show the same counts although their values differ.
  for (const char* cactus : {"cactus-fuel", "cactus-time"}) {
    SCOPED_TRACE(cactus);
    EXPECT_EQ(points[cactus],
              (std::map<std::string, int>{{"brindle", solved_b}, {"walk", solved_w}, {"virtual best solver", either}}));
  }
  // The stronger sweep on x by default; every corner's count in its legend.
  std::map<std::string, int> scatter = points["scatter"];
  // The diagonal is a line drawn from two points, not data. It is checked and removed so that the
  // rest can be compared with the categories as a whole.
  EXPECT_EQ(scatter["equal fuel"], 2) << "the diagonal";
  scatter.erase("equal fuel");
  std::map<std::string, int> expected;
  // The legend carries the count, so 12 instances solved by both must appear as "solved by both:
  // 12" with 12 points.
  for (const auto& [kind, n] : categories) expected[kind + ": " + std::to_string(n)] = n;
  for (const char* kind : {"solved by both", "solved by brindle only", "solved by walk only", "solved by neither"}) {
    // Kinds without instances still need a legend entry ending in ": 0". The sum for the virtual
    // best solver has already added the other three kinds through operator[], so only "solved by
    // neither" can be absent here.
    if (categories.count(kind) == 0) expected[std::string(kind) + ": 0"] = 0;
  }
  EXPECT_EQ(scatter, expected);
  EXPECT_EQ(points.size(), 3U) << "two cactus plots and one scatter plot (no repeated runs: no run lengths)";
  EXPECT_EQ(occurrences(dom, "<tr class=\"sweep\">"), 2);
  EXPECT_EQ(occurrences(dom, "<tr class=\"vbs\">"), 1);
  // This expects one row for each distinct outcome of brindle and one more. The outcomes of walk
  // are not tallied, so a change that gives its runs different outcomes can upset this count.
  EXPECT_EQ(occurrences(dom, "<tr class=\"outcome\">"), static_cast<int>(outcomes_b.size()) + 1);

  // Self-contained: nothing but the inlined libraries refers to anything outside the page, and
  // the table's images are data.
  std::string html = read_file(page);
  // Each library must be in the page byte for byte. It is then cut out, because addresses inside
  // it would trip the search below. The ASSERT matters: erase throws when the position is npos.
  for (const char* path : {"/usr/share/javascript/chart.js/chart.min.js", "/usr/share/javascript/jquery/jquery.min.js",
                           "/usr/share/javascript/jquery-datatables/jquery.dataTables.min.js"}) {
    std::string library = read_file(path);
    ASSERT_NE(html.find(library), std::string::npos) << path;
    html.erase(html.find(library), library.size());
  }
  // Removing just the four characters url( leaves the image data but no further match there, so
  // the loop ends. Any url( that remains points to something other than an embedded PNG.
  for (size_t at; (at = html.find("url(\"data:image/png;base64,")) != std::string::npos;) html.erase(at, 4);
  for (const char* outside : {"http:", "https:", "src=", "<link", "@import", "url("}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
}

TEST(ReportTest, NamesFromTheLinesStayTextAndAPartialSweepIsMarked) {
  // One line of a three-run sweep, whose names would be markup if written as they stand.
  nlohmann::json line = {{"seed_index", 0},
                         {"instance", "</script><img src=x onerror=alert(1)>"},
                         {"outcome", "solved"},
                         {"fuel_budget", 1000},
                         {"fuel_consumed", 10},
                         {"elapsed_seconds", 0.001},
                         {"sweep",
                          {{"plugin", "<b>bold.so"},
                           {"track", "variable_count=3,clauses_per_thousand_variables=1000"},
                           {"seeds", "0..3"},
                           {"runs", 3},
                           {"timeout_seconds", nullptr}}}};
  // dump() does not escape < or /, so the file holds the names as raw markup and the report has to
  // neutralise them.
  std::string sweep = scratch_file("partial.jsonl", line.dump() + "\n");
  std::string page = scratch_file("partial.html");
  // Giving the file twice makes a comparison, so there is a scatter plot, and it doubles each
  // complaint: two lines on standard error and two problem paragraphs. Only seed 0 of 0..3 is
  // present, hence the missing indices 1 and 2.
  CliResult result = kelp({"report", sweep, sweep, "-o", page});
  EXPECT_EQ(result.status, 1) << "written, but not a whole sweep";
  EXPECT_EQ(line_count(result.err), 2) << result.err;
  EXPECT_NE(
      result.err.find("partial.jsonl: not one whole sweep: 2 of the sweep's 3 runs are missing (seed indices 1, 2)"),
      std::string::npos)
      << result.err;
  std::string dom = rendered_dom(page);
  ASSERT_FALSE(dom.empty());
  auto points = drawn_points(dom);
  EXPECT_EQ(points["scatter"]["solved by both: 1"], 1);
  // The instance name contains a closing script tag. Written raw, it would end the script block it
  // stands in and let the rest through as markup, such as the img counted next.
  EXPECT_EQ(occurrences(dom, "\n<script"), 5) << "the figures, three libraries, the page's script";
  EXPECT_EQ(occurrences(dom, "<img"), 0);
  EXPECT_EQ(occurrences(dom, "<b>"), 0);
  EXPECT_NE(dom.find("&lt;b&gt;bold.so"), std::string::npos);
  EXPECT_EQ(occurrences(dom, "<p class=\"problem\">"), 2);
}

TEST(ReportTest, WhatCannotBeReportedWritesNothing) {
  // This line has no sweep description, yet it is good enough for the cases that are to fail for
  // another reason, such as the missing library.
  std::string sweep = scratch_file("one.jsonl", "{\"outcome\":\"solved\",\"seed_index\":0,\"fuel_consumed\":5}\n");
  std::string page = scratch_file("nothing.html");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 1 goes with a file of the installation that cannot be read, and status 2 with bad input
  // or bad arguments.
  const std::vector<Case> cases = {
      {"no charting library",
       {"report", sweep, "-o", page, "--chart-js", scratch_file("absent.js")},
       1,
       "kelp: error: cannot read the charting library "},
      {"an empty sweep",
       {"report", sweep, scratch_file("empty.jsonl", ""), "-o", page},
       2,
       "empty.jsonl: no lines of `kelp bench`"},
      {"a line that is not one of a sweep",
       {"report", scratch_file("bad.jsonl", "[1]\n"), "-o", page},
       2,
       "bad.jsonl: line 1: expected a JSON line of `kelp bench`"},
      {"no output named", {"report", sweep}, 2, "--out is required"},
      {"more labels than sweeps",
       {"report", sweep, "--label", "a", "--label", "b", "-o", page},
       2,
       "--label is given 2 times for 1 sweep(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliResult result = kelp(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // All cases name the same page, so a file written by one of them would also fail the cases
    // after it.
    EXPECT_NE(access(page.c_str(), F_OK), 0) << "no page is written";
  }
}

}  // namespace
}  // namespace kelp_cli_test
