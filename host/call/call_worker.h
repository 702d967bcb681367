// A worker process that makes many calls in a row, so that a sweep of short calls pays for a
// fork only when a call ends its worker. It is forked from a plugin that this process loaded
// and never called, and before each call it puts the five exported globals back as they were
// right after loading (then the budget as requested): a plugin that keeps no other state
// between calls gives each call exactly what a worker made for it alone would. Each call's
// record holds only that call's reports and output, and a call that ends the worker (a crash,
// an exit, an exhausted budget, a time limit) is judged from the worker's end as a one-call
// worker's would be; the next call starts a new worker. So does a call that went wrong in any
// way (a corrupted channel, a violation): the plugin may have left anything behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/call/call_frames.h"
#include "host/call/call_record.h"
#include "host/call/plugin_call.h"
#include "host/instance.h"
#include "host/plugin.h"
#include "host/process/unique_fd.h"
#include "host/sandbox/cgroup.h"

namespace kelp_host::call {

class CallWorker {
 public:
  // `options.preloaded` must be set: the plugin the workers are forked with, never called here.
  explicit CallWorker(const CallOptions& options);
  ~CallWorker();
  CallWorker(const CallWorker&) = delete;
  CallWorker& operator=(const CallWorker&) = delete;

  // One call, as call_plugin makes it. A call that returns leaves the worker waiting for the
  // next; its record says the worker exited with status 0, as a one-call worker does.
  CallRecord call(const Instance& instance);
  // The same call in two halves, so that the caller can work while it runs: begin() hands the
  // instance (which must outlive finish()) to the worker, finish() waits for the call's end and
  // gives its record. Output that arrived while the caller was busy counts as it came: a call
  // whose end is waiting once the deadline has passed has returned.
  void begin(const Instance& instance);
  CallRecord finish();

  // Workers started so far (one, unless calls ended them).
  [[nodiscard]] uint64_t workers_started() const { return workers_started_; }

 private:
  void start();
  // Reads what the worker sends until the call's closing frame (true) or the worker's end or
  // the deadline (false; it has been ended and `record.child` says how it ended).
  bool collect(CallRecord& record, FrameReader& reader, uint64_t deadline_ns);
  // Ends the worker (its process group and strays) and closes the channels; `record`, when
  // given, gets how it ended and what was left in its output.
  void stop(CallRecord* record);
  void forget();  // the worker has been reaped: drop its number and channels

  [[noreturn]] void serve_calls(int commands, int results) const;

  // The call begun and not yet finished.
  struct Pending {
    const Instance* instance = nullptr;
    std::string request;
    std::unique_ptr<CallRecord> record;
    std::unique_ptr<FrameReader> reader;
    uint64_t sent_at = 0;
    uint64_t deadline = 0;
    bool sent = false;
    int attempt = 0;
    CgroupCall counted;  // by the workers' cgroup
  };
  void send(Pending& pending);

  CallOptions options_;
  std::optional<Pending> pending_;
  Globals loaded_{};  // the plugin's globals right after loading
  pid_t pid_ = -1;
  process::UniqueFd commands_;  // instances go here
  process::UniqueFd results_;   // frames come back here
  process::UniqueFd out_;       // the worker's standard output
  process::UniqueFd err_;       // and standard error
  process::UniqueFd pidfd_;     // the worker's own, whose end is the worker's
  uint64_t workers_started_ = 0;
  sandbox::WorkerCgroup* cgroup_ = nullptr;  // the running worker's cgroup, when it has one
  sandbox::WorkerCgroup* ended_ = nullptr;   // the last ended worker's, until its call's figures are read
};

}  // namespace kelp_host::call
