// Charging local totals (optimised code) publishes, at every commit, exactly what charging the
// accumulators in every block publishes: the same program, metered both ways, run to the end.
// RUN: %cxx -O2 -S -emit-llvm %s -o %t.ll
// RUN: %opt -passes=kelp-metering %t.ll -o %t.deferred.bc
// RUN: %opt -passes='kelp-metering<per-block>' %t.ll -o %t.per-block.bc
// RUN: %cxx -O2 %t.deferred.bc %S/Inputs/counting_runtime.cpp -o %t.deferred
// RUN: %cxx -O2 %t.per-block.bc %S/Inputs/counting_runtime.cpp -o %t.per-block
// RUN: %t.deferred > %t.deferred.out
// RUN: %t.per-block > %t.per-block.out
// RUN: diff %t.deferred.out %t.per-block.out
// RUN: FileCheck %s < %t.deferred.out
// CHECK: commits {{[1-9][0-9]*}} fuel {{[1-9][0-9]*}} signature {{[0-9]+}}
// CHECK-NOT: fuel

#include <cstdint>

namespace {

struct Rng {
  uint64_t state;
  __attribute__((noinline)) uint64_t next() {
    state ^= state << 13U;
    state ^= state >> 7U;
    state ^= state << 17U;
    return state;
  }
};

__attribute__((noinline)) int pick(Rng& random, int n) { return n <= 0 ? 0 : static_cast<int>(random.next() % n); }

__attribute__((noinline)) void may_throw(int x) {
  if (x == 99) throw x;
}

struct Counted {
  int* count;
  ~Counted() { ++*count; }
};

__attribute__((noinline)) int guarded(int x, int* count) {
  Counted counted{count};
  may_throw(x);
  return x * 2;
}

[[noreturn]] __attribute__((noinline)) void give_up(int code) { throw code; }

__attribute__((noinline)) int work(int steps) {
  Rng random{88172645463325252ULL};
  int total = 0;
  int count = 0;
  for (int i = 0; i < steps; ++i) {
    int k = pick(random, 100);
    if (k < 30) {
      total += k;
    } else if (k < 60) {
      total ^= k * 7;
    } else {
      for (int j = 0; j < k % 5; ++j) total += j * k;  // call-free inner loop
    }
    try {
      total += guarded(k, &count);
      if (k == 42) give_up(k);
    } catch (int code) {
      total -= code;
    }
  }
  return total + count;
}

}  // namespace

int main() { return work(2000) == 12345 ? 1 : 0; }
