; Landing pads are charged after the landingpad instruction; the unwinding path never commits.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s

declare void @may_throw()
declare void @destroy(i8*)
declare i32 @__gxx_personality_v0(...)

define i32 @guarded(i8* %object) personality i32 (...)* @__gxx_personality_v0 {
entry:
  invoke void @may_throw()
          to label %done unwind label %cleanup
done:
  call void @destroy(i8* %object)
  %x = load i8, i8* %object
  %r = zext i8 %x to i32
  ret i32 %r
cleanup:
  %pad = landingpad { i8*, i32 }
          cleanup
  call void @destroy(i8* %object)
  resume { i8*, i32 } %pad
}
; CHECK-LABEL: define i32 @guarded(
; CHECK:       entry:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK:         invoke void @may_throw()
; CHECK:       done:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK:         call void @__commit_tls()
; CHECK-NEXT:    ret i32 %r
; CHECK:       cleanup:
; CHECK-NEXT:    %pad = landingpad { i8*, i32 }
; CHECK-NEXT:            cleanup
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 2
; CHECK-NOT:     __commit_tls
; CHECK:         resume { i8*, i32 } %pad
; CHECK-NEXT:  }
