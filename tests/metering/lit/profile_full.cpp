// More call paths than the profile's store holds: later new paths are charged to their
// caller's node (the flag set), and every unit is still in the profile, exactly what the
// plain form publishes.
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
// Hundreds of thousands of distinct paths for a store of 2^16 nodes, two of them roots (the
// thread's and the spare one).
// CHECK:      paths 65534 deepest {{[0-9]+}} flags 1
// CHECK-NEXT: profile fuel [[FUEL:[0-9]+]]
// CHECK-NEXT: commits {{[0-9]+}} fuel [[FUEL]] signature {{[0-9]+}}

extern "C" {

int right(int n);

// Out of line, so that neither recursion becomes a loop.
__attribute__((noinline)) int combine(int a, int b) { return a * 3 - b; }

__attribute__((noinline)) int left(int n) { return n == 0 ? 1 : combine(left(n - 1), right(n - 1)); }

__attribute__((noinline)) int right(int n) { return n == 0 ? 2 : combine(right(n - 1), left(n - 1)); }

}  // extern "C"

int main() { return left(17) == 12345 ? 1 : 0; }
