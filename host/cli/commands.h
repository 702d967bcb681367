// The subcommands of `kelp`. Each adds itself to the application; when it runs, it stores
// its exit status in `status` (bad input throws BadInput instead: exit status 2).
#pragma once

#include <CLI/CLI.hpp>

namespace kelp_cli {

inline constexpr const char* kSubcommands =
    "generate, run, profile, verify, bench, merge, summarize, compare, replay, report, audit, help";

void add_generate_command(CLI::App& app, int& status);
void add_run_command(CLI::App& app, int& status);
void add_verify_command(CLI::App& app, int& status);
void add_bench_command(CLI::App& app, int& status);
void add_help_command(CLI::App& app, int& status);
void add_summarize_command(CLI::App& app, int& status);
void add_merge_command(CLI::App& app, int& status);
void add_audit_command(CLI::App& app, int& status);
void add_report_command(CLI::App& app, int& status);
void add_profile_command(CLI::App& app, int& status);
void add_compare_command(CLI::App& app, int& status);
void add_replay_command(CLI::App& app, int& status);

}  // namespace kelp_cli
