// Designs solved on several threads at once come out bit for bit as one thread solves them: a design is a
// pure function of its inputs. Guards against the fault where the rim blocks, the search's variables and
// the trig caches were statics shared by all callers, and two threads solving different designs got a
// wrong DSY.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "geometry/geometry.hpp"
#include "geometry/tests/design_support.hpp"
#include "tests/support/on_threads.hpp"

namespace {

using namespace design_support;
using reflsyn::geometry::Design;

struct Case {
  int option;
  Design d;
};

// Every option over a spread of antennas, each as a short diameter sweep (so the rim search finds its
// rim angles remembered from the design before, as in a real sweep).
std::vector<Case> spread_of_designs() {
  std::mt19937 rng(2026);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Case> cases;
  for (int i = 0; i < 300; ++i) {
    Design d;
    d.To = radians(-10 - 70 * unit(rng));
    d.Tp = radians(-170 + 130 * unit(rng));
    d.Te = radians(4 + 26 * unit(rng));
    d.Lm = 20 + 100 * unit(rng);
    d.Ls = 50 + 200 * unit(rng);
    d.F = 100 + 500 * unit(rng);
    const float Dm = 20 + 200 * unit(rng);
    for (int row = 0; row < 4; ++row) {
      d.Dm = Dm + 5.0f * row;
      cases.push_back({1 + i % 5, d});
    }
  }
  return cases;
}

template <class W>
Design solved(const Case& c) {
  Design d = c.d;
  reflsyn::geometry::solve<W>(c.option, d);
  return d;
}

template <class W>
class GeometryThread : public Build<W> {};
TYPED_TEST_SUITE(GeometryThread, Builds);

TYPED_TEST(GeometryThread, DesignsOnFourThreadsMatchOneThreadBitForBit) {
  const std::vector<Case> cases = spread_of_designs();
  std::vector<Design> expected;
  for (const Case& c : cases) expected.push_back(solved<TypeParam>(c));

  // Each thread solves the whole list twice, starting at its own quarter, so different designs run at
  // the same time.
  constexpr int kThreads = 4;
  std::vector<std::vector<std::pair<size_t, Design>>> results(kThreads);
  on_threads<TypeParam>(kThreads, cases.size(), 2,
                        [&](int t, size_t i) { results[t].emplace_back(i, solved<TypeParam>(cases[i])); });

  int wrong = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (const auto& [i, d] : results[t]) {
      if (std::memcmp(&d, &expected[i], sizeof d) != 0 && ++wrong <= 5)
        ADD_FAILURE() << "thread " << t << ": option " << cases[i].option << " design " << i
                      << " differs from the one-thread result (DSY " << d.DSY << " against "
                      << expected[i].DSY << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
