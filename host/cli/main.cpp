// kelp: generate instances, run and benchmark solver plugins, verify assignments.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli/atomic_file.h"
#include "host/cli/commands.h"
#include "host/cli/failures.h"
#include "host/cli/help_text.h"
#include "host/cli/input_file.h"
#include "host/cli/parse_error_text.h"
#include "host/instances/generate.h"
#include "host/sweep/sweep_journal.h"
#include "host/text/text_error.h"

#ifndef KELP_VERSION
#define KELP_VERSION "unknown"
#endif

namespace {

// Every error is one line, and quotes of the user's input send no control bytes and no
// invalid UTF-8 to the terminal.
void print_error(const std::string& message) {
  std::cerr << "kelp: error: " << kelp_host::text::escaped_text(message) << "\n";
}

// The generator's allocator does not return on failure: the message is printed here and the
// process ends as for any bad track, leaving no temporary file behind.
[[noreturn]] void generation_failed(const char* message) {
  std::string line = "kelp: error: cannot generate the instance: " + std::string(message) + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
  kelp_cli::abandon_pending_file();
  kelp_host::sweep::abandon_empty_journal();
  std::_Exit(kelp_cli::kExitBadInput);
}

// The subcommand the user named, for the help an error points to.
const CLI::App& named_command(const CLI::App& app, int argc, char** argv) {
  if (argc > 1) {
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == argv[1]) return *sub;
    }
  }
  return app;
}

const char* const kExitStatuses =
    "Exit status: 0 solved, satisfied or done; 1 not solved or not satisfied, or the system failed (the reason is "
    "on standard error); 2 bad input (one line on standard error); 10 with run --output competition when a report "
    "satisfies the instance.";

// One example per subcommand, shown under its help (example lines are never wrapped).
struct Example {
  const char* command;
  const char* line;
};
const Example kExamples[] = {
    {"generate",
     "kelp generate --seed 0200000000000000000000000000000000000000000000000000000000000000 --track "
     "variable_count=100,clauses_per_thousand_variables=450 > instance.json"},
    {"run", "kelp run build/lib/libbrindle.so --challenge instance.json"},
    {"verify", "kelp verify --cnf instance.cnf --model solver-output.txt"},
    {"bench",
     "kelp bench build/lib/libbrindle.so --track variable_count=100,clauses_per_thousand_variables=450 "
     "--seeds 0..1000 --out sweep.jsonl"},
    {"merge", "kelp merge shard-0.jsonl shard-1.jsonl --out sweep.jsonl"},
    {"summarize", "kelp summarize shard-0.jsonl shard-1.jsonl"},
    {"compare", "kelp compare baseline.jsonl sweep.jsonl --tolerance 0.5"},
    {"replay", "kelp replay sweep.jsonl --sample 20 --seed 1"},
    {"report", "kelp report sweep.jsonl --out report.html"},
    {"audit", "kelp audit build/lib/libbrindle.so"},
    {"help", "kelp help build/lib/libbrindle.so"},
};

void add_examples(CLI::App& app) {
  std::string all = std::string(kExitStatuses) + "\n\nExamples:";
  for (const Example& example : kExamples) {
    app.get_subcommand(example.command)->footer(std::string("Example:\n  ") + example.line);
    all += std::string("\n  ") + example.line;
  }
  app.footer(all);
}

int run(int argc, char** argv) {
  CLI::App app(
      "kelp: run metered solver plugins on satisfiability instances, benchmark them, and check their answers.\n"
      "Each subcommand documents its options: kelp SUBCOMMAND --help",
      "kelp");
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  app.set_version_flag("--version", std::string("kelp ") + KELP_VERSION);
  int status = kelp_cli::kExitSuccess;
  kelp_cli::add_generate_command(app, status);
  kelp_cli::add_run_command(app, status);
  kelp_cli::add_verify_command(app, status);
  kelp_cli::add_bench_command(app, status);
  kelp_cli::add_merge_command(app, status);
  kelp_cli::add_summarize_command(app, status);
  kelp_cli::add_compare_command(app, status);
  kelp_cli::add_replay_command(app, status);
  kelp_cli::add_audit_command(app, status);
  kelp_cli::add_report_command(app, status);
  kelp_cli::add_profile_command(app, status);
  kelp_cli::add_help_command(app, status);
  add_examples(app);
  for (const char* reader : {"run", "verify", "bench", "merge", "summarize", "report", "replay"}) {
    kelp_cli::add_input_limit_option(*app.get_subcommand(reader));
  }
  kelp_host::instances::set_generation_exit(&generation_failed);
  // CLI11 would call a misspelt subcommand a missing one; say what it is.
  if (argc > 1 && argv[1][0] != '-') {
    try {
      (void)app.get_subcommand_ptr(std::string(argv[1]));
    } catch (const CLI::OptionNotFound&) {
      print_error(std::string("unknown subcommand '") + argv[1] + "': expected one of " + kelp_cli::kSubcommands +
                  " (see kelp --help)");
      return kelp_cli::kExitBadInput;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << kelp_cli::wrapped_help(app.help(), kelp_cli::terminal_width(), 30) << std::flush;
    return kelp_cli::kExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << kelp_cli::wrapped_help(app.help("", CLI::AppFormatMode::All), kelp_cli::terminal_width(), 30)
              << std::flush;
    return kelp_cli::kExitSuccess;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return kelp_cli::kExitSuccess;
  } catch (const CLI::ParseError& e) {
    const CLI::App& command = named_command(app, argc, argv);
    std::vector<std::string> args(argv + (&command == &app ? 1 : 2), argv + argc);
    print_error(kelp_cli::parse_error_text(e, command, args));
    return kelp_cli::kExitBadInput;
  } catch (const kelp_host::BadInput& e) {
    print_error(e.what());
    return kelp_cli::kExitBadInput;
  } catch (const kelp_host::NotSolved& e) {
    // The command has shown its answer; the message, when there is one, says why there is none.
    if (*e.what() != '\0') print_error(e.what());
    return kelp_cli::kExitFailure;
  } catch (const std::bad_alloc&) {
    print_error("out of memory");
    return kelp_cli::kExitFailure;
  } catch (const std::exception& e) {
    // SystemFailure, or any other: the system failed (a fork, a pipe, a full disk), the reason
    // is in the message.
    print_error(e.what());
    return kelp_cli::kExitFailure;
  }
  std::cout.flush();
  if (!std::cout) {
    print_error(std::string("cannot write to standard output: ") + std::strerror(errno));
    return kelp_cli::kExitFailure;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    return run(argc, argv);
  } catch (...) {
    // Only setting up the command line itself can get here (out of memory, say).
    std::fputs("kelp: error: the command line could not be set up\n", stderr);
    return kelp_cli::kExitFailure;
  }
}
