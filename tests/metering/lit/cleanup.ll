; After the metering, the accumulators stay in registers through call-free code (a loop
; charges once per exit, not per iteration) and are reloaded after every call, which may
; commit. GlobalsAA, computed before the metering, must not survive it.
; RUN: %opt -passes='require<globals-aa>,kelp-metering' -S %s | FileCheck %s

define i64 @sum(i64* %a, i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %s = phi i64 [ 0, %entry ], [ %t, %loop ]
  %at = getelementptr i64, i64* %a, i64 %i
  %v = load i64, i64* %at
  store i64 %s, i64* %at
  %t = add i64 %s, %v
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  ret i64 %t
}
; CHECK-LABEL: define i64 @sum(
; CHECK:       loop:
; CHECK-NOT:     @__thread_local
; CHECK:       exit:
; CHECK:         store i64 %{{.*}}, {{.*}}@__thread_local_fuel_used
; CHECK:         call void @__commit_tls()

; Looks free of memory writes to GlobalsAA before the metering.
define internal i64 @square(i64 %x) noinline {
  %y = mul i64 %x, %x
  ret i64 %y
}

define i64 @twice(i64 %x) {
entry:
  %a = mul i64 %x, 3
  %b = call i64 @square(i64 %a)
  br label %again
again:
  %c = add i64 %b, 1
  %d = call i64 @square(i64 %c)
  ret i64 %d
}
; CHECK-LABEL: define i64 @twice(
; CHECK:         call i64 @square(
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK:         call i64 @square(
; CHECK-NEXT:    call void @__commit_tls()
