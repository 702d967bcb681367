// The library's own growable array, in the exact form that crosses the host boundary:
// three 64-bit words, capacity, address of the first element, length.
//
// All storage comes from the host through the accounting layer. Every index is
// checked; a byte size beyond 2^63 - 1 is a capacity overflow, raised before any
// allocator call. Elements are relocated by their bytes when the array grows, so
// element types must not point into themselves (every type of the library qualifies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "../metering/memory/accounting.h"
#include "source_location.h"

namespace kelp_support {

namespace detail {
[[noreturn]] void index_out_of_range(uint64_t index, uint64_t length, SourceLocation where);
[[noreturn]] void capacity_overflow(SourceLocation where);
}  // namespace detail

inline constexpr uint64_t kMaxByteSize = 0x7FFFFFFFFFFFFFFFULL;

template <class T>
class Vec {
 public:
  // The boundary layout; `Vec<T>` holds exactly this.
  struct Raw {
    uint64_t capacity;
    T* data;
    uint64_t length;
  };

  Vec() noexcept : raw_{0, dangling(), 0} {}
  ~Vec() { destroy(); }
  Vec(Vec&& other) noexcept : raw_(other.raw_) { other.raw_ = Raw{0, dangling(), 0}; }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      destroy();
      raw_ = other.raw_;
      other.raw_ = Raw{0, dangling(), 0};
    }
    return *this;
  }
  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;

  // An empty array with room for `capacity` elements.
  static Vec with_capacity(uint64_t capacity, SourceLocation where = SourceLocation::current()) {
    Vec v;
    v.reserve_exact(capacity, where);
    return v;
  }

  // `length` elements, all bytes zero (one zero-filled allocation). For trivial element types.
  static Vec zeroed(uint64_t length, SourceLocation where = SourceLocation::current()) {
    static_assert(std::is_trivially_copyable_v<T>, "zeroed() needs a trivial element type");
    Vec v;
    if (length == 0) return v;
    uint64_t bytes = byte_size(length, where);
    v.raw_.data = static_cast<T*>(kelp_metering::allocate_zeroed(bytes, alignof(T)));
    v.raw_.capacity = length;
    v.raw_.length = length;
    return v;
  }

  // `length` copies of `value`.
  static Vec filled(uint64_t length, const T& value, SourceLocation where = SourceLocation::current()) {
    static_assert(std::is_trivially_copyable_v<T>, "filled() needs a trivial element type");
    Vec v = with_capacity(length, where);
    for (uint64_t i = 0; i < length; ++i) v.raw_.data[i] = value;
    v.raw_.length = length;
    return v;
  }

  // A copy of `length` trivially copyable elements.
  static Vec from_range(const T* first, uint64_t length, SourceLocation where = SourceLocation::current()) {
    static_assert(std::is_trivially_copyable_v<T>, "from_range() needs a trivial element type");
    Vec v = with_capacity(length, where);
    if (length != 0) std::memcpy(v.raw_.data, first, length * sizeof(T));
    v.raw_.length = length;
    return v;
  }

  static Vec from_bytes(const char* first, uint64_t length,
                        SourceLocation where = SourceLocation::current()) requires std::is_same_v<T, char> {
    return from_range(first, length, where);
  }

  [[nodiscard]] uint64_t size() const noexcept { return raw_.length; }
  [[nodiscard]] uint64_t capacity() const noexcept { return raw_.capacity; }
  [[nodiscard]] bool empty() const noexcept { return raw_.length == 0; }
  [[nodiscard]] T* data() noexcept { return raw_.data; }
  [[nodiscard]] const T* data() const noexcept { return raw_.data; }
  [[nodiscard]] const Raw& raw() const noexcept { return raw_; }

  T& operator[](uint64_t index) {
    if (index >= raw_.length) detail::index_out_of_range(index, raw_.length, SourceLocation::current());
    return raw_.data[index];
  }
  const T& operator[](uint64_t index) const {
    if (index >= raw_.length) detail::index_out_of_range(index, raw_.length, SourceLocation::current());
    return raw_.data[index];
  }

  T* begin() noexcept { return raw_.data; }
  T* end() noexcept { return raw_.data + raw_.length; }
  const T* begin() const noexcept { return raw_.data; }
  const T* end() const noexcept { return raw_.data + raw_.length; }

  void push(T value, SourceLocation where = SourceLocation::current()) {
    if (raw_.length == raw_.capacity) grow_for(raw_.length + 1, where);
    new (raw_.data + raw_.length) T(static_cast<T&&>(value));
    ++raw_.length;
  }

  // Makes room for at least `additional` more elements (geometric growth).
  void reserve(uint64_t additional, SourceLocation where = SourceLocation::current()) {
    if (additional > raw_.capacity - raw_.length) {
      if (additional > UINT64_MAX - raw_.length) detail::capacity_overflow(where);
      grow_for(raw_.length + additional, where);
    }
  }

  // Drops the last element. The array must not be empty.
  void pop() {
    if (raw_.length == 0) detail::index_out_of_range(0, 0, SourceLocation::current());
    --raw_.length;
    raw_.data[raw_.length].~T();
  }

  // Keeps the first `length` elements (no effect when already shorter).
  void truncate(uint64_t length) noexcept {
    while (raw_.length > length) {
      --raw_.length;
      raw_.data[raw_.length].~T();
    }
  }

  void clear() noexcept { truncate(0); }

 private:
  static T* dangling() noexcept {
    // Non-null and aligned, like the empty arrays of the hosts this library talks to.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(alignof(T)));  // NOLINT(performance-no-int-to-ptr)
  }

  static uint64_t byte_size(uint64_t count, SourceLocation where) {
    if (count > kMaxByteSize / sizeof(T)) detail::capacity_overflow(where);
    return count * sizeof(T);
  }

  void reserve_exact(uint64_t capacity, SourceLocation where) {
    if (capacity <= raw_.capacity) return;
    set_capacity(capacity, where);
  }

  void grow_for(uint64_t needed, SourceLocation where) {
    uint64_t doubled = raw_.capacity > UINT64_MAX / 2 ? UINT64_MAX : raw_.capacity * 2;
    uint64_t minimum = sizeof(T) == 1 ? 8 : (sizeof(T) <= 1024 ? 4 : 1);
    uint64_t target = needed;
    if (doubled > target) target = doubled;
    if (minimum > target) target = minimum;
    // Doubling may overshoot the byte limit while the request itself fits.
    if (target > kMaxByteSize / sizeof(T) && needed <= kMaxByteSize / sizeof(T)) target = kMaxByteSize / sizeof(T);
    set_capacity(target, where);
  }

  void set_capacity(uint64_t capacity, SourceLocation where) {
    uint64_t bytes = byte_size(capacity, where);
    if (raw_.capacity == 0) {
      raw_.data = static_cast<T*>(kelp_metering::allocate(bytes, alignof(T)));
    } else {
      raw_.data = static_cast<T*>(kelp_metering::reallocate(raw_.data, raw_.capacity * sizeof(T), alignof(T), bytes));
    }
    raw_.capacity = capacity;
  }

  void destroy() noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (uint64_t i = 0; i < raw_.length; ++i) raw_.data[i].~T();
    }
    if (raw_.capacity != 0) kelp_metering::release(raw_.data, raw_.capacity * sizeof(T), alignof(T));
    raw_ = Raw{0, dangling(), 0};
  }

  Raw raw_;
};

static_assert(sizeof(Vec<int32_t>) == 24);
static_assert(offsetof(Vec<int32_t>::Raw, capacity) == 0);
static_assert(offsetof(Vec<int32_t>::Raw, data) == 8);
static_assert(offsetof(Vec<int32_t>::Raw, length) == 16);

}  // namespace kelp_support
