// Degenerate designs: the solvers test nothing, so zero denominators give infinities and NaNs in the
// results, and every call still returns and writes every result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "arith/arith.hpp"
#include "geometry/geometry.hpp"
#include "geometry/tests/design_support.hpp"

namespace {

using namespace design_support;
using reflsyn::geometry::Design;

template <class W>
class Degenerate : public Build<W> {};
TYPED_TEST_SUITE(Degenerate, Builds);

TYPED_TEST(Degenerate, ZeroOffsetAngle) {
  // The axis angle becomes half the feed rotation, so Beta = Ts and the eccentricity is infinite; Qo sits
  // on the axis, and a, C and everything built on C are NaN. Where the aperture relation gives the focal
  // length (options 1 and 4) it stays finite.
  for (int option : {1, 4, 5}) {
    SCOPED_TRACE("option " + std::to_string(option));
    Design d = worked_option1();
    d.To = 0;
    d.Ls = 159.894f;
    if (option == 5) d.Te = 0;
    reflsyn::geometry::solve<TypeParam>(option, d);
    EXPECT_EQ(d.Beta, 0.5f * d.Tp);
    EXPECT_TRUE(std::isinf(d.e));
    EXPECT_EQ(d.H, 0.0f);
    if (option != 5) {
      EXPECT_EQ(figure(d.F), "189.894");
    }
    EXPECT_EQ(d.Csr[1], 0.0f);
    for (auto [name, value] : {std::pair{"a", d.a},
                               {"C", d.C},
                               {"Df-mr", d.Df_mr},
                               {"Dsr-mr", d.Dsr_mr},
                               {"DSX", d.DSX},
                               {"Xc", d.Csr[0]},
                               {"Zc", d.Csr[2]},
                               {"DSY", d.DSY}})
      EXPECT_TRUE(std::isnan(value)) << name << " " << value;
  }
  // Option 1's Ls is NaN too, but its edge angles, which do not use C, stay finite.
  Design d = worked_option1();
  d.To = 0;
  reflsyn::geometry::solve<TypeParam>(1, d);
  EXPECT_TRUE(std::isnan(d.Ls));
  EXPECT_TRUE(std::isfinite(d.Tu));
  EXPECT_TRUE(std::isfinite(d.Tl));
}

TYPED_TEST(Degenerate, ZeroFeedRotationWithTheFocalLengthPrescribed) {
  // Options 2 and 3: the axis angle is 0, the eccentricity 0/0, and every result but Beta is NaN.
  for (int option : {2, 3}) {
    Design d;
    d.Dm = 100;
    d.F = 311.955f;
    d.Lm = 60;
    d.Ls = 159.894f;
    d.Te = radians(15);
    d.Tp = 0;
    reflsyn::geometry::solve<TypeParam>(option, d);
    EXPECT_EQ(d.Beta, 0.0f) << "option " << option;
    EXPECT_EQ(d.Csr[1], 0.0f) << "option " << option;
    const float derived = option == 2 ? d.Ls : d.Lm;
    for (auto [name, value] : {std::pair{"derived length", derived},
                               {"To", d.To},
                               {"H", d.H},
                               {"Tu", d.Tu},
                               {"Tl", d.Tl},
                               {"e", d.e},
                               {"a", d.a},
                               {"C", d.C},
                               {"Xc", d.Csr[0]},
                               {"Zc", d.Csr[2]},
                               {"DSX", d.DSX},
                               {"DSY", d.DSY},
                               {"Df-mr", d.Df_mr},
                               {"Dsr-mr", d.Dsr_mr}})
      EXPECT_TRUE(std::isnan(value)) << "option " << option << ": " << name << " " << value;
  }
}

TYPED_TEST(Degenerate, NoFeedConeHasNoRimWidth) {
  // Option 5 with a zero diameter derives Te = 0: every edge ray is the central ray, so DSY is zero while
  // the rest of the design stays finite.
  Design d = worked_option1();
  d.Dm = 0;
  d.Ls = 159.894f;
  d.Te = radians(15);
  reflsyn::geometry::solve<TypeParam>(5, d);
  EXPECT_EQ(d.Te, 0.0f);
  EXPECT_EQ(d.DSY, 0.0f);
  for (const Number& n : numbers(d)) EXPECT_TRUE(std::isfinite(*n.value)) << n.name << " " << *n.value;
}

TYPED_TEST(Degenerate, ParabolicSubreflector) {
  // To one step from Tp near -160 deg: the axis lands one rounding step from the feed axis, Ts is tiny but
  // not zero, so F stays finite (huge), while the eccentricity rounds to exactly 1. Then C^2 - a^2 = 0:
  // the ellipse centre is not finite, DSX is unaffected and the rim objective vanishes, so DSY is zero.
  Design d = worked_option1();
  d.Tp = -2.8000052f;
  d.To = std::nextafter(d.Tp, 0.0f);
  reflsyn::geometry::solve<TypeParam>(1, d);
  ASSERT_EQ(d.e, 1.0f);
  ASSERT_NE(d.Tp - d.Beta, 0.0f);
  EXPECT_TRUE(std::isfinite(d.F));
  EXPECT_TRUE(std::isfinite(d.a));
  EXPECT_TRUE(std::isfinite(d.C));
  EXPECT_FALSE(std::isfinite(d.Csr[0]));
  EXPECT_FALSE(std::isfinite(d.Csr[2]));
  EXPECT_EQ(d.Csr[1], 0.0f);
  EXPECT_TRUE(std::isfinite(d.DSX));
  EXPECT_EQ(d.DSY, 0.0f);
}

// A quiet NaN with a payload no computation produces: it shows a result left unwritten and, carried into a
// result, an input read that should not have been.
const float kSentinel = std::bit_cast<float>(std::uint32_t{0x7fc0dea1});

// The prescribed values of option k, in a record whose every other number is `other`.
Design prescribed(int option, bool degenerate, float other) {
  Design d;
  for (const Number& n : numbers(d)) *n.value = other;
  d.Dm = 100;
  d.Tp = radians(-100);
  if (option != 5) d.Te = radians(15);
  if (option == 1 || option == 4 || option == 5) d.To = degenerate ? 0.0f : radians(-50);
  if (option == 2 || option == 3) d.F = 311.955f;
  if (option == 1 || option == 2 || option == 5) d.Lm = 60;
  if (option >= 3) d.Ls = 159.894f;
  if (degenerate && (option == 2 || option == 3)) d.Tp = 0;
  return d;
}

TYPED_TEST(Degenerate, EverySolverWritesEveryResultAndReadsOnlyItsInputs) {
  // A record that held zeros and one that held sentinels before the call must come out bit for bit alike.
  for (int option = 1; option <= 5; ++option) {
    for (bool degenerate : {false, true}) {
      Design zeros = prescribed(option, degenerate, 0.0f);
      Design sentinels = prescribed(option, degenerate, kSentinel);
      reflsyn::geometry::solve<TypeParam>(option, zeros);
      reflsyn::geometry::solve<TypeParam>(option, sentinels);
      const auto a = numbers(zeros), b = numbers(sentinels);
      for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*a[k].value), std::bit_cast<std::uint32_t>(*b[k].value))
            << "option " << option << (degenerate ? " degenerate" : "") << ": " << a[k].name << " "
            << *a[k].value << " / " << *b[k].value;
        EXPECT_NE(std::bit_cast<std::uint32_t>(*b[k].value), std::bit_cast<std::uint32_t>(kSentinel))
            << "option " << option << (degenerate ? " degenerate" : "") << ": " << b[k].name
            << " not written";
      }
      EXPECT_EQ(sentinels.Csr[1], 0.0f) << "option " << option;
    }
  }
}

TYPED_TEST(Degenerate, NothingCarriesOverFromOneDesignToTheNext) {
  // A degenerate design between two solves of the same antenna leaves NaNs in the solver's own rim block
  // and search variables; the second solve must not see them.
  for (int option = 1; option <= 5; ++option) {
    Design first = prescribed(option, false, 0.0f);
    reflsyn::geometry::solve<TypeParam>(option, first);
    Design between = prescribed(option, true, 0.0f);
    reflsyn::geometry::solve<TypeParam>(option, between);
    Design again = prescribed(option, false, 0.0f);
    reflsyn::geometry::solve<TypeParam>(option, again);
    EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0) << "option " << option;
  }
}

TYPED_TEST(Degenerate, OptionOutsideOneToFiveSolvesNothing) {
  for (int option : {0, 6, -1}) {
    Design d = prescribed(1, false, kSentinel);
    const Design before = d;
    reflsyn::geometry::solve<TypeParam>(option, d);
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0) << "option " << option;
  }
}

// The rim clearance picks the smaller of D1 and D2; when exactly one is NaN the builds part ways. Here
// Te = -Tp makes D1's rim term Q sin(Tp + Te) = Q sin 0, and a nearly zero offset angle on a huge antenna
// makes e about 1.4E5 and C about 6E33, so Q = (e - 1/e) C overflows: D1 = K - inf * 0 / (...) is NaN in
// both builds, while D2 = K - Q sin(2 Tp) / (...) is +infinity.
Design one_clearance_not_a_number() {
  Design d;
  d.Dm = 1.0E34f;
  d.Lm = 60;
  d.Tp = radians(-40);
  d.Te = -d.Tp;
  d.To = -1.0E-5f;
  return d;
}

TEST(ClearanceSelection, ReferenceBuildTakesD2UnlessD1IsSmaller) {
  Design d = one_clearance_not_a_number();
  {
    const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::reference);
    reflsyn::geometry::solve<float>(1, d);
  }
  ASSERT_TRUE(std::isfinite(d.C));
  EXPECT_EQ(d.Dsr_mr, std::numeric_limits<float>::infinity());
}

TEST(ClearanceSelection, ExtendedBuildTakesD1UnlessD2IsSmaller) {
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::extended);
  Design d = one_clearance_not_a_number();
  reflsyn::geometry::solve<double>(1, d);
  EXPECT_TRUE(std::isnan(d.Dsr_mr)) << d.Dsr_mr;
}

// A diameter of 1E-36 gives option 5 a feed half angle of about 2.6E-39, below the normal single-precision
// range: the reference build flushes it to zero, and with it the rim width; the extended build keeps it,
// and the rim has a (tiny) width.
Design subnormal_feed_angle() {
  Design d = worked_option1();
  d.Dm = 1.0E-36f;
  d.Ls = 159.894f;
  return d;
}

TEST(SubnormalResults, ReferenceBuildFlushesThemToZero) {
  Design d = subnormal_feed_angle();
  {
    const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::reference);
    reflsyn::geometry::solve<float>(5, d);
  }
  EXPECT_EQ(d.Te, 0.0f);
  EXPECT_EQ(d.DSY, 0.0f);
}

TEST(SubnormalResults, ExtendedBuildKeepsThem) {
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::extended);
  Design d = subnormal_feed_angle();
  reflsyn::geometry::solve<double>(5, d);
  EXPECT_EQ(std::fpclassify(d.Te), FP_SUBNORMAL) << d.Te;
  EXPECT_GT(d.DSY, 0.0f);
}

}  // namespace
