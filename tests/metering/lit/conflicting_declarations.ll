; A unit that declares the runtime's names with other types gets a clear error, not a crash.
; RUN: %not %opt -passes=kelp-metering -disable-output %s 2>&1 | FileCheck %s
; CHECK: __commit_tls is declared in this unit with a type other than void()

declare i32 @__commit_tls(i32)

define i32 @f() {
  ret i32 0
}
