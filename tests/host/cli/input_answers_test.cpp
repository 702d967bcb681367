// Every input gets a clear answer: one table of command lines, each with its exit status and
// what the first line of the answer says (standard error for bad input, else standard
// output). Hostile sizes, extreme numbers and stray bytes included.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "cli_harness.h"
#include "host/process/child_process.h"
#include "tests/fixtures/sanitized_build.h"

namespace kelp_cli_test {
namespace {

struct Answer {
  std::vector<std::string> args;
  int status;
  std::string first_line;  // a fragment of the first line
  std::string input{};
  std::string anywhere{};  // a fragment of any later line, when the point is there
};

std::string first_line_of(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string shown(const std::vector<std::string>& args) {
  std::string line = "kelp";
  for (const auto& arg : args) line += " " + arg.substr(0, 80);
  return line;
}

std::string challenge_json(const std::string& variable_count, const std::string& clauses) {
  std::string seed = "[0";
  for (int i = 1; i < 32; ++i) seed += ",0";
  return "{\"seed\":" + seed + "],\"variable_count\":" + variable_count + ",\"clauses\":" + clauses + "}";
}

TEST(InputAnswersTest, EachInputGetsItsStatusAndFirstLine) {
  const std::string plugin = KELP_PLUGIN_PATH;
  const std::string cnf = scratch_file("one.cnf", "p cnf 3 1\n1 2 0\n");
  // A file larger than the default bound, refused before a byte of it is read (it is sparse).
  const std::string huge = scratch_file("huge.cnf", "");
  std::filesystem::resize_file(huge, (uint64_t{1} << 30) + 1);
  const std::string sweep_line = "{\"outcome\":\"solved\"}\n";
  const std::string big_track = "variable_count=100000000000,clauses_per_thousand_variables=450";
  const std::vector<std::string> generated = {"--seed", kSeed, "--track", kTrack};
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"run", plugin};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::vector<Answer> table = {
      // Every reader is bounded, and says by how much.
      {run({"--cnf", huge}), 2,
       "--cnf '" + huge + "': too large: more than 1073741824 bytes (raise the bound with --max-input-bytes)"},
      {run({"--cnf", "/dev/zero", "--max-input-bytes", "4096"}), 2,
       "--cnf '/dev/zero': too large: more than 4096 bytes"},
      {{"report", "/dev/zero", "--max-input-bytes", "4096", "-o", scratch_file("r.html")},
       2,
       "report '/dev/zero': too large"},
      {run({"--challenge", "/dev/zero", "--max-input-bytes", "4096"}), 2, "too large: more than 4096 bytes"},
      {run({"--cnf", cnf, "--hyperparameters-file", "/dev/zero", "--max-input-bytes", "4096"}), 2,
       "--hyperparameters-file '/dev/zero': too large"},
      {{"verify", "--cnf", cnf, "--model", "/dev/zero", "--max-input-bytes", "4096"},
       2,
       "--model '/dev/zero': too large"},
      {{"summarize", "/dev/zero", "--max-input-bytes", "4096"}, 2, "summarize '/dev/zero': too large"},
      {run({"--cnf", "-", "--max-input-bytes", "10"}), 2, "--cnf '-': too large: more than 10 bytes",
       "p cnf 3 1\n1 2 0\n"},
      {run({"--cnf", cnf, "--max-input-bytes", "0x10"}), 2,
       "invalid --max-input-bytes '0x10': expected a whole number"},
      {run({"--cnf", scratch_file("")}), 2, "is a folder; expected a file"},
      // Impossible counts are refused when read, before anything is allocated for them.
      {run({"--cnf", "-"}), 2,
       "line 1: the header declares 2147483648 variables; a 32-bit literal names at most 2147483647",
       "p cnf 2147483648 1\n1 0\n"},
      {run({"--cnf", "-"}), 2, "the header declares 99999999999999 clauses; the 4 bytes after it can hold at most 3",
       "p cnf 1 99999999999999\n1 0\n"},
      {run({"--cnf", "-"}), 2, "line 3: more clauses than the 1 that the header on line 1 declares",
       "p cnf 1 1\n0\n0\n0\n"},
      {run({"--cnf", "-"}), 2, "a run keeps at most 1073741824 bytes of reports", "p cnf 2147483647 0\n"},
      {run({"--challenge", "-"}), 2, "variable_count: 4294967296 is more than the runner takes",
       challenge_json("4294967296", "[]")},
      {run({"--challenge", "-"}), 2, "byte 107 is a NUL", challenge_json("1", "[]") + std::string(1, '\0') + "junk"},
      {run({"--challenge", "-"}), 2, "--challenge -: ", challenge_json("1", "[]") + " {}"},
      {{"summarize", "-"}, 2, "-: byte 21 is a NUL", sweep_line.substr(0, 20) + std::string(1, '\0') + "x\n"},
      // --unchecked still hands the hostile record to the plugin, which fails to allocate for it.
      {run({"--cnf", "-", "--unchecked"}), 1, "instance   99999999999999 variables, 1 clauses",
       "p cnf 99999999999999 1\n1 0\n", "outcome    crashed"},
      // The generator's own refusals, and instances no memory could hold, with exit status 2.
      {{"generate", "--seed", kZeroSeed, "--track", big_track},
       2,
       "cannot generate an instance for track " + big_track + ": the instance has 45000000000 clauses and needs about"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=100,clauses_per_thousand_variables=4294967295"},
       2,
       "the instance has 429496729 clauses"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=2147483647,clauses_per_thousand_variables=1"},
       2,
       "empty uniform range"},
      {run({"--seed", kZeroSeed, "--track", "variable_count=0,clauses_per_thousand_variables=0"}), 2,
       "empty uniform range"},
      {{"bench", plugin, "--track", big_track, "--seeds", "0..2", "--out", scratch_file("big.jsonl")},
       2,
       "the instance has 45000000000 clauses"},
      // Exit statuses: 1 for a run that is not solved.
      {run(with(generated, {"--fuel", "1000"})), 1, "instance   100 variables", "", "outcome    out_of_fuel"},
      // Numbers: one strict parser, no hexadecimal, exponent, sign or blank; literals at the edges.
      {run({"--cnf", cnf, "--timeout", "0x10"}), 2, "invalid --timeout '0x10': expected a number of seconds above 0"},
      {run({"--cnf", cnf, "--timeout", "1e3"}), 2, "invalid --timeout '1e3'"},
      {run({"--cnf", cnf, "--timeout", " 5"}), 2, "invalid --timeout ' 5'"},
      {run({"--cnf", cnf, "--timeout", "5."}), 2, "invalid --timeout '5.'"},
      {run({"--cnf", cnf, "--timeout", "nan"}), 2, "invalid --timeout 'nan'"},
      {run({"--cnf", cnf, "--fuel", "+5"}), 2, "invalid --fuel '+5'"},
      {run({"--cnf", cnf, "--fuel", "18446744073709551621"}), 2, "invalid --fuel"},
      {{"summarize", "-", "--time-limit", "0x10"}, 2, "invalid --time-limit '0x10'", sweep_line},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=-1,clauses_per_thousand_variables=1"},
       2,
       "is not a decimal number"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=5,clauses_per_thousand_variables=4294967296"},
       2,
       "is not a decimal number from 0 to 4294967295"},
      {{"verify", "--cnf", cnf, "--model", "-"},
       2,
       "literal -9223372036854775808 is out of range",
       "v -9223372036854775808 0\n"},
      {{"verify", "--cnf", cnf, "--model", "-"},
       2,
       "literal 9223372036854775807 is out of range",
       "v 9223372036854775807 0\n"},
      {{"verify", "--cnf", cnf, "--model", "-"},
       2,
       "expected a literal (a signed integer), got '9223372036854775808'",
       "v 9223372036854775808 0\n"},
      {{"verify", "--cnf", cnf, "--model", "-"},
       2,
       "expected a literal (a signed integer), got '-9223372036854775809'",
       "v -9223372036854775809 0\n"},
      {{"verify", "--cnf", "-", "--assignment", "1"},
       2,
       "literal -2147483648 is out of range",
       "p cnf 1 1\n-2147483648 0\n"},
      {{"verify", "--cnf", "-", "--assignment", "1"},
       2,
       "literal '2147483648' does not fit 32 bits",
       "p cnf 1 1\n2147483648 0\n"},
      {{"verify", "--challenge", "-", "--assignment", "1"},
       2,
       "literal -2147483648 is out of range",
       challenge_json("1", "[[-2147483648]]")},
      {{"verify", "--challenge", "-", "--assignment", "1"},
       2,
       "integer -9223372036854775808 is out of range for a 32-bit literal",
       challenge_json("1", "[[-9223372036854775808]]")},
      {{"verify", "--challenge", "-", "--assignment", "1"},
       2,
       "clauses[0][0]",
       challenge_json("1", "[[18446744073709551616]]")},
      {{"verify", "--challenge", "-", "--assignment", "1"},
       2,
       "variable_count: invalid value: integer 18446744073709551616 (out of range)",
       challenge_json("18446744073709551616", "[]")},
      // Errors a person can act on: the plugin's reason, every quoted byte escaped.
      {run(with(generated, {"--hyperparameters", "[1,2]"})), 1, "instance   100 variables", "",
       "stderr: internal failure at kelp-binary/src/entry_point.cpp"},
      {run(with(generated, {"--hyperparameters", "{\"x\":1}"})), 0, "instance   100 variables", "",
       "memory     current -7 B (the plugin released the host's 7-byte hyperparameter text buffer, which the host "
       "allocated)"},
      {run({"--challenge", "-"}), 2, "last read: '\\xff'", "\xff\xfe garbage"},
      {run({"--cnf", "/no/such/\xff\xc3\xa9.cnf"}), 2, "--cnf '/no/such/\\xff\xc3\xa9.cnf': cannot open"},
      // CLI11's errors in kelp's words, pointing to the subcommand's help and the nearest option.
      {run({"--fule", "5"}), 2, "kelp run: unknown option '--fule'; did you mean '--fuel'? (see kelp run --help)"},
      {{"generate", "--seed", kZeroSeed, "--trak", kTrack},
       2,
       "unknown option '--trak'; did you mean '--track'? (see kelp generate --help)"},
      {run({"--cnf", cnf, "--fuel", "1", "--fuel", "2"}), 2,
       "kelp run: --fuel is given 2 times; it takes one value (see kelp run --help)"},
      {run({"--cnf", cnf, "stray"}), 2, "kelp run: unexpected argument 'stray' (see kelp run --help)"},
      {{},
       2,
       "no subcommand given: expected one of generate, run, profile, verify, bench, merge, summarize, compare, "
       "replay, report, audit, help "
       "(see kelp "
       "--help)"},
      {{"--version"}, 0, "kelp 0.1.0"},
      {{"help"}, 0, "kelp: run metered solver plugins on satisfiability instances"},
      // Competition output: the verdict of the runner's own check, exit status 10 or 0.
      {run(with(generated, {"--output", "competition"})), 10, "c kelp run: 100 variables, 45 clauses", "",
       "s SATISFIABLE"},
      {run(with(generated, {"--output", "competition", "--fuel", "1000"})), 0, "c kelp run: 100 variables", "",
       "s UNKNOWN"},
      {run(with(generated, {"--output", "competition", "--json"})), 2, "excludes"},
  };
  for (const Answer& row : table) {
    CliResult result = kelp(row.args, row.input);
    const std::string& answer = row.status == 2 ? result.err : result.out;
    EXPECT_EQ(result.status, row.status) << shown(row.args) << "\n" << result.err << result.out.substr(0, 400);
    EXPECT_NE(first_line_of(answer).find(row.first_line), std::string::npos) << shown(row.args) << "\n" << answer;
    if (row.status == 2) {
      EXPECT_EQ(line_count(result.err), 1) << shown(row.args) << "\n" << result.err;
      EXPECT_EQ(result.out, "") << shown(row.args);
    }
    if (!row.anywhere.empty()) {
      EXPECT_NE(answer.find(row.anywhere, answer.find('\n')), std::string::npos) << shown(row.args) << "\n" << answer;
    }
  }
  // A refused sweep leaves no temporary file beside its --out.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(scratch_file("")).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST(InputAnswersTest, CompetitionModelIsVerifiedByTheSameRunner) {
  CliResult run = kelp({"run", KELP_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack, "--output", "competition"});
  ASSERT_EQ(run.status, 10) << run.err;
  std::string model = run.out.substr(run.out.find("\ns ") + 1);
  for (size_t at = 0; at < model.size();) {
    size_t end = model.find('\n', at);
    EXPECT_LE(end - at, 78U) << model.substr(at, end - at);
    at = end + 1;
  }
  CliResult verified = kelp({"verify", "--seed", kSeed, "--track", kTrack, "--model", "-"}, model);
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, "satisfied: the assignment satisfies all 45 clauses\n");
}

// `kelp ARGS...` in a child that `prepare` sets up first (limits, descriptors) before exec.
kelp_host::process::ChildResult kelp_prepared(std::vector<std::string> args, const std::function<void()>& prepare) {
  args.insert(args.begin(), KELP_CLI_PATH);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return kelp_host::process::run_in_child([&](int) {
    prepare();
    execv(argv[0], argv.data());
    _exit(127);
  });
}

void expect_empty_folder(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    ADD_FAILURE() << "left behind: " << entry.path();
}

// A full disk while writing --out: the system's reason, exit status 1, no temporary file.
TEST(InputAnswersTest, AFailedWriteOfOutIsASystemFailure) {
  const std::string folder = scratch_file("full");
  std::filesystem::create_directories(folder);
  const std::string out = folder + "/sweep.jsonl";
  kelp_host::process::ChildResult child =
      kelp_prepared({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..20", "--out", out}, [] {
        // The file size limit stands in for a full disk: write() fails with EFBIG.
        struct rlimit limit {
          1000, 1000
        };
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
      });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exit_status, 1) << child.err;
  EXPECT_NE(child.err.find("kelp: error: cannot write " + out + ".journal: File too large"), std::string::npos)
      << child.err;
  // What was finished stays in the journal for --resume; nothing else is left.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string(), out + ".journal") << "left behind";
  }

  // Standard output that cannot be written is a failure of the system as well.
  kelp_host::process::ChildResult full = kelp_prepared({"generate", "--seed", kSeed, "--track", kTrack}, [] {
    int fd = open("/dev/full", O_WRONLY);
    dup2(fd, STDOUT_FILENO);
  });
  EXPECT_EQ(full.exit_status, 1) << full.err;
  EXPECT_EQ(full.err, "kelp: error: cannot write the instance to standard output: No space left on device\n");
}

// An allocation of the generator that fails although the machine's memory would do: its
// request on one line, exit status 2, and the sweep's temporary file removed.
TEST(InputAnswersTest, AGeneratorAllocationThatFailsIsReportedAndLeavesNoFile) {
  if (kelp_tests::kSanitized) {
    GTEST_SKIP() << "a data limit leaves no room for the sanitizers' shadow memory; the normal build runs this test";
  }
  const std::string folder = scratch_file("no-memory");
  std::filesystem::create_directories(folder);
  // 8.5 million clauses: about 1.4 GB in all, but each table alone is beyond the data limit.
  kelp_host::process::ChildResult child =
      kelp_prepared({"bench", KELP_PLUGIN_PATH, "--track", "variable_count=2000000,clauses_per_thousand_variables=4267",
                     "--seeds", "0..2", "--out", folder + "/sweep.jsonl"},
                    [] {
                      struct rlimit limit {
                        64 << 20, 64 << 20
                      };
                      setrlimit(RLIMIT_DATA, &limit);
                    });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exit_status, 2) << child.err;
  EXPECT_EQ(
      child.err,
      "kelp: error: cannot generate the instance: allocation of 102408000 bytes (alignment 4) failed: out of memory\n");
  expect_empty_folder(folder);
}

// Help fits the terminal, names the exit statuses and shows an example for every subcommand.
TEST(InputAnswersTest, HelpIsWrappedWithAnExamplePerSubcommand) {
  setenv("COLUMNS", "72", 1);
  for (const char* sub : {"generate", "run", "verify", "bench", "summarize", "report", "audit", "help"}) {
    CliResult help = kelp({sub, "--help"});
    EXPECT_EQ(help.status, 0) << sub;
    std::string example = std::string("Example:\n  kelp ") + sub + " ";
    EXPECT_NE(help.out.find(example), std::string::npos) << sub << "\n" << help.out;
    for (size_t at = 0; at < help.out.size();) {
      size_t end = help.out.find('\n', at);
      std::string line = help.out.substr(at, end - at);
      // Only an example command, or a single word too long for any line, may stick out.
      bool one_word = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
      if (line.rfind("  kelp ", 0) != 0 && !one_word) EXPECT_LE(line.size(), 72U) << sub << ": " << line;
      at = end + 1;
    }
  }
  CliResult top = kelp({"--help"});
  EXPECT_NE(top.out.find("Exit status: 0 solved"), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("2 bad input"), std::string::npos) << top.out;
  unsetenv("COLUMNS");
}

}  // namespace
}  // namespace kelp_cli_test
