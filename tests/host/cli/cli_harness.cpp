/*
 * Runs the command-line binary in a child process and returns its exit status and captured output,
 * with helpers that write its input files and parse what it printed. A call stores its input in a
 * numbered scratch file, which the child opens as descriptor 0 before it execs the binary. The
 * scratch folder is made on first use and removed when googletest tears down its environments.
 */
#include "cli_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/process/child_process.h"

namespace kelp_cli_test {

namespace {

class ScratchFolder : public testing::Environment {
 public:
  const std::string& path() {
    if (path_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "kelp-cli-test-XXXXXX").string();
      // mkdtemp overwrites the X's in place, so the pattern has to be a mutable string; afterwards
      // it holds the real path.
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      path_ = pattern;
    }
    return path_;
  }
  void TearDown() override {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }

 private:
  std::string path_;
};

ScratchFolder& scratch() {
  // googletest owns the registered environment and deletes it, so this pointer is only borrowed.
  static auto* folder = static_cast<ScratchFolder*>(testing::AddGlobalTestEnvironment(new ScratchFolder));
  return *folder;
}

}  // namespace

std::string scratch_file(const std::string& name) { return scratch().path() + "/" + name; }

std::string scratch_file(const std::string& name, const std::string& content) {
  std::string path = scratch_file(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void exec_kelp(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = KELP_CLI_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only when execv fails; _exit keeps the forked copy from running the test program's
  // exit handlers.
  _exit(127);
}

CliResult kelp(const std::vector<std::string>& args, const std::string& input) {
  static int calls = 0;
  std::string input_path = scratch_file("stdin-" + std::to_string(++calls), input);
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int) {
    int fd = open(input_path.c_str(), O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
    exec_kelp(args);
  });
  std::filesystem::remove(input_path);
  // A child killed by signal 9 gives 137.
  return CliResult{child.exited ? child.exit_status : 128 + child.signal, child.out, child.err};
}

nlohmann::json json_of(const CliResult& result) {
  EXPECT_EQ(line_count(result.out), 1) << result.out;
  return nlohmann::json::parse(result.out);
}

std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

int line_count(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  // "a\nb" counts 2, "a\n" counts 1 and an empty text 0.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace kelp_cli_test
