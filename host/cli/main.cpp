// kelp: generate instances, run and benchmark solver plugins, verify assignments.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "host/cli/commands.h"
#include "host/cli/usage_error.h"
#include "host/run/generate.h"
#include "host/text/text_error.h"

namespace {

// Every error is one line, and quotes of the user's input send no control bytes to the terminal.
void print_error(const std::string& message) {
  std::string line;
  for (char c : message) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      line += code;
    } else {
      line += c;
    }
  }
  std::cerr << "kelp: error: " << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  CLI::App app("kelp: run metered solver plugins on satisfiability instances, benchmark them, and check their answers.\n"
               "Each subcommand documents its options: kelp SUBCOMMAND --help",
               "kelp");
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  int status = kelp_cli::kExitSuccess;
  kelp_cli::add_generate_command(app, status);
  kelp_cli::add_run_command(app, status);
  kelp_cli::add_verify_command(app, status);
  kelp_cli::add_bench_command(app, status);
  kelp_cli::add_summarize_command(app, status);
  kelp_cli::add_audit_command(app, status);
  kelp_cli::add_report_command(app, status);
  kelp_cli::add_profile_command(app, status);
  kelp_cli::add_help_command(app, status);
  // CLI11 would call a misspelt subcommand a missing one; say what it is.
  if (argc > 1 && argv[1][0] != '-') {
    try {
      (void)app.get_subcommand_ptr(std::string(argv[1]));
    } catch (const CLI::OptionNotFound&) {
      print_error(std::string("unknown subcommand '") + argv[1] + "': expected one of generate, run, profile, verify, bench, summarize, report, audit, help");
      return kelp_cli::kExitBadInput;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    print_error(std::string(e.what()) + " (see kelp --help)");
    return kelp_cli::kExitBadInput;
  } catch (const kelp_cli::UsageError& e) {
    print_error(e.what());
    return kelp_cli::kExitBadInput;
  } catch (const kelp_host::text::TextError& e) {
    print_error(e.what());
    return kelp_cli::kExitBadInput;
  } catch (const std::exception& e) {
    print_error(e.what());
    return kelp_cli::kExitFailure;
  }
  std::cout.flush();
  return status;
}
