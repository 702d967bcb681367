// Through clang's own pipelines: the pass runs at every optimisation level (at -O0 every
// function is optnone), after inlining, and start-up code stays unmetered.
// RUN: %clang -O0 %s -o - | %verify | FileCheck %s
// RUN: %clang -O2 %s -o - | %verify | FileCheck %s --check-prefixes=CHECK,O2

#include <cstdio>

static int twice(int x) { return 2 * x; }

// O2-LABEL: define{{.*}} i32 @_Z7inlinedi(
// O2-NOT:     call{{.*}}twice
// O2:         call void @__commit_tls()
int inlined(int x) { return twice(x) + 1; }

// CHECK-LABEL: define{{.*}} i32 @_Z8constantv(
// CHECK-NOT:     @__thread_local_fuel_used
// CHECK:         call void @__commit_tls()
// CHECK-NEXT:    ret i32 7
int constant() { return 7; }

// The exported help wrapper: a call of the help routine (kept out of line, so the call stays)
// and the return.
__attribute__((noinline)) void print_help() { std::fputs("help\n", stdout); }
// CHECK-LABEL: define{{.*}} void @_Z4helpv(
// CHECK-NOT:     @__thread_local_fuel_used
// CHECK:         call void @_Z10print_helpv()
// CHECK-NEXT:    call void @__commit_tls()
// CHECK-NEXT:    ret void
__attribute__((noinline)) void help() { print_help(); }

struct Registered {
  Registered() { std::puts("loaded"); }
};
Registered registered;
// CHECK-LABEL: define internal void @_GLOBAL__sub_I_pipeline.cpp()
// CHECK-NOT:     __commit_tls
// CHECK:       }
