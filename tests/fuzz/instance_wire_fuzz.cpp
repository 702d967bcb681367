// libFuzzer target for the instance wire format a worker reads its instance from. For any
// bytes: no crash; what decodes encodes to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/call/instance_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  kelp_host::Instance instance;
  if (!kelp_host::call::decode_instance(bytes, instance)) return 0;
  // The encoding leads with the size word, which the worker reads apart.
  if (kelp_host::call::encode_instance(instance).substr(8) != bytes) {
    std::fprintf(stderr, "instance_wire_fuzz: a decoded instance encodes to other bytes\n");
    std::abort();
  }
  return 0;
}
