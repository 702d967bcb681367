// A two-dimensional table of 32-bit integers, stored row by row in one growable array.
//
// The shape is checked when a table is made: the product of its non-zero axis lengths must
// fit the signed 64-bit range, so a shape whose cell count would overflow is refused before
// any storage is requested (the byte size is then checked by the array itself).
#pragma once

#include <cstdint>

#include "support/source_location.h"
#include "support/vec.h"

namespace kelp_support {

class Table {
 public:
  // A rows x columns table whose cells, in row order, are successive results of `next()`.
  template <class Next>
  static Table generate(uint64_t rows, uint64_t columns, Next&& next,
                        SourceLocation where = SourceLocation::current()) {
    const uint64_t count = cell_count(rows, columns, where);
    Table table(rows, columns, Vec<int32_t>::with_capacity(count, where));
    for (uint64_t i = 0; i < count; ++i) table.cells_.push(next());
    return table;
  }

  [[nodiscard]] uint64_t rows() const noexcept { return rows_; }
  [[nodiscard]] uint64_t columns() const noexcept { return columns_; }
  [[nodiscard]] const Vec<int32_t>& cells() const noexcept { return cells_; }

  int32_t& at(uint64_t row, uint64_t column) { return cells_[flat_index(row, column)]; }
  [[nodiscard]] const int32_t& at(uint64_t row, uint64_t column) const { return cells_[flat_index(row, column)]; }

  // The `columns()` cells of one row, consecutive.
  [[nodiscard]] const int32_t* row(uint64_t row) const {
    if (row >= rows_) detail::index_out_of_range(row, rows_, SourceLocation::current());
    return cells_.data() + row * columns_;
  }

  // Multiplies every cell by the cell at the same position of `other`, which must have the
  // same shape. A product outside the 32-bit range is an internal failure.
  void multiply_cells(const Table& other) {
    if (other.rows_ != rows_ || other.columns_ != columns_) {
      raise_formatted(SourceLocation::current(),
                      "cannot multiply a %llu x %llu table cell-wise by a %llu x %llu table",
                      static_cast<unsigned long long>(rows_), static_cast<unsigned long long>(columns_),
                      static_cast<unsigned long long>(other.rows_), static_cast<unsigned long long>(other.columns_));
    }
    int32_t* mine = cells_.data();
    const int32_t* theirs = other.cells_.data();
    for (uint64_t i = 0; i < cells_.size(); ++i) {
      if (__builtin_mul_overflow(mine[i], theirs[i], &mine[i])) {
        raise("attempt to multiply table cells with overflow");
      }
    }
  }

 private:
  Table(uint64_t rows, uint64_t columns, Vec<int32_t> cells) noexcept
      : cells_(static_cast<Vec<int32_t>&&>(cells)), rows_(rows), columns_(columns) {}

  static uint64_t cell_count(uint64_t rows, uint64_t columns, SourceLocation where) {
    const uint64_t r = rows == 0 ? 1 : rows;
    const uint64_t c = columns == 0 ? 1 : columns;
    uint64_t product = 0;
    if (__builtin_mul_overflow(r, c, &product) || product > static_cast<uint64_t>(INT64_MAX)) {
      raise_formatted(where,
                      "the table shape is too large: the product of the non-zero axis lengths (%llu x %llu) "
                      "overflows the signed 64-bit range",
                      static_cast<unsigned long long>(rows), static_cast<unsigned long long>(columns));
    }
    return rows * columns;
  }

  [[nodiscard]] uint64_t flat_index(uint64_t row, uint64_t column) const {
    if (row >= rows_) detail::index_out_of_range(row, rows_, SourceLocation::current());
    if (column >= columns_) detail::index_out_of_range(column, columns_, SourceLocation::current());
    return row * columns_ + column;
  }

  Vec<int32_t> cells_;
  uint64_t rows_;
  uint64_t columns_;
};

}  // namespace kelp_support
