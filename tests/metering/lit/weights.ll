; The weighting rule, one block per kind of work: the fuel that each block adds.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s | FileCheck %s

declare void @llvm.memcpy.p0i8.p0i8.i64(i8*, i8*, i64, i1)
declare void @llvm.lifetime.start.p0i8(i64, i8*)
declare void @llvm.dbg.value(metadata, metadata, metadata)

define i64 @kinds(i64* %p, i8* %d, i8* %s, i64 %n, i64 %i) {
entry:
  %slot = alloca i64
  %bytes = bitcast i64* %slot to i8*
  call void @llvm.lifetime.start.p0i8(i64 8, i8* %bytes)
  %fixed = getelementptr i64, i64* %p, i64 2
  br label %memory
memory:                                   ; load, store, indexed address: 3
  %v = load i64, i64* %fixed
  %at = getelementptr i64, i64* %p, i64 %i
  store i64 %v, i64* %at
  br label %arithmetic
arithmetic:                               ; add, sub, icmp, select: 4
  %a = add i64 %v, %n
  %b = sub i64 %a, 1
  %c = icmp sgt i64 %b, 0
  %e = select i1 %c, i64 %a, i64 %b
  br label %division
division:                                 ; urem, sdiv: 8
  %f = urem i64 %e, 7
  %g = sdiv i64 %f, %n
  br label %atomic
atomic:                                   ; atomicrmw: 4
  %h = atomicrmw add i64* %p, i64 1 monotonic
  br label %copy_fixed
copy_fixed:                               ; 64-byte memcpy: 1 + 8
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* %d, i8* %s, i64 64, i1 false)
  br label %copy_variable
copy_variable:                            ; memcpy of a runtime length: 1 + 8
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* %d, i8* %s, i64 %n, i1 false)
  br label %free
free:                                     ; casts, constant offsets, markers: 0; the add: 1
  %q = bitcast i64* %p to i8*
  %q2 = getelementptr i8, i8* %q, i64 16
  call void @llvm.dbg.value(metadata i64 %g, metadata !1, metadata !DIExpression()), !dbg !7
  %r = ptrtoint i8* %q2 to i64
  %sum = add i64 %r, %g
  ret i64 %sum
}
; CHECK-LABEL: define i64 @kinds(
; CHECK:       entry:
; CHECK-NOT:     @__thread_local_fuel_used
; CHECK:       memory:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 3
; CHECK:       arithmetic:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 4
; CHECK:       division:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 8
; CHECK:       atomic:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 4
; CHECK:       copy_fixed:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 9
; CHECK:       copy_variable:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 9
; CHECK:       free:
; CHECK-NEXT:    load i64, {{.*}}@__thread_local_fuel_used
; CHECK-NEXT:    add i64 %{{.*}}, 1
; CHECK:         %q = bitcast
; CHECK-NOT:     @__thread_local_fuel_used
; CHECK:         ret i64 %sum

!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!8}
!0 = distinct !DICompileUnit(language: DW_LANG_C_plus_plus_14, file: !2, isOptimized: true, runtimeVersion: 0, emissionKind: FullDebug)
!1 = !DILocalVariable(name: "g", scope: !3, file: !2, line: 1, type: !6)
!2 = !DIFile(filename: "weights.cpp", directory: "/")
!3 = distinct !DISubprogram(name: "kinds", scope: !2, file: !2, line: 1, type: !4, unit: !0)
!4 = !DISubroutineType(types: !5)
!5 = !{}
!6 = !DIBasicType(name: "long", size: 64, encoding: DW_ATE_signed)
!7 = !DILocation(line: 1, scope: !3)
!8 = !{i32 2, !"Debug Info Version", i32 3}
