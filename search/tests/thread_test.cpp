// Rim searches run on several threads at once come out bit for bit as one thread runs them. Guards
// against the fault where the Fibonacci table, the sines and cosines of Te and Ts and the rim-angle table
// were statics shared by all callers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "search/search.hpp"
#include "tests/support/build_arithmetic.hpp"
#include "tests/support/on_threads.hpp"

namespace {

// A rim block and the results of its search: X, XA, XB, FA, FB.
struct Rim {
  float e, a, Te, Ts;
};
using Found = std::array<float, 5>;

std::vector<Rim> spread_of_rims() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Rim> rims;
  for (int i = 0; i < 1500; ++i)
    rims.push_back({3 * unit(rng), 10 + 200 * unit(rng), unit(rng), 2 * unit(rng) - 1});
  return rims;
}

// The search the back end runs (FIBON_SUMDIA) or the same search through the function pointer.
template <class W>
Found widest(const Rim& r, bool inlined) {
  float block[5] = {0.0f, r.e, r.a, r.Te, r.Ts};
  float A = 0.0f, B = 6.2831855f, TOL = 1.0E-5f, XA = 0, XB = 0, FA = 0, FB = 0, SGN = 1.0f;
  if (inlined)
    reflsyn::search::FIBON_SUMDIA<W>(block[0], A, B, TOL, XA, XB, FA, FB, SGN);
  else
    reflsyn::search::FIBON<W>(block[0], A, B, TOL, XA, XB, FA, FB, &reflsyn::search::SUMDIA<W>, SGN);
  return {block[0], XA, XB, FA, FB};
}

template <class W>
class SearchThread : public BuildArithmetic<W> {};
TYPED_TEST_SUITE(SearchThread, Builds);

TYPED_TEST(SearchThread, RimSearchesOnFourThreadsMatchOneThreadBitForBit) {
  const std::vector<Rim> rims = spread_of_rims();
  std::vector<Found> expected;
  for (const Rim& r : rims) expected.push_back(widest<TypeParam>(r, false));

  // Half the threads search through the function pointer, half with the objective inlined.
  constexpr int kThreads = 4;
  std::vector<std::vector<Found>> results(kThreads, std::vector<Found>(rims.size()));
  on_threads<TypeParam>(kThreads, rims.size(), 1,
                        [&](int t, size_t i) { results[t][i] = widest<TypeParam>(rims[i], t % 2 == 0); });

  int wrong = 0;
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < rims.size(); ++i)
      if (std::memcmp(&results[t][i], &expected[i], sizeof(Found)) != 0 && ++wrong <= 5)
        ADD_FAILURE() << "thread " << t << ", rim " << i << ": DSY " << results[t][i][3] << ", "
                      << results[t][i][4] << " against " << expected[i][3] << ", " << expected[i][4];
  EXPECT_EQ(wrong, 0);
}

}  // namespace
