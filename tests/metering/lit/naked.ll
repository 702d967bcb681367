; A naked function is its inline assembly alone: the pass inserts nothing into it (a charge in
; front of the assembly would clobber the registers it reads its arguments from). Its callers
; are metered as usual.
; RUN: %opt -passes=kelp-metering -S %s | FileCheck %s
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s

define i32 @add_one(i32 %x) naked noinline nounwind {
  call void asm sideeffect "leal 1(%rdi), %eax\0A\09ret", "~{dirflag},~{fpsr},~{flags}"()
  unreachable
}

define i32 @caller(i32 %x) {
  %y = call i32 @add_one(i32 %x)
  %z = mul i32 %y, %y
  ret i32 %z
}
; CHECK-LABEL: define i32 @add_one(i32 %x)
; CHECK-NEXT:    call void asm sideeffect
; CHECK-NEXT:    unreachable
; CHECK-NEXT:  }
; CHECK-LABEL: define i32 @caller(
; CHECK:         @__thread_local_fuel_used
; CHECK:         call void @__commit_tls()
