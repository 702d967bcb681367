// The profile runtime of a plugin's profiling form: the calling-context tree that the inserted
// code walks, and the export that hands it to the host. Compiled without the pass. Everything
// lives in static storage (zero pages until used), so the profile neither goes through the
// host's allocator nor moves the plugin's memory counters.
#include <cstddef>
#include <cstdint>

#include "metering/profile/profile_abi.h"

extern "C" {

// The node of the call that the thread is in; null outside any call. Initial-exec, as the
// accumulators: one thread-pointer-relative access.
__attribute__((tls_model("initial-exec"), visibility("hidden"))) __thread void* __kelp_profile_current = nullptr;

// The records of every profiled function, gathered by the linker; absent when none exists.
extern kelp_profile_function __start_kelp_profile_functions[] __attribute__((weak, visibility("hidden")));
extern kelp_profile_function __stop_kelp_profile_functions[] __attribute__((weak, visibility("hidden")));

__attribute__((visibility("hidden"))) void* __kelp_profile_enter(void* caller,
                                                                 const kelp_profile_function* function) noexcept;
}

namespace {

// Enough for the paths of a solver many times over; a recursion deeper than the limit is
// folded onto its deepest kept level instead of filling the store.
constexpr uint32_t kNodeCapacity = 1U << 16;
constexpr uint32_t kSlotBits = 17;  // the table stays at most half full
constexpr uint32_t kSlotMask = (1U << kSlotBits) - 1;
constexpr uint32_t kDepthLimit = 256;

// Node 0 is the root of the threads that find the store full: charges always have a node.
kelp_profile_node nodes[kNodeCapacity];
uint32_t slots[1U << kSlotBits];  // node index + 1, 0 for a free slot
uint32_t node_count = 1;
uint32_t flags = 0;
kelp_profile_view view;

// Each thread's calls hang off a root of its own, so no two threads ever write one node.
__attribute__((tls_model("initial-exec"))) __thread kelp_profile_node* thread_root = nullptr;

kelp_profile_node* claim_node() {
  uint32_t index = __atomic_fetch_add(&node_count, 1, __ATOMIC_RELAXED);
  if (index >= kNodeCapacity) {
    __atomic_fetch_or(&flags, kKelpProfileNodesExhausted, __ATOMIC_RELAXED);
    return nullptr;
  }
  return &nodes[index];
}

uint32_t index_of(const kelp_profile_node* node) { return static_cast<uint32_t>(node - nodes); }

uint32_t slot_of(uint32_t parent, const kelp_profile_function* function) {
  uint64_t key = (uint64_t{parent} << 32U) ^ reinterpret_cast<uintptr_t>(function);
  key *= 0x9E3779B97F4A7C15ULL;
  return static_cast<uint32_t>(key >> (64 - kSlotBits));
}

// The child of `owner` for `function`, made on first use; null when the store is full.
kelp_profile_node* child_of(kelp_profile_node* owner, const kelp_profile_function* function) {
  uint32_t parent = index_of(owner);
  kelp_profile_node* made = nullptr;
  for (uint32_t slot = slot_of(parent, function);; slot = (slot + 1) & kSlotMask) {
    uint32_t occupant = __atomic_load_n(&slots[slot], __ATOMIC_ACQUIRE);
    if (occupant != 0) {
      kelp_profile_node* node = &nodes[occupant - 1];
      if (node->parent == parent && node->function == function) return node;
      continue;
    }
    if (made == nullptr) {
      made = claim_node();
      if (made == nullptr) return nullptr;
      made->function = function;
      made->parent = parent;
      made->depth = owner->depth + 1;
    }
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(&slots[slot], &expected, index_of(made) + 1, false, __ATOMIC_RELEASE,
                                    __ATOMIC_ACQUIRE)) {
      return made;
    }
    // Another thread took the slot for a path of its own: probe on.
  }
}

}  // namespace

void* __kelp_profile_enter(void* caller_pointer, const kelp_profile_function* function) noexcept {
  auto* caller = static_cast<kelp_profile_node*>(caller_pointer);
  if (caller == nullptr) {
    if (thread_root == nullptr) {
      thread_root = claim_node();
      if (thread_root == nullptr) thread_root = &nodes[0];
    }
    caller = thread_root;
  }
  kelp_profile_node* node;
  if (caller->last_callee == function) {
    node = &nodes[caller->last_child];
  } else {
    kelp_profile_node* owner = caller;
    if (caller->depth >= kDepthLimit) {
      __atomic_fetch_or(&flags, kKelpProfileDepthLimited, __ATOMIC_RELAXED);
      owner = &nodes[caller->parent];
    }
    node = child_of(owner, function);
    if (node == nullptr) node = caller;  // a full store: the caller's node takes the charges
    caller->last_callee = function;
    caller->last_child = index_of(node);
  }
  node->calls += 1;
  __kelp_profile_current = node;
  return node;
}

// The site of the thread's current allocator call, stored by the inserted code.
__attribute__((tls_model("initial-exec"),
               visibility("hidden"))) __thread const kelp_allocation_site* __kelp_allocation_site = nullptr;

const kelp_allocation_site* __kelp_profile_allocation_site() noexcept { return __kelp_allocation_site; }

const kelp_profile_view* __kelp_profile_read() noexcept {
  uint32_t count = __atomic_load_n(&node_count, __ATOMIC_ACQUIRE);
  view.version = kKelpProfileVersion;
  view.flags = __atomic_load_n(&flags, __ATOMIC_RELAXED);
  view.nodes = nodes;
  view.node_count = count < kNodeCapacity ? count : kNodeCapacity;
  view.functions = __start_kelp_profile_functions;
  view.function_count = __start_kelp_profile_functions == nullptr
                            ? 0
                            : static_cast<uint64_t>(__stop_kelp_profile_functions - __start_kelp_profile_functions);
  return &view;
}
