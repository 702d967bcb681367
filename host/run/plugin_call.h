// One call of a plugin's entry_point in a forked worker: the plugin is loaded only there, so
// a budget exhaustion, an abort or a crash never takes the runner down. The worker streams
// back every reported solution as it arrives, so reports made before a crash are kept.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/instance.h"
#include "host/run/call_record.h"

namespace kelp_host::run {

// `instance` is only read; the worker hands the plugin a record over its own copy.
CallRecord call_plugin(const CallOptions& options, const Instance& instance);

// Loads the plugin in a worker and calls its `help`; the record's child output holds the text.
CallRecord call_help(const std::string& plugin_path);

// Called first in every forked helper process: it is killed when the process that forked it
// ends, so that a runner that is itself killed leaves no worker behind (a hung plugin included).
void end_with_parent(pid_t parent);

}  // namespace kelp_host::run
