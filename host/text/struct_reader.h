// Reading a JSON object with named fields as a stream of events, so that large instances are
// read without building a document and duplicate names are seen (a document keeps only one).
//
// The reader checks the outer shape (one object, else "expected struct NAME"), every entry
// name (an unknown one is a bad "field identifier"), duplicates and missing fields; each
// field's value is handed, event by event, to the derived reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelp_host::text {

struct JsonEvent {
  enum class Kind {
    kNull,
    kBoolean,
    kInteger,
    kUnsigned,
    kFloat,
    kString,
    kStartObject,
    kKey,
    kEndObject,
    kStartArray,
    kEndArray
  };
  explicit JsonEvent(Kind event_kind) : kind(event_kind) {}
  Kind kind;
  int64_t integer = 0;          // kInteger (always negative: nlohmann reports non-negative numbers as unsigned)
  uint64_t unsigned_value = 0;  // kUnsigned
  bool boolean = false;         // kBoolean
  std::string text;             // kString, kKey, and the written form of a kFloat

  // "array", "string", "integer 7", ... for messages.
  [[nodiscard]] std::string describe() const;
};

class StructReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Reads `json` whole; throws TextError naming what was wrong.
  void read(std::string_view json);

  bool null() override { return dispatch(JsonEvent{JsonEvent::Kind::kNull}); }
  bool boolean(bool value) override;
  bool number_integer(number_integer_t value) override;
  bool number_unsigned(number_unsigned_t value) override;
  bool number_float(number_float_t value, const string_t& written) override;
  bool string(string_t& value) override;
  bool binary(binary_t& /*value*/) override { return dispatch(JsonEvent{JsonEvent::Kind::kString}); }
  bool start_object(std::size_t elements) override;
  bool key(string_t& name) override;
  bool end_object() override;
  bool start_array(std::size_t elements) override;
  bool end_array() override;
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) override;

 protected:
  StructReader(std::string struct_name, std::vector<std::string> fields);
  // One event inside the value of field `field` (an index into the field list); `depth` is 1
  // for the value itself, 2 for the elements of an array value, and so on.
  virtual void field_event(size_t field, int depth, const JsonEvent& event) = 0;
  [[nodiscard]] const std::string& field_name(size_t field) const { return fields_[field]; }

 private:
  bool dispatch(const JsonEvent& event);
  std::string struct_name_;
  std::vector<std::string> fields_;
  std::vector<bool> seen_;
  int depth_ = 0;       // 0 outside the outer object, 1 inside it
  size_t current_ = 0;  // the field whose value is being read
  bool done_ = false;
};

}  // namespace kelp_host::text
