; Charges land in every block of nonzero weight, after its PHIs, and nowhere else; commits
; land before every return and nowhere else.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s

; The accumulators are initial-exec thread-locals and the commit a hidden (direct) call.
; CHECK-DAG: @__thread_local_fuel_used = external hidden thread_local(initialexec) global i64
; CHECK-DAG: @__thread_local_runtime_signature = external hidden thread_local(initialexec) global i64

declare void @callee()
declare void @fail_now() noreturn

; Only returns a constant, or an argument: commits, charges nothing.
define i32 @constant() {
  ret i32 42
}
; CHECK-LABEL: define i32 @constant()
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i32 42

define i64 @argument(i64 %x) {
  ret i64 %x
}
; CHECK-LABEL: define i64 @argument(
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i64 %x

; Only calls and returns: the callee charges its own work.
define void @forward() {
  call void @callee()
  ret void
}
; CHECK-LABEL: define void @forward()
; CHECK-NEXT:    call void @callee()
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret void

; A call in a loop is work: otherwise a loop around an unmetered call would run for free.
define void @calls_in_loop() {
entry:
  br label %loop
loop:
  call void @callee()
  br label %loop
}
; CHECK-LABEL: define void @calls_in_loop()
; CHECK:       loop:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 1
; CHECK-NOT:     __commit_tls
; CHECK:       }

define i64 @branches(i64 %a, i64 %b) {
entry:
  %c = icmp ult i64 %a, %b
  br i1 %c, label %only_branch, label %join
only_branch:
  br label %join
join:
  %p = phi i64 [ %a, %entry ], [ %b, %only_branch ]
  %q = mul i64 %p, 3
  %r = udiv i64 %q, %b
  ret i64 %r
}
; CHECK-LABEL: define i64 @branches(
; CHECK:       entry:
; CHECK-NEXT:    [[F0:%.*]] = load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    [[F1:%.*]] = add i64 [[F0]], 1
; CHECK-NEXT:    store i64 [[F1]], {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    [[S0:%.*]] = load i64, {{.*}}@__thread_local_runtime_signature
; CHECK-NEXT:    [[S1:%.*]] = xor i64 [[S0]], {{-?[0-9]+}}
; CHECK-NEXT:    store i64 [[S1]], {{.*}}@__thread_local_runtime_signature
; CHECK-NEXT:    %c = icmp ult i64 %a, %b
; CHECK:       only_branch:
; CHECK-NEXT:    br label %join
; CHECK:       join:
; CHECK-NEXT:    %p = phi i64
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 5
; CHECK-NEXT:    store
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_runtime_signature
; CHECK-NEXT:    xor i64
; CHECK-NEXT:    store
; CHECK-NEXT:    %q = mul i64 %p, 3
; CHECK-NEXT:    %r = udiv i64 %q, %b
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i64 %r

; Several returns each commit; a path into a noreturn call is charged but never commits.
define i32 @checked(i32 %x) {
entry:
  %negative = icmp slt i32 %x, 0
  br i1 %negative, label %fail, label %test_zero
fail:
  call void @fail_now()
  unreachable
test_zero:
  %zero = icmp eq i32 %x, 0
  br i1 %zero, label %early, label %late
early:
  ret i32 0
late:
  %y = add i32 %x, 7
  ret i32 %y
}
; CHECK-LABEL: define i32 @checked(
; CHECK:       fail:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 1
; CHECK-NOT:     __commit_tls
; CHECK:         call void @fail_now()
; CHECK-NEXT:    unreachable
; CHECK:       test_zero:
; CHECK-NOT:     __commit_tls
; CHECK:       early:
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i32 0
; CHECK:       late:
; CHECK-NOT:     __commit_tls
; CHECK:         %y = add i32 %x, 7
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i32 %y

; CHECK: declare hidden void @__commit_tls()
