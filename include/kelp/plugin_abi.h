/*
 * The binary interface of a kelp solver plugin, for host writers in any language.
 *
 * A plugin is a shared object. The host loads it (dlopen with RTLD_NOW works), provides
 * the five allocator symbols below from its own executable or an earlier-loaded library,
 * and calls `entry_point` (any thread, any number of times) or `help`.
 *
 * All integers are little-endian; every record is a sequence of 64-bit words unless stated.
 */
#ifndef KELP_PLUGIN_ABI_H
#define KELP_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Growable arrays -------------------------------------------------------------------
 * Every array that crosses the boundary is three words: capacity (elements reserved),
 * address of the first element, length (elements in use). An array's owner releases it
 * with __host_dealloc(data, capacity * element size, element alignment); an array of
 * capacity 0 holds no memory and is never released. The plugin's empty arrays carry a
 * non-null, aligned dummy address (the element alignment), never to be dereferenced.
 */

/* One clause: literals are non-zero signed variable numbers (|l| is the 1-based variable,
 * the sign its polarity). Element size 4, alignment 4. 24 bytes. */
typedef struct kelp_clause {
  uint64_t capacity;
  int32_t* literals;
  uint64_t length;
} kelp_clause;

/* One problem instance, owned by the host and only read by the plugin during the call.
 * 64 bytes: clauses at offset 0 (element size 24, alignment 8), seed at 24, variable count at 56.
 *
 * What the host must guarantee: the record and every array it points to are readable for
 * the whole call, and each array's length does not exceed its capacity (the plugin reads
 * `length` elements from `data`; a shorter buffer is outside the contract). The address of
 * an array of length 0 is never read and may be anything, null included.
 * What the plugin checks itself: every literal lies in 1..variable_count in magnitude
 * (0, -2^31 and out-of-range literals give the error value), the byte sizes its own arrays
 * would need (a variable count of 2^63 or more gives the error value before anything is
 * allocated; a smaller one becomes allocator requests of up to that many bytes, which a host
 * with bounded memory refuses through __host_alloc_error), and every index it computes. */
typedef struct kelp_challenge {
  uint64_t clauses_capacity;
  kelp_clause* clauses;
  uint64_t clauses_length;
  uint8_t seed[32];
  uint64_t variable_count;
} kelp_challenge;

/* One assignment handed to the solution callback: one byte per variable, 0 = false,
 * 1 = true, index i holding variable i + 1. Owned by the plugin and valid only during the
 * callback invocation: copy it to keep it. 24 bytes. */
typedef struct kelp_solution {
  uint64_t capacity;
  uint8_t* assignment;
  uint64_t length;
} kelp_solution;

/* Hyperparameter text: one JSON object, UTF-8. The buffer (capacity bytes) must come from
 * __host_alloc(capacity, 1); the plugin takes it over and releases it, so the host must not
 * use or release it after the call. Capacity 0 means no buffer (nothing is released).
 * A capacity of KELP_TEXT_ABSENT marks that there are no hyperparameters; the other two
 * words are then not read. 24 bytes. */
typedef struct kelp_text {
  uint64_t capacity;
  uint8_t* data;
  uint64_t length;
} kelp_text;

#define KELP_TEXT_ABSENT ((uint64_t)1 << 63)

/* ---- Error handle ----------------------------------------------------------------------
 * NULL means success. Otherwise it points to an error object: a 24-byte record (alignment 8)
 * holding a message text (capacity, address, length; element size 1, alignment 1), both
 * made with the host allocator. Whoever receives an error handle owns it and releases
 * the message first (if its capacity is non-zero), then the record:
 *   __host_dealloc(message, capacity, 1); __host_dealloc(error, 24, 8);
 * The plugin's errors carry the message "Panic occurred calling solve_challenge". */
typedef struct kelp_error {
  uint64_t capacity;
  char* message;
  uint64_t length;
} kelp_error;

/* ---- Solution callback -----------------------------------------------------------------
 * A data pointer and an operations table of 64-bit entries. The plugin reads only the sixth
 * entry (byte offset 40), the invocation routine, and calls it synchronously on the thread
 * that called entry_point. An error it returns is an error object as above, made with the
 * host allocator: the plugin releases it (accounted in the memory counters) and carries on. */
typedef kelp_error* (*kelp_invoke_fn)(void* data, const kelp_solution* solution);

typedef struct kelp_callback_ops {
  void* reserved[5]; /* free for the host's own use; only a claim (below) reads the first */
  kelp_invoke_fn invoke;
} kelp_callback_ops;

/* A host may also take the claim that the challenge has no satisfying assignment. It then
 * passes a longer table whose first entry holds KELP_CLAIMS_MARKER(1): a value that no code
 * address and no null takes, with the table's version in its low byte (version 1 has the one
 * entry below). A plugin reads past the sixth entry only after finding the marker there, so a
 * host that passes the plain table never sees a claim, and a plugin that makes none reads the
 * sixth entry alone, as before. The routine takes the data pointer; an error it returns is
 * released by the plugin as the invocation routine's are. */
#define KELP_CLAIMS_MARKER(version) (((uint64_t)0x6b656c70636c61 << 8) | (uint64_t)(version))
typedef kelp_error* (*kelp_unsatisfiable_fn)(void* data);

typedef struct kelp_callback_ops_claims {
  kelp_callback_ops base; /* base.reserved[0] holds the marker */
  kelp_unsatisfiable_fn unsatisfiable;
} kelp_callback_ops_claims;

/* ---- Exports ---------------------------------------------------------------------------- */

/* Runs the solver on one challenge. Returns NULL, or an error object that passes to the host. */
typedef kelp_error* (*kelp_entry_point_fn)(const kelp_challenge* challenge, void* callback_data,
                                           const kelp_callback_ops* callback_ops, const kelp_text* hyperparameters);
/* Writes the help text to standard output. */
typedef void (*kelp_help_fn)(void);

/* The two exports, declared for a plugin that defines them itself: the declarations carry
 * default visibility, so the definitions are exported even when the plugin is compiled with
 * hidden visibility (as kelp_add_metered_plugin compiles it). */
#if defined(__GNUC__)
#define KELP_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define KELP_PLUGIN_EXPORT
#endif
KELP_PLUGIN_EXPORT kelp_error* entry_point(const kelp_challenge* challenge, void* callback_data,
                                           const kelp_callback_ops* callback_ops, const kelp_text* hyperparameters);
KELP_PLUGIN_EXPORT void help(void);

/* Exit statuses of a process that a plugin call ended: the fuel budget ran out, or (in a host
 * built on the kelp host library) __host_alloc_error was called. */
#define KELP_EXIT_OUT_OF_FUEL 87
#define KELP_EXIT_ALLOCATION_FAILURE 86

/* Exported 64-bit globals (symbol names):
 *   int64_t  __fuel_remaining     signed budget, 10000 at load; the host may store another
 *                                 before a call. When a commit takes it below zero the plugin
 *                                 prints "\nRuntime signature: %lu\n" and exits with status KELP_EXIT_OUT_OF_FUEL
 *                                 (once: other threads that find it exhausted wait for that exit).
 *   uint64_t __runtime_signature  XOR of the constants of every executed basic block, from a
 *                                 fixed non-zero start value.
 *   int64_t  __curr_memory_usage  bytes currently held (the plugin's releases of host blocks,
 *                                 such as the hyperparameter text, count too, so it may go negative)
 *   uint64_t __total_memory_usage bytes ever requested
 *   int64_t  __max_memory_usage   peak of the current count
 * The plugin never resets them; all change through relaxed atomic read-modify-writes. */

/* ---- Imports: the host provides these ------------------------------------------------------
 * Sizes and alignments are unsigned 64-bit; alignments are powers of two. Null means failure.
 * __host_alloc_error is called with the failed request's size and alignment and must not return
 * (if it does, the plugin aborts rather than go on without the block). */
void* __host_alloc(uint64_t size, uint64_t align);
void* __host_alloc_zeroed(uint64_t size, uint64_t align);
void* __host_realloc(void* ptr, uint64_t old_size, uint64_t align, uint64_t new_size);
void __host_dealloc(void* ptr, uint64_t size, uint64_t align);
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void __host_alloc_error(uint64_t size, uint64_t align);

#ifdef __cplusplus
}
#endif

#endif /* KELP_PLUGIN_ABI_H */
