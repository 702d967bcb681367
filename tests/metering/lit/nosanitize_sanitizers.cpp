// Through clang's own pipelines, where the sanitizers run after the pass: AddressSanitizer
// checks the program's own accesses but none of the accumulators'. (ThreadSanitizer honours
// `!nosanitize` only from LLVM 15 on.)
// RUN: %clang -O0 -fsanitize=address %s -o - | FileCheck %s --implicit-check-not='(i64* @__thread_local_'
// RUN: %clang -O2 -fsanitize=address %s -o - | FileCheck %s --implicit-check-not='(i64* @__thread_local_'

// CHECK-LABEL: define{{.*}} i32 @_Z6sum_ofPKii(
// CHECK-DAG:     load i64, i64* @__thread_local_fuel_used, align 8, !nosanitize
// CHECK-DAG:     call void @__asan_report_load4(
// CHECK-DAG:     call void @__commit_tls(), !nosanitize
int sum_of(const int* values, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += values[i] * 3 + (sum >> 2);
  return sum;
}
