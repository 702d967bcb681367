// An array that only grows, in chunks of a fixed size, and texts kept the same way: the readers
// keep millions of records, and a vector's doubling would copy them all and, for the while,
// hold them twice. A text is below 4 GiB (a line is at most 1 GiB).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelp_host::sweep {

template <typename T>
class ChunkedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  T& emplace_back() {
    if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<T[]>(kChunk));
    return chunks_[size_ / kChunk][size_++ % kChunk];
  }
  void push_back(const T& value) { emplace_back() = value; }
  T& operator[](size_t k) { return chunks_[k / kChunk][k % kChunk]; }
  const T& operator[](size_t k) const { return chunks_[k / kChunk][k % kChunk]; }
  T& back() { return (*this)[size_ - 1]; }
  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  // Appends every element to `out`, in order.
  void append_to(std::vector<T>& out) const {
    out.reserve(out.size() + size_);
    for (size_t k = 0; k < size_; k += kChunk) {
      const T* chunk = chunks_[k / kChunk].get();
      out.insert(out.end(), chunk, chunk + std::min(kChunk, size_ - k));
    }
  }
  [[nodiscard]] std::vector<T> to_vector() const {
    std::vector<T> out;
    append_to(out);
    return out;
  }
  template <typename F>
  void for_each(F&& each) const {
    for (size_t k = 0; k < size_; ++k) each(chunks_[k / kChunk][k % kChunk]);
  }

 private:
  // About 512 KiB a chunk: few enough chunks, and little room unused at the end.
  static constexpr size_t kChunk = std::max<size_t>(1, (size_t{1} << 19) / sizeof(T));
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

// Texts kept one after another in chunks that never move, each found again by the place add()
// gave it.
class TextArena {
 public:
  uint64_t add(std::string_view text) {
    size_t need = sizeof(uint32_t) + text.size();
    // A text longer than a chunk gets one of its own size, which the next text does not share.
    if (chunks_.empty() || capacity_ - used_ < need) {
      capacity_ = std::max(kChunk, need);
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
      used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    auto size = static_cast<uint32_t>(text.size());
    std::memcpy(at, &size, sizeof size);
    if (!text.empty()) std::memcpy(at + sizeof size, text.data(), text.size());
    uint64_t place = (static_cast<uint64_t>(chunks_.size() - 1) << 32) | used_;
    used_ += need;
    return place;
  }
  [[nodiscard]] std::string_view at(uint64_t place) const {
    const char* text = chunks_[place >> 32].get() + (place & UINT32_MAX);
    uint32_t size = 0;
    std::memcpy(&size, text, sizeof size);
    return {text + sizeof size, size};
  }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t capacity_ = 0;  // of the last chunk
  size_t used_ = 0;
};

}  // namespace kelp_host::sweep
