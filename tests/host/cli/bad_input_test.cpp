// Every kind of bad input: exit status 2, one line on standard error naming what was
// expected, nothing on standard output. And --help documents every option.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "cli_harness.h"

namespace kelp_cli_test {
namespace {

// Drives the `kelp` command line from tables and judges it by exit status, standard output and
// standard error. One test builds its input files in the scratch folder first, then runs a row per
// mistake, where a row holds the arguments, a piece of the expected message and, if needed, the
// text for standard input. The other test asks the program and its subcommands for `--help` and
// searches the text for a list of words. Rows share the scratch files but no other state, so their
// order does not matter.
struct BadInput {
  std::vector<std::string> args;
  std::string expected;  // a fragment of the message
  // Rows that leave this out run with empty input. The rows that set it pass `-` as a file name,
  // which makes the command read this text.
  std::string input{};
};

TEST(BadInputTest, EachGivesOneLineAndExitStatusTwo) {
  const std::string plugin = KELP_PLUGIN_PATH;
  // The seed has one element, which gives "32 bytes, got 1". The row that adds `--seed` to the
  // same file expects the complaint about the options instead, so that conflict has to win over
  // the file's content.
  const std::string json = scratch_file("bad.json", "{\"seed\": [1], \"variable_count\": 3, \"clauses\": []}");
  // The header promises two clauses and one follows.
  const std::string cnf = scratch_file("bad.cnf", "p cnf 3 2\n1 2 0\n");
  // Valid on its own: three variables, one clause. Rows that use it therefore fail for their other
  // arguments, such as an `--assignment` of two digits where three are due.
  const std::string good_cnf = scratch_file("good.cnf", "p cnf 3 1\n1 2 0\n");
  // Opening a FIFO to read blocks until a writer comes, and none does here. The command has to
  // refuse it by its file type, or this test would hang.
  const std::string fifo = scratch_file("fifo.cnf");
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A link that points to itself can be created but not resolved; the system's own text for that
  // error is what the row expects.
  const std::string loop = scratch_file("loop.cnf");
  std::filesystem::create_symlink(loop, loop);
  // Nested far deeper than any line: the readers refuse it before building a tree.
  const std::string deep = "{\"outcome\":\"solved\",\"x\":" + std::string(200000, '[') + "\n";
  // The same line reaches `report` as a file and `summarize` through standard input, so both
  // readers are held to the refusal.
  const std::string deep_file = scratch_file("deep.jsonl", deep);
  // Several rows sit just past a limit. The fuel 9223372036854775808 is 2^63, one more than a
  // signed 64-bit integer holds. Shard `3/3` is refused because K counts from 0, so the last of
  // three is `2/3`. In the 64-digit seed ending in `x`, the position is counted from 1. The
  // `summarize` row with two lines has a good first line, which shows that the message names the
  // line that failed.
  const std::vector<BadInput> cases = {
      {{}, "no subcommand given"},
      {{"frobnicate"}, "frobnicate"},
      {{"generate", "--seed", kZeroSeed}, "--track is required"},
      {{"generate", "--seed", "00", "--track", kTrack}, "64 hexadecimal digits"},
      {{"generate", "--seed", std::string(63, '0') + "x", "--track", kTrack}, "'x' at position 64"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=5"}, "a string of the form 'key=value,key=value'"},
      {{"generate", "--seed", kZeroSeed, "--track", kTrack, "--format", "xml"}, "xml"},
      {{"run", plugin}, "no instance given"},
      {{"run", plugin, "--track", kTrack}, "--track needs --seed"},
      {{"run", plugin, "--seed", kZeroSeed}, "no instance given"},
      {{"run", plugin, "--seed", kZeroSeed, "--track", kTrack, "--cnf", good_cnf}, "exactly one of"},
      {{"run", plugin, "--seed", kZeroSeed, "--challenge", json}, "--seed does not go with --challenge"},
      {{"run", plugin, "--challenge", json}, "32 bytes, got 1"},
      {{"run", plugin, "--challenge", "-"}, "expected struct Challenge", "[1, 2]"},
      {{"run", plugin, "--challenge", scratch_file("absent.json")}, "cannot open"},
      {{"run", plugin, "--cnf", cnf}, "declares 2 clauses, the file has 1"},
      {{"run", plugin, "--cnf", "-"}, "line 1: expected the header", "1 2 0\n"},
      {{"run", plugin, "--cnf", good_cnf, "--seed", "zz"}, "64 hexadecimal digits"},
      {{"run", plugin, "--cnf", good_cnf, "--fuel", "-5"}, "invalid --fuel"},
      {{"run", plugin, "--cnf", good_cnf, "--fuel", "9223372036854775808"}, "invalid --fuel"},
      {{"run", plugin, "--cnf", good_cnf, "--fuel", "lots"}, "invalid --fuel"},
      {{"run", plugin, "--cnf", good_cnf, "--timeout", "0"}, "invalid --timeout"},
      {{"run", plugin, "--cnf", good_cnf, "--timeout", "1s"}, "invalid --timeout"},
      {{"run", plugin, "--cnf", good_cnf, "--hyperparameters", "{}", "--hyperparameters-file", good_cnf}, "excludes"},
      {{"run", plugin, "--cnf", good_cnf, "--hyperparameters-file", scratch_file("absent.txt")}, "cannot open"},
      {{"run", plugin, "--cnf", "-", "--hyperparameters-file", "-"}, "can be read only once", "p cnf 1 0\n"},
      {{"verify", "--cnf", good_cnf}, "nothing to verify"},
      {{"verify", "--cnf", "-", "--model", good_cnf},
       "a 32-bit literal names at most 2147483647",
       "p cnf 18446744073709551615 0\n"},
      {{"verify", "--cnf", good_cnf, "--assignment", "01"}, "expected one per variable, 3"},
      {{"verify", "--cnf", good_cnf, "--assignment", "01x"}, "string of 0 and 1"},
      {{"verify", "--cnf", good_cnf, "--solution", "abc"}, "binary-serialized Solution"},
      {{"verify", "--cnf", good_cnf, "--model", "-"}, "unsatisfiable", "s UNSATISFIABLE\n"},
      {{"verify", "--cnf", good_cnf, "--model", "-"}, "literal 4 is out of range", "v 1 4 0\n"},
      {{"verify", "--cnf", good_cnf, "--assignment", "011", "--model", good_cnf}, "excludes"},
      {{"bench", plugin, "--track", kTrack}, "expected --track TRACK and --seeds A..B, or --instances PATH..."},
      {{"bench", plugin, "--track", kTrack, "--seeds", "5..2"}, "expected A..B"},
      {{"bench", plugin, "--track", kTrack, "--seeds", "1-2"}, "expected A..B"},
      {{"bench", plugin, "--track", kTrack, "--seeds", "1\n2\x1b[2J"}, "'1\\x0a2\\x1b[2J'"},
      {{"bench", plugin, "--track", kTrack, "--seeds", "0..2", "--shard", "3/3"}, "expected K/N"},
      {{"bench", plugin, "--track", kTrack, "--seeds", "0..2", "--shard", "1/0"}, "expected K/N"},
      {{"bench", plugin, "--track", "variable_count=x", "--seeds", "0..2"}, "key=value,key=value"},
      {{"bench", plugin, "--track", kTrack, "--seeds", "0..2", "--jobs", "many"}, "many"},
      {{"bench", plugin, "--track", kTrack, "--seeds", "0..2", "--out", scratch_file("no/such/dir/x.jsonl")}, "--out"},
      {{"bench", plugin, "--track", kTrack, "--seeds", "0..2", "--out", scratch_file("")}, "is a folder"},
      {{"summarize", "-"}, "line 2: expected a JSON line of `kelp bench`", "{\"outcome\":\"solved\"}\nnot json\n"},
      {{"summarize", scratch_file("absent.jsonl")}, "cannot open"},
      {{"summarize", "-"}, "line 1: expected a JSON line", "{\"outcome\":3}\n"},
      {{"summarize", "-"}, "line 1: expected a JSON line of `kelp bench`", deep},
      {{"report", deep_file, "-o", scratch_file("deep.html")}, "line 1: expected a JSON line of `kelp bench`"},
      {{"bench", plugin, "--instances", fifo}, "--instances " + fifo + ": not a regular file"},
      {{"bench", plugin, "--instances", loop}, "--instances " + loop + ": Too many levels of symbolic links"},
  };
  for (const BadInput& c : cases) {
    CliResult result = kelp(c.args, c.input);
    std::string shown;
    // Failure messages carry the joined arguments, since the rows have no names of their own.
    for (const auto& arg : c.args) shown += arg + " ";
    EXPECT_EQ(result.status, 2) << shown << "\n" << result.err;
    EXPECT_EQ(result.out, "") << shown;
    // The `--seeds` value with a raw newline and an escape byte depends on this: printed
    // unescaped, it would split the message into two lines.
    EXPECT_EQ(line_count(result.err), 1) << shown << "\n" << result.err;
    // `rfind` with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(result.err.rfind("kelp: error: ", 0), 0U) << result.err;
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << shown << "\n" << result.err;
  }
}

TEST(HelpTest, EverySubcommandDocumentsEveryOption) {
  CliResult top = kelp({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* sub : {"generate", "run", "verify", "bench", "summarize", "help"})
    EXPECT_NE(top.out.find(sub), std::string::npos) << sub;
  // Besides options, the lists hold argument names such as `PLUGIN` and words the text must
  // mention, such as `never` and `dimacs`. A new option is checked once it is added here.
  const std::vector<std::pair<std::string, std::vector<std::string>>> options = {
      {"generate", {"--seed", "--track", "--format", "dimacs"}},
      {"run",
       {"PLUGIN", "--seed", "--track", "--challenge", "--cnf", "--fuel", "never", "--hyperparameters",
        "--hyperparameters-file", "--json", "--unchecked", "default", "--timeout"}},
      {"verify", {"--seed", "--track", "--challenge", "--cnf", "--solution", "--assignment", "--model"}},
      {"bench", {"PLUGIN", "--track", "--seeds", "--jobs", "--fuel", "--out", "--shard", "--hyperparameters"}},
      {"summarize", {"FILES"}},
      {"help", {"PLUGIN"}},
  };
  for (const auto& [sub, names] : options) {
    CliResult help = kelp({sub, "--help"});
    EXPECT_EQ(help.status, 0) << sub;
    for (const auto& name : names) EXPECT_NE(help.out.find(name), std::string::npos) << sub << " " << name;
  }
}

}  // namespace
}  // namespace kelp_cli_test
