// Writing JSON text value by value, exactly as nlohmann's compact dump (invalid UTF-8 replaced)
// writes the same value, without building the value first: a sweep writes tens of thousands
// of lines a second, and a built value costs an allocation per field.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelp_host::text {

class JsonText {
 public:
  // Appends to `out`.
  explicit JsonText(std::string& out) : out_(out) {}

  // A member's name, in an object; a ',' before it when it is not the first.
  JsonText& key(std::string_view name);

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void text(std::string_view value);
  void boolean(bool value) { raw(value ? "true" : "false"); }
  void null() { raw("null"); }
  void number(double value);
  template <std::integral T>
  void number(T value) {
    separate();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
  }
  // A value's JSON text as it stands.
  void raw(std::string_view json);

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  // One bit per open object or array, from the innermost: whether it holds a value yet.
  uint64_t filled_ = 0;
  bool after_key_ = false;
};

}  // namespace kelp_host::text
