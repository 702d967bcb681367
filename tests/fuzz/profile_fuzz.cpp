// libFuzzer target for the fuel profile payload a profiled worker sends back. For any text: no
// crash; a payload that is refused is refused as bad input.
#include <cstdint>
#include <string>

#include "host/failure.h"
#include "host/profile/fuel_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string payload(reinterpret_cast<const char*>(data), size);
  int64_t fuel_remaining = 0;
  try {
    (void)kelp_host::profile::parse_profile(payload, &fuel_remaining);
  } catch (const kelp_host::BadInput&) {
  }
  return 0;
}
