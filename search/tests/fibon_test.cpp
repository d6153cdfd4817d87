// The Fibonacci extremum search on its own, with simple functions whose every evaluation is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "search/search.hpp"
#include "tests/support/build_arithmetic.hpp"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The function under search and a log of how FIBON called it. FIBON takes a plain function pointer, so
// the shape and the log live in static storage; every test sets them before it searches.
struct Calls {
  static inline float (*shape)(float) = nullptr;
  static inline std::vector<float> abscissae;
  static inline std::vector<const float*> cells;

  static float objective(float* X) {
    abscissae.push_back(*X);
    cells.push_back(X);
    return shape(*X);
  }
};

// The ten arguments of one search, with sentinels in the result cells so an untouched cell shows.
struct Search {
  float X = -123.0f, A = 0.0f, B = 1.0f, TOL = 1.0E-5f, XA = -7.0f, XB = -7.0f, FA = -7.0f, FB = -7.0f;
  float SGN = 1.0f;

  template <class W>
  int run(float (*shape)(float)) {
    Calls::shape = shape;
    Calls::abscissae.clear();
    Calls::cells.clear();
    reflsyn::search::FIBON<W>(X, A, B, TOL, XA, XB, FA, FB, &Calls::objective, SGN);
    return static_cast<int>(Calls::abscissae.size());
  }
};

float peak_at_0_3(float x) {
  return -(x - 0.3f) * (x - 0.3f);
}
float peak_at_0_7(float x) {
  return -(x - 0.7f) * (x - 0.7f);
}
float bowl_at_0_3(float x) {
  return (x - 0.3f) * (x - 0.3f);
}
float symmetric_about_1_5(float x) {
  return -(x - 1.5f) * (x - 1.5f);
}
float constant(float) {
  return 4.0f;
}
float not_a_number(float) {
  return kNaN;
}

// Both builds' searches: the reference one in single precision with subnormals flushed, the extended one
// in double precision. The decisions and the evaluation counts are the same in both.
template <class W>
class Fibon : public BuildArithmetic<W> {};
TYPED_TEST_SUITE(Fibon, Builds);

TYPED_TEST(Fibon, EvaluationCountAndFinalIntervalFollowTheTolerance) {
  // N0 + 2 evaluations when the Fibonacci table is used, the final interval being (B - A) / FIB(N0); the
  // table stops at 121393, so no tolerance, however small, buys more than 27 evaluations. The rows run in
  // one sequence, so a table entry left over from a longer search must not disturb a shorter one.
  struct Row {
    float tol;
    int calls;
    float length;  // of the final interval, for [A, B] = [0, 1]
  } rows[] = {
      {1.0E-5f, 27, 1.0f / 121393},
      {0.5f, 3, 0.5f},
      {1.0f / 3, 5, 1.0f / 3},
      {0.2f, 6, 1.0f / 5},
      {0.1f, 8, 1.0f / 13},
      {1.0E-9f, 27, 1.0f / 121393},
      {1.0E-5f, 27, 1.0f / 121393},
      {1.0E-30f, 27, 1.0f / 121393},
      // A tolerance that is not a number fails both "below" tests and takes the whole table.
      {kNaN, 27, 1.0f / 121393},
  };
  for (const Row& r : rows) {
    Search s;
    s.TOL = r.tol;
    EXPECT_EQ(s.template run<TypeParam>(peak_at_0_3), r.calls) << "TOL " << r.tol;
    EXPECT_NEAR(s.XB - s.XA, r.length, 0.02f * r.length) << "TOL " << r.tol;
    EXPECT_LE(s.XA, 0.3f) << "TOL " << r.tol;
    EXPECT_GE(s.XB, 0.3f) << "TOL " << r.tol;
  }
}

TYPED_TEST(Fibon, ReturnsAtOnceWhenTheToleranceAsksForLessThanHalving) {
  for (float tol : {0.6f, 1.0f, -1.0f, -1.0E-5f}) {
    Search s;
    s.A = 2.0f;
    s.B = 5.0f;
    s.TOL = tol;
    EXPECT_EQ(s.template run<TypeParam>(peak_at_0_3), 0) << "TOL " << tol;
    EXPECT_EQ(s.XA, 2.0f);
    EXPECT_EQ(s.XB, 5.0f);
    EXPECT_EQ(s.FA, -7.0f);
    EXPECT_EQ(s.FB, -7.0f);
    EXPECT_EQ(s.X, -123.0f);
  }
}

TYPED_TEST(Fibon, FinalStepHalvesWithOneFreshEndValue) {
  // TOL 0.5: only the two probes straddling the midpoint and the evaluation at the kept outer end.
  Search left;
  left.TOL = 0.5f;
  ASSERT_EQ(left.template run<TypeParam>(peak_at_0_3), 3);
  EXPECT_FLOAT_EQ(Calls::abscissae[0], 0.495f);
  EXPECT_FLOAT_EQ(Calls::abscissae[1], 0.505f);
  EXPECT_EQ(Calls::abscissae[2], 0.0f);
  EXPECT_EQ(left.XA, 0.0f);
  EXPECT_EQ(left.XB, 0.5f);
  EXPECT_FLOAT_EQ(left.FB, (peak_at_0_3(0.495f) + peak_at_0_3(0.505f)) / 2);
  EXPECT_EQ(left.FA, peak_at_0_3(0.0f));
  EXPECT_EQ(left.X, left.XA);

  Search right;
  right.TOL = 0.5f;
  ASSERT_EQ(right.template run<TypeParam>(peak_at_0_7), 3);
  EXPECT_EQ(Calls::abscissae[2], 1.0f);
  EXPECT_EQ(right.XA, 0.5f);
  EXPECT_EQ(right.XB, 1.0f);
  EXPECT_FLOAT_EQ(right.FA, (peak_at_0_7(0.495f) + peak_at_0_7(0.505f)) / 2);
  EXPECT_EQ(right.FB, peak_at_0_7(1.0f));
  EXPECT_EQ(right.X, right.XB);
}

TYPED_TEST(Fibon, ShortestTableProbesTheThirds) {
  Search s;
  s.B = 3.0f;
  s.TOL = 1.0f / 3;
  ASSERT_EQ(s.template run<TypeParam>(peak_at_0_7), 5);
  EXPECT_FLOAT_EQ(Calls::abscissae[0], 1.0f);
  EXPECT_FLOAT_EQ(Calls::abscissae[1], 2.0f);
  // The peak at 0.7 lies left of x1 = 1, so [0, 2] remains and its left half is kept.
  EXPECT_EQ(s.XA, 0.0f);
  EXPECT_FLOAT_EQ(s.XB, 1.0f);
}

TYPED_TEST(Fibon, TieAtTheInteriorPointsDropsTheLeftPartInEitherSense) {
  // f is symmetric about 1.5, so f(x1 = 1) = f(x2 = 2). Dropping [0, 1] leaves [1, 3], whose final probes
  // are 1.99 and 2.01; dropping [2, 3] instead would probe 0.99 and 1.01.
  for (float sgn : {1.0f, -1.0f}) {
    Search s;
    s.B = 3.0f;
    s.TOL = 1.0f / 3;
    s.SGN = sgn;
    ASSERT_EQ(s.template run<TypeParam>(symmetric_about_1_5), 5);
    EXPECT_FLOAT_EQ(Calls::abscissae[2], 1.99f) << "SGN " << sgn;
    EXPECT_FLOAT_EQ(Calls::abscissae[3], 2.01f) << "SGN " << sgn;
    // The probes fall on the side of the peak, so the maximum keeps the left half and the minimum the right.
    EXPECT_FLOAT_EQ(s.XA, sgn > 0 ? 1.0f : 2.0f) << "SGN " << sgn;
    EXPECT_FLOAT_EQ(s.XB, sgn > 0 ? 2.0f : 3.0f) << "SGN " << sgn;
  }
}

TYPED_TEST(Fibon, TieAtTheFinalProbesKeepsTheLeftHalfInEitherSense) {
  // Equal values at the probes 0.495 and 0.505, different values at both ends.
  float (*plateau)(float) = [](float x) { return x < 0.25f ? 10.0f : x > 0.75f ? 20.0f : 3.0f; };
  for (float sgn : {1.0f, -1.0f}) {
    Search s;
    s.TOL = 0.5f;
    s.SGN = sgn;
    ASSERT_EQ(s.template run<TypeParam>(plateau), 3);
    EXPECT_EQ(s.XA, 0.0f) << "SGN " << sgn;
    EXPECT_EQ(s.XB, 0.5f) << "SGN " << sgn;
    EXPECT_EQ(s.FB, 3.0f) << "SGN " << sgn;
    EXPECT_EQ(s.FA, 10.0f) << "SGN " << sgn;
    EXPECT_EQ(s.X, 0.0f) << "SGN " << sgn;
  }
}

TYPED_TEST(Fibon, ConstantFunctionEndsAgainstTheRightEnd) {
  // Every reduction is a tie and drops the left part; the final tie then keeps the left half of the last
  // interval [1 - 2/121393, 1].
  for (float sgn : {1.0f, -1.0f}) {
    Search s;
    s.SGN = sgn;
    ASSERT_EQ(s.template run<TypeParam>(constant), 27);
    EXPECT_NEAR(s.XA, 1.0f - 2.0f / 121393, 2.0E-6f) << "SGN " << sgn;
    EXPECT_NEAR(s.XB, 1.0f - 1.0f / 121393, 2.0E-6f) << "SGN " << sgn;
    EXPECT_EQ(s.FA, 4.0f);
    EXPECT_EQ(s.FB, 4.0f);
    EXPECT_EQ(s.X, s.XA);
  }
}

TYPED_TEST(Fibon, NotANumberDropsTheRightPartAndKeepsTheRightHalf) {
  // Everywhere NaN: every reduction drops the right part, down to [0, 2/121393], and the final step keeps
  // its right half and evaluates at XB.
  for (float sgn : {1.0f, -1.0f}) {
    Search s;
    s.SGN = sgn;
    ASSERT_EQ(s.template run<TypeParam>(not_a_number), 27);
    EXPECT_NEAR(s.XA, 1.0f / 121393, 2.0E-7f) << "SGN " << sgn;
    EXPECT_NEAR(s.XB, 2.0f / 121393, 2.0E-7f) << "SGN " << sgn;
    EXPECT_TRUE(std::isnan(s.FA));
    EXPECT_TRUE(std::isnan(s.FB));
    EXPECT_EQ(s.X, s.XB);
  }

  // NaN only at x2 = 2 of a rising function: the right part goes although the maximum lies in it.
  float (*rising_but_nan_at_2)(float) = [](float x) { return x == 2.0f ? kNaN : x; };
  Search interior;
  interior.B = 3.0f;
  interior.TOL = 1.0f / 3;
  ASSERT_EQ(interior.template run<TypeParam>(rising_but_nan_at_2), 5);
  EXPECT_FLOAT_EQ(interior.XA, 1.0f);
  EXPECT_FLOAT_EQ(interior.XB, 2.0f);

  // NaN at the left probe of a falling function: the right half is kept although the maximum is left.
  float (*falling_but_nan_left)(float) = [](float x) { return x < 0.5f ? kNaN : 1.0f - x; };
  Search final_step;
  final_step.TOL = 0.5f;
  ASSERT_EQ(final_step.template run<TypeParam>(falling_but_nan_left), 3);
  EXPECT_EQ(final_step.XA, 0.5f);
  EXPECT_EQ(final_step.XB, 1.0f);
  EXPECT_TRUE(std::isnan(final_step.FA));
  EXPECT_EQ(final_step.FB, 0.0f);
}

TYPED_TEST(Fibon, SenseSelectsMaximumOrMinimum) {
  float (*sine)(float) = [](float x) { return std::sin(x); };
  struct Row {
    float (*f)(float);
    float a, b, sgn, where, value;
    float flat;  // half-width of the top that single precision cannot tell from the extremum
  } rows[] = {
      {peak_at_0_3, 0.0f, 1.0f, 1.0f, 0.3f, 0.0f, 0.0f},
      {bowl_at_0_3, 0.0f, 1.0f, -1.0f, 0.3f, 0.0f, 0.0f},
      {sine, 0.0f, 6.2831855f, 1.0f, 1.5707964f, 1.0f, 1.0E-3f},
      {sine, 0.0f, 6.2831855f, -1.0f, 4.712389f, -1.0f, 1.0E-3f},
  };
  for (const Row& r : rows) {
    Search s;
    s.A = r.a;
    s.B = r.b;
    s.SGN = r.sgn;
    ASSERT_EQ(s.template run<TypeParam>(r.f), 27);
    EXPECT_LE(s.XA, r.where + r.flat) << "SGN " << r.sgn << " extremum " << r.where;
    EXPECT_GE(s.XB, r.where - r.flat) << "SGN " << r.sgn << " extremum " << r.where;
    const float best = r.sgn > 0 ? std::max(s.FA, s.FB) : std::min(s.FA, s.FB);
    EXPECT_NEAR(best, r.value, 1.0E-6f) << "SGN " << r.sgn << " extremum " << r.where;
  }
}

// The peak's place and height are read from the two cells after the abscissa, as the rim objective reads
// the subreflector beside the rim angle.
float peak_from_block(float* X) {
  Calls::abscissae.push_back(X[0]);
  Calls::cells.push_back(X);
  return X[2] - std::fabs(X[0] - X[1]);
}

TYPED_TEST(Fibon, ObjectiveReadsTheDataStoredBesideX) {
  float block[3] = {0.0f, 2.5f, 8.0f};  // x, where the peak is, its height
  float A = 0.0f, B = 10.0f, TOL = 1.0E-5f, XA, XB, FA, FB, SGN = 1.0f;
  Calls::abscissae.clear();
  Calls::cells.clear();
  reflsyn::search::FIBON<TypeParam>(block[0], A, B, TOL, XA, XB, FA, FB, &peak_from_block, SGN);
  ASSERT_EQ(Calls::cells.size(), 27u);
  for (const float* cell : Calls::cells) EXPECT_EQ(cell, &block[0]);
  EXPECT_LE(XA, 2.5f);
  EXPECT_GE(XB, 2.5f);
  EXPECT_NEAR(std::max(FA, FB), 8.0f, 10.0f / 121393);
  // After the search the cell holds the last abscissa: the outer end that was evaluated afresh.
  EXPECT_EQ(block[0], Calls::abscissae.back());
  EXPECT_TRUE(block[0] == XA || block[0] == XB);
}

}  // namespace
