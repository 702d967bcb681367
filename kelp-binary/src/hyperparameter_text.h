// The hyperparameter text that entry_point takes over from the host: it owns the buffer
// from the call on and releases it exactly once (capacity bytes, alignment 1; nothing to
// release for capacity 0).
#pragma once

#include <cstdint>

#include "kelp/plugin_abi.h"
#include "metering/memory/accounting.h"

namespace kelp_binary {

class HyperparameterText {
 public:
  explicit HyperparameterText(const kelp_text& record) noexcept
      : capacity_(record.capacity), data_(record.data), length_(record.length) {}
  HyperparameterText(HyperparameterText&& other) noexcept
      : capacity_(other.capacity_), data_(other.data_), length_(other.length_) {
    other.capacity_ = 0;
  }
  HyperparameterText(const HyperparameterText&) = delete;
  HyperparameterText& operator=(const HyperparameterText&) = delete;
  HyperparameterText& operator=(HyperparameterText&&) = delete;
  ~HyperparameterText() { release(); }

  [[nodiscard]] const uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] uint64_t length() const noexcept { return length_; }

  void release() noexcept {
    if (capacity_ != 0) kelp_metering::release(data_, capacity_, 1);
    capacity_ = 0;
  }

 private:
  uint64_t capacity_;
  uint8_t* data_;
  uint64_t length_;
};

}  // namespace kelp_binary
