/*
 * Checks edit_f against a table of values, each edited in F8.3, F8.2 and F9.3 fields, covering
 * rounding, results that round to zero, overflow to asterisks, and the long and short spellings of
 * infinity.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "textio/textio.hpp"

namespace {

std::string F(float v, int w, int d) {
  std::string s;
  textio::edit_f(s, v, w, d);
  return s;
}

TEST(EditF, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float v;
    const char *f83, *f82, *f93;
  } rows[] = {
      {2, "   2.000", "    2.00", "    2.000"},
      {0.5f, "   0.500", "    0.50", "    0.500"},
      {-0.5f, "  -0.500", "   -0.50", "   -0.500"},
      {-0.0004f, "   0.000", "    0.00", "    0.000"},
      {1234.5678f, "1234.568", " 1234.57", " 1234.568"},
      {-999.9996f, "********", "-1000.00", "-1000.000"},
      {12345.6f, "********", "12345.60", "12345.600"},
      {inf, "Infinity", "Infinity", " Infinity"},
      {-inf, "    -Inf", "    -Inf", "-Infinity"},
      {nan, "     NaN", "     NaN", "      NaN"},
  };
  // For -0.0004 the rounded units are zero, so no minus sign is written; -999.9996 at three
  // decimals rounds to -1000.000, which needs nine columns and overflows eight.
  for (const Row& r : rows) {
    EXPECT_EQ(F(r.v, 8, 3), r.f83) << r.v;
    EXPECT_EQ(F(r.v, 8, 2), r.f82) << r.v;
    EXPECT_EQ(F(r.v, 9, 3), r.f93) << r.v;
  }
}

}  // namespace
