; RUN: %not %opt -passes=kelp-metering -disable-output %s 2>&1 | FileCheck %s
; CHECK: __thread_local_fuel_used is declared in this unit with a type other than a 64-bit integer

@__thread_local_fuel_used = external thread_local global i32

define i32 @f() {
  ret i32 0
}
