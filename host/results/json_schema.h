// The JSON Schemas (draft 2020-12) of a run's object and of a sweep line, made from the field
// tables, so that what is published cannot drift from what is written.
#pragma once

#include <nlohmann/json.hpp>

namespace kelp_host::results {

nlohmann::ordered_json run_schema();
nlohmann::ordered_json sweep_line_schema();

}  // namespace kelp_host::results
