/* A plugin's exports, imports and commits in the fewest lines, for the audit's table of cases:
   each build adds or leaves out one thing (see CMakeLists.txt). */
#include <stdint.h>
#include <stdlib.h>

int64_t __fuel_remaining = 10000;
uint64_t __runtime_signature = 1;
int64_t __curr_memory_usage, __total_memory_usage, __max_memory_usage;

#ifdef COMMITS
static volatile uint64_t committed;
__attribute__((noinline, visibility("hidden"))) void __commit_tls(void) { committed = committed + 1; }
#define COMMIT() __commit_tls()
#else
#define COMMIT() ((void)0)
#endif

#ifdef UNCOMMITTED_HELPER
__attribute__((noinline)) static int helper(int x) { return x * 3; }
#define HELP(x) helper(x)
#else
#define HELP(x) (x)
#endif

void* entry_point(void* challenge, void* callback, void* ops, void* text) {
  (void)callback;
  (void)ops;
  (void)text;
#ifdef IMPORTS_MALLOC
  static void* volatile kept;
  kept = malloc(HELP(8));
  free(kept);
#endif
  COMMIT();
  return HELP(challenge != 0) ? 0 : challenge;
}

#ifndef NO_HELP
void help(void) { COMMIT(); }
#endif

#ifdef EXTRA_EXPORT
int extra_export = 1;
#endif
