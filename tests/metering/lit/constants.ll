; A block's constant follows from the function's name and the block's ordinal only: the same
; in every compilation and every build, whatever else the module holds; different blocks get
; different ones. The values are pinned: a change of them changes every published signature.
; RUN: %opt -passes='kelp-metering<per-block>' -S %s > %t.first
; RUN: %opt -passes='kelp-metering<per-block>' -S %s > %t.second
; RUN: diff %t.first %t.second
; RUN: FileCheck %s < %t.first
; RUN: %opt -passes='kelp-metering<per-block>' -S %S/Inputs/constants_other_module.ll | FileCheck %s

define i64 @_Z6sharedl(i64 %x) {
entry:
  %c = icmp sgt i64 %x, 0
  br i1 %c, label %positive, label %done
positive:
  %y = mul i64 %x, %x
  br label %done
done:
  %r = phi i64 [ %x, %entry ], [ %y, %positive ]
  ret i64 %r
}
; CHECK-LABEL: define i64 @_Z6sharedl(
; CHECK:         xor i64 %{{.*}}, 3867457026352580772,
; CHECK:       positive:
; CHECK:         xor i64 %{{.*}}, -3355983658124311796,
; CHECK:       done:
; CHECK-NEXT:    %r = phi
; CHECK-NEXT:    call void @__commit_tls()
