// The failures a subcommand ends in, as the library throws them; main alone maps them to exit
// statuses (exit_status.h): bad input 2, a run not solved 1, a system failure 1.
#pragma once

#include "host/cli/exit_status.h"
#include "host/failure.h"

namespace kelp_cli {

using kelp_host::BadInput;
using kelp_host::NotSolved;
using kelp_host::SystemFailure;

}  // namespace kelp_cli
