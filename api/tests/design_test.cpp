// The library's design entry point: each engine owns its arithmetic, whatever the caller's; designs made on
// several threads at once equal those made one after another; the exact engine keeps double precision.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <thread>
#include <vector>

#include "reflsyn/reflsyn.hpp"

namespace {

reflsyn::Prescription worked(double Lm = 60) {
  reflsyn::Prescription p;
  p.option = 1;
  p.values[reflsyn::Dm] = 100, p.values[reflsyn::Lm] = Lm, p.values[reflsyn::Te] = 15;
  p.values[reflsyn::To] = -50, p.values[reflsyn::Tp] = -100;
  return p;
}

bool same_bits(const reflsyn::geometry::Design& a, const reflsyn::geometry::Design& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A caller that rounds upwards gets the same design as one that rounds to nearest: the engine sets its own
// environment for the call and gives the caller's back.
TEST(LibraryDesign, EachEngineOwnsItsArithmetic) {
  for (reflsyn::Engine e : {reflsyn::Engine::reference, reflsyn::Engine::extended}) {
    reflsyn::DesignSettings s;
    s.engine = e;
    const reflsyn::Design nearest = reflsyn::design(worked(), s).at(0);
    std::fesetround(FE_UPWARD);
    const reflsyn::Design upward = reflsyn::design(worked(), s).at(0);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(same_bits(nearest.design, upward.design)) << reflsyn::engine_name(e);
    EXPECT_NEAR(nearest.design.F, 311.955, 5e-4);
  }
  reflsyn::DesignSettings exact;
  exact.engine = reflsyn::Engine::exact;
  const std::vector<reflsyn::Design> d = reflsyn::design(worked(), exact);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NEAR(d[0].record.F, 311.955269, 1e-6);
}

TEST(LibraryDesign, BadRequestsAreTypedErrors) {
  reflsyn::Prescription p = worked();
  p.option = 6;
  try {
    reflsyn::design(p);
    FAIL() << "option 6 accepted";
  } catch (const reflsyn::Error& e) {
    EXPECT_EQ(e.kind(), reflsyn::Error::Kind::usage);
  }
  reflsyn::DesignSettings s;
  s.family = reflsyn::Family::ellipsoid;
  EXPECT_THROW(reflsyn::design(worked(), s), reflsyn::Error);
}

// Designs of a sweep of Lm on four threads, each thread with the other engine in between, equal the same
// designs made on one thread.
TEST(LibraryDesignThread, SameDesignsOnSeveralThreads) {
  constexpr int kDesigns = 400;
  std::vector<reflsyn::Design> serial(kDesigns), parallel(kDesigns);
  for (int k = 0; k < kDesigns; ++k) serial[k] = reflsyn::design(worked(40 + 0.25 * k)).at(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      reflsyn::DesignSettings extended;
      extended.engine = reflsyn::Engine::extended;
      for (int k = t; k < kDesigns; k += 4) {
        reflsyn::design(worked(40 + 0.25 * k), extended);
        parallel[k] = reflsyn::design(worked(40 + 0.25 * k)).at(0);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kDesigns; ++k) {
    EXPECT_TRUE(same_bits(serial[k].design, parallel[k].design)) << k;
    EXPECT_EQ(serial[k].findings.size(), parallel[k].findings.size()) << k;
    EXPECT_EQ(std::memcmp(&serial[k].measures.Df_mr, &parallel[k].measures.Df_mr, sizeof(double)), 0) << k;
  }
}

// The work of a physical-optics analysis is known before it starts, and the analysis does what it says:
// analysed within the bounds of one analysis, refused beyond them (the finding not-analysed, with the same
// reason, and no work). Samples cover both reflectors' areas, so the pairs grow as the fourth power of the
// size in wavelengths once the fixed least counts of the grids fade.
TEST(LibraryAnalysis, PhysicalOpticsWorkIsKnownBeforeItStarts) {
  reflsyn::AnalysisSettings s;
  s.method = reflsyn::Method::po;
  s.po_sampling = 1;  // the fixed sampling, by the wavelength
  reflsyn::Design d = reflsyn::design(worked()).at(0);
  std::vector<double> pairs;
  for (double wavelength : {1.0, 0.5}) {
    s.wavelength = wavelength;
    const std::optional<reflsyn::model::PoSampling> g = reflsyn::po_sampling(d, s);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->refused, "") << wavelength;
    EXPECT_EQ(g->pairs, g->sub_samples * g->main_samples);
    pairs.push_back(g->pairs);
  }
  EXPECT_GT(pairs[1] / pairs[0], 12);
  EXPECT_LE(pairs[1] / pairs[0], 16.5);

  s.wavelength = 4;
  ASSERT_EQ(reflsyn::po_sampling(d, s)->refused, "");
  EXPECT_TRUE(reflsyn::analyse(d, s));
  s.wavelength = 0.1;
  const std::optional<reflsyn::model::PoSampling> beyond = reflsyn::po_sampling(d, s);
  ASSERT_TRUE(beyond);
  EXPECT_GT(beyond->pairs, reflsyn::model::PoOptions().max_pairs);
  ASSERT_NE(beyond->refused, "");
  EXPECT_FALSE(reflsyn::analyse(d, s));
  ASSERT_FALSE(d.findings.empty());
  EXPECT_EQ(d.findings.back().code, "not-analysed");
  EXPECT_EQ(d.findings.back().message, "physical optics: " + beyond->refused);

  // The converged sampling starts from the far field asked for: with the default window its work grows as
  // the square of the size in wavelengths (the subreflector's samples), not as the fourth power.
  s.po_sampling = 0;
  std::vector<double> converged;
  for (double wavelength : {1.0, 0.5, 0.25}) {
    s.wavelength = wavelength;
    converged.push_back(reflsyn::po_sampling(d, s)->pairs);
  }
  EXPECT_LE(converged[1] / converged[0], 5);
  EXPECT_LE(converged[2] / converged[1], 5);

  // No design, no work.
  reflsyn::DesignSettings exact;
  exact.engine = reflsyn::Engine::exact;
  reflsyn::Prescription on_axis = worked();
  on_axis.values[reflsyn::To] = 0, on_axis.values[reflsyn::Tp] = 0;
  const reflsyn::Design none = reflsyn::design(on_axis, exact).at(0);
  ASSERT_FALSE(none.solved);
  EXPECT_FALSE(reflsyn::po_sampling(none, s));
}

}  // namespace
