// An instance on a worker's command channel, its literals in one piece: the size of what
// follows, then the variable count, the seed, the clause count, the literal count, each
// clause's length, and every literal.
#pragma once

#include <string>
#include <string_view>

#include "host/instance.h"

namespace kelp_host::call {

std::string encode_instance(const Instance& instance);

// `bytes` is what follows the size word. False, with `instance` unspecified, unless it is
// exactly one instance.
bool decode_instance(std::string_view bytes, Instance& instance);

}  // namespace kelp_host::call
