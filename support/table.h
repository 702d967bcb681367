// A two-dimensional table of 32-bit integers, stored row by row in one growable array.
//
// The shape is checked when a table is made: the product of its non-zero axis lengths must
// fit the signed 64-bit range, so a shape whose cell count would overflow is refused before
// any storage is requested (the byte size is then checked by the array itself).
#pragma once

#include <cstdint>

#include "source_location.h"
#include "vec.h"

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

  // Multiplies the cells, in row order, by successive results of `next()`: a cell-wise
  // product with a table of the same shape that is read once and so never needs storing.
  // A product outside the 32-bit range is an internal failure (the cells are then garbage).
  template <class Next>
  void multiply_cells(Next&& next) {
    int32_t* cells = cells_.data();
    // Wide products and one check at the end keep the loop free of branches.
    bool overflow = false;
    for (uint64_t i = 0; i < cells_.size(); ++i) {
      const int64_t product = static_cast<int64_t>(cells[i]) * static_cast<int32_t>(next());
      overflow |= product != static_cast<int32_t>(product);
      cells[i] = static_cast<int32_t>(product);
    }
    if (overflow) raise("attempt to multiply table cells with overflow");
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
