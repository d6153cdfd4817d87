#include "search/search.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "arith/arith.hpp"
#include "arith/remembered.hpp"

namespace reflsyn::search {
namespace {

using reflsyn::arith::stored;

// The Fibonacci numbers FIB(1) = 1, FIB(2) = 2, FIB(k) = FIB(k-1) + FIB(k-2) up to FIB(25) = 121393,
// kFib[k - 1] being FIB(k). Every entry is a whole number below 2^24, exact in single precision.
constexpr std::array<float, 25> kFib = [] {
  std::array<float, 25> fib{1.0f, 2.0f};
  for (size_t k = 2; k < fib.size(); ++k) fib[k] = fib[k - 1] + fib[k - 2];
  return fib;
}();

// The reduction ratio FIB(N-2) / FIB(N) for N = 3..25, divided in the working precision (kRatio<W>[N]).
// A constant quotient of two exact numbers is the quotient the division gives at run time.
template <class W>
constexpr std::array<W, 26> kRatio = [] {
  std::array<W, 26> ratio{};
  for (size_t n = 3; n < ratio.size(); ++n)
    ratio[n] = static_cast<W>(kFib[n - 3]) / static_cast<W>(kFib[n - 1]);
  return ratio;
}();

// The Fibonacci search of FIBON, for any callable objective (a function pointer for FIBON, the rim
// objective inlined for FIBON_SUMDIA). The interval ends are worked on in local copies and written to XA
// and XB when the reduction ends; the objective sees only X.
template <class W, class Fn>
void fibonacci(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB, Fn&& FN,
               float& SGN) {
  float xa = XA = A;
  float xb = XB = B;
  const W sgn = SGN;
  const float R = static_cast<float>(1.0f / static_cast<W>(TOL));
  if (R < 2) return;

  if (!(R < 3)) {
    // The table length: the first FIB(k), k >= 3, that reaches R; 25 when none does (R not a number
    // included). Searched downwards, as small tolerances (long tables) are the usual ones.
    int N = 25;
    while (N > 3 && kFib[N - 2] >= R) --N;

    // Two interior points at the Fibonacci ratios of the interval; each pass keeps the part that holds
    // the extremum and reuses one point.
    const float d = static_cast<float>((static_cast<W>(xb) - xa) * kRatio<W>[N]);
    float x1 = static_cast<float>(static_cast<W>(xa) + d);
    float x2 = static_cast<float>(static_cast<W>(xb) - d);
    X = x1;
    float f1 = FN(&X);
    X = x2;
    float f2 = FN(&X);
    for (;;) {
      if ((static_cast<W>(f2) - f1) * sgn >= 0) {
        xa = x1;
        if (--N == 2) break;
        x1 = x2;
        f1 = f2;
        x2 = static_cast<float>(static_cast<W>(xb) - kRatio<W>[N] * (static_cast<W>(xb) - xa));
        X = x2;
        f2 = FN(&X);
      } else {
        xb = x2;
        if (--N == 2) break;
        x2 = x1;
        f2 = f1;
        x1 = static_cast<float>(static_cast<W>(xa) + kRatio<W>[N] * (static_cast<W>(xb) - xa));
        X = x1;
        f1 = FN(&X);
      }
    }
  }

  XA = xa;
  XB = xb;

  // Final halving: two probes one hundredth of the interval apart around its midpoint.
  const float e = static_cast<float>((static_cast<W>(xb) - xa) * 0.495f);
  const float p1 = static_cast<float>(static_cast<W>(xa) + e);
  const float p2 = static_cast<float>(static_cast<W>(xb) - e);
  X = p1;
  const float g1 = FN(&X);
  X = p2;
  const float g2 = FN(&X);
  const float middle = static_cast<float>((static_cast<W>(xa) + xb) / 2);
  const float mean = static_cast<float>((static_cast<W>(g1) + g2) / 2);
  if ((static_cast<W>(g2) - g1) * sgn <= 0) {
    XB = middle;
    FB = mean;
    X = xa;
    FA = FN(&X);
  } else {
    XA = middle;
    FA = mean;
    X = xb;
    FB = FN(&X);
  }
}

// The rim objective of one rim block, its terms that do not depend on the rim angle formed once. Each
// term is the leading part of SUMDIA's formula in the formula's own order, so a value built on it is the
// value SUMDIA computes.
template <class W>
class Rim {
 public:
  // `trig` gives the sine and cosine of an angle (reflsyn::arith::SinCos<W>).
  template <class Trig>
  Rim(const float* RIMPAR, Trig&& trig) : e_(RIMPAR[1]) {
    const W a = RIMPAR[2];
    const reflsyn::arith::SinCos<W> Te = trig(static_cast<W>(RIMPAR[3])),
                                    Ts = trig(static_cast<W>(RIMPAR[4]));
    cos_cos_ = Te.cos * Ts.cos;
    sin_sin_ = Te.sin * Ts.sin;
    lateral_ = 2.0f * a * (e_ * e_ - 1.0f) * Te.sin;
  }

  // The value at the rim angle whose sine and cosine are given.
  float operator()(W sin_phi, W cos_phi) const {
    // Cosine of the angle between the edge ray and the conic's axis: spherical law of cosines in the
    // triangle of the edge ray, the feed axis (Te from the ray, azimuth phi) and the conic's axis (Ts
    // from the feed axis).
    const W c = stored(cos_cos_ - sin_sin_ * cos_phi);
    // The focal radius along the ray is a (1 - e^2) / D; the lateral offset of its point on the conic,
    // doubled, is M / D.
    const W D = stored(1.0f + e_ * c);
    const W M = stored(lateral_ * sin_phi);
    return static_cast<float>(M / D);
  }

 private:
  W e_;
  W cos_cos_ = 0, sin_sin_ = 0, lateral_ = 0;  // cos Te cos Ts, sin Te sin Ts, 2 a (e^2 - 1) sin Te
};

// Sines and cosines of rim angles (and of Te and Ts), remembered per thread: the search probes the same
// rim angles design after design, all of them while a sweep leaves the shape of the objective alone.
template <class W>
reflsyn::arith::SinCosTable<W, 1024>& rim_sines() {
  thread_local reflsyn::arith::SinCosTable<W, 1024> table;
  return table;
}

}  // namespace

template <class W>
void FIBON(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB, Objective FN,
           float& SGN) {
  fibonacci<W>(X, A, B, TOL, XA, XB, FA, FB, FN, SGN);
}

template <class W>
float SUMDIA(float* RIMPAR) {
  const reflsyn::arith::SineAndCosine trig;
  const reflsyn::arith::SinCos<W> phi = trig(static_cast<W>(RIMPAR[0]));
  return Rim<W>(RIMPAR, trig)(phi.sin, phi.cos);
}

template <class W>
void FIBON_SUMDIA(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB,
                  float& SGN) {
  auto& sines = rim_sines<W>();
  sines.follow(reflsyn::arith::mode());
  const Rim<W> rim(&X, sines);
  auto objective = [&rim, &sines](float* phi) {
    const reflsyn::arith::SinCos<W>& t = sines(*phi);
    return rim(t.sin, t.cos);
  };
  fibonacci<W>(X, A, B, TOL, XA, XB, FA, FB, objective, SGN);
}

#define REFLSYN_INSTANTIATE(W)                                                                               \
  template void FIBON<W>(float&, float&, float&, float&, float&, float&, float&, float&, Objective, float&); \
  template float SUMDIA<W>(float*);                                                                          \
  template void FIBON_SUMDIA<W>(float&, float&, float&, float&, float&, float&, float&, float&, float&);

REFLSYN_INSTANTIATE(float)
REFLSYN_INSTANTIATE(double)

}  // namespace reflsyn::search
