// The runner at scale, side by side with a baseline build of `kelp` in the same run: at each
// size (d = 4267), `kelp run` from its start to the plugin's first report, the runner's and the
// worker's peak RSS against the Challenge's own bytes, and `kelp generate` against the
// generator alone. Every figure is the best of --repeat runs, before and after interleaved.
//
//   runner_scale_bench [--baseline KELP] [--sizes N,N,...] [--repeat K]
//
// KELP is a `kelp` built from an earlier tree (bench/runner/build_baseline.sh makes one). The
// runner's peak is wait4's figure for `kelp run` with a plugin that only reports: its worker
// holds nothing of its own, so the larger of the two is the runner. The worker's is the same
// figure with brindle, whose worker holds the runner's pages and brindle's state on top.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge.h"

namespace {

constexpr uint32_t kDensity = 4267;
constexpr const char* kSeed = "0200000000000000000000000000000000000000000000000000000000000000";

uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000U + static_cast<uint64_t>(now.tv_nsec);
}

struct Finished {
  int status = -1;
  double seconds = 0;
  uint64_t started_ns = 0;
  double peak_mb = 0;  // wait4's: the process or its largest waited-for child
  std::string out;     // kept only when asked for
  uLong crc = crc32(0, nullptr, 0);
  uint64_t out_bytes = 0;
};

// Runs `argv` with standard output read here (kept or only checksummed) and standard error
// dropped.
Finished run(const std::vector<std::string>& argv, bool keep_output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args(argv.size() + 1, nullptr);
  for (size_t i = 0; i < argv.size(); ++i) args[i] = const_cast<char*>(argv[i].c_str());
  Finished result;
  result.started_ns = monotonic_ns();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::vector<char> block(1 << 20);
  while (true) {
    ssize_t got = read(pipe_fds[0], block.data(), block.size());
    if (got <= 0) break;
    result.out_bytes += static_cast<uint64_t>(got);
    result.crc = crc32(result.crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
    if (keep_output) result.out.append(block.data(), static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.seconds = static_cast<double>(monotonic_ns() - result.started_ns) * 1e-9;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return result;
}

std::string track(uint64_t n) {
  return "variable_count=" + std::to_string(n) + ",clauses_per_thousand_variables=" + std::to_string(kDensity);
}

uint64_t clause_count(uint64_t n) { return static_cast<uint64_t>(static_cast<double>(n) * kDensity / 1000.0); }

// The Challenge as the plugin reads it: the record, 24 bytes a clause record, 4 a literal.
double challenge_mb(uint64_t n) { return static_cast<double>(64 + clause_count(n) * (24 + 3 * 4)) / (1 << 20); }

struct RunFigures {
  double first_report_seconds = 1e300;
  double runner_peak_mb = 0;
  double worker_peak_mb = 0;
};

void first_report(const std::string& kelp, uint64_t n, RunFigures& figures) {
  Finished run_result =
      run({kelp, "run", KELP_FIRST_REPORT_PLUGIN_PATH, "--seed", kSeed, "--track", track(n), "--json"}, true);
  auto report = nlohmann::json::parse(run_result.out, nullptr, false);
  if (report.is_discarded() || !report.contains("stdout")) throw std::runtime_error(kelp + " run: no JSON report");
  const std::string printed = report["stdout"].get<std::string>();
  const std::string marker = "first report at ";
  auto at = printed.find(marker);
  uint64_t reported_ns = 0;
  if (at == std::string::npos ||
      std::from_chars(printed.data() + at + marker.size(), printed.data() + printed.size(), reported_ns).ec !=
          std::errc()) {
    throw std::runtime_error(kelp + " run: the plugin's first report is missing");
  }
  figures.first_report_seconds =
      std::min(figures.first_report_seconds, static_cast<double>(reported_ns - run_result.started_ns) * 1e-9);
  figures.runner_peak_mb = std::max(figures.runner_peak_mb, run_result.peak_mb);
}

void worker_peak(const std::string& kelp, uint64_t n, RunFigures& figures) {
  Finished run_result = run({kelp, "run", KELP_PLUGIN_PATH, "--seed", kSeed, "--track", track(n), "--json"}, false);
  if (run_result.status != 0 && run_result.status != 1) throw std::runtime_error(kelp + " run brindle: failed");
  figures.worker_peak_mb = std::max(figures.worker_peak_mb, run_result.peak_mb);
}

struct GenerateFigures {
  double seconds = 1e300;
  double peak_mb = 0;
  uLong crc = 0;
  uint64_t bytes = 0;
};

void generate(const std::string& kelp, uint64_t n, const char* format, GenerateFigures& figures) {
  Finished result = run({kelp, "generate", "--seed", kSeed, "--track", track(n), "--format", format}, false);
  if (result.status != 0) throw std::runtime_error(kelp + " generate: failed");
  figures.seconds = std::min(figures.seconds, result.seconds);
  figures.peak_mb = std::max(figures.peak_mb, result.peak_mb);
  figures.crc = result.crc;
  figures.bytes = result.out_bytes;
}

// The challenge's generator in this process: the whole Challenge, and its literal table alone.
double generator_seconds(uint64_t n, bool literals_only) {
  namespace sat = kelp_challenges::satisfiability;
  uint8_t seed[32] = {2};
  const sat::Track t{n, kDensity};
  const uint64_t start = monotonic_ns();
  if (literals_only) {
    kelp_support::Table table = sat::Challenge::generate_literals(seed, t);
    if (table.rows() != clause_count(n)) throw std::runtime_error("the generator made another instance");
  } else {
    sat::Challenge challenge = sat::Challenge::generate_instance(seed, t);
    if (challenge.clauses.size() != clause_count(n)) throw std::runtime_error("the generator made another instance");
  }
  return static_cast<double>(monotonic_ns() - start) * 1e-9;
}

std::vector<uint64_t> parse_sizes(const std::string& text) {
  std::vector<uint64_t> sizes;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    uint64_t n = 0;
    if (std::from_chars(text.data() + at, text.data() + comma, n).ec != std::errc() || n == 0) {
      throw std::runtime_error("--sizes: expected sizes such as 1000000,5000000");
    }
    sizes.push_back(n);
    at = comma + 1;
  }
  return sizes;
}

void print_pair(const char* what, double after, std::optional<double> before, const char* unit) {
  if (before) {
    std::printf("  %-44s %10.3f %s   before %10.3f %s   after/before %.2f\n", what, after, unit, *before, unit,
                after / *before);
  } else {
    std::printf("  %-44s %10.3f %s\n", what, after, unit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> baseline;
  std::vector<uint64_t> sizes = {1000000, 5000000};
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--baseline" && i + 1 < argc) {
      baseline = argv[++i];
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--baseline KELP] [--sizes N,N,...] [--repeat K]\n", argv[0]);
      return 2;
    }
  }
  const std::string kelp = KELP_CLI_PATH;
  try {
    for (uint64_t n : sizes) {
      const double bytes = challenge_mb(n);
      std::printf("n = %llu, d = %u: %llu clauses, the Challenge %.1f MB\n", static_cast<unsigned long long>(n),
                  kDensity, static_cast<unsigned long long>(clause_count(n)), bytes);
      RunFigures after;
      RunFigures before;
      GenerateFigures json_after, json_before, dimacs_after, dimacs_before;
      double generator = 1e300;
      double literals = 1e300;
      for (int r = 0; r < repeat; ++r) {
        if (baseline) first_report(*baseline, n, before);
        first_report(kelp, n, after);
        if (baseline) generate(*baseline, n, "json", json_before);
        generate(kelp, n, "json", json_after);
        if (baseline) generate(*baseline, n, "dimacs", dimacs_before);
        generate(kelp, n, "dimacs", dimacs_after);
        generator = std::min(generator, generator_seconds(n, false));
        literals = std::min(literals, generator_seconds(n, true));
      }
      // Brindle searches for its full time limit: once is enough for a peak.
      if (baseline) worker_peak(*baseline, n, before);
      worker_peak(kelp, n, after);
      auto was = [&](double value) { return baseline ? std::optional<double>(value) : std::nullopt; };
      print_pair("kelp run: start to the first report", after.first_report_seconds, was(before.first_report_seconds),
                 "s ");
      print_pair("runner peak RSS", after.runner_peak_mb, was(before.runner_peak_mb), "MB");
      print_pair("worker peak RSS (brindle)", after.worker_peak_mb, was(before.worker_peak_mb), "MB");
      std::printf("  runner / Challenge %.2f, worker / Challenge %.2f", after.runner_peak_mb / bytes,
                  after.worker_peak_mb / bytes);
      if (baseline) {
        std::printf("   (before %.2f, %.2f)", before.runner_peak_mb / bytes, before.worker_peak_mb / bytes);
      }
      std::printf("\n");
      print_pair("the generator alone (Challenge, in process)", generator, std::nullopt, "s ");
      print_pair("its literal table alone (in process)", literals, std::nullopt, "s ");
      print_pair("kelp generate --format json", json_after.seconds, was(json_before.seconds), "s ");
      print_pair("kelp generate --format dimacs", dimacs_after.seconds, was(dimacs_before.seconds), "s ");
      std::printf("  json / generator alone %.2f (before %s), dimacs / generator alone %.2f\n",
                  json_after.seconds / generator,
                  baseline ? std::to_string(json_before.seconds / generator).substr(0, 4).c_str() : "-",
                  dimacs_after.seconds / generator);
      if (baseline) {
        bool same = json_after.crc == json_before.crc && json_after.bytes == json_before.bytes &&
                    dimacs_after.crc == dimacs_before.crc && dimacs_after.bytes == dimacs_before.bytes;
        std::printf("  output before and after: %s\n", same ? "identical" : "DIFFERENT");
        if (!same) return 1;
      }
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "runner_scale_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
