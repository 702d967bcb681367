define void @__check_fuel(i64 %amount) {
  ret void
}

define i32 @f() {
  ret i32 0
}
