/*
 * Turns the parser's callbacks into events for a derived reader, while checking the outer object
 * itself. Every callback either moves the depth, records a field name or passes an event on
 * through dispatch(), which adds the current field and depth. Problems are thrown as TextError
 * straight out of the callbacks, ending the parse at once. The fields seen so far stay recorded
 * after read(), so each reader serves for one text.
 */
#include "host/text/struct_reader.h"

#include "host/text/text_error.h"

namespace kelp_host::text {

std::string JsonEvent::describe() const {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBoolean:
      return boolean ? "boolean true" : "boolean false";
    case Kind::kInteger:
      return "integer " + std::to_string(integer);
    case Kind::kUnsigned:
      return "integer " + std::to_string(unsigned_value);
    case Kind::kFloat:
      return "number " + text;
    case Kind::kString:
      return "string \"" + escaped(text) + "\"";
    case Kind::kStartObject:
      return "object";
    case Kind::kKey:
      return "field \"" + escaped(text) + "\"";
    case Kind::kEndObject:
      return "end of object";
    case Kind::kStartArray:
      return "array";
    case Kind::kEndArray:
      return "end of array";
  }
  return "value";
}

// seen_ is sized from the member fields_, which works because fields_ is declared, and so
// initialised, before it.
StructReader::StructReader(std::string struct_name, std::vector<std::string> fields)
    : struct_name_(std::move(struct_name)), fields_(std::move(fields)), seen_(fields_.size(), false) {}

void StructReader::read(std::string_view json) {
  // The JSON parser takes a NUL for the end of its input: what followed would go unread.
  if (size_t nul = json.find('\0'); nul != std::string_view::npos) {
    throw TextError("byte " + std::to_string(nul + 1) + " is a NUL; a JSON text holds none, expected struct " +
                    struct_name_);
  }
  // The result needs no test: the callbacks return true or throw. Text after the object is a parse
  // error too.
  nlohmann::json::sax_parse(json.begin(), json.end(), this);
  if (!done_) throw TextError("expected struct " + struct_name_ + ", found no object");
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!seen_[i]) throw TextError("missing field \"" + fields_[i] + "\" of struct " + struct_name_);
  }
}

bool StructReader::dispatch(const JsonEvent& event) {
  // Depth 0 means that a value stands where the outer object should, such as a bare number or
  // array.
  if (depth_ == 0) {
    throw TextError("invalid type: " + event.describe() + ", expected struct " + struct_name_);
  }
  field_event(current_, depth_, event);
  return true;
}

bool StructReader::boolean(bool value) {
  JsonEvent event{JsonEvent::Kind::kBoolean};
  event.boolean = value;
  return dispatch(event);
}

bool StructReader::number_integer(number_integer_t value) {
  JsonEvent event{JsonEvent::Kind::kInteger};
  event.integer = value;
  return dispatch(event);
}

bool StructReader::number_unsigned(number_unsigned_t value) {
  JsonEvent event{JsonEvent::Kind::kUnsigned};
  event.unsigned_value = value;
  return dispatch(event);
}

bool StructReader::number_float(number_float_t /*value*/, const string_t& written) {
  JsonEvent event{JsonEvent::Kind::kFloat};
  // The written form is kept so that a message quotes the number as the input had it. Integers too
  // large for 64 bits also arrive here.
  event.text = written;
  return dispatch(event);
}

bool StructReader::string(string_t& value) {
  JsonEvent event{JsonEvent::Kind::kString};
  event.text = std::move(value);
  return dispatch(event);
}

bool StructReader::start_object(std::size_t) {
  // The outer object's own start and end are not passed on; they only open and close depth 1.
  if (depth_ == 0) {
    depth_ = 1;
    return true;
  }
  // Sent before the depth rises, and the end event after it falls, so both carry the same depth.
  // In {"a":[[1]]} the outer array starts and ends at depth 1, the inner one at 2, and the number
  // is at 3.
  dispatch(JsonEvent{JsonEvent::Kind::kStartObject});
  ++depth_;
  return true;
}

bool StructReader::key(string_t& name) {
  // A key this deep belongs to an object inside a field's value, so its name is left to the
  // derived reader, duplicates included.
  if (depth_ > 1) {
    JsonEvent event{JsonEvent::Kind::kKey};
    event.text = std::move(name);
    return dispatch(event);
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] != name) continue;
    // The name goes in unescaped because it has just matched one of the declared fields.
    if (seen_[i]) throw TextError("duplicate field \"" + name + "\" in struct " + struct_name_);
    seen_[i] = true;
    // Events up to the next outer key belong to this field.
    current_ = i;
    return true;
  }
  std::string expected;
  for (size_t i = 0; i < fields_.size(); ++i) expected += (i == 0 ? "\"" : ", \"") + fields_[i] + "\"";
  throw TextError("unknown field \"" + escaped(name) + "\" in struct " + struct_name_ +
                  ": expected a field identifier, one of " + expected);
}

bool StructReader::end_object() {
  if (depth_ == 1) {
    depth_ = 0;
    done_ = true;
    return true;
  }
  --depth_;
  return dispatch(JsonEvent{JsonEvent::Kind::kEndObject});
}

bool StructReader::start_array(std::size_t) {
  // For an array in place of the outer object, dispatch() throws here, before the depth changes.
  dispatch(JsonEvent{JsonEvent::Kind::kStartArray});
  ++depth_;
  return true;
}

bool StructReader::end_array() {
  --depth_;
  return dispatch(JsonEvent{JsonEvent::Kind::kEndArray});
}

bool StructReader::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
  // nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest is the news.
  std::string message = error.what();
  size_t bracket = message.find("] ");
  if (message.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) message = message.substr(bracket + 2);
  throw TextError("expected struct " + struct_name_ + " as JSON: " + message);
}

}  // namespace kelp_host::text
