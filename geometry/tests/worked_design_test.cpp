// The worked antenna (Dm 100, Lm 60, Te 15 deg, To -50 deg, Tp -100 deg) in both builds, and the same antenna
// reached from the other four options.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "geometry/geometry.hpp"
#include "geometry/tests/design_support.hpp"
#include "search/search.hpp"

namespace {

using namespace design_support;
using reflsyn::geometry::Design;

template <class W>
class WorkedDesign : public Build<W> {};
TYPED_TEST_SUITE(WorkedDesign, Builds);

TYPED_TEST(WorkedDesign, ReportFiguresToThreeDecimals) {
  Design d = worked_option1();
  reflsyn::geometry::solve<TypeParam>(1, d);
  struct Row {
    const char* name;
    float value;
    const char* figure;
  } rows[] = {
      {"Beta", degrees(d.Beta), "-66.165"},
      {"e", d.e, "2.752"},
      {"F", d.F, "311.955"},
      {"H", d.H, "290.934"},
      {"Ls", d.Ls, "159.894"},
      {"a", d.a, "79.947"},
      {"C", d.C, "219.980"},
      {"Tu", degrees(d.Tu), "-54.442"},
      {"Tl", degrees(d.Tl), "-45.392"},
      {"Df-mr", d.Df_mr, "81.502"},
      {"Dsr-mr", d.Dsr_mr, "3.701"},
      {"DSX", d.DSX, "68.559"},
      {"Xc", d.Csr[0], "244.447"},
      {"Csr(2)", d.Csr[1], "0.000"},
      {"Zc", d.Csr[2], "-207.526"},
      {"DSY", d.DSY, "85.432"},
  };
  for (const Row& r : rows) EXPECT_EQ(figure(r.value), r.figure) << r.name;
  // The prescribed values stay as they were given.
  EXPECT_EQ(d.Dm, 100.0f);
  EXPECT_EQ(d.Lm, 60.0f);
  EXPECT_EQ(d.Te, radians(15));
  EXPECT_EQ(d.To, radians(-50));
  EXPECT_EQ(d.Tp, radians(-100));
}

// Option-1 designs whose clearances, rim centre and rim width sit close to a half in the third decimal:
// the exact single-precision values of each build, worked out term by term in the written order (the
// extended build rounding each named quantity, a and C included, when it is stored). A quantity held
// unrounded, or a formula regrouped, moves at least one of them and its printed figure.
TYPED_TEST(WorkedDesign, ClearancesAndRimOfNearTieDesignsToTheLastBit) {
  constexpr bool extended = std::is_same_v<TypeParam, double>;
  struct Case {
    float Dm, Lm, Te, To, Tp;
    float Df_mr[2], Dsr_mr[2], Zc[2], DSX[2];  // reference, extended
  } cases[] = {
      {50,
       40,
       15,
       -50,
       -105,
       {20.6893005f, 20.6893253f},
       {5.78651428f, 5.7864995f},
       {-91.8924637f, -91.8924866f},
       {38.3630066f, 38.362999f}},
      {50,
       40,
       16,
       -55,
       -100,
       {17.3695221f, 17.3695049f},
       {7.72496033f, 7.72496414f},
       {-93.6451492f, -93.6451492f},
       {37.4748344f, 37.4748459f}},
      {50,
       40,
       15,
       -60,
       -95,
       {25.8696747f, 25.8697014f},
       {9.24073029f, 9.24070835f},
       {-115.332474f, -115.332497f},
       {38.0376663f, 38.0376396f}},
      {50,
       45,
       10,
       -60,
       -110,
       {53.8946228f, 53.8946419f},
       {14.0055771f, 14.0055561f},
       {-138.760895f, -138.76091f},
       {43.7594528f, 43.75951f}},
  };
  for (const Case& c : cases) {
    Design d;
    d.Dm = c.Dm;
    d.Lm = c.Lm;
    d.Te = radians(c.Te);
    d.To = radians(c.To);
    d.Tp = radians(c.Tp);
    reflsyn::geometry::solve<TypeParam>(1, d);
    SCOPED_TRACE(::testing::Message() << "Te " << c.Te << " To " << c.To << " Tp " << c.Tp);
    EXPECT_EQ(d.Df_mr, c.Df_mr[extended]);
    EXPECT_EQ(d.Dsr_mr, c.Dsr_mr[extended]);
    EXPECT_EQ(d.Csr[2], c.Zc[extended]);
    EXPECT_EQ(d.DSX, c.DSX[extended]);
  }
}

// SUMDIA of the build, counting its calls.
template <class W>
struct CountedRim {
  static inline int calls = 0;
  static float objective(float* RIMPAR) {
    ++calls;
    return reflsyn::search::SUMDIA<W>(RIMPAR);
  }
};

TYPED_TEST(WorkedDesign, RimWidthTakesTwentySevenObjectiveEvaluations) {
  Design d = worked_option1();
  reflsyn::geometry::solve<TypeParam>(1, d);

  // The search the design runs for its minor axis, over the subreflector the design derived.
  float RIMPAR[5] = {0.0f, d.e, d.a, d.Te, d.Tp - d.Beta};
  float A = 0.0f, B = 6.2831855f, TOL = 1.0E-5f, XA, XB, FA, FB, SGN = 1.0f;
  CountedRim<TypeParam>::calls = 0;
  reflsyn::search::FIBON<TypeParam>(RIMPAR[0], A, B, TOL, XA, XB, FA, FB, &CountedRim<TypeParam>::objective,
                                    SGN);
  EXPECT_EQ(CountedRim<TypeParam>::calls, 27);
  EXPECT_EQ(FA > FB ? FA : FB, d.DSY);
}

// Option k's prescribed values for the worked antenna, taken from the figures of option 1's report.
Design worked_from(int option) {
  Design d;
  d.Dm = 100;
  d.Te = radians(15);
  d.Tp = radians(-100);
  switch (option) {
    case 2:
      d.F = 311.955f;
      d.Lm = 60;
      break;
    case 3:
      d.F = 311.955f;
      d.Ls = 159.894f;
      break;
    case 4:
      d.To = radians(-50);
      d.Ls = 159.894f;
      break;
    case 5:
      d.To = radians(-50);
      d.Lm = 60;
      d.Ls = 159.894f;
      d.Te = 0;  // derived by option 5
      break;
  }
  return d;
}

TYPED_TEST(WorkedDesign, OtherOptionsReachTheSameAntenna) {
  Design reference = worked_option1();
  reflsyn::geometry::solve<TypeParam>(1, reference);
  const auto expected = numbers(reference);

  for (int option = 2; option <= 5; ++option) {
    Design d = worked_from(option);
    reflsyn::geometry::solve<TypeParam>(option, d);
    const auto got = numbers(d);
    for (std::size_t k = 0; k < got.size(); ++k) {
      const float want = expected[k].angle ? degrees(*expected[k].value) : *expected[k].value;
      const float have = got[k].angle ? degrees(*got[k].value) : *got[k].value;
      EXPECT_LE(std::llabs(thousandths(have) - thousandths(want)), 1)
          << "option " << option << ": " << got[k].name << " " << figure(have) << ", option 1 "
          << figure(want);
    }
  }

  // The derived parameters print as the figures the other options were given.
  struct Row {
    int option;
    const char* name;
    float Design::*member;
    bool angle;
    const char* figure;
  } derived[] = {
      {2, "To", &Design::To, true, "-50.000"}, {2, "Ls", &Design::Ls, false, "159.894"},
      {3, "To", &Design::To, true, "-50.000"}, {3, "Lm", &Design::Lm, false, "60.000"},
      {4, "F", &Design::F, false, "311.955"},  {4, "Lm", &Design::Lm, false, "60.000"},
      {5, "Te", &Design::Te, true, "15.000"},
  };
  for (const Row& r : derived) {
    Design d = worked_from(r.option);
    reflsyn::geometry::solve<TypeParam>(r.option, d);
    const float value = d.*r.member;
    EXPECT_EQ(figure(r.angle ? degrees(value) : value), r.figure) << "option " << r.option << ": " << r.name;
  }
}

TYPED_TEST(WorkedDesign, Option2WithTheFeedRotatedTheOtherWay) {
  // The tangent of the axis angle is positive, so the axis angle takes the branch below -90 deg.
  Design d = worked_from(2);
  d.Tp = radians(100);
  reflsyn::geometry::solve<TypeParam>(2, d);
  EXPECT_EQ(figure(degrees(d.Beta)), "-113.835");
  EXPECT_EQ(figure(degrees(d.To)), "50.000");
}

TYPED_TEST(WorkedDesign, Option3EdgeAnglesIgnoreThePreviousLm) {
  // The edge angles use the Lm option 3 derives, not the one the record held before the call.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Design first = worked_from(3);
  reflsyn::geometry::solve<TypeParam>(3, first);
  for (float previous : {0.0f, 60.0f, -1.0E6f, nan}) {
    Design d = worked_from(3);
    d.Lm = previous;
    reflsyn::geometry::solve<TypeParam>(3, d);
    EXPECT_EQ(figure(degrees(d.Tu)), "-54.442") << "Lm before " << previous;
    EXPECT_EQ(figure(degrees(d.Tl)), "-45.392") << "Lm before " << previous;
    EXPECT_EQ(d.Tu, first.Tu) << "Lm before " << previous;
    EXPECT_EQ(d.Tl, first.Tl) << "Lm before " << previous;
    EXPECT_EQ(d.Lm, first.Lm) << "Lm before " << previous;
  }
}

}  // namespace
