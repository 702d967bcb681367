/*
 * Builds the two schemas by turning each Field row into a property. Both entry points pass through
 * add_fields, which calls field_schema and then type_schema for each row, and document puts the
 * heading keys on top. ordered_json keeps insertion order, so the order of calls is the order of
 * the output.
 */
#include "host/results/json_schema.h"

#include <string>

#include "host/results/fields.h"
#include "host/results/outcome.h"

namespace kelp_host::results {

namespace {

using nlohmann::ordered_json;

ordered_json memory_schema() {
  ordered_json properties;
  for (std::string_view name : {field::kCurrent, field::kTotal, field::kPeak}) {
    properties[std::string(name)] = {{"type", "integer"}, {"minimum", 0}};
  }
  return {{"type", "object"},
          {"properties", properties},
          {"required", {field::kCurrent, field::kTotal, field::kPeak}},
          {"additionalProperties", false}};
}

ordered_json digest_schema() {
  ordered_json properties;
  properties[std::string(field::kLength)] = {{"type", "integer"}, {"minimum", 0}};
  // A SHA-256 is 32 bytes, hence exactly 64 digits; uppercase hex does not match.
  properties[std::string(field::kSha256)] = {{"type", "string"}, {"pattern", "^[0-9a-f]{64}$"}};
  return {{"type", "object"},
          {"properties", properties},
          {"required", {field::kLength, field::kSha256}},
          {"additionalProperties", false}};
}

// Declared early because the two functions call each other: kSweep leads to object_schema, which
// comes back to type_schema for each row. The recursion ends because sweep_fields() has no kSweep
// row.
ordered_json object_schema(std::span<const Field> fields, bool closed);

ordered_json type_schema(Type type) {
  switch (type) {
    case Type::kText:
      return {{"type", "string"}};
    case Type::kCount:
      return {{"type", "integer"}, {"minimum", 0}};
    case Type::kInteger:
      return {{"type", "integer"}};
    case Type::kNumber:
      return {{"type", "number"}};
    case Type::kBoolean:
      return {{"type", "boolean"}};
    case Type::kTexts:
      return {{"type", "array"}, {"items", {{"type", "string"}}}};
    case Type::kOutcome: {
      ordered_json names = ordered_json::array();
      for (const OutcomeName& entry : kOutcomes) names.emplace_back(entry.name);
      return {{"enum", names}};
    }
    case Type::kMemory:
      return memory_schema();
    case Type::kDigest:
      return digest_schema();
    case Type::kSweep:
      return object_schema(sweep_fields(), true);
  }
  // Reached only by a value outside the enumerators, each of which returns above; the result is a
  // JSON null.
  return {};
}

ordered_json field_schema(const Field& f) {
  ordered_json schema = type_schema(f.type);
  // A nullable kText becomes anyOf of {"type": "string"} and {"type": "null"}.
  if (f.nullable) schema = {{"anyOf", {schema, {{"type", "null"}}}}};
  // Set after the wrapping, so that it stands beside anyOf and not inside its first branch.
  schema["description"] = std::string(f.description);
  return schema;
}

// Appends to what the caller already has, so several tables can share one object.
void add_fields(ordered_json& properties, ordered_json& required, std::span<const Field> fields) {
  for (const Field& f : fields) {
    properties[std::string(f.name)] = field_schema(f);
    if (f.required) required.emplace_back(f.name);
  }
}

ordered_json object_schema(std::span<const Field> fields, bool closed) {
  ordered_json properties = ordered_json::object();
  ordered_json required = ordered_json::array();
  add_fields(properties, required, fields);
  return {{"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", !closed}};
}

ordered_json document(const char* id, const char* title, ordered_json schema) {
  ordered_json head = {{"$schema", "https://json-schema.org/draft/2020-12/schema"}, {"$id", id}, {"title", title}};
  // Copied after the heading keys so those come first; a key present in both would take the
  // schema's value.
  for (auto& [key, value] : schema.items()) head[key] = value;
  return head;
}

}  // namespace

ordered_json run_schema() {
  return document("kelp-run.schema.json", "kelp run --json: one run", object_schema(run_fields(), true));
}

ordered_json sweep_line_schema() {
  ordered_json properties = ordered_json::object();
  ordered_json required = ordered_json::array();
  add_fields(properties, required, sweep_place_fields());
  add_fields(properties, required, run_fields());
  properties[std::string(field::kSweep)] = type_schema(Type::kSweep);
  properties[std::string(field::kSweep)]["description"] = "the whole sweep the line belongs to";
  required.emplace_back(field::kSweep);
  // Under oneOf exactly one branch must match: instance files run on seeds carry seed_index but no
  // track, so only the second does.
  ordered_json schema = {
      {"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
  // A run of a sweep over seeds, or of one over instance files.
  schema["oneOf"] = {{{"required", {field::kSeedIndex, field::kTrack}}},
                     {{"required", {field::kInstanceIndex, field::kInstance, field::kInstanceHash}}}};
  return document("kelp-sweep-line.schema.json", "kelp bench: one line of a sweep", schema);
}

}  // namespace kelp_host::results
