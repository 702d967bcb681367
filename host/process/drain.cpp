#include "host/process/drain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelp_host::process {

namespace {

void keep(const DrainStream& stream, const char* bytes, uint64_t size) {
  if (stream.sink == nullptr) return;
  std::string& sink = *stream.sink;
  uint64_t room = sink.size() >= stream.cap ? 0 : stream.cap - sink.size();
  if (size > room) {
    size = room;
    if (stream.truncated != nullptr) *stream.truncated = true;
  }
  sink.append(bytes, size);
}

}  // namespace

DrainEnd drain(std::span<DrainStream> streams, bool wait) {
  std::vector<pollfd> fds(streams.size());
  char buffer[65536];
  while (true) {
    bool any_open = false;
    for (size_t k = 0; k < streams.size(); ++k) {
      fds[k] = pollfd{streams[k].fd->get(), POLLIN, 0};
      any_open = any_open || *streams[k].fd;
    }
    if (!any_open) return DrainEnd::kAllEnded;
    int ready = poll(fds.data(), fds.size(), wait ? -1 : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return DrainEnd::kPollFailed;
    }
    if (ready == 0) return DrainEnd::kIdle;
    for (size_t k = 0; k < streams.size(); ++k) {
      DrainStream& stream = streams[k];
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        stream.fd->reset();
        if (stream.on_end) stream.on_end();
        continue;
      }
      keep(stream, buffer, static_cast<uint64_t>(n));
      if (stream.on_bytes && stream.on_bytes(buffer, static_cast<uint64_t>(n))) return DrainEnd::kStopped;
    }
  }
}

}  // namespace kelp_host::process
