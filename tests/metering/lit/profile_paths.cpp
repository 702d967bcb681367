// The profiling form run to the end: it publishes exactly what the plain form publishes, its
// paths hold all of it, code after a catch is charged to the catching call (not under the
// frame that threw, which the unwinder left without its exits), and recursion makes a path
// per level.
// RUN: %cxx -O2 -S -emit-llvm %s -o %t.ll
// RUN: %opt -passes=kelp-metering %t.ll -o %t.plain.bc
// RUN: %opt -passes='kelp-metering<profile>' %t.ll -o %t.profile.bc
// RUN: %cxx -O2 %t.plain.bc %S/Inputs/counting_runtime.cpp -o %t.plain
// RUN: %cxx -O2 -I%S/../../.. %t.profile.bc %S/Inputs/counting_runtime.cpp %S/Inputs/profile_dump.cpp \
// RUN:   %S/../../../metering/profile/profile_runtime.cpp -o %t.profile
// RUN: %t.plain > %t.plain.out
// RUN: %t.profile > %t.profile.out
// RUN: FileCheck %s < %t.profile.out
// RUN: tail -1 %t.profile.out | diff - %t.plain.out
// CHECK:      path main calls 1
// CHECK-NEXT: path main;catcher calls 5
// CHECK-NEXT: path main;catcher;thrower calls 5
// CHECK-NEXT: path main;catcher;after calls 3
// CHECK-NEXT: path main;recurse calls 1
// CHECK-NEXT: path main;recurse;recurse calls 1
// CHECK-NEXT: path main;recurse;recurse;recurse calls 1
// CHECK-NEXT: path main;recurse;recurse;recurse;recurse calls 1
// CHECK-NEXT: path main;recurse;recurse;recurse;after calls 1
// CHECK-NEXT: path main;recurse;recurse;after calls 1
// CHECK-NEXT: path main;recurse;after calls 1
// CHECK-NEXT: paths 11 deepest 5 flags 0
// CHECK-NEXT: profile fuel [[FUEL:[0-9]+]]
// CHECK-NEXT: commits {{[0-9]+}} fuel [[FUEL]] signature {{[0-9]+}}

extern "C" {

__attribute__((noinline)) void thrower(int x) {
  if (x > 1) throw x;
}

__attribute__((noinline)) int after(int x) { return x * 3 + 1; }

__attribute__((noinline)) int catcher(int x) {
  try {
    thrower(x);
  } catch (int code) {
    return after(code);
  }
  return x;
}

__attribute__((noinline)) int recurse(int n) { return n == 0 ? 0 : after(recurse(n - 1)); }

}  // extern "C"

int main() {
  int total = 0;
  for (int i = 0; i < 5; ++i) total += catcher(i);
  return total + recurse(3) == 12345 ? 1 : 0;
}
