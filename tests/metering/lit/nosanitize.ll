; Every instruction that the pass inserts is `!nosanitize`, in both forms of charging: the
; sanitizers run after the pass and leave the thread's own accumulators alone.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s --check-prefixes=UNMARKED,PER-BLOCK
; RUN: %opt -passes=kelp-metering -S %s | FileCheck %s --check-prefixes=UNMARKED,DEFERRED
; UNMARKED-NOT: {{@__thread_local_[a-z_]+, align 8$|call void @__commit_tls\(\)$}}

declare void @sink(i64)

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
  call void @sink(i64 %t)
  ret i64 %t
}
; PER-BLOCK-LABEL: define i64 @sum(
; PER-BLOCK:       loop:
; PER-BLOCK:         [[FUEL:%.*]] = load i64, i64* @__thread_local_fuel_used, align 8, !nosanitize ![[EMPTY:[0-9]+]]
; PER-BLOCK-NEXT:    [[MORE:%.*]] = add i64 [[FUEL]], 5, !nosanitize ![[EMPTY]]
; PER-BLOCK-NEXT:    store i64 [[MORE]], i64* @__thread_local_fuel_used, align 8, !nosanitize ![[EMPTY]]
; PER-BLOCK-NEXT:    [[SIGNATURE:%.*]] = load i64, i64* @__thread_local_runtime_signature, align 8, !nosanitize ![[EMPTY]]
; PER-BLOCK-NEXT:    [[FOLDED:%.*]] = xor i64 [[SIGNATURE]], {{-?[0-9]+}}, !nosanitize ![[EMPTY]]
; PER-BLOCK-NEXT:    store i64 [[FOLDED]], i64* @__thread_local_runtime_signature, align 8, !nosanitize ![[EMPTY]]
; PER-BLOCK:       exit:
; PER-BLOCK:         call void @__commit_tls(), !nosanitize ![[EMPTY]]
; PER-BLOCK-NEXT:    ret i64 %t
; PER-BLOCK:       ![[EMPTY]] = !{}

; The loop charges a local total; the flushes before the call and the commit are marked.
; DEFERRED-LABEL: define i64 @sum(
; DEFERRED:       loop:
; DEFERRED:         add i64 %kelp.fuel{{[.0-9]*}}, 5, !nosanitize ![[EMPTY:[0-9]+]]
; DEFERRED:         xor i64 %kelp.signature{{[.0-9]*}}, {{-?[0-9]+}}, !nosanitize ![[EMPTY]]
; DEFERRED:       exit:
; DEFERRED:         [[FUEL:%.*]] = load i64, i64* @__thread_local_fuel_used, align 8, !nosanitize ![[EMPTY]]
; DEFERRED-NEXT:    [[MORE:%.*]] = add i64 [[FUEL]], %{{.*}}, !nosanitize ![[EMPTY]]
; DEFERRED-NEXT:    store i64 [[MORE]], i64* @__thread_local_fuel_used, align 8, !nosanitize ![[EMPTY]]
; DEFERRED:         call void @sink(i64 %t)
; DEFERRED-NEXT:    call void @__commit_tls(), !nosanitize ![[EMPTY]]
; DEFERRED-NEXT:    ret i64 %t
; DEFERRED:       ![[EMPTY]] = !{}
