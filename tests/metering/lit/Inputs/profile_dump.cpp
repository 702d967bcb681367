// Prints, at exit, every call path of a small profile with its calls, then the number of
// paths, the deepest, the flags and the profile's total; compiled without the pass, like the
// runtimes it reads.
#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "metering/profile/profile_abi.h"

namespace {

std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = text != nullptr ? text : name;
  std::free(text);
  return result;
}

void dump() {
  const kelp_profile_view* view = __kelp_profile_read();
  uint64_t total = 0;
  uint64_t paths = 0;
  uint32_t deepest = 0;
  for (uint64_t i = 0; i < view->node_count; ++i) {
    const kelp_profile_node& node = view->nodes[i];
    total += node.self_fuel;
    if (node.function == nullptr) continue;
    ++paths;
    if (node.depth > deepest) deepest = node.depth;
    if (view->node_count > 64) continue;
    std::string path;
    for (const kelp_profile_node* at = &node; at->function != nullptr; at = &view->nodes[at->parent]) {
      path = demangled(at->function->name) + (path.empty() ? "" : ";") + path;
    }
    std::printf("path %s calls %lu\n", path.c_str(), static_cast<unsigned long>(node.calls));
  }
  std::printf("paths %lu deepest %u flags %u\n", static_cast<unsigned long>(paths), deepest, view->flags);
  std::printf("profile fuel %lu\n", static_cast<unsigned long>(total));
}

// Registered after the counting runtime's report (linked after it), so it prints first.
struct Register {
  Register() { std::atexit(dump); }
} registered;

}  // namespace
