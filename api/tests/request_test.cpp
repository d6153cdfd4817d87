// The library's request: a grid's designs are the ones designed point by point, the chooser keeps, marks
// and ranks them, the far field comes back as data that agrees with the design's directivity, and a request
// that cannot be answered is a typed error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "reflsyn/reflsyn.hpp"
#include "solve/choose.hpp"

namespace {

// The worked design's option 1 with Lm over 60:140:20 (five points).
reflsyn::Request worked_grid() {
  reflsyn::Request q;
  q.option = 1;
  q.values[reflsyn::Dm] = 100, q.values[reflsyn::Te] = 15, q.values[reflsyn::To] = -50;
  q.values[reflsyn::Tp] = -100;
  reflsyn::Range lm;
  EXPECT_EQ(reflsyn::solve::parse_range("60:140:20", lm), "");
  q.sweeps.push_back({reflsyn::Lm, lm});
  return q;
}

TEST(Request, AGridIsItsPointsDesignedOneByOne) {
  for (reflsyn::Engine engine : {reflsyn::Engine::reference, reflsyn::Engine::exact}) {
    reflsyn::Request q = worked_grid();
    q.design.engine = engine;
    const reflsyn::Result r = reflsyn::run(q);
    ASSERT_EQ(r.designs.size(), 5u);
    EXPECT_EQ(reflsyn::points(q), 5);
    for (size_t k = 0; k < r.designs.size(); ++k) {
      const reflsyn::Design& d = r.designs[k].design;
      EXPECT_EQ(d.index, static_cast<int64_t>(k + 1));
      reflsyn::Prescription p{1, q.values};
      p.values[reflsyn::Lm] = 60 + 20.0 * static_cast<double>(k);
      const reflsyn::Design alone = reflsyn::design(p, q.design).at(0);
      const reflsyn::model::Record a = reflsyn::model_record(d), b = reflsyn::model_record(alone);
      EXPECT_EQ(a.F, b.F) << k;
      EXPECT_EQ(a.Ls, b.Ls) << k;
      EXPECT_EQ(d.findings.size(), alone.findings.size()) << k;
    }
  }
}

TEST(Request, TheChooserLeavesOutMarksAndRanks) {
  reflsyn::Request q = worked_grid();
  reflsyn::solve::Requirement big;
  ASSERT_EQ(reflsyn::solve::parse_requirement("sub_size >= 20", big), "");
  q.limits.require.push_back(big);
  const auto size = [](const reflsyn::Outcome& o) { return o.design.shape.sub_size; };
  const reflsyn::Result kept = reflsyn::run(q);
  ASSERT_FALSE(kept.designs.empty());
  for (const reflsyn::Outcome& o : kept.designs) EXPECT_GE(size(o), 20);
  // Kept every one: those that fail carry the finding constraint, saying what they fail.
  q.keep_going = true;
  const reflsyn::Result all = reflsyn::run(q);
  ASSERT_EQ(all.designs.size(), 5u);
  size_t marked = 0;
  for (const reflsyn::Outcome& o : all.designs)
    for (const reflsyn::model::Finding& f : o.design.findings)
      if (f.code == "constraint") {
        ++marked;
        EXPECT_LT(size(o), 20);
        EXPECT_NE(f.message.find("sub_size >= 20"), std::string::npos) << f.message;
      }
  EXPECT_EQ(marked, all.designs.size() - kept.designs.size());
  // Ranked: the two largest subreflectors first, numbered in order.
  q.keep_going = false;
  q.limits = {};
  reflsyn::SortKey key;
  ASSERT_EQ(reflsyn::solve::parse_sort("sub_size:desc", key), "");
  q.sort = key;
  q.best = 2;
  const reflsyn::Result ranked = reflsyn::run(q);
  ASSERT_EQ(ranked.designs.size(), 2u);
  EXPECT_EQ(ranked.ranked, 5);
  double largest = 0;
  for (const reflsyn::Outcome& o : all.designs) largest = std::fmax(largest, size(o));
  EXPECT_EQ(size(ranked.designs[0]), largest);
  EXPECT_GE(size(ranked.designs[0]), size(ranked.designs[1]));
  EXPECT_EQ(ranked.designs[0].design.order, 1);
  EXPECT_EQ(ranked.designs[1].design.order, 2);
}

// The cuts as data: on the beam axis |co|^2 + |cross|^2 is the directivity the design reports, and the
// levels are those amplitudes relative to it; the pattern files are named after the design.
TEST(Request, TheFarFieldComesBackAsData) {
  reflsyn::Request q = worked_grid();
  q.sweeps.clear();
  q.values[reflsyn::Lm] = 60;
  q.design.engine = reflsyn::Engine::exact;
  q.analysis.emplace();
  q.analysis->wavelength = 2;
  q.analysis->cuts = true;
  q.analysis->cut_points = 101;
  q.patterns = true;
  q.numbered = false;
  const reflsyn::Result r = reflsyn::run(q);
  ASSERT_EQ(r.designs.size(), 1u);
  const reflsyn::Outcome& o = r.designs[0];
  ASSERT_TRUE(o.design.analysed);
  ASSERT_EQ(o.cuts.size(), 3u);
  ASSERT_EQ(o.complex_cuts.size(), 3u);
  const double directivity = std::pow(10, o.design.directivity_dBi / 10);
  for (size_t c = 0; c < 3; ++c) {
    const reflsyn::model::PoCut& a = o.complex_cuts[c];
    ASSERT_EQ(a.theta.size(), 101u);
    EXPECT_NEAR(a.theta[50], 0, 1e-12);
    const double axis = std::norm(a.co[50]) + std::norm(a.cross[50]);
    EXPECT_NEAR(axis / directivity, 1, 1e-3) << c;
    for (size_t i = 0; i < a.theta.size(); i += 10) {
      const double level = 10 * std::log10(std::norm(a.co[i]) / directivity);
      if (level > -250) {
        EXPECT_NEAR(o.cuts[c].co_dB[i], level, 0.01) << c << " " << i;
      }
    }
  }
  std::vector<std::string> names;
  for (const reflsyn::FileData& f : o.files) names.push_back(f.name);
  for (const char* name : {"design-cut-0.csv", "design-cut-45.csv", "design.cut", "design-feed.cut"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(Request, UnansweredRequestsAreTypedErrors) {
  const auto kind_of = [](const reflsyn::Request& q, const reflsyn::Hooks& hooks = {}) {
    try {
      reflsyn::run(q, hooks);
    } catch (const reflsyn::Error& e) {
      return static_cast<int>(e.kind());
    }
    return -1;
  };
  reflsyn::Request q = worked_grid();
  q.option = 0;
  EXPECT_EQ(kind_of(q), static_cast<int>(reflsyn::Error::Kind::usage));
  q = worked_grid();
  int asked = 0;
  EXPECT_EQ(kind_of(q, {[&] { return ++asked > 2; }}), static_cast<int>(reflsyn::Error::Kind::interrupted));
  // A search whose limit no design of the box meets.
  reflsyn::solve::Requirement never;
  ASSERT_EQ(reflsyn::solve::parse_requirement("Lm > 1000", never), "");
  q.limits.require.push_back(never);
  q.search.emplace();
  ASSERT_EQ(reflsyn::solve::parse_sort("sub_size", q.search->objective), "");
  q.search->max_evaluations = 30;
  EXPECT_EQ(kind_of(q), static_cast<int>(reflsyn::Error::Kind::unmet));
}

}  // namespace
