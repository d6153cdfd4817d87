// The subreflector rim objective: twice the signed distance of a feed-cone edge point on the subreflector
// from the plane of symmetry, as a function of the rim angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "search/search.hpp"
#include "tests/support/build_arithmetic.hpp"

namespace {

const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;

// A rim parameter block: phi, e, a, Te, Ts.
struct Rim {
  float e, a, Te, Ts;
};

template <class W>
float width_at(const Rim& r, float phi) {
  float block[5] = {phi, r.e, r.a, r.Te, r.Ts};
  return reflsyn::search::SUMDIA<W>(block);
}

// The widest rim point over a full turn, as a design searches for it.
template <class W>
float widest(const Rim& r) {
  float block[5] = {0.0f, r.e, r.a, r.Te, r.Ts};
  float A = 0.0f, B = kTwoPi, TOL = 1.0E-5f, XA, XB, FA, FB, SGN = 1.0f;
  reflsyn::search::FIBON<W>(block[0], A, B, TOL, XA, XB, FA, FB, &reflsyn::search::SUMDIA<W>, SGN);
  return FA > FB ? FA : FB;
}

template <class W>
class Sumdia : public BuildArithmetic<W> {};
TYPED_TEST_SUITE(Sumdia, Builds);

// An ellipsoid, the hyperboloid of the worked design (e 2.752, a 79.947, Te 15 deg, Ts -33.835 deg) and a
// hyperboloid with the feed axis on the other side of the conic's axis.
const Rim kEllipsoid{0.5f, 40.0f, 0.3f, 0.2f};
const Rim kWorked{2.7515802f, 79.94693f, 0.2617994f, -0.5905324f};
const Rim kTiltedHyperboloid{1.8f, 30.0f, 0.25f, 0.4f};

TYPED_TEST(Sumdia, ZeroInThePlaneOfSymmetry) {
  for (const Rim& r : {kEllipsoid, kWorked, kTiltedHyperboloid}) {
    // The rim points at phi = pi and 2 pi are off the plane only by the rounding of pi.
    const float scale = 2 * r.a * std::fabs(r.e * r.e - 1);
    EXPECT_EQ(width_at<TypeParam>(r, 0.0f), 0.0f) << "e " << r.e;
    EXPECT_NEAR(width_at<TypeParam>(r, kPi), 0.0f, 1.0E-6f * scale) << "e " << r.e;
    EXPECT_NEAR(width_at<TypeParam>(r, kTwoPi), 0.0f, 1.0E-6f * scale) << "e " << r.e;
  }
}

TYPED_TEST(Sumdia, SignChangesWithTheSideOfTheRimAndTheKindOfConic) {
  struct Row {
    Rim r;
    float first_half_sign;  // on 0 < phi < pi; the second half has the other sign
  } rows[] = {
      {kEllipsoid, -1.0f}, {{0.0f, 40.0f, 0.3f, 0.2f}, -1.0f}, {kWorked, 1.0f}, {kTiltedHyperboloid, 1.0f}};
  for (const Row& row : rows) {
    for (int k = 1; k < 16; ++k) {
      const float phi = kPi * k / 16;
      EXPECT_EQ(std::signbit(width_at<TypeParam>(row.r, phi)), row.first_half_sign < 0)
          << "e " << row.r.e << " phi " << phi;
      EXPECT_EQ(std::signbit(width_at<TypeParam>(row.r, phi + kPi)), row.first_half_sign > 0)
          << "e " << row.r.e << " phi " << phi + kPi;
    }
  }
}

TYPED_TEST(Sumdia, CircleOfEccentricityZero) {
  // e = 0: the edge points lie on a sphere of radius a about the feed, whatever the tilt Ts; the width at
  // phi is -2 a sin Te sin phi and the widest is 2 a sin Te. Two blocks with different Te and Ts are
  // evaluated in turn, so a value carried over from the previous block shows.
  const Rim narrow{0.0f, 50.0f, 0.2f, 0.7f}, wide{0.0f, 20.0f, 0.9f, -1.1f};
  for (int k = 0; k <= 12; ++k) {
    const float phi = kTwoPi * k / 12;
    for (const Rim& r : {narrow, wide}) {
      const float expected = -2 * r.a * std::sin(r.Te) * std::sin(phi);
      EXPECT_NEAR(width_at<TypeParam>(r, phi), expected, 1.0E-5f * r.a) << "a " << r.a << " phi " << phi;
    }
  }
  for (const Rim& r : {narrow, wide})
    EXPECT_NEAR(widest<TypeParam>(r), 2 * r.a * std::sin(r.Te), 1.0E-5f * r.a) << "a " << r.a;
}

TYPED_TEST(Sumdia, NoWidthWithoutFeedConeOrForAParaboloid) {
  // Te = 0 puts every edge ray on the feed axis; e = 1 makes the numerator's e^2 - 1 vanish.
  const Rim no_cone{2.75f, 80.0f, 0.0f, -0.59f}, paraboloid{1.0f, 80.0f, 0.26f, 0.3f};
  for (const Rim& r : {no_cone, paraboloid}) {
    for (int k = 0; k < 12; ++k) EXPECT_EQ(width_at<TypeParam>(r, kTwoPi * k / 12), 0.0f) << "e " << r.e;
    EXPECT_EQ(widest<TypeParam>(r), 0.0f) << "e " << r.e;
  }
}

TYPED_TEST(Sumdia, WorkedDesignRimWidth) {
  // The minor axis of the worked design's subreflector ellipse.
  EXPECT_NEAR(widest<TypeParam>(kWorked), 85.432f, 0.0005f);
}

TYPED_TEST(Sumdia, InlinedSearchIsFibonWithSumdiaBitForBit) {
  // FIBON_SUMDIA, the back end's search, against FIBON handed SUMDIA: every result cell the same bits,
  // for ordinary rims, degenerate ones (no cone, a paraboloid, a vanishing denominator), infinities and
  // NaNs, a minimum search and a short tolerance. Rims in a row share rim angles, as in a sweep.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Rim rims[] = {kEllipsoid,
                      kWorked,
                      kTiltedHyperboloid,
                      {0.0f, 40.0f, 0.3f, 0.2f},
                      {2.75f, 80.0f, 0.0f, -0.59f},
                      {1.0f, 80.0f, 0.26f, 0.3f},
                      {2.0f, 10.0f, 0.5f, 2.0944f},
                      {inf, 80.0f, 0.26f, 0.3f},
                      {2.75f, nan, 0.26f, 0.3f},
                      {1.5f, 3.0E38f, 1.0E-38f, -0.0f},
                      {kWorked.e, kWorked.a * 1.001f, kWorked.Te, kWorked.Ts}};
  for (const float sgn : {1.0f, -1.0f}) {
    for (const float tol : {1.0E-5f, 0.4f, 0.3333333f}) {
      for (const Rim& r : rims) {
        float inlined[5] = {-1.0f, r.e, r.a, r.Te, r.Ts}, pointer[5] = {-1.0f, r.e, r.a, r.Te, r.Ts};
        float a[8] = {0.0f, kTwoPi, tol, 0, 0, 0, 0, sgn}, b[8] = {0.0f, kTwoPi, tol, 0, 0, 0, 0, sgn};
        reflsyn::search::FIBON_SUMDIA<TypeParam>(inlined[0], a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        reflsyn::search::FIBON<TypeParam>(pointer[0], b[0], b[1], b[2], b[3], b[4], b[5], b[6],
                                          &reflsyn::search::SUMDIA<TypeParam>, b[7]);
        EXPECT_EQ(std::memcmp(inlined, pointer, sizeof inlined), 0) << "e " << r.e << " tol " << tol;
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0)
            << "e " << r.e << " a " << r.a << " sgn " << sgn << " tol " << tol << ": FA " << a[5] << " / "
            << b[5] << ", FB " << a[6] << " / " << b[6];
      }
    }
  }
}

}  // namespace
