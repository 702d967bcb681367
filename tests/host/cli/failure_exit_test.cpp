// A failure of the system under each subcommand that does work (a fork, a pipe or a write that
// the kernel refuses) is exit status 1 with one line that says what failed, never 2 (bad input).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/cli/cli_harness.h"

namespace {

using kelp_cli_test::kelp;
using kelp_cli_test::kSeed;
using kelp_cli_test::kTrack;
using kelp_cli_test::read_file;
using kelp_cli_test::scratch_file;

// `kelp ARGS...` with KELP_FAIL=call and the failing library preloaded; its standard output goes
// to a regular file (where a failing write fails), its standard error is returned.
kelp_cli_test::CliResult kelp_failing(const char* call, const std::vector<std::string>& args) {
  const std::string out = scratch_file("out"), err = scratch_file("err");
  std::vector<std::string> words = {KELP_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + KELP_FAILING_CALLS_PATH,
                                  std::string("KELP_FAIL=") + call};
  for (char** at = environ; *at != nullptr; ++at) env.emplace_back(*at);
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  for (std::string& entry : env) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  kelp_cli_test::CliResult result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.err = read_file(err);
  return result;
}

struct Case {
  const char* call;  // what KELP_FAIL makes fail
  std::vector<std::string> args;
  const char* said;  // in the error line
};

TEST(FailureExitTest, AFailedForkPipeOrWriteIsExitStatusOneUnderEveryCommand) {
  const std::string sweep = scratch_file("sweep.jsonl");
  ASSERT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..3", "--out", sweep}).status, 0);
  const std::string written = scratch_file("written");
  const std::vector<std::string> run = {"run", KELP_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack};
  const std::vector<std::string> bench = {"bench",   KELP_PLUGIN_PATH, "--track", kTrack,
                                          "--seeds", "0..3",           "--jobs",  "2"};
  const std::vector<std::string> profile = {"profile", KELP_PROFILE_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {"fork", run, "fork"},
      {"pipe", run, "pipe"},
      {"write", with(run, {"--json"}), "No space left on device"},  // standard output is a file here
      {"fork", bench, "fork"},
      {"pipe", bench, "pipe"},
      {"write", with(bench, {"--out", written + ".jsonl"}), "No space left on device"},
      {"fork", profile, "fork"},
      {"pipe", profile, "pipe"},
      {"write", with(profile, {"--folded", written + ".folded"}), "No space left on device"},
      {"write", {"report", sweep, "--out", written + ".html"}, "No space left on device"},
  };
  for (const Case& c : cases) {
    kelp_cli_test::CliResult result = kelp_failing(c.call, c.args);
    SCOPED_TRACE(c.args[0] + std::string(" with a failing ") + c.call);
    EXPECT_EQ(result.status, 1) << result.err;
    // The last line is the error (a notice of a sandbox mechanism the failing call refused may
    // come before it).
    std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("kelp: error: ", 0), 0U) << result.err;
    EXPECT_NE(last.find(c.said), std::string::npos) << result.err;
  }
}

}  // namespace
