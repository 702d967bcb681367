// Running the real `kelp` binary as a user would, and the files such tests hand it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelp_cli_test {

struct CliResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `kelp ARGS...` with `input` on its standard input.
CliResult kelp(const std::vector<std::string>& args, const std::string& input = "");

// Replaces this (forked) process with `kelp ARGS...`.
[[noreturn]] void exec_kelp(const std::vector<std::string>& args);

// A path in this test process's scratch folder (removed at exit); `content`, when given, is written there.
std::string scratch_file(const std::string& name);
std::string scratch_file(const std::string& name, const std::string& content);
std::string read_file(const std::string& path);

// The single JSON object that `kelp run --json` printed.
nlohmann::json json_of(const CliResult& result);

// Each line of a text as JSON (the lines of `kelp bench`).
std::vector<nlohmann::json> json_lines(const std::string& text);

// The number of lines of a text (a final line without '\n' counts).
int line_count(const std::string& text);

}  // namespace kelp_cli_test

namespace kelp_cli_test {

// A small instance that the real plugin solves at once (the one `make run` shows).
inline const std::string kSeed = "0200000000000000000000000000000000000000000000000000000000000000";
inline const std::string kTrack = "variable_count=100,clauses_per_thousand_variables=450";
inline const std::string kZeroSeed(64, '0');

// The misbehaving test plugin's modes: byte 0 of the seed, as 64 hex digits.
inline std::string mode_seed(int mode) {
  static const char* digits = "0123456789abcdef";
  return std::string{digits[mode / 16], digits[mode % 16]} + std::string(62, '0');
}

}  // namespace kelp_cli_test
