// Free-form reading of the answers: separators, continuation lines, null values, repeat counts, slash,
// the number syntax, conversion to single precision and to 32-bit integers, and the reads that end the run.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "textio/tests/console.hpp"
#include "textio/textio.hpp"

namespace {

using textio_test::Console;
using textio_test::status_of;

constexpr float U = -777.0f;  // a value no row types: the variable kept what it held

// Each row is one read of start, stop and step; the line "7" follows, and the read after it must take 7
// from that line whatever the row left over.
TEST(FreeForm, StartStopStep) {
  struct Row {
    const char* typed;
    float start, stop, step;
  } rows[] = {
      {"0,10,2", 0, 10, 2},
      {"0 10 2", 0, 10, 2},
      {"0 , 10 , 2", 0, 10, 2},
      {"0,10\n2", 0, 10, 2},
      {"0,,2", 0, U, 2},
      {",10,2", U, 10, 2},
      {"0/", 0, U, U},
      {"3*1", 1, 1, 1},
      {"2*,5", U, U, 5},
      {"1e1 2D0 .5", 10, 2, 0.5f},
      {"0 10 2 99", 0, 10, 2},
      // Blanks before the first value, TABs as blanks, empty lines that supply nothing.
      {"   \t 0\t10 \t 2", 0, 10, 2},
      {"\n\n0 10\n\n2", 0, 10, 2},
      // A comma ending a line only separates; a comma opening the next line is then a null value.
      {"0,10,\n2", 0, 10, 2},
      {"1,\n,3", 1, U, 3},
      // Repeat counts: copies, nulls, and a slash after a partial read.
      {"2*7 9", 7, 7, 9},
      {"3*", U, U, U},
      {",,,", U, U, U},
      {"1*4 , /", 4, U, U},
      {"1 /2 3", 1, U, U},
      {"3*0", 0, 0, 0},
      // Exponent letters in either case, sign-only exponents, signs on the mantissa.
      {"1.5-3 -2.5E+1 +4q-1", 0.0015f, -25, 0.4f},
      {"5. , -.5 , 1d+2", 5, -0.5f, 100},
      {"2e0,3E0,4Q0", 2, 3, 4},
  };
  for (const Row& r : rows) {
    Console c(std::string(r.typed) + "\n7\n");
    float start = U, stop = U, step = U;
    c.io.read(start, stop, step);
    EXPECT_EQ(start, r.start) << r.typed;
    EXPECT_EQ(stop, r.stop) << r.typed;
    EXPECT_EQ(step, r.step) << r.typed;
    int32_t next = 0;
    c.io.read(next);
    EXPECT_EQ(next, 7) << r.typed;
    EXPECT_EQ(c.out.text, "") << r.typed;
  }
}

// A real is rounded once, straight from the decimal to the nearest single-precision number.
TEST(FreeForm, Reals) {
  const float max = std::numeric_limits<float>::max();
  struct Row {
    const char* typed;
    float value;
  } rows[] = {
      {"3", 3.0f},
      {"-3", -3.0f},
      {"0.1", 0.1f},
      {"1.5-3", 0.0015f},
      {"1.5+3", 1500.0f},
      {"15-1", 1.5f},
      {"2.5d-1", 0.25f},
      {"1Q1", 10.0f},
      {"123456789", 123456792.0f},
      {"3.4028235e38", max},
      {"-3.4028235E+38", -max},
      // Midway between two floats plus a hair: through double it would tie to even and go down.
      {"1.0000000596046448", std::nextafter(1.0f, 2.0f)},
      {"16777217.000000001", 16777218.0f},
      // Below the smallest subnormal: zero with the sign typed.
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"-0", -0.0f},
      {".5e-50", 0.0f},
  };
  for (const Row& r : rows) {
    Console c(std::string(r.typed) + "\n");
    float v = U;
    c.io.read(v);
    EXPECT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(r.value))
        << r.typed << " read as " << v << ", expected " << r.value;
  }
}

// An integer takes an integer form exactly and a real form truncated toward zero.
TEST(FreeForm, Integers) {
  struct Row {
    const char* typed;
    int32_t value;
  } rows[] = {
      {"5", 5},
      {"+5", 5},
      {"-3", -3},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2.9", 2},
      {"-2.9", -2},
      {"1E1", 10},
      {".5", 0},
      {"-0.5", 0},
      {"5.", 5},
      {"1.5e2", 150},
      {"25-1", 2},
      {"12345d-2", 123},
      {"2.147483647e9", 2147483647},
      {"1e-99999", 0},
      {"0e99999", 0},
  };
  for (const Row& r : rows) {
    Console c(std::string(r.typed) + "\n");
    int32_t v = -777;
    c.io.read(v);
    EXPECT_EQ(v, r.value) << r.typed;
  }
}

// Unreadable answers end the run with the diagnostic for console input; values filled before the bad
// one keep what they received, the others what they held.
TEST(FreeForm, UnreadableAnswersEndTheRun) {
  enum Kind { kInt, kReal };
  struct Row {
    const char* typed;
    Kind kind;
    int number;
  } rows[] = {
      {"abc", kReal, 59},        {"5x", kReal, 59},
      {"5x", kInt, 59},          {"-", kReal, 59},
      {".", kReal, 59},          {"+.", kInt, 59},
      {"--5", kReal, 59},        {"+-5", kInt, 59},
      {"1.2.3", kReal, 59},      {"1e2e3", kReal, 59},
      {"1e", kReal, 59},         {"1e+", kReal, 59},
      {"1.5-", kReal, 59},       {"e5", kReal, 59},
      {".e1", kReal, 59},        {"T", kInt, 59},
      {"'1'", kReal, 59},        {"(1,2)", kReal, 59},
      {"*5", kReal, 59},         {"0*5", kReal, 59},
      {"x*5", kInt, 59},         {"2147483648", kInt, 64},
      {"-2147483649", kInt, 64}, {"99999999999999999999", kInt, 64},
      {"3e9", kInt, 64},         {"-2.2e9", kInt, 64},
      {"1e39", kReal, 64},       {"-1e39", kReal, 64},
      {".5e39", kReal, 64},      {"340282357000000000000000000000000000000", kReal, 64},
      {"inf", kReal, 64},        {"-Infinity", kReal, 64},
      {"NaN", kReal, 64},        {"", kReal, 24},
      {"\n\n", kInt, 24},
  };
  for (const Row& r : rows) {
    Console c(r.typed[0] ? std::string(r.typed) + "\n" : std::string());
    int32_t i = -777;
    float f = U;
    const int status = status_of([&] {
      if (r.kind == kInt) {
        c.io.read(i);
      } else {
        c.io.read(f);
      }
    });
    EXPECT_EQ(status, r.number) << r.typed;
    EXPECT_EQ(c.first_error_line(), reflsyn::textio::diagnostic_line(r.number, 5, "CONIN$")) << r.typed;
    EXPECT_EQ(i, -777) << r.typed;
    EXPECT_EQ(f, U) << r.typed;
    EXPECT_EQ(c.out.text, "") << r.typed;
  }
}

TEST(FreeForm, FailureKeepsValuesFilledBeforeIt) {
  Console bad("1 2 x\n");
  float a = U, b = U, s = U;
  EXPECT_EQ(status_of([&] { bad.io.read(a, b, s); }), 59);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  EXPECT_EQ(s, U);

  Console ended("1,2\n\n");
  a = b = s = U;
  EXPECT_EQ(status_of([&] { ended.io.read(a, b, s); }), 24);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  EXPECT_EQ(s, U);
  EXPECT_EQ(ended.first_error_line(), "txtlyr: severe (24): end-of-file during read, unit 5, file CONIN$");
}

// The option answer "5 7" reads 5; the next prompt's read waits for a new line.
TEST(FreeForm, ReadAfterExtraValuesStartsOnNextLine) {
  Console c("5 7\n\n8 9\n-0.5\n");
  int32_t option = 0;
  float diameter = 0;
  c.io.read(option);
  EXPECT_EQ(option, 5);
  c.io.read(diameter);
  EXPECT_EQ(diameter, 8.0f);
  c.io.read(option);
  EXPECT_EQ(option, 0);
}

}  // namespace
