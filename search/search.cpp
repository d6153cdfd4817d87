#include "search/search.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace search {
namespace {

// The single-precision variable a value is stored in: a no-op in the reference build, the one rounding
// of a formula's result in the extended build.
template <class W>
W stored(W x) {
  return static_cast<W>(static_cast<float>(x));
}

// Sine and cosine of a rim angle, in a small direct-mapped table keyed by the angle's bits. Every slot
// starts as the angle +0 (sine 0, cosine 1); a slot holding another angle is simply recomputed.
template <class W>
struct PhiTrig {
  uint32_t bits = 0;
  W sin = 0, cos = 1;
};

template <class W>
const PhiTrig<W>& phi_trig(float phi) {
  static PhiTrig<W> table[128];
  const uint32_t bits = std::bit_cast<uint32_t>(phi);
  PhiTrig<W>& slot = table[(bits * 2654435761u) >> 25];
  if (slot.bits != bits) slot = {bits, std::sin(static_cast<W>(phi)), std::cos(static_cast<W>(phi))};
  return slot;
}

}  // namespace

template <class W>
void FIBON(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB, Objective FN,
           float& SGN) {
  static float FIB[25];
  auto fib = [](int k) -> W { return FIB[k - 1]; };  // the table counts from 1

  XA = A;
  XB = B;
  FIB[0] = 1.0f;
  FIB[1] = 2.0f;
  const float R = static_cast<float>(1.0f / static_cast<W>(TOL));
  if (R < 2) return;

  if (!(R < 3)) {
    int N = 25;
    for (int k = 3; k <= 25; ++k) {
      FIB[k - 1] = static_cast<float>(fib(k - 1) + fib(k - 2));
      if (FIB[k - 1] >= R) {
        N = k;
        break;
      }
    }

    // Two interior points at the Fibonacci ratios of the interval; each pass keeps the part that holds
    // the extremum and reuses one point.
    const float d = static_cast<float>((static_cast<W>(XB) - XA) * (fib(N - 2) / fib(N)));
    float x1 = static_cast<float>(static_cast<W>(XA) + d);
    float x2 = static_cast<float>(static_cast<W>(XB) - d);
    X = x1;
    float f1 = FN(&X);
    X = x2;
    float f2 = FN(&X);
    for (;;) {
      if ((static_cast<W>(f2) - f1) * SGN >= 0) {
        XA = x1;
        if (--N == 2) break;
        x1 = x2;
        f1 = f2;
        x2 = static_cast<float>(static_cast<W>(XB) - (fib(N - 2) / fib(N)) * (static_cast<W>(XB) - XA));
        X = x2;
        f2 = FN(&X);
      } else {
        XB = x2;
        if (--N == 2) break;
        x2 = x1;
        f2 = f1;
        x1 = static_cast<float>(static_cast<W>(XA) + (fib(N - 2) / fib(N)) * (static_cast<W>(XB) - XA));
        X = x1;
        f1 = FN(&X);
      }
    }
  }

  // Final halving: two probes one hundredth of the interval apart around its midpoint.
  const float e = static_cast<float>((static_cast<W>(XB) - XA) * 0.495f);
  const float p1 = static_cast<float>(static_cast<W>(XA) + e);
  const float p2 = static_cast<float>(static_cast<W>(XB) - e);
  X = p1;
  const float g1 = FN(&X);
  X = p2;
  const float g2 = FN(&X);
  if ((static_cast<W>(g2) - g1) * SGN <= 0) {
    XB = static_cast<float>((static_cast<W>(XA) + XB) / 2);
    FB = static_cast<float>((static_cast<W>(g1) + g2) / 2);
    X = XA;
    FA = FN(&X);
  } else {
    XA = static_cast<float>((static_cast<W>(XA) + XB) / 2);
    FA = static_cast<float>((static_cast<W>(g1) + g2) / 2);
    X = XB;
    FB = FN(&X);
  }
}

template <class W>
float SUMDIA(float* RIMPAR) {
  using std::cos;
  using std::sin;
  const W e = RIMPAR[1], a = RIMPAR[2], Te = RIMPAR[3], Ts = RIMPAR[4];

  // The sines and cosines of Te and Ts are the same for all evaluations of one search: keep the last
  // ones, keyed by the exact bits of the angles (the values are those a fresh evaluation gives).
  static float key[2] = {0.0f, 0.0f};
  static W sinTe = 0, cosTe = 1, sinTs = 0, cosTs = 1;
  if (std::memcmp(key, RIMPAR + 3, sizeof key) != 0) {
    std::memcpy(key, RIMPAR + 3, sizeof key);
    sinTe = sin(Te);
    cosTe = cos(Te);
    sinTs = sin(Ts);
    cosTs = cos(Ts);
  }

  // The search probes the same rim angles design after design (every one of them while a sweep leaves
  // the shape of the objective alone), so each angle's sine and cosine are remembered by its bits.
  const PhiTrig<W>& t = phi_trig<W>(RIMPAR[0]);

  // Cosine of the angle between the edge ray and the conic's axis (spherical law of cosines).
  const W c = stored(cosTe * cosTs - sinTe * sinTs * t.cos);
  const W D = stored(1.0f + e * c);
  const W M = stored(2.0f * a * (e * e - 1.0f) * sinTe * t.sin);
  return static_cast<float>(M / D);
}

template void FIBON<float>(float&, float&, float&, float&, float&, float&, float&, float&, Objective, float&);
template void FIBON<double>(float&, float&, float&, float&, float&, float&, float&, float&, Objective,
                            float&);
template float SUMDIA<float>(float*);
template float SUMDIA<double>(float*);

}  // namespace search
