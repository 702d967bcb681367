// Instances made from a seed and a track by the challenge's own generator, the one
// definition of how an instance follows from its seed.
#pragma once

#include <stdexcept>
#include <string>

#include "host/failure.h"
#include "host/instance.h"
#include "host/text/track_text.h"

namespace kelp_host::instances {

// The generator refused the track (or ran out of memory); the message is its own.
class GenerationError : public BadInput {
 public:
  explicit GenerationError(const std::string& message) : BadInput(message) {}
};

// Throws GenerationError when the generator refuses the track, or when the instance would need
// more memory than a process of this machine can have (checked before any allocation).
Instance generate_instance(const Seed& seed, const text::TrackValues& track);

// What ends the process when an allocation of the generator fails all the same (its allocator
// does not return, so no exception can carry the message): called with the message; it must
// not return. By default the message goes to standard error and the exit status is
// KELP_EXIT_ALLOCATION_FAILURE.
using GenerationExit = void (*)(const char* message);
void set_generation_exit(GenerationExit exit);

// Opens what generation keeps open (the null device its library's reports go to), for a process
// about to enter a file view without it.
void prepare_generation();

}  // namespace kelp_host::instances
