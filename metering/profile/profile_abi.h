// What the profiling form of a plugin records, as the host reads it through the export
// `__kelp_profile_read` of lib<NAME>-profile.so. The pass emits one function record per
// metered function (in the section that the linker gathers between
// __start_kelp_profile_functions and __stop_kelp_profile_functions); the runtime keeps the
// calling-context tree: one node per call path, per thread.
#pragma once

#include <cstdint>

extern "C" {

// A block that charges fuel: its weight, and where its code comes from (null file and line 0
// without debug information).
struct kelp_profile_block {
  uint64_t weight;
  const char* file;
  uint32_t line;
  uint32_t column;
};

struct kelp_profile_function {
  const char* name;  // mangled
  const char* file;
  uint32_t line;
  uint32_t block_count;
  uint64_t* block_counts;  // executions of each block
  const kelp_profile_block* blocks;
};

// A call path: the function that was called along it, and what that function did on it.
// The inserted code adds the function's own charges to `self_fuel`, the node's first word.
struct kelp_profile_node {
  uint64_t self_fuel;
  uint64_t calls;
  const kelp_profile_function* function;     // null for a root (one per thread; charged only when the store was full)
  uint32_t parent;                           // index of the caller's node (a root's is meaningless)
  uint32_t depth;                            // 0 for a root
  const kelp_profile_function* last_callee;  // the last child looked up, which the next call likely wants
  uint32_t last_child;
  uint32_t reserved;
};

enum : uint32_t {
  // The node store was full: later new paths were charged to their caller's node.
  kKelpProfileNodesExhausted = 1U << 0,
  // Paths deeper than the depth limit were cut: their deeper calls hang off the deepest node kept.
  kKelpProfileDepthLimited = 1U << 1,
};

inline constexpr uint32_t kKelpProfileVersion = 1;

struct kelp_profile_view {
  uint32_t version;
  uint32_t flags;
  const kelp_profile_node* nodes;
  uint64_t node_count;
  const kelp_profile_function* functions;
  uint64_t function_count;
};

// The profile so far. Reading it while other threads call the plugin sees their figures as
// they stand.
__attribute__((visibility("default"))) const kelp_profile_view* __kelp_profile_read() noexcept;

// Where an allocation was requested: the innermost frame in the author's own code (the
// toolkit's when none is), as the pass stores it before each call of an allocator entry point.
struct kelp_allocation_site {
  const char* file;
  uint32_t line;
  uint32_t column;
  const char* function;  // its unqualified name
};

// The site of the allocator call that the calling thread is making (null when unknown): for the
// host's allocator, which calls it from inside __host_alloc, __host_alloc_zeroed and __host_realloc.
__attribute__((visibility("default"))) const kelp_allocation_site* __kelp_profile_allocation_site() noexcept;
}
