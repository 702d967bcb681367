#include "host/instances/instance_set.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>

#include "host/instances/instance_hash.h"
#include "host/instances/instance_text.h"
#include "host/text/challenge_json.h"
#include "host/text/dimacs.h"
#include "host/text/seed_hex.h"
#include "host/text/text_error.h"

namespace kelp_host::instances {

namespace {

namespace fs = std::filesystem;

bool names_an_instance(const std::string& name) {
  std::string base = name;
  for (const char* packed : {".gz", ".xz"}) {
    if (base.size() > 3 && base.ends_with(packed)) base.resize(base.size() - 3);
  }
  return base.ends_with(".cnf") || base.ends_with(".dimacs") || base.ends_with(".json");
}

// Hands the file's text to `take` piece by piece, unless it is Challenge JSON (its first byte
// after white space is '{'): then false, and `take` has seen only white space.
bool stream_dimacs(const std::string& path, const std::function<void(std::string_view)>& take) {
  InstanceText file(path);
  std::string_view piece;
  bool leading = true;  // nothing but white space so far
  while (file.next(&piece)) {
    if (leading) {
      size_t start = piece.find_first_not_of(" \t\r\n");
      if (start != std::string_view::npos) {
        if (piece[start] == '{') return false;
        leading = false;
      }
    }
    take(piece);
  }
  return true;
}

// A Challenge JSON file, read whole: its reader needs the text (bounded by kMaxInstanceFileBytes).
Instance read_challenge_file(const std::string& path) {
  std::string text = read_instance_text(path);
  try {
    Instance instance = text::read_challenge_json(text);
    instance.origin = "file " + path;
    return instance;
  } catch (const text::TextError& error) {
    throw InstanceSetError(path + ": " + error.what());
  }
}

}  // namespace

std::vector<std::string> list_instance_files(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) throw InstanceSetError(path + ": " + error.message());
    if (!fs::is_directory(status)) {
      // A FIFO or a device named here would hold the sweep up at its first read.
      if (!fs::is_regular_file(status)) throw InstanceSetError(path + ": not a regular file");
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator walk(path, fs::directory_options::follow_directory_symlink, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      if (!names_an_instance(walk->path().filename().string())) continue;
      // A link that leads nowhere (or round in a loop) is named, not skipped.
      bool regular = walk->is_regular_file(error);
      if (error) throw InstanceSetError(walk->path().string() + ": " + error.message());
      if (regular) found.push_back(walk->path().string());
    }
    if (error) throw InstanceSetError(path + ": " + error.message());
    if (found.empty())
      throw InstanceSetError(path + ": no instance files (.cnf, .dimacs, .json, perhaps .gz or .xz) in this folder");
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string read_instance_text(const std::string& path) {
  InstanceText file(path);
  std::string text;
  std::string_view piece;
  while (file.next(&piece)) text.append(piece);
  return text;
}

Instance read_instance_file(const std::string& path) {
  text::DimacsReader reader;
  if (!stream_dimacs(path, [&](std::string_view piece) { reader.feed(piece); })) return read_challenge_file(path);
  try {
    Instance instance = reader.finish();
    instance.origin = "file " + path;
    return instance;
  } catch (const text::TextError& error) {
    throw InstanceSetError(path + ": " + error.what());
  }
}

FileIdentity instance_file_identity(const std::string& path) {
  InstanceHasher hasher;
  if (stream_dimacs(path, [&](std::string_view piece) { hasher.feed(piece); })) {
    return {hasher.finish(), text::format_seed_hex(Seed{})};
  }
  Instance instance = read_challenge_file(path);
  return {clauses_hash(instance), text::format_seed_hex(instance.seed)};
}

std::string instance_file_hash(const std::string& path) { return instance_file_identity(path).hash; }

}  // namespace kelp_host::instances
