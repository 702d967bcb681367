// An observer of probsat::run that only counts the flips.
#pragma once

#include <cstdint>

namespace probsat_testing {

struct CountingObserver {
  uint64_t flips = 0;
  template <class Search>
  void after_flip(const Search& /*search*/, uint32_t /*variable*/) noexcept {
    ++flips;
  }
  template <class Search>
  void after_restart(const Search& /*search*/) noexcept {}
};

}  // namespace probsat_testing
