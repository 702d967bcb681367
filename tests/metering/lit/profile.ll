; The profiling form: the same charges as the plain form, and on top each function enters its
; node (the caller's node read first), charges its own fuel to the node as well, counts its
; weighted blocks, makes its node current again in a landing pad and puts the caller's back
; before each commit and resume. Its record lies in the gathered section, with its comdat.
; RUN: %opt -passes='kelp-metering<profile>' -S %s | FileCheck %s
; RUN: %opt -passes='kelp-metering<per-block;profile>' -S %s | FileCheck %s --check-prefix=BLOCK
; The plain form carries none of it.
; RUN: %opt -passes=kelp-metering -S %s | FileCheck %s --check-prefix=PLAIN

$inline_copy = comdat any

declare void @may_throw()
declare i32 @__gxx_personality_v0(...)

define linkonce_odr i32 @inline_copy(i32 %x) comdat {
  %y = mul i32 %x, 3
  ret i32 %y
}

define i32 @guarded(i8* %object) personality i32 (...)* @__gxx_personality_v0 {
entry:
  %v = load i8, i8* %object
  invoke void @may_throw()
          to label %done unwind label %cleanup
done:
  %r = zext i8 %v to i32
  %s = call i32 @inline_copy(i32 %r)
  ret i32 %s
cleanup:
  %pad = landingpad { i8*, i32 }
          cleanup
  store i8 0, i8* %object
  resume { i8*, i32 } %pad
}

; CHECK:       @kelp.profile.counts = private global [1 x i64] zeroinitializer, comdat($inline_copy)
; CHECK:       @kelp.profile.function = private global %kelp.profile.function {{.*}}, section "kelp_profile_functions", comdat($inline_copy)
; CHECK:       @llvm.compiler.used = appending global [2 x i8*]

; CHECK-LABEL: define i32 @guarded(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    [[CALLER:%.*]] = load i8*, i8** @__kelp_profile_current
; CHECK-NEXT:    [[NODE:%.*]] = call i8* @__kelp_profile_enter(i8* [[CALLER]], %kelp.profile.function* @kelp.profile.function.{{[0-9]+}})
; CHECK-NEXT:    [[SELF:%.*]] = bitcast i8* [[NODE]] to i64*
; CHECK-NEXT:    load i64, {{.*}}@kelp.profile.counts.{{[0-9]+}}, i64 0, i64 0)
; CHECK-NEXT:    add i64 %{{.*}}, 1
; CHECK-NEXT:    store i64
; The entry block's charge goes to the accumulator and to the node alike.
; CHECK:         [[OLD:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT:    add i64 [[OLD]], [[FUEL:[0-9]+]]
; CHECK-NEXT:    store i64
; CHECK-NEXT:    [[OLD_SELF:%.*]] = load i64, i64* [[SELF]]
; CHECK-NEXT:    add i64 [[OLD_SELF]], [[FUEL]]
; CHECK-NEXT:    store i64 %{{.*}}, i64* [[SELF]]
; CHECK:         invoke void @may_throw()
; CHECK:       done:
; CHECK:         call i32 @inline_copy(
; CHECK-NEXT:    store i8* [[CALLER]], i8** @__kelp_profile_current
; CHECK-NOT:     @__thread_local_fuel_used
; CHECK-NEXT:    call void @__commit_tls()
; CHECK-NEXT:    ret i32 %s
; CHECK:       cleanup:
; CHECK-NEXT:    %pad = landingpad { i8*, i32 }
; CHECK-NEXT:            cleanup
; CHECK-NEXT:    store i8* [[NODE]], i8** @__kelp_profile_current
; CHECK:         store i8* [[CALLER]], i8** @__kelp_profile_current
; CHECK:         load i64, i64* [[SELF]]
; CHECK:         resume { i8*, i32 } %pad

; BLOCK-LABEL: define i32 @guarded(
; BLOCK:         [[NODE:%.*]] = call i8* @__kelp_profile_enter(
; BLOCK-NEXT:    [[SELF:%.*]] = bitcast i8* [[NODE]] to i64*
; BLOCK:         [[OLD:%.*]] = load i64, i64* @__thread_local_fuel_used
; BLOCK-NEXT:    add i64 [[OLD]], [[FUEL:[0-9]+]]
; BLOCK-NEXT:    store i64 %{{.*}}, i64* @__thread_local_fuel_used
; BLOCK:         load i64, i64* [[SELF]]
; BLOCK-NEXT:    add i64 %{{.*}}, [[FUEL]]
; BLOCK:       cleanup:
; BLOCK-NEXT:    %pad = landingpad { i8*, i32 }
; BLOCK-NEXT:            cleanup
; BLOCK-NEXT:    store i8* [[NODE]], i8** @__kelp_profile_current

; PLAIN-NOT:   kelp_profile
; PLAIN-NOT:   kelp.profile
