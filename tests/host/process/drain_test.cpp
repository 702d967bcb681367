// drain()'s rounds: after_round comes once the streams one poll found ready have each been
// read (so what they brought can be handled together), never within a round, and not for the
// round that an on_bytes stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "host/process/drain.h"
#include "host/process/system_calls.h"

namespace {

using kelp_host::process::Channel;
using kelp_host::process::drain;
using kelp_host::process::DrainEnd;
using kelp_host::process::DrainStream;

// Three pipes, none written yet.
std::vector<Channel> three_pipes() {
  std::vector<Channel> pipes(3);
  for (Channel& pipe : pipes) pipe = *kelp_host::process::open_pipe();
  return pipes;
}

TEST(DrainTest, AfterRoundComesOnceTheReadyStreamsOfAPollAreReadAndNotForAStoppedRound) {
  std::vector<Channel> pipes = three_pipes();
  std::string events;
  auto streams_for = [&](char stop_on) {
    std::vector<DrainStream> streams;
    streams.reserve(pipes.size());
    for (int k = 0; k < 3; ++k) {
      streams.push_back({&pipes[k].read_end,
                         nullptr,
                         UINT64_MAX,
                         nullptr,
                         [&events, stop_on](const char* bytes, uint64_t size) {
                           events.append(bytes, size);
                           return bytes[size - 1] == stop_on;
                         },
                         {}});
    }
    return streams;
  };
  // Two streams ready at once: both are read in one round, then the round is done; then the
  // ends, one round each or together.
  ASSERT_EQ(write(pipes[0].write_end.get(), "a", 1), 1);
  ASSERT_EQ(write(pipes[2].write_end.get(), "c", 1), 1);
  for (Channel& pipe : pipes) pipe.write_end.reset();
  std::vector<DrainStream> streams = streams_for('\0');
  EXPECT_EQ(drain(streams, true, 0, [&] { events += '|'; }), DrainEnd::kAllEnded);
  EXPECT_EQ(events.substr(0, 3), "ac|");
  EXPECT_EQ(events.back(), '|') << events;

  // A stop within a round ends it without its after_round.
  pipes = three_pipes();
  events.clear();
  ASSERT_EQ(write(pipes[0].write_end.get(), "a", 1), 1);
  ASSERT_EQ(write(pipes[1].write_end.get(), "s", 1), 1);
  streams = streams_for('s');
  EXPECT_EQ(drain(streams, true, 0, [&] { events += '|'; }), DrainEnd::kStopped);
  EXPECT_EQ(events, "as");
}

}  // namespace
