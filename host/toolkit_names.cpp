/*
 * Rewrites internal namespace prefixes in demangled names to their public form, in one pass from
 * left to right. At each name's start the table is tried in order, so "kelp_support::json::Value"
 * becomes "kelp::json::Value"; text that matches nothing is copied unchanged.
 */
#include "host/toolkit_names.h"

#include <cctype>
#include <utility>

namespace kelp_host {

namespace {

// Longest first: the first that matches at a name's start is taken.
constexpr std::pair<const char*, const char*> kPublic[] = {
    {"kelp_support::json::", "kelp::json::"},
    {"kelp_challenges::satisfiability::", "kelp::"},
    {"kelp_algorithms::SolutionCallback", "kelp::SolutionCallback"},
    {"kelp_algorithms::report", "kelp::report"},
    {"kelp_support::", "kelp::"},
    {"kelp_random::", "kelp::"},
    {"kelp_metering::", "kelp::"},
    {"kelp_binary::", "kelp::"},
};

// The cast matters: std::isalnum is undefined for a negative char.
bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

}  // namespace

std::string public_names(const std::string& demangled) {
  std::string out;
  out.reserve(demangled.size());
  for (size_t at = 0; at < demangled.size();) {
    bool replaced = false;
    // Looks back in the input, so a prefix inside a longer identifier, as in "my_kelp_support::",
    // is left alone.
    if (at == 0 || !identifier_char(demangled[at - 1])) {
      for (const auto& [internal, known] : kPublic) {
        if (demangled.compare(at, std::char_traits<char>::length(internal), internal) == 0) {
          out += known;
          at += std::char_traits<char>::length(internal);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += demangled[at++];
  }
  return out;
}

}  // namespace kelp_host
