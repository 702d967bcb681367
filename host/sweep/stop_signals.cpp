/*
 * Turns stop signals into bytes on a pipe. The handler reaches the pipe through globals, so the
 * constructor fills these before it installs the handler, and the destructor restores the old
 * actions before it clears them.
 */
#include "host/sweep/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <stdexcept>

#include "host/failure.h"
#include "host/process/system_calls.h"

namespace kelp_host::sweep {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_write_end = -1;

void note(int signal) {
  if (g_caught == 0) g_caught = signal;
  // write() may change errno, and the interrupted code may be about to read its own.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal);
  if (g_write_end >= 0 && write(g_write_end, &byte, 1) < 0) {
  }  // a full pipe has been told already
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  std::optional<process::Channel> channel = process::open_pipe();
  if (!channel)
    throw SystemFailure(std::string("cannot create the pipe that signals stop a sweep through: ") +
                        std::strerror(errno));
  read_end_ = std::move(channel->read_end);
  write_end_ = std::move(channel->write_end);
  // A blocking write to a full pipe would hang inside the handler; this way it fails and the bytes
  // already there keep the pipe readable.
  fcntl(write_end_.get(), F_SETFL, O_NONBLOCK);
  g_caught = 0;
  g_write_end = write_end_.get();
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &action, &previous_[k]);
}

StopSignals::~StopSignals() {
  for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &previous_[k], nullptr);
  g_write_end = -1;
}

int StopSignals::caught() { return g_caught; }

}  // namespace kelp_host::sweep
