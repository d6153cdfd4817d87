// The inner sum of physical optics: the field of many current elements at one point, on several lanes at
// once. Shared by the portable two-lane build (SSE2) and the eight-lane build (AVX-512) that po.cpp
// chooses at run time; every lane does the same operations in the same order, so the lanes' results are
// those of the scalar formulas to the last few units in the last place, whatever the width.
//
// Everything here has internal linkage: each translation unit that includes it, compiled for its own
// instruction set, keeps its own copies.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace reflsyn::model {

// Current elements by component: points (x, y, z) and moments (real and imaginary parts of each
// component), `n` of them, a whole number of lanes.
struct ElementColumns {
  const double *x, *y, *z, *mxr, *mxi, *myr, *myi, *mzr, *mzi;
  std::size_t n;
};

// The sums below on eight lanes, for processors with AVX-512 (nothing is summed elsewhere: ask first).
void field_sum_avx512(const ElementColumns&, double mx, double my, double mz, double k, double (&out)[12]);
void gather_avx512(const ElementColumns&, double kx, double ky, double kz, double (&out)[6]);

namespace {

using v2d = double __attribute__((vector_size(16)));
using v2l = unsigned long long __attribute__((vector_size(16)));
using v8d = double __attribute__((vector_size(64)));
using v8l = unsigned long long __attribute__((vector_size(64)));

template <class V>
inline V lanes_load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
inline V lanes_splat(double x) {
  return V{} + x;
}
template <class V>
inline double lanes_sum(V x) {
  double s = 0;
  for (std::size_t i = 0; i < sizeof(V) / sizeof(double); ++i) s += x[i];
  return s;
}
inline v2d lanes_sqrt(v2d x) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(x);
#else
  return v2d{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}
#if defined(__AVX512F__)
// GCC 12's header leaves the masked form's pass-through operand undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline v8d lanes_sqrt(v8d x) {
  return _mm512_sqrt_pd(x);
}
// 1/sqrt(x) for x > 0: the processor's 14-bit estimate and two Newton steps, y (3 - x y^2) / 2, each
// squaring the relative error: within a few units in the last place, at a fraction of a division's and a
// square root's cost.
inline v8d lanes_rsqrt(v8d x) {
  v8d y = _mm512_rsqrt14_pd(x);
  const v8d half = lanes_splat<v8d>(0.5), three = lanes_splat<v8d>(3);
  y = half * y * (three - x * y * y);
  y = half * y * (three - x * y * y);
  return y;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
inline v2d lanes_rsqrt(v2d x) {
  return lanes_splat<v2d>(1) / lanes_sqrt(x);
}

// sin and cos of x (|x| below 2^40) on every lane: x = n pi/2 + r with pi/2 in three parts (each product
// with n exact), the polynomials of fdlibm's kernels on |r| <= pi/4, the quadrant from n's low bits.
// Within a few units in the last place of the library's sin and cos.
template <class V, class L>
inline void lanes_sincos(V x, V& s, V& c) {
  const V shifter = lanes_splat<V>(0x1.8p52);
  const V t = x * lanes_splat<V>(0.63661977236758134308) + shifter;  // 2/pi
  const L q = reinterpret_cast<L>(t);                                // n in the low bits of t
  const V n = t - shifter;
  V r = x - n * lanes_splat<V>(1.57079632673412561417e+00);
  r = r - n * lanes_splat<V>(6.07710050630396597660e-11);
  r = r - n * lanes_splat<V>(2.02226624871116645580e-21);
  const V z = r * r;
  const V sp = r + r * z *
                       (lanes_splat<V>(-1.66666666666666324348e-01) +
                        z * (lanes_splat<V>(8.33333333332248946124e-03) +
                             z * (lanes_splat<V>(-1.98412698298579493134e-04) +
                                  z * (lanes_splat<V>(2.75573137070700676789e-06) +
                                       z * (lanes_splat<V>(-2.50507602534068634195e-08) +
                                            z * lanes_splat<V>(1.58969099521155010221e-10))))));
  const V cp = lanes_splat<V>(1) - lanes_splat<V>(0.5) * z +
               z * z *
                   (lanes_splat<V>(4.16666666666666019037e-02) +
                    z * (lanes_splat<V>(-1.38888888888741095749e-03) +
                         z * (lanes_splat<V>(2.48015872894767294178e-05) +
                              z * (lanes_splat<V>(-2.75573143513906633035e-07) +
                                   z * (lanes_splat<V>(2.08757232129817482790e-09) +
                                        z * lanes_splat<V>(-1.13596475577881948265e-11))))));
  const L swap = -(q & 1);  // all ones in the odd quadrants
  const L sb = reinterpret_cast<L>(sp), cb = reinterpret_cast<L>(cp);
  const L s1 = (cb & swap) | (sb & ~swap), c1 = (sb & swap) | (cb & ~swap);
  s = reinterpret_cast<V>(s1 ^ ((q & 2) << 62));
  c = reinterpret_cast<V>(c1 ^ (((q + 1) & 2) << 62));
}

// The field at (mx, my, mz) of the elements, each by the complete radiation integral of an electric
// current element, without the 1/(4 pi): out[0..5] E's real then imaginary parts without its factor -k,
// out[6..11] H's. H from the 1/(kR) and 1/(kR)^2 terms, E from the 1/(kR), 1/(kR)^2 and 1/(kR)^3 terms.
template <class V, class L>
inline void lanes_field_sum(const ElementColumns& e, double mx_, double my_, double mz_, double k,
                            double (&out)[12]) {
  constexpr std::size_t W = sizeof(V) / sizeof(double);
  V hr[3] = {}, hi[3] = {}, er[3] = {}, ei[3] = {};
  const V mx = lanes_splat<V>(mx_), my = lanes_splat<V>(my_), mz = lanes_splat<V>(mz_),
          kk = lanes_splat<V>(k), ik = lanes_splat<V>(1 / k), one = lanes_splat<V>(1),
          three = lanes_splat<V>(3);
  for (std::size_t i = 0; i + W <= e.n; i += W) {
    const V Rx = mx - lanes_load<V>(e.x + i), Ry = my - lanes_load<V>(e.y + i),
            Rz = mz - lanes_load<V>(e.z + i);
    const V R2 = Rx * Rx + Ry * Ry + Rz * Rz, iR = lanes_rsqrt(R2), R = R2 * iR;
    V c, s;
    lanes_sincos<V, L>(kk * R, s, c);
    // exp(-j k R) / R, and (j k + 1/R) exp(-j k R) / R^2 for H, the 1/R^2 from the unit vector R/|R|
    // folded in.
    const V cR = c * iR, sR = s * iR;
    const V gr = cR * iR, gi = -sR * iR;
    const V fr = iR * gr - kk * gi, fi = iR * gi + kk * gr;
    const V ar = lanes_load<V>(e.mxr + i), ai = lanes_load<V>(e.mxi + i), br = lanes_load<V>(e.myr + i),
            bi = lanes_load<V>(e.myi + i), cr = lanes_load<V>(e.mzr + i), ci = lanes_load<V>(e.mzi + i);
    // M x R
    const V x_r = br * Rz - cr * Ry, x_i = bi * Rz - ci * Ry;
    const V y_r = cr * Rx - ar * Rz, y_i = ci * Rx - ai * Rz;
    const V z_r = ar * Ry - br * Rx, z_i = ai * Ry - bi * Rx;
    hr[0] += fr * x_r - fi * x_i, hi[0] += fr * x_i + fi * x_r;
    hr[1] += fr * y_r - fi * y_i, hi[1] += fr * y_i + fi * y_r;
    hr[2] += fr * z_r - fi * z_i, hi[2] += fr * z_i + fi * z_r;
    // E = -j k exp(-j k R) / R [M a - (M.R) R / R^2 b], a = 1 - j q - q^2, b = 1 - 3 j q - 3 q^2,
    // q = 1/(kR); summed without its factor -k, j exp(-j k R) / R = sR + j cR.
    const V q = iR * ik, q2 = q * q, iR2 = iR * iR;
    const V a1 = one - q2, b1 = a1 - q2 - q2, q3 = three * q;
    const V far = sR * a1 + cR * q, fai = cR * a1 - sR * q;
    const V fbr = (sR * b1 + cR * q3) * iR2, fbi = (cR * b1 - sR * q3) * iR2;
    const V mrr = ar * Rx + br * Ry + cr * Rz, mri = ai * Rx + bi * Ry + ci * Rz;
    const V tr = fbr * mrr - fbi * mri, ti = fbr * mri + fbi * mrr;
    er[0] += far * ar - fai * ai - tr * Rx, ei[0] += far * ai + fai * ar - ti * Rx;
    er[1] += far * br - fai * bi - tr * Ry, ei[1] += far * bi + fai * br - ti * Ry;
    er[2] += far * cr - fai * ci - tr * Rz, ei[2] += far * ci + fai * cr - ti * Rz;
  }
  for (int c = 0; c < 3; ++c) {
    out[c] = lanes_sum(er[c]), out[3 + c] = lanes_sum(ei[c]);
    out[6 + c] = lanes_sum(hr[c]), out[9 + c] = lanes_sum(hi[c]);
  }
}

// The far-field sum S = sum M exp(j (kx x + ky y + kz z)) over the elements (a whole number of lanes):
// out[0..2] its real parts, out[3..5] its imaginary parts.
template <class V, class L>
inline void lanes_gather(const ElementColumns& e, double kx_, double ky_, double kz_, double (&out)[6]) {
  constexpr std::size_t W = sizeof(V) / sizeof(double);
  V sr[3] = {}, si[3] = {};
  const V kx = lanes_splat<V>(kx_), ky = lanes_splat<V>(ky_), kz = lanes_splat<V>(kz_);
  for (std::size_t i = 0; i + W <= e.n; i += W) {
    V c, s;
    lanes_sincos<V, L>(
        kx * lanes_load<V>(e.x + i) + ky * lanes_load<V>(e.y + i) + kz * lanes_load<V>(e.z + i), s, c);
    const V ar = lanes_load<V>(e.mxr + i), ai = lanes_load<V>(e.mxi + i), br = lanes_load<V>(e.myr + i),
            bi = lanes_load<V>(e.myi + i), cr = lanes_load<V>(e.mzr + i), ci = lanes_load<V>(e.mzi + i);
    sr[0] += ar * c - ai * s, si[0] += ar * s + ai * c;
    sr[1] += br * c - bi * s, si[1] += br * s + bi * c;
    sr[2] += cr * c - ci * s, si[2] += cr * s + ci * c;
  }
  for (int c = 0; c < 3; ++c) out[c] = lanes_sum(sr[c]), out[3 + c] = lanes_sum(si[c]);
}

}  // namespace
}  // namespace reflsyn::model
