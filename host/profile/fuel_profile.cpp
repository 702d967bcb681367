/*
 * Carries a plugin's fuel profile from the process that ran the call to the one that reports it.
 * The sender copies the plugin's raw records into one JSON text, turning pointers into indexes; a
 * failure there travels as an "error" member in place of the records. The receiver fills one
 * shared Records in a fixed order: files before the functions that index them, functions before
 * the call-tree nodes that index those, then the sums per function and path. Sorting comes last,
 * since it renumbers what the earlier steps indexed. profile_plugin joins both halves through the
 * on_call_end hook.
 */
#include "host/profile/fuel_profile.h"
#include "host/failure.h"
#include "host/toolkit_names.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "llvm/Demangle/Demangle.h"

#include "host/text/bounded_json.h"

#include "metering/profile/profile_abi.h"

namespace kelp_host::profile {

namespace {

using nlohmann::json;

// The plugin's texts are read only up to this length: a record is never trusted to end.
constexpr size_t kTextLimit = 4096;
// More records than any plugin's runtime keeps: a larger count is a broken profile.
constexpr uint64_t kRecordLimit = uint64_t{1} << 22;

// A null text becomes an empty one, and a text of 5000 bytes comes back as its first 4096. The cut
// counts bytes, so it can split a UTF-8 character; the dump in send_profile copes with that.
std::string bounded_text(const char* text) {
  if (text == nullptr) return "";
  return std::string(text, strnlen(text, kTextLimit));
}

// Files recur in every block: each is sent once.
class FileTable {
 public:
  // Asking for a.cpp, b.cpp and a.cpp again gives 0, 1 and 0. A null file gives -1, which file_at
  // turns back into an empty name.
  int64_t index(const char* file) {
    if (file == nullptr) return -1;
    std::string text = bounded_text(file);
    // The size is taken before the push, so it is the position the new text will have; for a known
    // text emplace changes nothing and yields the old index.
    auto [at, added] = indices_.emplace(text, files_.size());
    if (added) files_.push_back(text);
    return static_cast<int64_t>(at->second);
  }
  [[nodiscard]] const std::vector<std::string>& files() const { return files_; }

 private:
  std::unordered_map<std::string, size_t> indices_;
  std::vector<std::string> files_;
};

// Copies everything it needs out of the plugin's memory, so the result outlives the view. A
// refusal is an object with "error" alone, which read_header looks for first.
json read_view(const kelp_profile_view& view, const Plugin& plugin) {
  if (view.version != kKelpProfileVersion) {
    return {{"error", "the plugin's profile is of version " + std::to_string(view.version) +
                          ", this kelp reads version " + std::to_string(kKelpProfileVersion)}};
  }
  // The counts are bounded before the loops use them as array lengths; a count of exactly
  // kRecordLimit still passes.
  if (view.function_count > kRecordLimit || view.node_count > kRecordLimit) {
    return {{"error", "the plugin's profile claims more records than any profile holds"}};
  }
  FileTable files;
  json functions = json::array();
  for (uint64_t i = 0; i < view.function_count; ++i) {
    const kelp_profile_function& function = view.functions[i];
    if (function.block_count > kRecordLimit) return {{"error", "a function record claims too many blocks"}};
    json blocks = json::array();
    for (uint32_t b = 0; b < function.block_count; ++b) {
      const kelp_profile_block& block = function.blocks[b];
      // read_blocks takes these five by position, 0 to 4, so both places must change together.
      blocks.push_back({block.weight, function.block_counts[b], files.index(block.file), block.line, block.column});
    }
    functions.push_back({{"name", bounded_text(function.name)},
                         {"file", files.index(function.file)},
                         {"line", function.line},
                         {"blocks", std::move(blocks)}});
  }
  json nodes = json::array();
  for (uint64_t i = 0; i < view.node_count; ++i) {
    const kelp_profile_node& node = view.nodes[i];
    int64_t function = -1;
    if (node.function != nullptr) {
      // An index into the records, or past them when the pointer is not one of them.
      auto offset = reinterpret_cast<uintptr_t>(node.function) - reinterpret_cast<uintptr_t>(view.functions);
      // With records of 48 bytes and three of them, an offset of 96 gives 2, while 100 (not a
      // multiple) and 144 (one past the last) both give 3. read_nodes refuses that 3 as out of
      // range. A pointer below the array wraps to a huge offset and ends the same way.
      function =
          offset % sizeof(kelp_profile_function) == 0 && offset / sizeof(kelp_profile_function) < view.function_count
              ? static_cast<int64_t>(offset / sizeof(kelp_profile_function))
              : static_cast<int64_t>(view.function_count);
    }
    // Positions matter here too: read_nodes expects parent, function, calls and self fuel. The
    // parent is passed on as the plugin gave it and checked there.
    nodes.push_back({node.parent, function, node.calls, node.self_fuel});
  }
  // The file table is complete only now, after the loop over the functions has asked for each
  // name.
  return {{"flags", view.flags},
          {"fuel_remaining", plugin.globals().fuel_remaining},
          {"files", files.files()},
          {"functions", std::move(functions)},
          {"nodes", std::move(nodes)}};
}

[[noreturn]] void malformed(const std::string& what) {
  throw BadInput("the profile that the worker sent is malformed: " + what);
}

// Adds or refuses: a total past 2^64-1 throws instead of wrapping round to a small, plausible
// number.
uint64_t sum(uint64_t a, uint64_t b) {
  uint64_t total = 0;
  if (__builtin_add_overflow(a, b, &total)) malformed("its fuel overflows 64 bits");
  return total;
}

// The demangled name in full, and without return type and parameters (for tables and flame
// graphs); the mangled name when it does not demangle.
std::pair<std::string, std::string> demangle(const std::string& mangled) {
  // Before public_names, _ZN1a1fEi gives a::f(int) in full and a::f as the short name.
  llvm::ItaniumPartialDemangler demangler;
  // partialDemangle returns true on failure, not on success.
  if (demangler.partialDemangle(mangled.c_str())) return {mangled, mangled};
  // Given no buffer, the demangler returns one from malloc that the caller owns: it is copied and
  // freed here, and a null result becomes an empty text.
  auto take = [](char* text) {
    std::string copy = text != nullptr ? text : "";
    std::free(text);
    return copy;
  };
  // The toolkit's functions under their public names (kelp::Vec, not kelp_support::Vec).
  std::string full = public_names(take(demangler.finishDemangle(nullptr, nullptr)));
  // A symbol that is not a function has no parameters to drop, so its full text serves as both
  // names.
  std::string name = demangler.isFunction() ? public_names(take(demangler.getFunctionName(nullptr, nullptr))) : full;
  if (full.empty()) return {mangled, mangled};
  return {full, name.empty() ? full : name};
}

// On a record that is not an object, find also yields end(), so that case is reported as a missing
// key. The reference points into the record, which must outlive it.
const json& field(const json& record, const char* key, const char* what) {
  auto at = record.find(key);
  if (at == record.end()) malformed(std::string(what) + " lacks " + key);
  return *at;
}

// The JSON parser stores whole numbers from zero up as unsigned, so -1 and 1.0 are both refused
// here.
uint64_t unsigned_field(const json& record, const char* key, const char* what) {
  const json& value = field(record, key, what);
  if (!value.is_number_unsigned()) malformed(std::string(what) + "'s " + key + " is not a count");
  return value.get<uint64_t>();
}

const json& array_field(const json& record, const char* key, const char* what) {
  const json& value = field(record, key, what);
  if (!value.is_array()) malformed(std::string(what) + "'s " + key + " is not a list");
  return value;
}

// The tests run left to right: the kind, then the length, and only then the element, so a short or
// wrong-typed array is never indexed. Here `what` is the whole complaint, not the name of a
// record.
uint64_t unsigned_at(const json& array, size_t index, const char* what) {
  if (!array.is_array() || index >= array.size() || !array[index].is_number_unsigned()) malformed(what);
  return array[index].get<uint64_t>();
}

// Unlike unsigned_at this lets negative numbers through, because -1 stands for "no file" or "no
// function" in the payload.
int64_t integer_at(const json& array, size_t index, const char* what) {
  if (!array.is_array() || index >= array.size() || !array[index].is_number_integer()) malformed(what);
  return array[index].get<int64_t>();
}

// With three files, -1 to 2 pass. The size is cast to signed because -1 compared with an unsigned
// size would become a huge number and be refused.
std::string file_at(const std::vector<std::string>& files, int64_t index) {
  if (index < -1 || index >= static_cast<int64_t>(files.size())) malformed("a file index is out of range");
  return index < 0 ? "" : files[static_cast<size_t>(index)];
}

struct Node {
  // An index into Records::nodes, checked and followed only when function is not negative; a
  // root's value is left as it came.
  size_t parent;
  int64_t function;  // a group (a demangled name), -1 for a root
  uint64_t calls;
  uint64_t self;
  // The node's own fuel plus that of all nodes below it, filled in by read_nodes once the whole
  // tree is there.
  uint64_t inclusive = 0;
};

}  // namespace

void send_profile(const std::string& path, const Plugin& plugin, const std::function<void(const std::string&)>& send) {
  // The plugin as this process loaded it (Plugin::load names a bare file the same way).
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOLOAD yields a handle only if the plugin is already in this process, so the profile read
  // is that of the copy that ran, not of a fresh one.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  using Read = const kelp_profile_view* (*)();
  // A null handle must not reach dlsym: glibc takes null as RTLD_DEFAULT and would search the
  // whole process.
  auto read = handle != nullptr ? reinterpret_cast<Read>(dlsym(handle, "__kelp_profile_read")) : nullptr;
  json profile;
  if (read == nullptr) {
    profile["error"] = "plugin " + path +
                       " is not a profiling build (it does not export __kelp_profile_read): profile the "
                       "lib<NAME>-profile.so that kelp_add_metered_plugin builds beside lib<NAME>.so";
  } else if (const kelp_profile_view* view = read(); view == nullptr) {
    profile["error"] = "plugin " + path + " returned no profile";
  } else {
    profile = read_view(*view, plugin);
  }
  // Gives back the reference that dlopen added. It comes after read_view because the view was
  // obtained from the plugin.
  if (handle != nullptr) dlclose(handle);
  // With the replace handler, bytes that are not valid UTF-8 in a name become U+FFFD; the default
  // handler would throw and no profile would be sent.
  std::string payload = profile.dump(-1, ' ', false, json::error_handler_t::replace);
  send(payload);
}

namespace {

// What the payload holds before it is put in order: records of one demangled name are one
// function (a constructor's variants, say), and group_of maps each record to its function.
struct Records {
  std::vector<std::string> files;
  // One entry per record of the payload, in its order: if the first two of three records share a
  // signature, this holds 0, 0, 1 and functions has two entries.
  std::vector<size_t> group_of;
  std::vector<ProfiledFunction> functions;
  std::vector<ProfiledBlock> blocks;
  std::vector<Node> nodes;
  // The empty path collects what the roots charged.
  std::map<std::vector<size_t>, uint64_t> paths;  // call path (function indices) → fuel
};

// The header: a plugin's own refusal, the flags, the budget left, the files.
void read_header(const json& profile, FuelProfile& result, Records& records, int64_t* fuel_remaining) {
  // Comes first because a refusal carries no other member; the next check would otherwise hide its
  // message behind "lacks flags".
  if (auto error = profile.find("error"); error != profile.end() && error->is_string()) {
    throw BadInput(error->get<std::string>());
  }
  uint64_t flags = unsigned_field(profile, "flags", "the profile");
  const json& remaining = field(profile, "fuel_remaining", "the profile");
  if (!remaining.is_number_integer()) malformed("the profile's fuel_remaining is not a number");
  // A caller may pass null. The value is written before the rest is checked, so it can be set even
  // when parsing throws later.
  if (fuel_remaining != nullptr) *fuel_remaining = remaining.get<int64_t>();
  for (const json& file : array_field(profile, "files", "the profile")) {
    if (!file.is_string()) malformed("a file is not a text");
    records.files.push_back(file.get<std::string>());
  }
  result.nodes_exhausted = (flags & kKelpProfileNodesExhausted) != 0;
  result.depth_limited = (flags & kKelpProfileDepthLimited) != 0;
}

// `function` is the merged function's index, not the record's, so the blocks of records with one
// signature end up under one function.
void read_blocks(const json& record, size_t function, FuelProfile& result, Records& records) {
  for (const json& block : array_field(record, "blocks", "a function record")) {
    ProfiledBlock entry;
    entry.function = function;
    entry.weight = unsigned_at(block, 0, "a block's weight");
    entry.executions = unsigned_at(block, 1, "a block's executions");
    entry.file = file_at(records.files, integer_at(block, 2, "a block's file"));
    entry.line = static_cast<uint32_t>(unsigned_at(block, 3, "a block's line"));
    entry.column = static_cast<uint32_t>(unsigned_at(block, 4, "a block's column"));
    // Skipped only after all five fields were read, so a block that did not run is still checked
    // for its form.
    if (entry.executions == 0) continue;
    if (__builtin_mul_overflow(entry.weight, entry.executions, &entry.fuel)) {
      malformed("a block's fuel overflows 64 bits");
    }
    result.block_fuel = sum(result.block_fuel, entry.fuel);
    records.blocks.push_back(entry);
  }
}

void read_functions(const json& profile, FuelProfile& result, Records& records) {
  // Keyed by the full signature: f(int) and f(long) stay two functions although their short names
  // are the same.
  std::map<std::string, size_t> groups;
  for (const json& record : array_field(profile, "functions", "the profile")) {
    if (!record.is_object()) malformed("a function record is not an object");
    const json& mangled = field(record, "name", "a function record");
    const json& file = field(record, "file", "a function record");
    if (!mangled.is_string() || !file.is_number_integer()) {
      malformed("a function record's name or file is of the wrong kind");
    }
    auto [signature, name] = demangle(mangled.get<std::string>());
    auto [at, added] = groups.emplace(signature, records.functions.size());
    // The first record of a signature supplies the file and line; later ones add only their
    // blocks.
    if (added) {
      ProfiledFunction function;
      function.name = name;
      function.signature = signature;
      function.file = file_at(records.files, file.get<int64_t>());
      function.line = static_cast<uint32_t>(unsigned_field(record, "line", "a function record"));
      records.functions.push_back(function);
    }
    // Pushed for merged records too, since nodes refer to functions by record number.
    records.group_of.push_back(at->second);
    read_blocks(record, at->second, result, records);
  }
}

// The call tree, each node's inclusive fuel, and the total.
void read_nodes(const json& profile, FuelProfile& result, Records& records) {
  std::vector<Node>& nodes = records.nodes;
  for (const json& record : array_field(profile, "nodes", "the profile")) {
    uint64_t parent = unsigned_at(record, 0, "a node's parent");
    int64_t function = integer_at(record, 1, "a node's function");
    if (function < -1 || function >= static_cast<int64_t>(records.group_of.size())) {
      malformed("a node's function is out of range");
    }
    // A caller's node is always made before its callees': this also rules out cycles.
    if (function >= 0 && parent >= nodes.size()) malformed("a node's parent is out of range");
    nodes.push_back({static_cast<size_t>(parent), function < 0 ? -1 : static_cast<int64_t>(records.group_of[function]),
                     unsigned_at(record, 2, "a node's calls"), unsigned_at(record, 3, "a node's fuel")});
  }
  // Must be finished before the next loop, which adds children into their parents.
  for (Node& node : nodes) node.inclusive = node.self;
  // Runs from last to first: callees stand after their callers, so a node's inclusive fuel is
  // complete when it is added to its parent. A chain with self fuel 10, 5 and 2 gets inclusive 17,
  // 7 and 2.
  for (size_t i = nodes.size(); i-- > 0;) {
    result.total_fuel = sum(result.total_fuel, nodes[i].self);
    if (nodes[i].function >= 0) {
      nodes[nodes[i].parent].inclusive = sum(nodes[nodes[i].parent].inclusive, nodes[i].inclusive);
    }
  }
}

// Each node's calls and fuel to its function, and its own fuel to its call path.
void attribute_nodes(Records& records) {
  for (const Node& node : records.nodes) {
    if (node.function < 0) {
      // A root holds charges only when the store was full; they belong to no function.
      if (node.self != 0) records.paths[{}] = sum(records.paths[{}], node.self);
      continue;
    }
    ProfiledFunction& function = records.functions[static_cast<size_t>(node.function)];
    function.calls = sum(function.calls, node.calls);
    function.self_fuel = sum(function.self_fuel, node.self);
    std::vector<size_t> path;
    bool outermost = true;  // no caller on the path is the same function (a recursion counts once)
    // The walk ends because a parent's index is smaller than its node's and node 0 can only be a
    // root. For f calling g calling f, with self fuel 4, 3 and 2, f gets self 6 and inclusive 9:
    // the inner f's 2 is already within the outer one's 9.
    for (const Node* at = &node; at->function >= 0; at = &records.nodes[at->parent]) {
      if (at != &node && at->function == node.function) outermost = false;
      path.push_back(static_cast<size_t>(at->function));
    }
    if (outermost) function.inclusive_fuel = sum(function.inclusive_fuel, node.inclusive);
    if (node.self != 0) {
      std::reverse(path.begin(), path.end());
      // Different nodes can share a path once their records are merged, so the fuel is added, not
      // set.
      records.paths[path] = sum(records.paths[path], node.self);
    }
  }
}

// The functions that ran, hottest first, with blocks and paths renumbered to match.
void put_in_order(Records& records, FuelProfile& result) {
  const std::vector<ProfiledFunction>& functions = records.functions;
  std::vector<size_t> order;
  for (size_t i = 0; i < functions.size(); ++i) {
    if (functions[i].calls != 0 || functions[i].self_fuel != 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const ProfiledFunction& x = functions[a];
    const ProfiledFunction& y = functions[b];
    if (x.self_fuel != y.self_fuel) return x.self_fuel > y.self_fuel;
    if (x.calls != y.calls) return x.calls > y.calls;
    return x.name < y.name;
  });
  // Maps old index to new; SIZE_MAX marks a function that was left out.
  std::vector<size_t> renumbered(functions.size(), SIZE_MAX);
  for (size_t i = 0; i < order.size(); ++i) {
    renumbered[order[i]] = i;
    result.functions.push_back(functions[order[i]]);
  }
  for (ProfiledBlock& block : records.blocks) {
    block.function = renumbered[block.function];
    // read_blocks kept only blocks that ran, so one in a left-out function means the payload
    // contradicts itself.
    if (block.function == SIZE_MAX) malformed("a block ran in a function that was never called");
  }
  std::sort(records.blocks.begin(), records.blocks.end(), [](const ProfiledBlock& a, const ProfiledBlock& b) {
    if (a.fuel != b.fuel) return a.fuel > b.fuel;
    if (a.function != b.function) return a.function < b.function;
    return std::tie(a.file, a.line, a.column) < std::tie(b.file, b.line, b.column);
  });
  result.blocks = std::move(records.blocks);
  // Paths in the order of their folded lines (frames joined by ';', then the fuel), as
  // flame-graph tools sort them.
  std::vector<std::pair<std::string, ProfiledPath>> named;
  for (auto& [path, fuel] : records.paths) {
    std::pair<std::string, ProfiledPath> entry;
    for (size_t function : path) {
      entry.second.functions.push_back(renumbered[function]);
      if (!entry.first.empty()) entry.first += ';';
      // Names are looked up by the old index, since records.functions keeps its order; only the
      // index stored in the path is the new one.
      entry.first += functions[function].name;
    }
    entry.second.fuel = fuel;
    // Two paths may read the same (overloads without their parameters): the line's fuel decides.
    entry.first += ' ' + std::to_string(fuel);
    named.push_back(std::move(entry));
  }
  // The fuel is compared as text, so "f 10" comes before "f 9".
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& entry : named) result.paths.push_back(std::move(entry.second));
}

}  // namespace

FuelProfile parse_profile(const std::string& payload, int64_t* fuel_remaining) {
  // Profiles nest a few levels; a payload nested deeper is refused before a tree is built.
  if (!text::json_depth_within(payload)) {
    malformed("it nests deeper than " + std::to_string(text::kMaxJsonDepth) + " levels");
  }
  json profile = json::parse(payload, nullptr, false);
  // Parsing without exceptions returns a discarded value on bad JSON, which is no object either,
  // so this one test covers both.
  if (!profile.is_object()) malformed("it is not a JSON object");
  FuelProfile result;
  Records records;
  read_header(profile, result, records, fuel_remaining);
  read_functions(profile, result, records);
  read_nodes(profile, result, records);
  attribute_nodes(records);
  put_in_order(records, result);
  return result;
}

ProfileReport profile_plugin(const call::CallOptions& options, const Instance& instance) {
  call::CallOptions call = options;
  call.preloaded = nullptr;
  std::string path = options.plugin_path;
  // Replaces any hook the caller had set, on the copy only. The path is captured by value, so the
  // hook owns its text.
  call.on_call_end = [path](const Plugin& plugin, const std::function<void(const std::string&)>& send) {
    send_profile(path, plugin, send);
  };
  ProfileReport report;
  report.run = run_plugin(call, instance);
  const std::optional<std::string>& payload = report.run.call.extra;
  // Reached only when nothing was sent at all. A payload that holds the plugin's refusal goes on
  // to parse_profile, which throws BadInput.
  if (!payload) {
    throw NoProfile(
        "the call ended without a profile: " + (report.run.error.empty() ? "the worker sent none" : report.run.error),
        report.run);
  }
  report.profile = parse_profile(*payload, &report.fuel_remaining);
  return report;
}

}  // namespace kelp_host::profile
