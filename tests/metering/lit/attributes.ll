; Memory effects inferred before the metering are false afterwards (the function writes the
; accumulators and may end the process): they are dropped from functions and call sites.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s

declare i64 @declared_pure(i64) readonly nounwind willreturn
declare i8* @llvm.stacksave()

define i64 @computes(i64 %x) readnone nounwind willreturn speculatable {
  %y = mul i64 %x, %x
  ret i64 %y
}

define i64 @caller(i64 %x) nounwind {
  %a = call i64 @computes(i64 %x) readnone
  %b = call i64 @declared_pure(i64 %a) readonly
  %sum = add i64 %a, %b
  ret i64 %sum
}
; CHECK: declare i64 @declared_pure(i64) #[[NOUNWIND:[0-9]+]]
; CHECK: define i64 @computes(i64 %x) #[[NOUNWIND]]
; CHECK: %a = call i64 @computes(i64 %x){{$}}
; CHECK: %b = call i64 @declared_pure(i64 %a){{$}}
; CHECK: attributes #[[NOUNWIND]] = { nounwind }
