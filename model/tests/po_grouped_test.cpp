// The grouped sum of a current sheet's field on a paraboloid against the direct sum: its error is what it
// says and below what was asked, whatever the number of threads (each patch's nearest points are summed
// directly, so both ways are in it); an accuracy it cannot reach leaves the sum to the direct one.
#include "model/po_grouped.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "model/parallel.hpp"
#include "model/po_kernel.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;

// A disc of current elements (radius 12 wavelengths, centred on the axis at height `height` above the
// paraboloid's focus, facing it) lit by a point source 40 wavelengths above it, with a cosine taper: the
// moments' phase is the source's path, their polarisation x.
struct Sheet {
  std::vector<double> x, y, z, mxr, mxi, myr, myi, mzr, mzi;
  ElementColumns columns() const {
    return {x.data(),   y.data(),   z.data(),   mxr.data(), mxi.data(),
            myr.data(), myi.data(), mzr.data(), mzi.data(), x.size()};
  }
};
Sheet disc(double height, double k) {
  Sheet s;
  const double radius = 12, step = 0.4, source = height + 40;
  for (double px = -radius; px <= radius; px += step)
    for (double py = -radius; py <= radius; py += step) {
      const double r = std::hypot(px, py);
      if (r > radius) continue;
      const double path = std::sqrt(r * r + (source - height) * (source - height));
      const std::complex<double> m = std::polar(std::cos(0.5 * pi * r / radius) * step * step, -k * path);
      s.x.push_back(px), s.y.push_back(py), s.z.push_back(height);
      s.mxr.push_back(m.real()), s.mxi.push_back(m.imag());
      for (auto* v : {&s.myr, &s.myi, &s.mzr, &s.mzi}) v->push_back(0);
    }
  while (s.x.size() % 8 != 0) {
    s.x.push_back(s.x.back()), s.y.push_back(s.y.back()), s.z.push_back(s.z.back());
    for (auto* v : {&s.mxr, &s.mxi, &s.myr, &s.myi, &s.mzr, &s.mzi}) v->push_back(0);
  }
  return s;
}

// The largest difference of E and of H from the direct sum, each relative to its largest value, dB.
double worst_error_dB(const std::vector<std::array<double, 12>>& a,
                      const std::vector<std::array<double, 12>>& b) {
  const auto size = [](const std::array<double, 12>& v, int at) {
    double m = 0;
    for (int c = 0; c < 6; ++c) m += v[at + c] * v[at + c];
    return std::sqrt(m);
  };
  double peak_e = 0, peak_h = 0, worst = 0;
  for (const auto& v : b) peak_e = std::max(peak_e, size(v, 0)), peak_h = std::max(peak_h, size(v, 6));
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::array<double, 12> d;
    for (int c = 0; c < 12; ++c) d[c] = a[i][c] - b[i][c];
    worst = std::max({worst, size(d, 0) / peak_e, size(d, 6) / peak_h});
  }
  return 20 * std::log10(worst);
}

TEST(PoGroupedSum, AgreesWithTheDirectSumToTheAccuracyAskedForOnAnyThreads) {
  const double k = 2 * pi, F = 60;
  // The sheet 30 and 10 wavelengths above the focus (90 and 70 from the vertex).
  for (const double height : {30.0, 10.0}) {
    SCOPED_TRACE(height);
    const Sheet sheet = disc(height, k);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> across(-50, 50);
    std::vector<double> x, y;
    while (x.size() < 3000) {
      const double px = across(random), py = across(random);
      if (std::hypot(px, py) <= 50) x.push_back(px), y.push_back(py);
    }
    std::vector<std::array<double, 12>> direct(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      double t[12];
      lanes_field_sum<v2d, v2l>(sheet.columns(), x[i], y[i], (x[i] * x[i] + y[i] * y[i]) / (4 * F) - F, k, t);
      std::copy(t, t + 12, direct[i].begin());
    }
    double previous_pairs = INFINITY;
    for (const double accuracy : {-80.0, -60.0}) {
      SCOPED_TRACE(accuracy);
      GroupedSumOptions o;
      o.k = k, o.F = F, o.accuracy_dB = accuracy, o.min_pairs = 0;
      std::vector<std::array<double, 12>> one, two;
      o.threads = 1;
      const GroupedSumReport r = grouped_field_sums(sheet.columns(), x, y, o, one);
      o.threads = 2;
      grouped_field_sums(sheet.columns(), x, y, o, two);
      ASSERT_TRUE(r.grouped);
      EXPECT_LE(r.error_dB, accuracy);
      // The check's spread points stand for all: the error everywhere is within a few dB of theirs.
      EXPECT_LE(worst_error_dB(one, direct), accuracy + 6);
      EXPECT_GT(r.patches, 1);
      EXPECT_LT(r.pairs, previous_pairs);  // a looser accuracy costs less
      previous_pairs = r.pairs;
      EXPECT_EQ(one, two);
    }
  }
}

TEST(PoGroupedSum, LeavesWhatItCannotDoToTheDirectSum) {
  const double k = 2 * pi, F = 60;
  const Sheet sheet = disc(30, k);
  std::vector<double> x, y;
  for (int i = 0; i < 1000; ++i)
    x.push_back(40 * std::cos(i * 0.1) * i / 1000.0), y.push_back(40 * std::sin(i * 0.1) * i / 1000.0);
  std::vector<std::array<double, 12>> out(1, std::array<double, 12>{});
  GroupedSumOptions o;
  o.k = k, o.F = F, o.min_pairs = 0;
  o.accuracy_dB = -250;  // beyond what double precision and the grid can hold
  EXPECT_FALSE(grouped_field_sums(sheet.columns(), x, y, o, out).grouped);
  EXPECT_EQ(out.size(), 1u);                // untouched
  o.accuracy_dB = -80, o.min_pairs = 1e12;  // too little work to group
  EXPECT_FALSE(grouped_field_sums(sheet.columns(), x, y, o, out).grouped);
  o.min_pairs = 0;
  o.stop = [] { return true; };  // interrupted: nothing is reported done
  EXPECT_FALSE(grouped_field_sums(sheet.columns(), x, y, o, out).grouped);
  EXPECT_EQ(out.size(), 1u);
}

// The sums' threads: every index is done once whatever the count of threads, and a failure on any thread
// reaches the caller after all have ended instead of ending the process.
TEST(PoThreads, EveryIndexOnceAndFailuresReachTheCaller) {
  for (const int threads : {1, 2, 3, 8}) {
    std::vector<int> done(1001, 0);
    parallel_for(done.size(), threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++done[i];
    });
    EXPECT_EQ(std::count(done.begin(), done.end(), 1), 1001) << threads;
    EXPECT_THROW(parallel_for(100, threads,
                              [](std::size_t, std::size_t end) {
                                if (end == 100) throw std::runtime_error("the last chunk failed");
                              }),
                 std::runtime_error)
        << threads;
  }
}

}  // namespace
}  // namespace reflsyn::model
