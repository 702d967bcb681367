/*
 * Polls a set of streams in rounds, reading one chunk from each ready one and passing it to keep
 * and then to on_bytes. keep fills the head first and sends the overflow to the tail or to the
 * dropped count. drain_loop decides when to stop, and drain trims the tails afterwards, whichever
 * end was returned. The state lives in the objects the streams point at, so a later drain of the
 * same streams carries on from it.
 */
#include "host/process/drain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace kelp_host::process {

namespace {

void keep(const DrainStream& stream, const char* bytes, uint64_t size) {
  if (stream.sink == nullptr) return;
  std::string& sink = *stream.sink;
  uint64_t room = sink.size() >= stream.cap ? 0 : stream.cap - sink.size();
  uint64_t head = size < room ? size : room;
  sink.append(bytes, head);
  if (head == size) return;
  if (stream.truncated != nullptr) *stream.truncated = true;
  bytes += head;
  size -= head;
  if (stream.tail == nullptr) {
    if (stream.dropped != nullptr) *stream.dropped += size;
    return;
  }
  // Trimmed only once it holds twice the cap, so that a flood costs amortised constant work.
  std::string& tail = *stream.tail;
  tail.append(bytes, size);
  // With cap 4, a tail of "efghijklm" (9 bytes, over 8) loses 5, keeps "jklm" and adds 5 to the
  // dropped count.
  if (tail.size() > 2 * stream.cap) {
    uint64_t cut = tail.size() - stream.cap;
    if (stream.dropped != nullptr) *stream.dropped += cut;
    tail.erase(0, cut);
  }
}

void trim_tail(const DrainStream& stream) {
  if (stream.tail == nullptr || stream.tail->size() <= stream.cap) return;
  uint64_t cut = stream.tail->size() - stream.cap;
  if (stream.dropped != nullptr) *stream.dropped += cut;
  stream.tail->erase(0, cut);
}

int poll_timeout(bool wait, uint64_t deadline_ns) {
  if (!wait) return 0;
  if (deadline_ns == 0) return -1;
  uint64_t now = monotonic_ns();
  if (now >= deadline_ns) return 0;
  // Rounded up: 200000 ns left gives 1 ms, where 0 would make the loop spin until the deadline.
  uint64_t ms = (deadline_ns - now + 999999) / 1000000;
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}

DrainEnd drain_loop(std::span<DrainStream> streams, bool wait, uint64_t deadline_ns,
                    const std::function<void()>& after_round) {
  std::vector<pollfd> fds(streams.size());
  char buffer[65536];
  while (true) {
    bool any_open = false;
    for (size_t k = 0; k < streams.size(); ++k) {
      // Closed streams keep their entry, so that k names the same stream in both arrays; poll
      // passes over negative descriptors.
      fds[k] = pollfd{streams[k].fd->get(), POLLIN, 0};
      any_open = any_open || *streams[k].fd;
    }
    if (!any_open) return DrainEnd::kAllEnded;
    if (wait && deadline_ns != 0 && monotonic_ns() >= deadline_ns) return DrainEnd::kDeadline;
    int ready = poll(fds.data(), fds.size(), poll_timeout(wait, deadline_ns));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return DrainEnd::kPollFailed;
    }
    if (ready == 0) {
      if (!wait) return DrainEnd::kIdle;
      continue;  // the deadline is checked at the top
    }
    for (size_t k = 0; k < streams.size(); ++k) {
      DrainStream& stream = streams[k];
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // An end and a read error other than the two above are treated alike. The descriptor is
      // closed before on_end runs, so the callback finds it already gone.
      if (n <= 0) {
        stream.fd->reset();
        if (stream.on_end) stream.on_end();
        if (stream.ends_drain) return DrainEnd::kEnded;
        continue;
      }
      keep(stream, buffer, static_cast<uint64_t>(n));
      // The chunk is already kept when on_bytes sees it. After a stop, streams later in this round
      // stay unread, their bytes waiting for another drain.
      if (stream.on_bytes && stream.on_bytes(buffer, static_cast<uint64_t>(n))) return DrainEnd::kStopped;
    }
    if (after_round) after_round();
  }
}

}  // namespace

uint64_t monotonic_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

DrainEnd drain(std::span<DrainStream> streams, bool wait, uint64_t deadline_ns,
               const std::function<void()>& after_round) {
  DrainEnd end = drain_loop(streams, wait, deadline_ns, after_round);
  for (const DrainStream& stream : streams) trim_tail(stream);
  return end;
}

}  // namespace kelp_host::process
