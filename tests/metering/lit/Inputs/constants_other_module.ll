; The same function as in constants.ll, in a module with other functions before it.
define i64 @other(i64 %x) {
  %y = add i64 %x, 1
  ret i64 %y
}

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
