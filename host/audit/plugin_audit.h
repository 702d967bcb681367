// What a host checks before it admits a plugin, read from the shared object itself: the
// exports are exactly the ABI's, no allocator of the C or C++ runtime is imported (all memory
// must come from the host, counted), and every function with a return commits its fuel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelp_host::audit {

struct AuditReport {
  // False when the file is missing or is no ELF shared object for this machine; `not_a_plugin`
  // then says why, and nothing else was checked.
  bool is_plugin = false;
  std::string not_a_plugin;
  // One line each, naming the symbol or function.
  std::vector<std::string> findings;
  uint64_t functions = 0;            // functions in .text
  uint64_t returning_functions = 0;  // of those, the ones with a return
};

AuditReport audit_plugin(const std::string& path);

}  // namespace kelp_host::audit
