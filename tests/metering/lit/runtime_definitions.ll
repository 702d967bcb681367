; The runtime's functions are compiled without the pass. A unit that defines one gets a clear
; error rather than an exemption by name: metered, the commit would call itself, and no other
; function may escape the metering by taking one of these names.
; RUN: %not %opt -passes=kelp-metering -disable-output %s 2>&1 | FileCheck %s --check-prefix=COMMIT
; RUN: %not %opt -passes=kelp-metering -disable-output %S/Inputs/defines_check_fuel.ll 2>&1 \
; RUN:   | FileCheck %s --check-prefix=CHECK-FUEL
; COMMIT: error: __commit_tls is defined in this unit: the metering runtime is compiled without the pass
; CHECK-FUEL: error: __check_fuel is defined in this unit: the metering runtime is compiled without the pass

define void @__commit_tls() {
  ret void
}
