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
void interpolate_avx512(const double* first, std::size_t stride, const double* wx, const double* wy,
                        double* out);

namespace {

// Whether this processor has the eight-lane sums (AVX-512 with fused multiply-add): asked once in each
// translation unit (internal linkage: the eight-lane unit's own copy is never the one others call).
inline bool wide_lanes() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
  return wide;
#else
  return false;
#endif
}

using v2d = double __attribute__((vector_size(16)));
using v2l = unsigned long long __attribute__((vector_size(16)));
using v8d = double __attribute__((vector_size(64)));
using v8l = unsigned long long __attribute__((vector_size(64)));
using v4d = double __attribute__((vector_size(32)));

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

// a b + c and a b - c: fused, with one rounding, on the eight lanes (the processor's own instruction,
// asked for by name, so the result does not depend on the compiler's choices); two roundings elsewhere.
template <class V>
inline V mul_add(V a, V b, V c) {
  return a * b + c;
}
template <class V>
inline V mul_sub(V a, V b, V c) {
  return a * b - c;
}
#if defined(__AVX512F__)
template <>
inline v8d mul_add(v8d a, v8d b, v8d c) {
  return _mm512_fmadd_pd(a, b, c);
}
template <>
inline v8d mul_sub(v8d a, v8d b, v8d c) {
  return _mm512_fmsub_pd(a, b, c);
}
template <>
inline v4d mul_add(v4d a, v4d b, v4d c) {
  return _mm256_fmadd_pd(a, b, c);
}
#endif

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
  V ps = lanes_splat<V>(1.58969099521155010221e-10);
  ps = mul_add(z, ps, lanes_splat<V>(-2.50507602534068634195e-08));
  ps = mul_add(z, ps, lanes_splat<V>(2.75573137070700676789e-06));
  ps = mul_add(z, ps, lanes_splat<V>(-1.98412698298579493134e-04));
  ps = mul_add(z, ps, lanes_splat<V>(8.33333333332248946124e-03));
  ps = mul_add(z, ps, lanes_splat<V>(-1.66666666666666324348e-01));
  const V sp = mul_add(r * z, ps, r);
  V pc = lanes_splat<V>(-1.13596475577881948265e-11);
  pc = mul_add(z, pc, lanes_splat<V>(2.08757232129817482790e-09));
  pc = mul_add(z, pc, lanes_splat<V>(-2.75573143513906633035e-07));
  pc = mul_add(z, pc, lanes_splat<V>(2.48015872894767294178e-05));
  pc = mul_add(z, pc, lanes_splat<V>(-1.38888888888741095749e-03));
  pc = mul_add(z, pc, lanes_splat<V>(4.16666666666666019037e-02));
  const V cp = mul_add(z * z, pc, lanes_splat<V>(1) - lanes_splat<V>(0.5) * z);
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
    const V R2 = mul_add(Rx, Rx, mul_add(Ry, Ry, Rz * Rz)), iR = lanes_rsqrt(R2), R = R2 * iR;
    V c, s;
    lanes_sincos<V, L>(kk * R, s, c);
    // exp(-j k R) / R, and (j k + 1/R) exp(-j k R) / R^2 for H, the 1/R^2 from the unit vector R/|R|
    // folded in.
    const V cR = c * iR, sR = s * iR;
    const V gr = cR * iR, gi = -sR * iR;
    const V fr = mul_sub(iR, gr, kk * gi), fi = mul_add(iR, gi, kk * gr);
    const V ar = lanes_load<V>(e.mxr + i), ai = lanes_load<V>(e.mxi + i), br = lanes_load<V>(e.myr + i),
            bi = lanes_load<V>(e.myi + i), cr = lanes_load<V>(e.mzr + i), ci = lanes_load<V>(e.mzi + i);
    // M x R
    const V x_r = mul_sub(br, Rz, cr * Ry), x_i = mul_sub(bi, Rz, ci * Ry);
    const V y_r = mul_sub(cr, Rx, ar * Rz), y_i = mul_sub(ci, Rx, ai * Rz);
    const V z_r = mul_sub(ar, Ry, br * Rx), z_i = mul_sub(ai, Ry, bi * Rx);
    hr[0] = mul_add(fr, x_r, mul_add(-fi, x_i, hr[0])), hi[0] = mul_add(fr, x_i, mul_add(fi, x_r, hi[0]));
    hr[1] = mul_add(fr, y_r, mul_add(-fi, y_i, hr[1])), hi[1] = mul_add(fr, y_i, mul_add(fi, y_r, hi[1]));
    hr[2] = mul_add(fr, z_r, mul_add(-fi, z_i, hr[2])), hi[2] = mul_add(fr, z_i, mul_add(fi, z_r, hi[2]));
    // E = -j k exp(-j k R) / R [M a - (M.R) R / R^2 b], a = 1 - j q - q^2, b = 1 - 3 j q - 3 q^2,
    // q = 1/(kR); summed without its factor -k, j exp(-j k R) / R = sR + j cR.
    const V q = iR * ik, q2 = q * q, iR2 = iR * iR;
    const V a1 = one - q2, b1 = a1 - q2 - q2, q3 = three * q;
    const V far = mul_add(sR, a1, cR * q), fai = mul_sub(cR, a1, sR * q);
    const V fbr = mul_add(sR, b1, cR * q3) * iR2, fbi = mul_sub(cR, b1, sR * q3) * iR2;
    const V mrr = mul_add(ar, Rx, mul_add(br, Ry, cr * Rz)), mri = mul_add(ai, Rx, mul_add(bi, Ry, ci * Rz));
    const V tr = mul_sub(fbr, mrr, fbi * mri), ti = mul_add(fbr, mri, fbi * mrr);
    er[0] = mul_add(far, ar, mul_add(-fai, ai, mul_add(-tr, Rx, er[0])));
    ei[0] = mul_add(far, ai, mul_add(fai, ar, mul_add(-ti, Rx, ei[0])));
    er[1] = mul_add(far, br, mul_add(-fai, bi, mul_add(-tr, Ry, er[1])));
    ei[1] = mul_add(far, bi, mul_add(fai, br, mul_add(-ti, Ry, ei[1])));
    er[2] = mul_add(far, cr, mul_add(-fai, ci, mul_add(-tr, Rz, er[2])));
    ei[2] = mul_add(far, ci, mul_add(fai, cr, mul_add(-ti, Rz, ei[2])));
  }
  for (int c = 0; c < 3; ++c) {
    out[c] = lanes_sum(er[c]), out[3 + c] = lanes_sum(ei[c]);
    out[6 + c] = lanes_sum(hr[c]), out[9 + c] = lanes_sum(hi[c]);
  }
}

// The field sum on as many lanes as this processor has (eight where the elements are a whole number of
// eight, else two).
inline void field_sum(const ElementColumns& e, double mx, double my, double mz, double k, double (&out)[12]) {
  if (wide_lanes() && e.n % 8 == 0)
    field_sum_avx512(e, mx, my, mz, k, out);
  else
    lanes_field_sum<v2d, v2l>(e, mx, my, mz, k, out);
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
    sr[0] = mul_add(ar, c, mul_add(-ai, s, sr[0])), si[0] = mul_add(ar, s, mul_add(ai, c, si[0]));
    sr[1] = mul_add(br, c, mul_add(-bi, s, sr[1])), si[1] = mul_add(br, s, mul_add(bi, c, si[1]));
    sr[2] = mul_add(cr, c, mul_add(-ci, s, sr[2])), si[2] = mul_add(cr, s, mul_add(ci, c, si[2]));
  }
  for (int c = 0; c < 3; ++c) out[c] = lanes_sum(sr[c]), out[3 + c] = lanes_sum(si[c]);
}

// Lagrange's interpolation on a grid of nodes of 12 values each (the sums'): the sum over rows l and
// columns m < 6 of wy[l] wx[m] times the node of row l, column m, the rows `stride` values apart from
// `first`; out gets 12 values.
template <class V>
inline void lanes_interpolate(const double* first, std::size_t stride, const double* wx, const double* wy,
                              double* out) {
  constexpr std::size_t W = sizeof(V) / sizeof(double), P = 12 / W;
  static_assert(12 % W == 0);
  V s[P] = {};
  for (int l = 0; l < 6; ++l) {
    V r[P] = {};
    const double* row = first + static_cast<std::size_t>(l) * stride;
    for (int m = 0; m < 6; ++m) {
      const V w = lanes_splat<V>(wx[m]);
      for (std::size_t p = 0; p < P; ++p) r[p] = mul_add(w, lanes_load<V>(row + 12 * m + p * W), r[p]);
    }
    const V w = lanes_splat<V>(wy[l]);
    for (std::size_t p = 0; p < P; ++p) s[p] = mul_add(w, r[p], s[p]);
  }
  std::memcpy(out, s, sizeof s);
}

}  // namespace
}  // namespace reflsyn::model
