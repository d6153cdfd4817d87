#include "search/search.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "arith/arith.hpp"

namespace search {
namespace {

using arith::stored;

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
// objective inlined for FIBON_SUMDIA). The interval ends are worked on in local copies, written to XA and
// XB as they move; the objective sees only X.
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
    // included).
    const auto first = std::partition_point(kFib.begin() + 2, kFib.end(), [R](float f) { return !(f >= R); });
    int N = first == kFib.end() ? 25 : static_cast<int>(first - kFib.begin()) + 1;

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
        XA = xa = x1;
        if (--N == 2) break;
        x1 = x2;
        f1 = f2;
        x2 = static_cast<float>(static_cast<W>(xb) - kRatio<W>[N] * (static_cast<W>(xb) - xa));
        X = x2;
        f2 = FN(&X);
      } else {
        XB = xb = x2;
        if (--N == 2) break;
        x2 = x1;
        f2 = f1;
        x1 = static_cast<float>(static_cast<W>(xa) + kRatio<W>[N] * (static_cast<W>(xb) - xa));
        X = x1;
        f1 = FN(&X);
      }
    }
  }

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
  explicit Rim(const float* RIMPAR) : e_(RIMPAR[1]) {
    using std::cos, std::sin;
    const W a = RIMPAR[2], Te = RIMPAR[3], Ts = RIMPAR[4];
    const W sinTe = sin(Te), cosTe = cos(Te), sinTs = sin(Ts), cosTs = cos(Ts);
    cos_cos_ = cosTe * cosTs;
    sin_sin_ = sinTe * sinTs;
    lateral_ = 2.0f * a * (e_ * e_ - 1.0f) * sinTe;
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

// Sine and cosine of a rim angle, in a small direct-mapped table of the calling thread keyed by the
// angle's bits. The search probes the same rim angles design after design (all of them while a sweep
// leaves the shape of the objective alone). Every slot starts as the angle +0 (sine 0, cosine 1); a slot
// holding another angle is simply recomputed, so a value read is always the fresh sine and cosine.
template <class W>
struct PhiTrig {
  uint32_t bits = 0;
  W sin = 0, cos = 1;
};

template <class W>
const PhiTrig<W>& phi_trig(float phi) {
  thread_local PhiTrig<W> table[128];
  const uint32_t bits = std::bit_cast<uint32_t>(phi);
  PhiTrig<W>& slot = table[(bits * 2654435761u) >> 25];
  if (slot.bits != bits) slot = {bits, std::sin(static_cast<W>(phi)), std::cos(static_cast<W>(phi))};
  return slot;
}

}  // namespace

template <class W>
void FIBON(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB, Objective FN,
           float& SGN) {
  fibonacci<W>(X, A, B, TOL, XA, XB, FA, FB, FN, SGN);
}

template <class W>
float SUMDIA(float* RIMPAR) {
  const W phi = RIMPAR[0];
  return Rim<W>(RIMPAR)(std::sin(phi), std::cos(phi));
}

template <class W>
void FIBON_SUMDIA(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB,
                  float& SGN) {
  const Rim<W> rim(&X);
  auto objective = [&rim](float* phi) {
    const PhiTrig<W>& t = phi_trig<W>(*phi);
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

}  // namespace search
