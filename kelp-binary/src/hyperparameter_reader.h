// Typed reading of the hyperparameter map: each getter takes a name and a default, checks the
// value's type and range, and remembers the name as known; finish() then gives the error value
// for the first mistake, or for a name that no getter asked for (a typo), listing the known ones.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "../../support/error.h"
#include "../../support/json.h"
#include "../../support/vec.h"

namespace kelp {

class HyperparameterReader {
 public:
  // `map`: the hyperparameters solve_challenge received (null: every getter gives its default).
  // `plugin`: the name the unknown-name error gives ("probsat takes cb, eps").
  HyperparameterReader(const kelp_support::json::Object* map, const char* plugin) noexcept
      : map_(map), plugin_(plugin) {}

  // A whole number (digits only) from `min` to `max`.
  uint64_t whole(const char* name, uint64_t fallback, uint64_t min = 0, uint64_t max = UINT64_MAX);
  // An integer, optionally negative, from `min` to `max`.
  int64_t integer(const char* name, int64_t fallback, int64_t min = INT64_MIN, int64_t max = INT64_MAX);
  // A finite number above `above` (by default any finite number). The same text gives the same
  // double everywhere: at most 19 significant digits are kept, then scaled by a power of ten.
  double real(const char* name, double fallback, double above = -__builtin_huge_val());
  // true or false.
  bool boolean(const char* name, bool fallback);
  // A string's bytes (decoded UTF-8, not terminated), or null when the name is absent.
  const kelp_support::Vec<char>* string(const char* name);
  // One of `options`, given as a string: its index, or `fallback` when the name is absent.
  uint32_t choice(const char* name, std::initializer_list<const char*> options, uint32_t fallback);

  // Null when every value was of its form and every name was asked for; otherwise an error
  // value (to return from solve_challenge) naming the first mistake.
  [[nodiscard]] kelp_support::ErrorHandle finish();

 private:
  const kelp_support::json::Value* find(const char* name);
  void mistake(const char* name, const char* form, const char* detail = "");

  const kelp_support::json::Object* map_;
  const char* plugin_;
  kelp_support::Vec<const char*> known_;
  kelp_support::Vec<char> error_;
};

}  // namespace kelp
