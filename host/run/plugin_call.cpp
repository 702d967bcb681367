/*
 * Runs a plugin inside a forked child and turns what the child sent back into a CallRecord. The
 * child first ties its life to the runner's, then loads the plugin unless one was preloaded, and
 * makes the call, writing frames to `fd`; the parent parses them after run_in_child returns.
 */
#include "host/run/plugin_call.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/run/call_frames.h"

namespace kelp_host::run {

namespace {

std::unique_ptr<Plugin> load_or_report(const std::string& path, int fd) {
  try {
    return Plugin::load(path);
  } catch (const std::exception& error) {
    send_frame(fd, kLoadError, error.what(), std::strlen(error.what()));
    return nullptr;
  }
}

// The worker's on_call_end hook, also for its exit handlers; it runs once.
struct CallEnd {
  const CallOptions* options = nullptr;
  const Plugin* plugin = nullptr;
  int fd = -1;
};
CallEnd call_end;

void finish_call() {
  // The pointer is cleared before the hook runs, so when worker() has called this directly, the
  // exit handler finds null and does nothing.
  const CallOptions* options = std::exchange(call_end.options, nullptr);
  if (options != nullptr) options->on_call_end(*call_end.plugin, call_end.fd);
}

void worker(const CallOptions& options, const Instance& instance, int fd, pid_t runner) {
  end_with_parent(runner);
  std::unique_ptr<Plugin> loaded;
  const Plugin* plugin = options.preloaded;
  if (plugin == nullptr) {
    loaded = load_or_report(options.plugin_path, fd);
    if (!loaded) return;
    plugin = loaded.get();
  }
  if (options.on_call_end) {
    call_end = CallEnd{&options, plugin, fd};
    // Covers a plugin that calls exit() during the call. exit() does not unwind the stack, so a
    // plugin owned by `loaded` still exists when the handler uses it.
    std::atexit(finish_call);
  }
  perform_call(*plugin, options, instance, fd);
  finish_call();
}

}  // namespace

void end_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // it ended before the request took hold
  // Handlers the parent installed for its own clean-up are not this process's.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}

CallRecord call_plugin(const CallOptions& options, const Instance& instance) {
  CallRecord record;
  // Taken before the fork: inside the child getpid() would give the child's own number, which
  // getppid() in end_with_parent could not match.
  pid_t runner = getpid();
  record.child = process::run_in_child([&](int fd) { worker(options, instance, fd, runner); }, options.output_cap,
                              options.report_cap);
  parse_frames(record, monotonic_ns());
  return record;
}

CallRecord call_help(const std::string& plugin_path) {
  CallRecord record;
  pid_t runner = getpid();
  record.child = process::run_in_child(
      [&](int fd) {
        end_with_parent(runner);
        std::unique_ptr<Plugin> plugin = load_or_report(plugin_path, fd);
        if (plugin) plugin->help();
      },
      1 << 20);
  parse_frames(record, monotonic_ns());
  return record;
}

}  // namespace kelp_host::run
