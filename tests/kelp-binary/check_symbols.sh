#!/usr/bin/env bash
# The plugin's dynamic symbols: it exports exactly the ABI, and imports no allocator of the C
# or C++ runtime, failures' storage included (all memory comes from the host).
set -euo pipefail
plugin=$1
status=0

exports=$(nm -D --defined-only "$plugin" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
expected=$(printf '%s\n' __curr_memory_usage __fuel_remaining __max_memory_usage __runtime_signature \
  __total_memory_usage entry_point help | sort)
if [ "$exports" != "$expected" ]; then
  echo "exports differ from the ABI:"; diff <(echo "$expected") <(echo "$exports") || true
  status=1
fi

imports=$(nm -D --undefined-only "$plugin" | awk '{print $NF}' | sed 's/@.*//')
# The C allocators, operator new and delete, and the C++ runtime's entry points that allocate
# an exception's storage (or release it) outside the host allocator.
forbidden='^(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|_Zn[wa]m.*|_Zd[la]Pv.*|__cxa_allocate_exception|__cxa_free_exception|__cxa_allocate_dependent_exception|__cxa_free_dependent_exception|__cxa_throw|__cxa_demangle|_ZSt[0-9]+__throw_.*|_ZSt17current_exceptionv|_ZSt17rethrow_exception.*|_ZNSt15__exception_ptr.*)$'
if bad=$(echo "$imports" | grep -E "$forbidden"); then
  echo "the plugin imports runtime allocators:"; echo "$bad"
  status=1
fi
for needed in __host_alloc __host_alloc_zeroed __host_realloc __host_dealloc __host_alloc_error; do
  # A here-string, not a pipe: grep -q stops at the first match, and under pipefail the
  # writer's SIGPIPE would count as a missing import.
  grep -qx "$needed" <<<"$imports" || { echo "missing host import $needed"; status=1; }
done
[ $status -eq 0 ] && echo "exports and imports as expected"
exit $status
