// --json and --csv, shared by the commands that print a sweep's summary.
#pragma once

#include <CLI/CLI.hpp>

#include "host/sweep/bench_summary.h"

namespace kelp_cli {

struct SummaryFormatFlags {
  bool json = false;
  bool csv = false;
  [[nodiscard]] kelp_host::sweep::SummaryFormat format() const {
    if (json) return kelp_host::sweep::SummaryFormat::kJson;
    return csv ? kelp_host::sweep::SummaryFormat::kCsv : kelp_host::sweep::SummaryFormat::kText;
  }
};

void add_summary_format_flags(CLI::App& command, SummaryFormatFlags& flags);

}  // namespace kelp_cli
