#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "textio/textio.hpp"

namespace {

std::string F(float v, int w, int d) {
  std::string s;
  reflsyn::textio::edit_f(s, v, w, d);
  return s;
}

TEST(EditF, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float v;
    const char *f83, *f82, *f93;
  } rows[] = {
      {2, "   2.000", "    2.00", "    2.000"},          {0.5f, "   0.500", "    0.50", "    0.500"},
      {-0.5f, "  -0.500", "   -0.50", "   -0.500"},      {-0.0004f, "   0.000", "    0.00", "    0.000"},
      {1234.5678f, "1234.568", " 1234.57", " 1234.568"}, {-999.9996f, "********", "-1000.00", "-1000.000"},
      {12345.6f, "********", "12345.60", "12345.600"},   {inf, "Infinity", "Infinity", " Infinity"},
      {-inf, "    -Inf", "    -Inf", "-Infinity"},       {nan, "     NaN", "     NaN", "      NaN"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(F(r.v, 8, 3), r.f83) << r.v;
    EXPECT_EQ(F(r.v, 8, 2), r.f82) << r.v;
    EXPECT_EQ(F(r.v, 9, 3), r.f93) << r.v;
  }
}

// The rounding, sign and width rules that the table above does not reach.
TEST(EditF, EdgeCases) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Row {
    float v;
    int w, d;
    const char* text;
  } rows[] = {
      // Ties go to the even last digit, on the exact binary value.
      {0.0625f, 8, 3, "   0.062"},
      {0.1875f, 8, 3, "   0.188"},
      {-0.0625f, 8, 3, "  -0.062"},
      {2.5f, 5, 0, "   2."},
      {3.5f, 5, 0, "   4."},
      // 0.0005 is held as 0.000500000024: above the tie, so it rounds up.
      {0.0005f, 8, 3, "   0.001"},
      {-0.0005f, 8, 3, "  -0.001"},
      // The last value that fits F8.3, and the first that rounds past it.
      {9999.999f, 8, 3, "9999.999"},
      {9999.9996f, 8, 3, "********"},
      // Zero never carries a sign: minus zero, negatives rounding to zero, subnormals.
      {-0.0f, 8, 3, "   0.000"},
      {-0.0f, 8, 2, "    0.00"},
      {-0.004f, 8, 2, "    0.00"},
      {-0.0049f, 8, 2, "    0.00"},
      {-0.005f, 8, 2, "    0.00"},  // held as -0.00499999989
      {-0.0051f, 8, 2, "   -0.01"},
      {tiny, 8, 3, "   0.000"},
      {-tiny, 9, 3, "    0.000"},
      {-1e-40f, 8, 2, "    0.00"},
      // Huge values: asterisks, whatever the sign; the widest integer part that still fits.
      {std::numeric_limits<float>::max(), 8, 3, "********"},
      {-3e38f, 9, 3, "*********"},
      {1099511627776.0f, 13, 0, "*************"},  // 2^40: thirteen digits and the point
      {549755813888.0f, 13, 0, "549755813888."},   // 2^39
      {999999.875f, 13, 6, "999999.875000"},
      {-1048576.0f, 13, 3, " -1048576.000"},
      // The leading zero is dropped only when the field has no room for it.
      {-0.5f, 5, 3, "-.500"},
      {0.5f, 4, 3, ".500"},
      {0.5f, 5, 3, "0.500"},
      {-0.5f, 4, 3, "****"},
      {-0.25f, 6, 3, "-0.250"},
      // Special values in narrow fields.
      {inf, 7, 2, "    Inf"},
      {inf, 3, 0, "Inf"},
      {inf, 2, 0, "**"},
      {-inf, 8, 3, "    -Inf"},
      {-inf, 4, 1, "-Inf"},
      {-inf, 3, 0, "***"},
      {-nan, 8, 3, "     NaN"},
      {nan, 3, 0, "NaN"},
      {nan, 2, 0, "**"},
  };
  for (const Row& r : rows) EXPECT_EQ(F(r.v, r.w, r.d), r.text) << r.v << " F" << r.w << "." << r.d;
}

// The field is appended to what the line already holds: labels and values are built in one string.
TEST(EditF, AppendsToTheLine) {
  std::string line = " Label:";
  reflsyn::textio::edit_f(line, -0.25f, 8, 3);
  reflsyn::textio::edit_f(line, 1.5f, 9, 3);
  EXPECT_EQ(line, " Label:  -0.250    1.500");
}

}  // namespace
