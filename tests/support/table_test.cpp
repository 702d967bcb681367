// The two-dimensional table behind the generator: row order, checked access, the shape check,
// cell-wise multiplication.
#include "support/table.h"

#include <gtest/gtest.h>

#include <string>

#include "support/failure.h"

namespace {

using kelp_support::Table;

// Runs `body` and returns the message of the InternalFailure it throws, or "no failure" if it
// returns normally. An exception of another type passes through and fails the test.
template <class F>
std::string failure_of(F&& body) {
  try {
    body();
  } catch (const kelp_support::InternalFailure& failure) {
    return {failure.message().data(), failure.message().size()};
  }
  return "no failure";
}

// Numbers the cells in the order the generator is called, starting at `first`. With 2 rows of 3
// columns, row r and column c hold 3 * r + c, which makes the storage order visible.
Table counting(uint64_t rows, uint64_t columns, int32_t first = 0) {
  int32_t next = first;
  return Table::generate(rows, columns, [&] { return next++; });
}

TEST(TableTest, CellsAreFilledAndStoredRowByRow) {
  Table table = counting(2, 3);
  EXPECT_EQ(table.rows(), 2U);
  EXPECT_EQ(table.columns(), 3U);
  EXPECT_EQ(table.cells().size(), 6U);
  EXPECT_EQ(table.cells().capacity(), 6U);
  EXPECT_EQ(table.at(0, 2), 2);
  EXPECT_EQ(table.at(1, 0), 3);
  EXPECT_EQ(table.row(1)[2], 5);
  table.at(1, 1) = -7;
  // Row 1, column 1 is cell 1 * 3 + 1 = 4, so the write through at() must show up there.
  EXPECT_EQ(table.cells()[4], -7);

  Table empty = counting(0, 3);
  EXPECT_EQ(empty.cells().size(), 0U);
  EXPECT_EQ(empty.cells().capacity(), 0U);
}

TEST(TableTest, AccessOutsideTheShapeFails) {
  Table table = counting(2, 3);
  // A bad row is reported against the number of rows, a bad column against the number of columns.
  EXPECT_EQ(failure_of([&] { table.at(2, 0); }), "index out of bounds: the len is 2 but the index is 2");
  // A column past the end must not reach into the next row.
  EXPECT_EQ(failure_of([&] { table.at(0, 3); }), "index out of bounds: the len is 3 but the index is 3");
  EXPECT_EQ(failure_of([&] { (void)table.row(5); }), "index out of bounds: the len is 2 but the index is 5");
}

TEST(TableTest, ShapeMustFitTheSignedRangeBeforeAnyStorage) {
  struct Case {
    uint64_t rows;
    uint64_t columns;
    const char* message;
  };
  // The first shape has 2^63 cells, one more than the signed maximum. The last has 2^63 - 2, which
  // fits, but not at four bytes a cell.
  const Case cases[] = {
      {1ULL << 62, 2, "the table shape is too large"},
      {UINT64_MAX, 3, "the table shape is too large"},
      {1ULL << 63, 0, "the table shape is too large"},  // a zero axis counts as one
      {(1ULL << 62) - 1, 2, "capacity overflow"},       // the shape fits, the bytes do not
  };
  for (const Case& c : cases) {
    int calls = 0;
    std::string message = failure_of([&] { Table::generate(c.rows, c.columns, [&] { return ++calls; }); });
    EXPECT_EQ(message.rfind(c.message, 0), 0U) << c.rows << " x " << c.columns << ": " << message;
    // The shape is refused before the generator runs even once.
    EXPECT_EQ(calls, 0);
  }
}

TEST(TableTest, MultipliesCellWiseInRowOrder) {
  Table table = counting(2, 2, 1);
  int32_t sign = 1;
  int calls = 0;
  table.multiply_cells([&] {
    ++calls;
    // The sign flips before it is returned, so the factors are -1, 1, -1, 1.
    return sign = -sign;
  });
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(table.at(0, 0), -1);
  EXPECT_EQ(table.at(0, 1), 2);
  EXPECT_EQ(table.at(1, 0), -3);
  EXPECT_EQ(table.at(1, 1), 4);

  // The two factors push the product past the upper and the lower bound.
  for (int32_t factor : {2, -2}) {
    Table big = Table::generate(1, 2, [] { return INT32_MAX; });
    EXPECT_EQ(failure_of([&] { big.multiply_cells([=] { return factor; }); }),
              "attempt to multiply table cells with overflow");
  }
  // Negating INT32_MIN gives 2147483648, one more than INT32_MAX.
  Table lowest = Table::generate(1, 1, [] { return INT32_MIN; });
  EXPECT_EQ(failure_of([&] { lowest.multiply_cells([] { return -1; }); }),
            "attempt to multiply table cells with overflow");
}

}  // namespace
