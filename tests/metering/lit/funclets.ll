; Funclet-based unwinding (catchswitch, catchpad): a catchswitch block holds no code of its own
; and gets no prologue; a function with funclets charges in every block, also where other
; functions charge local totals.
; RUN: %opt -passes=kelp-metering -S %s | FileCheck %s
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s

target triple = "x86_64-pc-windows-msvc"

declare void @may_throw()
declare i32 @__CxxFrameHandler3(...)

define i32 @guarded() personality i32 (...)* @__CxxFrameHandler3 {
entry:
  invoke void @may_throw()
          to label %done unwind label %dispatch
dispatch:
  %switch = catchswitch within none [label %handler] unwind to caller
handler:
  %pad = catchpad within %switch [i8* null, i32 64, i8* null]
  call void @may_throw() [ "funclet"(token %pad) ]
  catchret from %pad to label %done
done:
  %r = phi i32 [ 0, %entry ], [ 1, %handler ]
  ret i32 %r
}
; CHECK-LABEL: define i32 @guarded()
; CHECK:       entry:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK:         invoke void @may_throw()
; CHECK:       dispatch:
; CHECK-NEXT:    %switch = catchswitch within none [label %handler] unwind to caller
; CHECK:       handler:
; CHECK-NEXT:    %pad = catchpad within %switch
; CHECK-NEXT:    [[FUEL:%.*]] = load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 [[FUEL]], 3
; CHECK:         call void @may_throw() [ "funclet"(token %pad) ]
; CHECK-NEXT:    catchret from %pad to label %done
; CHECK:       done:
; CHECK-NOT:     kelp.fuel
; CHECK:         call void @__commit_tls()
; CHECK-NEXT:    ret i32 %r
