; Start-up and shutdown functions run outside any call of the host's: not metered.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s

@counter = global i64 0
@llvm.global_ctors = appending global [1 x { i32, void ()*, i8* }] [{ i32, void ()*, i8* } { i32 65535, void ()* @initialise, i8* null }]
@llvm.global_dtors = appending global [1 x { i32, void ()*, i8* }] [{ i32, void ()*, i8* } { i32 65535, void ()* @finalise, i8* null }]

define internal void @initialise() {
  store i64 1, i64* @counter
  ret void
}

define internal void @finalise() {
  store i64 0, i64* @counter
  ret void
}

define i64 @read() {
  %v = load i64, i64* @counter
  ret i64 %v
}
; CHECK-LABEL: define internal void @initialise()
; CHECK-NEXT:    store i64 1, i64* @counter
; CHECK-NEXT:    ret void
; CHECK-LABEL: define internal void @finalise()
; CHECK-NEXT:    store i64 0, i64* @counter
; CHECK-NEXT:    ret void
; CHECK-LABEL: define i64 @read()
; CHECK:         call void @__commit_tls()
