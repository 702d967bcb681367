// Instances made from a seed and a track by the challenge's own generator, the one
// definition of how an instance follows from its seed.
#pragma once

#include <stdexcept>
#include <string>

#include "host/instance.h"
#include "host/text/track_text.h"

namespace kelp_host::run {

// The generator refused the track (or ran out of memory); the message is its own.
class GenerationError : public std::runtime_error {
 public:
  explicit GenerationError(const std::string& message) : std::runtime_error(message) {}
};

Instance generate_instance(const Seed& seed, const text::TrackValues& track);

}  // namespace kelp_host::run
