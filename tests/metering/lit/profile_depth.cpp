// A recursion deeper than the profile keeps: the levels below the limit fold onto the deepest
// kept level (one path per function there, the flag set), and every unit is still in the
// profile, exactly what the plain form publishes.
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
// main, then `descend` on levels 2 to 256 and its `leaf` on levels 3 to 256: the deeper
// calls of both are charged to those two paths of level 256.
// CHECK:      paths 510 deepest 256 flags 2
// CHECK-NEXT: profile fuel [[FUEL:[0-9]+]]
// CHECK-NEXT: commits {{[0-9]+}} fuel [[FUEL]] signature {{[0-9]+}}

extern "C" {

__attribute__((noinline)) int leaf(int x) { return x ^ 5; }

__attribute__((noinline)) int descend(int n) { return n == 0 ? leaf(0) : leaf(descend(n - 1)); }

}  // extern "C"

int main() { return descend(1000) == 12345 ? 1 : 0; }
