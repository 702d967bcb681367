; In optimised code the blocks charge two local totals, which are added to the thread's
; accumulators only before calls and ways out: none of that in call-free code (a loop charges
; once at its exit), and charges along straight-line code fold into one constant.
; RUN: %opt -passes=kelp-metering -S %s | FileCheck %s
; GlobalsAA, computed before the metering, must not survive it: otherwise a later pass takes
; the callee for one that writes no memory and merges the accumulator accesses around it.
; RUN: %opt -passes='require<globals-aa>,kelp-metering,gvn' -S %s | FileCheck %s --check-prefix=STALE

declare void @sink(i64)
declare void @fail_now() noreturn
declare i32 @__gxx_personality_v0(...)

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
; CHECK-DAG:     [[FUEL:%kelp\.fuel[.0-9]*]] = phi i64 [ 0, %entry ], [ [[FUEL_NEXT:%[0-9]+]], %loop ]
; CHECK-DAG:     [[FUEL_NEXT]] = add i64 [[FUEL]], 5
; CHECK-NOT:     @__thread_local
; CHECK:       exit:
; CHECK-NEXT:    [[OLD:%.*]] = load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    [[NEW:%.*]] = add i64 [[OLD]], [[FUEL_NEXT]]
; CHECK-NEXT:    store i64 [[NEW]], {{.*}}@__thread_local_fuel_used
; CHECK:         call void @__commit_tls()
; CHECK-NEXT:    ret i64 %t

; Looks free of memory writes to GlobalsAA before the metering.
define internal i64 @square(i64 %x) noinline {
  %y = mul i64 %x, %x
  ret i64 %y
}

; The pending charges are published before each call, and nothing is added after a call
; that is followed only by the return.
define i64 @twice(i64 %x) {
entry:
  %a = mul i64 %x, 3
  %b = call i64 @square(i64 %a)
  %c = add i64 %b, 1
  %d = call i64 @square(i64 %c)
  ret i64 %d
}
; CHECK-LABEL: define i64 @twice(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %a = mul i64 %x, 3
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 4
; CHECK-NEXT:    store
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_runtime_signature
; CHECK-NEXT:    xor i64 %{{.*}}, {{-?[0-9]+}}
; CHECK-NEXT:    store
; CHECK-NEXT:    %b = call i64 @square(i64 %a)
; CHECK-NEXT:    %c = add i64 %b, 1
; CHECK-NEXT:    %d = call i64 @square(i64 %c)
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i64 %d

define i64 @work_between_calls(i64 %x) {
entry:
  %b = call i64 @square(i64 %x)
  br label %again
again:
  %c = add i64 %b, 1
  %d = call i64 @square(i64 %c)
  ret i64 %d
}
; STALE-LABEL: define i64 @work_between_calls(
; STALE:         call i64 @square(i64 %x)
; STALE-NOT:     call
; STALE:         load i64, {{.*}}@__thread_local_fuel_used
; STALE-NEXT:    add i64 %{{.*}}, 2
; STALE:         call i64 @square(i64 %c)

define i64 @branches(i64 %x) {
entry:
  %c = icmp sgt i64 %x, 0
  br i1 %c, label %positive, label %done
positive:
  %y = mul i64 %x, %x
  %z = udiv i64 %y, 3
  br label %done
done:
  %r = phi i64 [ %x, %entry ], [ %z, %positive ]
  ret i64 %r
}
; CHECK-LABEL: define i64 @branches(
; CHECK:       done:
; CHECK-DAG:     [[PENDING:%kelp\.fuel[.0-9]*]] = phi i64 [ 6, %positive ], [ 1, %entry ]
; CHECK-DAG:     add i64 %{{.*}}, [[PENDING]]
; CHECK:         call void @__commit_tls()

; Charges made on the way to a noreturn call, or while unwinding, are published before the
; call and before the `resume`, though neither path commits.
define i64 @failing(i64 %x) personality i32 (...)* @__gxx_personality_v0 {
entry:
  %bad = icmp slt i64 %x, 0
  br i1 %bad, label %fail, label %ok
fail:
  call void @fail_now()
  unreachable
ok:
  %y = add i64 %x, 1
  invoke void @sink(i64 %y)
          to label %done unwind label %cleanup
done:
  ret i64 %y
cleanup:
  %pad = landingpad { i8*, i32 }
          cleanup
  %z = mul i64 %y, 5
  call void @sink(i64 %z)
  resume { i8*, i32 } %pad
}
; CHECK-LABEL: define i64 @failing(
; CHECK:       fail:
; CHECK:         store i64 %{{.*}}, {{.*}}@__thread_local_runtime_signature
; CHECK-NEXT:    call void @fail_now()
; CHECK-NEXT:    unreachable
; CHECK:       ok:
; CHECK:         store i64 %{{.*}}, {{.*}}@__thread_local_runtime_signature
; CHECK-NEXT:    invoke void @sink(i64 %y)
; CHECK:       done:
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i64 %y
; CHECK:       cleanup:
; CHECK-NEXT:    landingpad
; CHECK-NEXT:      cleanup
; CHECK-NEXT:    %z = mul i64 %y, 5
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 3
; CHECK:         call void @sink(i64 %z)
; CHECK-NOT:     __commit_tls
; CHECK:         resume
