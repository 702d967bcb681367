// The toolkit's functions under the names an author knows them by: its internal namespaces
// (kelp_support::Vec, kelp_random::ChaChaGenerator, kelp_binary::run_entry_point, ...) as the
// public namespace of kelp/plugin.h (kelp::Vec, kelp::ChaChaGenerator, kelp::run_entry_point),
// for what the audit and the profile print.
#pragma once

#include <string>

namespace kelp_host {

std::string public_names(const std::string& demangled);

}  // namespace kelp_host
