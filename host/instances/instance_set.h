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

// The most memory an xz stream may ask for to be decompressed (its dictionary, mostly): a header
// may declare up to 4 GiB, which decompression would fill as the text passes. Streams made by
// `xz -9` need 65 MiB.
inline constexpr uint64_t kMaxXzDecoderBytes = uint64_t{256} << 20;

// The files, in sweep order: each path as given, a folder's files in its place. Throws
// InstanceSetError for a path that does not exist or a folder without instance files.
std::vector<std::string> list_instance_files(const std::vector<std::string>& paths);

// Reads one file: gzip and xz by their magic bytes, then Challenge JSON when the text starts
// with '{', else DIMACS (whose seed is 32 zero bytes). Throws InstanceSetError. DIMACS is read
// as it is decompressed, holding the clauses but never the text; Challenge JSON is read whole.
Instance read_instance_file(const std::string& path);

// The file's text, decompressed when it is gzip or xz. Throws InstanceSetError.
std::string read_instance_text(const std::string& path);

// The file's content hash (instance_hash.h): of its text for DIMACS (hashed as it is
// decompressed), of its clauses' DIMACS form for Challenge JSON. Throws InstanceSetError.
std::string instance_file_hash(const std::string& path);

// What a run of a file is a run of, wherever the file lies: its content hash and the seed the
// plugin is handed (a DIMACS file's is zeros, a Challenge's its own).
struct FileIdentity {
  std::string hash;
  std::string seed;  // 64 hex digits
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity instance_file_identity(const std::string& path);

}  // namespace kelp_host::instances
