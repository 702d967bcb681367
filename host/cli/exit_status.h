// The exit statuses of `kelp` itself (a plugin's own, which the runner reports, are in
// kelp/plugin_abi.h).
#pragma once

namespace kelp_cli {

inline constexpr int kExitSuccess = 0;   // solved, satisfied, carried out
inline constexpr int kExitFailure = 1;   // any other outcome, or the work broke off
inline constexpr int kExitBadInput = 2;  // a bad option or input file: one line on stderr

}  // namespace kelp_cli
