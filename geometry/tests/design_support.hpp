// Helpers shared by the geometry tests: the two builds' arithmetic, degrees, figures as the design report
// prints them, and the design record read as a list of named numbers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>

#include "dialogue/dialogue.hpp"
#include "geometry/geometry.hpp"
#include "tests/support/build_arithmetic.hpp"
#include "textio/textio.hpp"

namespace design_support {

using reflsyn::dialogue::kDegree;

inline float radians(float degrees) {
  return degrees * kDegree;
}
inline float degrees(float radians) {
  return radians / kDegree;
}

// The value with three decimals, as the report edits it, without the leading blanks.
inline std::string figure(float value) {
  std::string field;
  reflsyn::textio::edit_f(field, value, 13, 3);
  return field.substr(field.find_first_not_of(' '));
}

// The three-decimal figure as a whole number of thousandths (finite values only).
inline long long thousandths(float value) {
  std::string digits = figure(value);
  digits.erase(digits.find('.'), 1);
  return std::stoll(digits);
}

template <class W>
class Build : public BuildArithmetic<W> {};

// The worked antenna's prescribed values for option 1.
inline reflsyn::geometry::Design worked_option1() {
  reflsyn::geometry::Design d;
  d.Dm = 100;
  d.Lm = 60;
  d.Te = radians(15);
  d.To = radians(-50);
  d.Tp = radians(-100);
  return d;
}

// Every number of the design record, with its name and whether it is an angle.
struct Number {
  const char* name;
  bool angle;
  float* value;
};
inline std::array<Number, 21> numbers(reflsyn::geometry::Design& d) {
  return {{{"Dm", false, &d.Dm},     {"F", false, &d.F},         {"Lm", false, &d.Lm},
           {"Ls", false, &d.Ls},     {"Te", true, &d.Te},        {"To", true, &d.To},
           {"Tp", true, &d.Tp},      {"H", false, &d.H},         {"Tu", true, &d.Tu},
           {"Tl", true, &d.Tl},      {"e", false, &d.e},         {"a", false, &d.a},
           {"C", false, &d.C},       {"Xc", false, &d.Csr[0]},   {"Csr(2)", false, &d.Csr[1]},
           {"Zc", false, &d.Csr[2]}, {"DSX", false, &d.DSX},     {"DSY", false, &d.DSY},
           {"Beta", true, &d.Beta},  {"Df-mr", false, &d.Df_mr}, {"Dsr-mr", false, &d.Dsr_mr}}};
}

}  // namespace design_support
