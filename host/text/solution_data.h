// The text form of a SolutionData: {"solution":"<the Solution text form>"}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp_host::text {

struct SolutionData {
  std::vector<uint8_t> assignment;
};

std::string write_solution_data(const SolutionData& data);
// Throws TextError: "struct SolutionData" for a wrong shape, "field identifier" for a bad
// entry name, a missing or duplicate field, or a bad Solution text.
SolutionData read_solution_data(std::string_view json);

}  // namespace kelp_host::text
