/*
 * Wraps the Solution text in a JSON object with one field, and unwraps it again. StructReader
 * checks the object and its field name; the reader here only decodes the value.
 */
#include "host/text/solution_data.h"

#include <nlohmann/json.hpp>

#include "host/text/solution_text.h"
#include "host/text/struct_reader.h"
#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {

class SolutionDataReader : public StructReader {
 public:
  SolutionDataReader() : StructReader("SolutionData", {"solution"}) {}
  SolutionData data;

 private:
  void field_event(size_t, int depth, const JsonEvent& event) override {
    // Depth 1 is the field's own value, so an array or object is refused at its start event,
    // before its contents arrive.
    if (depth != 1 || event.kind != JsonEvent::Kind::kString) {
      throw TextError("solution: invalid type: " + event.describe() + ", expected a Solution text (a string)");
    }
    try {
      data.assignment = decode_solution(event.text);
    } catch (const TextError& error) {
      throw TextError(std::string("solution: ") + error.what());
    }
  }
};

}  // namespace

std::string write_solution_data(const SolutionData& data) {
  return nlohmann::json{{"solution", encode_solution(data.assignment)}}.dump();
}

SolutionData read_solution_data(std::string_view json) {
  SolutionDataReader reader;
  reader.read(json);
  // read() throws when the field is missing, so the assignment has been decoded by this point.
  return std::move(reader.data);
}

}  // namespace kelp_host::text
