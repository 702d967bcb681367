// One call as a worker process makes it: shared by a worker made for one call and a worker that
// makes many calls in a row.
#pragma once

#include <cstdint>

#include "host/call/call_frames.h"
#include "host/call/call_record.h"
#include "host/instance.h"
#include "host/plugin.h"

namespace kelp_host::call {

// Sets the budget, puts the sandbox up (once per process), calls entry_point, streams each
// report as it is made, and sends the plugin's figures and the host's ledger once it returns.
// Everything the process printed is flushed before the closing frame, so a reader that sees that
// frame has the call's output too. Never throws: a failure of its own is sent as a kFailed frame.
void perform_call(const Plugin& plugin, const CallOptions& options, const Instance& instance, FrameWriter& out);

// This process's CPU time (user + system, nanoseconds) as its last call ended, or now before any.
uint64_t own_cpu_ns_after_call();

}  // namespace kelp_host::call
