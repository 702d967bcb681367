; With bounded loops, the entry of every loop also checks the pending fuel (the thread's and,
; in optimised code, the function's local total) and commits once it has reached 1024, so that
; a loop without calls runs out of fuel. The charges are those of the plain form; a function
; without loops is metered exactly as without the option.
; RUN: %opt -passes='kelp-metering<bounded-loops>' -S %s | FileCheck %s
; RUN: %opt -passes='kelp-metering<per-block;bounded-loops>' -S %s | FileCheck %s --check-prefix=BLOCK
; RUN: %opt -passes=kelp-metering -S %s | FileCheck %s --check-prefix=PLAIN

define i64 @sum(i64* %a, i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %s = phi i64 [ 0, %entry ], [ %t, %loop ]
  %at = getelementptr i64, i64* %a, i64 %i
  %v = load i64, i64* %at
  %t = add i64 %s, %v
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  ret i64 %t
}
; CHECK-LABEL: define i64 @sum(
; CHECK:       loop:
; CHECK:         [[FUEL:%[0-9]+]] = add i64 %kelp.fuel.0, 5
; CHECK:         [[THREAD:%[0-9]+]] = load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    [[PENDING:%[0-9]+]] = add i64 [[THREAD]], [[FUEL]]
; CHECK-NEXT:    [[DUE:%[0-9]+]] = icmp uge i64 [[PENDING]], 1024
; CHECK-NEXT:    br i1 [[DUE]], label %[[COMMIT:[0-9]+]], label %[[REST:[0-9]+]]
; CHECK:       [[COMMIT]]:
; CHECK:         add i64 %{{.*}}, [[FUEL]]
; CHECK:         call void @__commit_tls()
; CHECK-NEXT:    br label %[[REST]]
; CHECK:       [[REST]]:
; CHECK-NEXT:    %kelp.signature.1 = phi i64 [ 0, %[[COMMIT]] ]
; CHECK-NEXT:    %kelp.fuel.1 = phi i64 [ 0, %[[COMMIT]] ], [ [[FUEL]], %loop ]
; CHECK:         br i1 %more, label %loop, label %exit

; BLOCK-LABEL: define i64 @sum(
; BLOCK:       loop:
; BLOCK:         store i64 %{{.*}}, {{.*}}@__thread_local_runtime_signature
; BLOCK-NEXT:    [[THREAD:%[0-9]+]] = load i64, {{.*}}@__thread_local_fuel_used
; BLOCK-NEXT:    [[DUE:%[0-9]+]] = icmp uge i64 [[THREAD]], 1024
; BLOCK-NEXT:    br i1 [[DUE]], label %[[COMMIT:[0-9]+]], label
; BLOCK:       [[COMMIT]]:
; BLOCK-NEXT:    call void @__commit_tls()

; PLAIN-LABEL: define i64 @sum(
; PLAIN-NOT:     icmp uge
; PLAIN:         ret i64 %t

define i64 @straight(i64 %x) {
  %y = mul i64 %x, %x
  ret i64 %y
}
; CHECK-LABEL: define i64 @straight(
; CHECK-NOT:     icmp
; CHECK:         call void @__commit_tls()
; CHECK-NEXT:    ret i64 %y
