; A musttail call stays next to its return (with an optional bitcast): the commit goes before it.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s
; RUN: %opt -passes=kelp-metering -S %s | FileCheck %s --check-prefix=DEFERRED

declare i32 @target(i32)
declare i8* @make()

define i32 @forward_plus_one(i32 %x) {
  %y = add i32 %x, 1
  %r = musttail call i32 @target(i32 %y)
  ret i32 %r
}
; CHECK-LABEL: define i32 @forward_plus_one(
; CHECK:         %y = add i32 %x, 1
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    %r = musttail call i32 @target(i32 %y)
; CHECK-NEXT:    ret i32 %r
; DEFERRED-LABEL: define i32 @forward_plus_one(
; DEFERRED:         store i64 %{{.*}}, {{.*}}@__thread_local_runtime_signature
; DEFERRED-NEXT:    call void @__commit_tls()
; DEFERRED-NEXT:    %r = musttail call i32 @target(i32 %y)
; DEFERRED-NEXT:    ret i32 %r

define i32* @forward_cast() {
  %r = musttail call i8* @make()
  %c = bitcast i8* %r to i32*
  ret i32* %c
}
; CHECK-LABEL: define i32* @forward_cast()
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    %r = musttail call i8* @make()
; CHECK-NEXT:    %c = bitcast i8* %r to i32*
; CHECK-NEXT:    ret i32* %c
