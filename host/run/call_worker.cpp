#include "host/run/call_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "host/child_process.h"
#include "host/run/call_frames.h"

namespace kelp_host::run {

namespace {

// An instance on the command channel: its size, then the variable count, the seed, the
// clause count, and each clause as its length and its literals.
void put_word(std::string& out, uint64_t value) { out.append(reinterpret_cast<const char*>(&value), 8); }

std::string encode_instance(const Instance& instance) {
  uint64_t size = 8 + 32 + 8;
  for (const auto& clause : instance.clauses) size += 8 + clause.size() * 4;
  std::string out;
  out.reserve(8 + size);
  put_word(out, size);
  put_word(out, instance.variable_count);
  out.append(reinterpret_cast<const char*>(instance.seed.data()), 32);
  put_word(out, instance.clauses.size());
  for (const auto& clause : instance.clauses) {
    put_word(out, clause.size());
    out.append(reinterpret_cast<const char*>(clause.data()), clause.size() * 4);
  }
  return out;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool word(uint64_t& value) { return take(&value, 8); }
  bool take(void* into, uint64_t size) {
    if (size > bytes_.size() - at_) return false;
    std::memcpy(into, bytes_.data() + at_, size);
    at_ += size;
    return true;
  }
  [[nodiscard]] uint64_t left() const { return bytes_.size() - at_; }

 private:
  const std::string& bytes_;
  uint64_t at_ = 0;
};

bool decode_instance(const std::string& bytes, Instance& instance) {
  Reader in(bytes);
  uint64_t count = 0;
  if (!in.word(instance.variable_count) || !in.take(instance.seed.data(), 32) || !in.word(count)) return false;
  if (count > in.left() / 8) return false;
  instance.clauses.resize(count);
  for (auto& clause : instance.clauses) {
    uint64_t length = 0;
    if (!in.word(length) || length > in.left() / 4) return false;
    clause.resize(length);
    if (!in.take(clause.data(), length * 4)) return false;
  }
  return true;
}

bool read_exactly(int fd, void* into, uint64_t size) {
  auto* p = static_cast<char*>(into);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

// A worker that has died makes this fail instead of raising SIGPIPE in the caller.
bool send_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  uint64_t size = bytes.size();
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Appends up to `cap` bytes in all to `sink`; what does not fit is dropped and noted.
void keep(std::string& sink, bool& truncated, uint64_t cap, const char* bytes, uint64_t size) {
  uint64_t room = sink.size() >= cap ? 0 : cap - sink.size();
  if (size > room) {
    size = room;
    truncated = true;
  }
  sink.append(bytes, size);
}

}  // namespace

CallWorker::CallWorker(const CallOptions& options) : options_(options) {
  if (options_.preloaded == nullptr) throw std::logic_error("a reused call worker needs a preloaded plugin");
  loaded_ = options_.preloaded->globals();
}

void CallWorker::serve_calls(int commands, int results) const {
  const Plugin& plugin = *options_.preloaded;
  while (true) {
    uint64_t size = 0;
    std::string request;
    if (!read_exactly(commands, &size, 8)) _exit(0);
    request.resize(size);
    Instance instance;
    if (!read_exactly(commands, request.data(), size) || !decode_instance(request, instance)) _exit(0);
    // As right after loading; then perform_call sets the budget asked for.
    plugin.set_globals(loaded_);
    perform_call(plugin, options_, instance, results);
  }
}

CallWorker::~CallWorker() {
  // Between calls the worker only waits for the next: ending it loses nothing.
  if (pid_ > 0) kill(pid_, SIGKILL);
  stop(nullptr);
}

void CallWorker::start() {
  int commands[2];
  int pipes[3][2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0) {
    throw std::runtime_error("cannot create the command channel of a call worker");
  }
  for (int k = 0; k < 3; ++k) {
    if (pipe2(pipes[k], O_CLOEXEC) != 0) {
      close(commands[0]);
      close(commands[1]);
      for (int j = 0; j < k; ++j) {
        close(pipes[j][0]);
        close(pipes[j][1]);
      }
      throw std::runtime_error("cannot create a pipe for a call worker");
    }
  }
  std::fflush(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {commands[0], commands[1], pipes[0][0], pipes[0][1], pipes[1][0], pipes[1][1], pipes[2][0], pipes[2][1]}) {
      close(fd);
    }
    throw std::runtime_error("cannot fork a call worker");
  }
  if (pid == 0) {
    end_with_parent(parent);
    dup2(pipes[1][1], STDOUT_FILENO);
    dup2(pipes[2][1], STDERR_FILENO);
    close(commands[0]);
    for (auto& p : pipes) close(p[0]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    serve_calls(commands[1], pipes[0][1]);
  }
  close(commands[1]);
  for (auto& p : pipes) close(p[1]);
  pid_ = pid;
  commands_ = commands[0];
  results_ = pipes[0][0];
  out_ = pipes[1][0];
  err_ = pipes[2][0];
  // Output is read up to what is there once a call has ended.
  for (int fd : {out_, err_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  ++workers_started_;
}

CallRecord CallWorker::call(const Instance& instance) {
  std::string request = encode_instance(instance);
  for (int attempt = 0;; ++attempt) {
    CallRecord record;
    if (pid_ < 0) start();
    auto sent_at = monotonic_ns();
    bool returned = false;
    if (send_all(commands_, request)) {
      returned = collect(record);
    } else {
      kill(pid_, SIGKILL);  // it has gone or stopped listening: it holds no call
      stop(&record);
    }
    uint64_t end_ns = monotonic_ns();
    record.child.elapsed_seconds = static_cast<double>(end_ns - sent_at) * 1e-9;
    if (returned) {
      record.child.exited = true;
      record.child.exit_status = 0;
    }
    parse_frames(record, end_ns);
    // A worker that ended before this call began had died after its previous one, outside
    // any call: the call is made again in a new worker, once.
    if (returned || record.started || attempt > 0) return record;
  }
}

bool CallWorker::collect(CallRecord& record) {
  ChildResult& child = record.child;
  FrameScanner scanner;
  int* fds_of[3] = {&results_, &out_, &err_};
  std::string* sinks[3] = {&child.result, &child.out, &child.err};
  bool* truncated[3] = {&child.result_truncated, &child.out_truncated, &child.err_truncated};
  const uint64_t caps[3] = {options_.report_cap, options_.output_cap, options_.output_cap};
  char buffer[65536];
  while (results_ >= 0 || out_ >= 0 || err_ >= 0) {
    pollfd fds[3];
    for (int k = 0; k < 3; ++k) fds[k] = pollfd{*fds_of[k], POLLIN, 0};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      kill(pid_, SIGKILL);  // it cannot be followed any further
      break;
    }
    for (int k = 0; k < 3; ++k) {
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        close_fd(*fds_of[k]);
        continue;
      }
      keep(*sinks[k], *truncated[k], caps[k], buffer, static_cast<uint64_t>(n));
      if (k == 0 && scanner.feed(buffer, static_cast<uint64_t>(n))) {
        // The worker flushed its output before the closing frame: what it printed for this
        // call is in the pipes now, and nothing more comes until the next call.
        drain_output(record);
        return true;
      }
    }
  }
  stop(&record);
  return false;
}

void CallWorker::drain_output(CallRecord& record) {
  ChildResult& child = record.child;
  char buffer[65536];
  for (auto [fd, sink, truncated] : {std::tuple{&out_, &child.out, &child.out_truncated},
                                     std::tuple{&err_, &child.err, &child.err_truncated}}) {
    while (*fd >= 0) {
      ssize_t n = read(*fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;  // EAGAIN: all of it has been read
      if (n == 0) {
        close_fd(*fd);  // the plugin closed the stream; later calls print nothing
        break;
      }
      keep(*sink, *truncated, options_.output_cap, buffer, static_cast<uint64_t>(n));
    }
  }
}

void CallWorker::stop(CallRecord* record) {
  for (int* fd : {&commands_, &results_, &out_, &err_}) close_fd(*fd);
  if (pid_ < 0) return;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (record == nullptr) return;
  if (WIFEXITED(status)) {
    record->child.exited = true;
    record->child.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    record->child.signal = WTERMSIG(status);
  }
}

}  // namespace kelp_host::run
