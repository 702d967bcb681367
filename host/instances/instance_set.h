// Instance files for a sweep: DIMACS CNF or Challenge JSON, each perhaps compressed with gzip
// or xz, named one by one or by folders. A folder gives every file below it whose name ends
// in .cnf, .dimacs or .json (then perhaps .gz or .xz), sorted by path, so that the order, and
// with it each run's index, is the same on every machine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/failure.h"
#include "host/instance.h"

namespace kelp_host::instances {

// An instance file or folder that cannot be used; the message names it.
class InstanceSetError : public BadInput {
 public:
  explicit InstanceSetError(const std::string& message) : BadInput(message) {}
};

// The most bytes an instance file may hold once decompressed.
inline constexpr uint64_t kMaxInstanceFileBytes = uint64_t{1} << 30;

// The files, in sweep order: each path as given, a folder's files in its place. Throws
// InstanceSetError for a path that does not exist or a folder without instance files.
std::vector<std::string> list_instance_files(const std::vector<std::string>& paths);

// Reads one file: gzip and xz by their magic bytes, then Challenge JSON when the text starts
// with '{', else DIMACS (whose seed is 32 zero bytes). Throws InstanceSetError.
Instance read_instance_file(const std::string& path);

}  // namespace kelp_host::instances
