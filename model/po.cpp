// Physical optics on both reflectors: the subreflector's currents, their near field on the main reflector,
// the main reflector's currents, and the far field of all of them with the feed's own.
#include "model/po.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <system_error>
#include <thread>

#include "model/quadrature.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace model {

namespace {

constexpr double pi = std::numbers::pi;
using cd = std::complex<double>;
constexpr int kPanelNodes = 16;  // Gauss-Legendre nodes per panel of the radial and polar rules

// Two doubles at once (SSE2 on x86-64; the compiler's generic vectors elsewhere), for the two sums that
// take the time: the subreflector's field on the main reflector and the far field.
using v2d = double __attribute__((vector_size(16)));
using v2l = unsigned long long __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline v2d splat(double x) {
  return v2d{x, x};
}
inline v2d sqrt2(v2d x) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(x);
#else
  return v2d{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}
inline double sum2(v2d x) {
  return x[0] + x[1];
}

// sin and cos of x (|x| below 2^40) on both lanes: x = n pi/2 + r with pi/2 in three parts (each product
// with n exact), the polynomials of fdlibm's kernels on |r| <= pi/4, the quadrant from n's low bits.
// Within a few units in the last place of the library's sin and cos.
inline void sincos2(v2d x, v2d& s, v2d& c) {
  const v2d shifter = splat(0x1.8p52);
  const v2d t = x * splat(0.63661977236758134308) + shifter;  // 2/pi
  const v2l q = reinterpret_cast<v2l>(t);                     // n in the low bits of t
  const v2d n = t - shifter;
  v2d r = x - n * splat(1.57079632673412561417e+00);
  r = r - n * splat(6.07710050630396597660e-11);
  r = r - n * splat(2.02226624871116645580e-21);
  const v2d z = r * r;
  const v2d sp =
      r +
      r * z *
          (splat(-1.66666666666666324348e-01) +
           z * (splat(8.33333333332248946124e-03) +
                z * (splat(-1.98412698298579493134e-04) +
                     z * (splat(2.75573137070700676789e-06) + z * (splat(-2.50507602534068634195e-08) +
                                                                   z * splat(1.58969099521155010221e-10))))));
  const v2d cp = splat(1) - splat(0.5) * z +
                 z * z *
                     (splat(4.16666666666666019037e-02) +
                      z * (splat(-1.38888888888741095749e-03) +
                           z * (splat(2.48015872894767294178e-05) +
                                z * (splat(-2.75573143513906633035e-07) +
                                     z * (splat(2.08757232129817482790e-09) +
                                          z * splat(-1.13596475577881948265e-11))))));
  const v2l swap = -(q & 1);  // all ones in the odd quadrants
  const v2l sb = reinterpret_cast<v2l>(sp), cb = reinterpret_cast<v2l>(cp);
  const v2l s1 = (cb & swap) | (sb & ~swap), c1 = (sb & swap) | (cb & ~swap);
  s = reinterpret_cast<v2d>(s1 ^ ((q & 2) << 62));
  c = reinterpret_cast<v2d>(c1 ^ (((q + 1) & 2) << 62));
}

// fn(begin, end) over [0, n) in contiguous chunks on up to `threads` threads, this one included. A thread
// that cannot be started leaves its chunk to this one.
template <class Fn>
void parallel_for(std::size_t n, int threads, const Fn& fn) {
  const std::size_t t = std::min<std::size_t>(std::max(threads, 1), std::max<std::size_t>(n, 1));
  std::vector<std::thread> pool;
  std::vector<std::size_t> left;
  for (std::size_t i = 1; i < t; ++i) {
    try {
      pool.emplace_back([&fn, n, t, i] { fn(n * i / t, n * (i + 1) / t); });
    } catch (const std::system_error&) {
      left.push_back(i);
    }
  }
  fn(0, n / t);
  for (std::size_t i : left) fn(n * i / t, n * (i + 1) / t);
  for (std::thread& th : pool) th.join();
}

int thread_count(const PoOptions& o) {
  if (o.threads > 0) return o.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

CVec3 operator+(const CVec3& a, const CVec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
CVec3 cross(Vec3 a, const CVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Current elements laid out by component, for the hot loops.
struct Elements {
  std::vector<double> x, y, z, mxr, mxi, myr, myi, mzr, mzi;
  std::size_t size() const { return x.size(); }
  void reserve(std::size_t n) {
    for (auto* v : {&x, &y, &z, &mxr, &mxi, &myr, &myi, &mzr, &mzi}) v->reserve(n);
  }
  // Pads to an even count with a copy of the last point carrying no moment, for the two-lane sums.
  void pad() {
    if (size() % 2 == 0 || size() == 0) return;
    add({x.back(), y.back(), z.back()}, CVec3{});
  }
  void add(Vec3 p, const CVec3& m) {
    x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
    mxr.push_back(m.x.real()), mxi.push_back(m.x.imag());
    myr.push_back(m.y.real()), myi.push_back(m.y.imag());
    mzr.push_back(m.z.real()), mzi.push_back(m.z.imag());
  }
};

Elements elements_of(const CurrentSheet& s) {
  Elements e;
  e.reserve(s.points.size());
  for (std::size_t i = 0; i < s.points.size() && i < s.moments.size(); ++i) e.add(s.points[i], s.moments[i]);
  return e;
}

// S = sum M exp(j k d.p) over the elements (padded to an even count).
CVec3 gather(const Elements& e, Vec3 d, double k) {
  v2d sr[3] = {splat(0), splat(0), splat(0)}, si[3] = {splat(0), splat(0), splat(0)};
  const v2d kx = splat(k * d.x), ky = splat(k * d.y), kz = splat(k * d.z);
  const std::size_t n = e.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    v2d c, s;
    sincos2(kx * load2(&e.x[i]) + ky * load2(&e.y[i]) + kz * load2(&e.z[i]), s, c);
    const v2d ar = load2(&e.mxr[i]), ai = load2(&e.mxi[i]), br = load2(&e.myr[i]), bi = load2(&e.myi[i]),
              cr = load2(&e.mzr[i]), ci = load2(&e.mzi[i]);
    sr[0] += ar * c - ai * s, si[0] += ar * s + ai * c;
    sr[1] += br * c - bi * s, si[1] += br * s + bi * c;
    sr[2] += cr * c - ci * s, si[2] += cr * s + ci * c;
  }
  CVec3 out{cd(sum2(sr[0]), sum2(si[0])), cd(sum2(sr[1]), sum2(si[1])), cd(sum2(sr[2]), sum2(si[2]))};
  for (std::size_t i = n; i < e.size(); ++i) {
    const cd p = std::polar(1.0, k * (d.x * e.x[i] + d.y * e.y[i] + d.z * e.z[i]));
    out.x += p * cd(e.mxr[i], e.mxi[i]), out.y += p * cd(e.myr[i], e.myi[i]),
        out.z += p * cd(e.mzr[i], e.mzi[i]);
  }
  return out;
}

// The field at m of the elements [begin, end): E and H, real and imaginary parts, without the 1/(4 pi).
void near_sum(const Elements& e, std::size_t begin, std::size_t end, Vec3 m, double k, double (&out)[12]) {
  double Er[3] = {0, 0, 0}, Ei[3] = {0, 0, 0}, Hr[3] = {0, 0, 0}, Hi[3] = {0, 0, 0};
  for (std::size_t i = begin; i < end; ++i) {
    const double Rx = m.x - e.x[i], Ry = m.y - e.y[i], Rz = m.z - e.z[i];
    const double R = std::sqrt(Rx * Rx + Ry * Ry + Rz * Rz), iR = 1 / R;
    const double rx = Rx * iR, ry = Ry * iR, rz = Rz * iR;
    const double kR = k * R, c = std::cos(kR), s = std::sin(kR);
    const double gr = c * iR, gi = -s * iR;  // exp(-j k R) / R
    // H: (j k + 1/R) g (M x r)
    const double hr = iR * gr - k * gi, hi = iR * gi + k * gr;
    const double mxr = e.mxr[i], mxi = e.mxi[i], myr = e.myr[i], myi = e.myi[i], mzr = e.mzr[i],
                 mzi = e.mzi[i];
    const double c0r = myr * rz - mzr * ry, c0i = myi * rz - mzi * ry;
    const double c1r = mzr * rx - mxr * rz, c1i = mzi * rx - mxi * rz;
    const double c2r = mxr * ry - myr * rx, c2i = mxi * ry - myi * rx;
    Hr[0] += hr * c0r - hi * c0i, Hi[0] += hr * c0i + hi * c0r;
    Hr[1] += hr * c1r - hi * c1i, Hi[1] += hr * c1i + hi * c1r;
    Hr[2] += hr * c2r - hi * c2i, Hi[2] += hr * c2i + hi * c2r;
    // E: -j k g [M a - (M.r) r b], a = 1 - j q - q^2, b = 1 - 3 j q - 3 q^2, q = 1/(kR)
    const double q = iR / k, q2 = q * q;
    const double pr = k * gi, pim = -k * gr;  // -j k g
    const double far = pr * (1 - q2) + pim * q, fai = -pr * q + pim * (1 - q2);
    const double fbr = pr * (1 - 3 * q2) + 3 * pim * q, fbi = -3 * pr * q + pim * (1 - 3 * q2);
    const double mrr = mxr * rx + myr * ry + mzr * rz, mri = mxi * rx + myi * ry + mzi * rz;
    const double tr = fbr * mrr - fbi * mri, ti = fbr * mri + fbi * mrr;
    Er[0] += far * mxr - fai * mxi - tr * rx, Ei[0] += far * mxi + fai * mxr - ti * rx;
    Er[1] += far * myr - fai * myi - tr * ry, Ei[1] += far * myi + fai * myr - ti * ry;
    Er[2] += far * mzr - fai * mzi - tr * rz, Ei[2] += far * mzi + fai * mzr - ti * rz;
  }
  for (int c = 0; c < 3; ++c) {
    out[c] = Er[c], out[3 + c] = Ei[c], out[6 + c] = Hr[c], out[9 + c] = Hi[c];
  }
}

// The field at m of the elements (padded to an even count), E and H, without the 1/(4 pi): the sum that
// takes most of a dual-reflector analysis's time. The complete field of each element, as near_sum: H from
// the 1/(kR) and 1/(kR)^2 terms, E from the 1/(kR), 1/(kR)^2 and 1/(kR)^3 terms.
FieldAt field_sum(const Elements& e, Vec3 m, double k) {
  v2d hr[3] = {splat(0), splat(0), splat(0)}, hi[3] = {splat(0), splat(0), splat(0)};
  v2d er[3] = {splat(0), splat(0), splat(0)}, ei[3] = {splat(0), splat(0), splat(0)};
  const v2d mx = splat(m.x), my = splat(m.y), mz = splat(m.z), kk = splat(k), ik = splat(1 / k);
  const std::size_t n = e.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    const v2d Rx = mx - load2(&e.x[i]), Ry = my - load2(&e.y[i]), Rz = mz - load2(&e.z[i]);
    const v2d R = sqrt2(Rx * Rx + Ry * Ry + Rz * Rz), iR = splat(1) / R;
    v2d c, s;
    sincos2(kk * R, s, c);
    // exp(-j k R) / R, and (j k + 1/R) exp(-j k R) / R^2 for H, the 1/R^2 from the unit vector R/|R|
    // folded in.
    const v2d cR = c * iR, sR = s * iR;
    const v2d gr = cR * iR, gi = -sR * iR;
    const v2d fr = iR * gr - kk * gi, fi = iR * gi + kk * gr;
    const v2d ar = load2(&e.mxr[i]), ai = load2(&e.mxi[i]), br = load2(&e.myr[i]), bi = load2(&e.myi[i]),
              cr = load2(&e.mzr[i]), ci = load2(&e.mzi[i]);
    // M x R
    const v2d x_r = br * Rz - cr * Ry, x_i = bi * Rz - ci * Ry;
    const v2d y_r = cr * Rx - ar * Rz, y_i = ci * Rx - ai * Rz;
    const v2d z_r = ar * Ry - br * Rx, z_i = ai * Ry - bi * Rx;
    hr[0] += fr * x_r - fi * x_i, hi[0] += fr * x_i + fi * x_r;
    hr[1] += fr * y_r - fi * y_i, hi[1] += fr * y_i + fi * y_r;
    hr[2] += fr * z_r - fi * z_i, hi[2] += fr * z_i + fi * z_r;
    // E = -j k exp(-j k R) / R [M a - (M.R) R / R^2 b], a = 1 - j q - q^2, b = 1 - 3 j q - 3 q^2,
    // q = 1/(kR); summed without its factor -k, j exp(-j k R) / R = sR + j cR.
    const v2d q = iR * ik, q2 = q * q, iR2 = iR * iR;
    const v2d a1 = splat(1) - q2, b1 = a1 - q2 - q2, q3 = splat(3) * q;
    const v2d far = sR * a1 + cR * q, fai = cR * a1 - sR * q;
    const v2d fbr = (sR * b1 + cR * q3) * iR2, fbi = (cR * b1 - sR * q3) * iR2;
    const v2d mrr = ar * Rx + br * Ry + cr * Rz, mri = ai * Rx + bi * Ry + ci * Rz;
    const v2d tr = fbr * mrr - fbi * mri, ti = fbr * mri + fbi * mrr;
    er[0] += far * ar - fai * ai - tr * Rx, ei[0] += far * ai + fai * ar - ti * Rx;
    er[1] += far * br - fai * bi - tr * Ry, ei[1] += far * bi + fai * br - ti * Ry;
    er[2] += far * cr - fai * ci - tr * Rz, ei[2] += far * ci + fai * cr - ti * Rz;
  }
  double t[12];
  near_sum(e, n, e.size(), m, k, t);  // an odd count's last element
  FieldAt out;
  out.H = {cd(sum2(hr[0]) + t[6], sum2(hi[0]) + t[9]), cd(sum2(hr[1]) + t[7], sum2(hi[1]) + t[10]),
           cd(sum2(hr[2]) + t[8], sum2(hi[2]) + t[11])};
  const double mk = -k;
  out.E = {cd(mk * sum2(er[0]) + t[0], mk * sum2(ei[0]) + t[3]),
           cd(mk * sum2(er[1]) + t[1], mk * sum2(ei[1]) + t[4]),
           cd(mk * sum2(er[2]) + t[2], mk * sum2(ei[2]) + t[5])};
  return out;
}

// The far field of gathered moments: -j k / (4 pi) (S - (S.d) d).
CVec3 radiate(const CVec3& S, Vec3 d, double k) {
  const cd along = dot(d, S), f = cd(0, -k / (4 * pi));
  return {f * (S.x - along * d.x), f * (S.y - along * d.y), f * (S.z - along * d.z)};
}

FieldAt near_of(const Elements& e, Vec3 m, double k) {
  double s[12];
  near_sum(e, 0, e.size(), m, k, s);
  const double f = 1 / (4 * pi);
  FieldAt out;
  out.E = {f * cd(s[0], s[3]), f * cd(s[1], s[4]), f * cd(s[2], s[5])};
  out.H = {f * cd(s[6], s[9]), f * cd(s[7], s[10]), f * cd(s[8], s[11])};
  return out;
}

// The feed as a spherical wave from its point, |F|^2 the directivity; the Gaussian beam's at the actual
// distance r.
class Source {
 public:
  Source(const Feed& feed, Vec3 at, Vec3 axis, double Te, double wavelength)
      : field_(feed, Te, wavelength), at_(at), w_(unit(axis)) {
    u_ = unit(cross(v_, w_));
    scale_ = std::sqrt(4 * pi / field_.total_power());
  }
  const std::string& refused() const { return field_.refused(); }
  Vec3 at() const { return at_; }
  Vec3 direction(double theta, double phi) const {
    return std::sin(theta) * std::cos(phi) * u_ + std::sin(theta) * std::sin(phi) * v_ + std::cos(theta) * w_;
  }
  CVec3 pattern(double theta, double phi, double r = INFINITY) const {
    if (const FeedPower* p = field_.symmetric())
      return (scale_ * std::sqrt(p->power(theta))) *
             feed_polarisation(field_.feed().polarisation, u_, v_, w_, theta, phi);
    return scale_ * field_.vector(u_, v_, w_, theta, phi, r);
  }
  CVec3 pattern(Vec3 d, double r = INFINITY) const {
    const double theta = std::acos(std::clamp(dot(d, w_), -1.0, 1.0));
    return pattern(theta, std::atan2(dot(d, v_), dot(d, u_)), r);
  }
  CVec3 axis_polarisation() const {
    if (field_.symmetric()) return feed_polarisation(field_.feed().polarisation, u_, v_, w_, 0, 0);
    return field_.vector(u_, v_, w_, 0, 0);
  }
  // E = F exp(-j k r) / r, H = r x E.
  FieldAt field(Vec3 p, double k) const {
    const Vec3 d = p - at_;
    const double r = norm(d);
    const Vec3 dir = (1 / r) * d;
    const CVec3 E = (std::polar(1 / r, -k * r)) * pattern(dir, r);
    return {E, cross(dir, E)};
  }

 private:
  FeedField field_;
  Vec3 at_, w_, v_{0, 1, 0}, u_;
  double scale_ = 1;
};

// The reflector system PO works on: the paraboloid x^2 + y^2 = 4F(z + F) rimmed by the aperture circle, fed
// either through the model's subreflector or directly from its focus.
struct System {
  const Antenna* antenna = nullptr;  // null: a single paraboloid fed from its focus
  double F = 0, Te = 0, Dm = 0, centre = 0;
  Vec3 feed, axis;
  Vec3 main_point(double x, double y) const { return {x, y, (x * x + y * y) / (4 * F) - F}; }
  Vec3 main_normal(Vec3 p) const { return unit(Vec3{-2 * p.x, -2 * p.y, 4 * F}); }
};

// The power a field carries into a patch of the main reflector from the focus side: 1/2 Re(E x H*) . (-n) dS,
// n the unit normal towards the focus side.
double incident_flux(const CVec3& E, const CVec3& H, Vec3 n, double dS) {
  const Vec3 er{E.x.real(), E.y.real(), E.z.real()}, ei{E.x.imag(), E.y.imag(), E.z.imag()};
  const Vec3 hr{H.x.real(), H.y.real(), H.z.real()}, hi{H.x.imag(), H.y.imag(), H.z.imag()};
  return -0.5 * dot(cross(er, hr) + cross(ei, hi), n) * dS;
}

// The feed's ray to p has passed through the rimmed subreflector: p lies in the feed cone, beyond the
// subreflector's point on that ray.
bool behind_sub(const Antenna& a, Vec3 p) {
  if (!a.in_feed_cone(p)) return false;
  const Vec3 d = p - a.feed();
  const double r = norm(d);
  const std::optional<Vec3> at = a.sub_point((1 / r) * d);
  return at && norm(*at - a.feed()) < r;
}

// The far-field reach (largest sin theta) the options ask for, and the cuts' half width.
void reach_of(const PoOptions& o, double Dm, double& reach, double& half_width, double& grid_width) {
  const double lambda = o.wavelength;
  reach = 2 * lambda / Dm;  // the beam's peak and its neighbourhood
  if (o.patterns) reach = std::max(reach, 8 * lambda / Dm);
  half_width = o.cut_half_width > 0 ? o.cut_half_width : std::asin(std::min(1.0, 15 * lambda / Dm));
  half_width = std::min(half_width, pi / 2);
  if (o.cuts) reach = std::max(reach, std::sin(half_width));
  grid_width = std::min(o.grid_half_width > 0 ? o.grid_half_width : half_width, pi);
  if (o.grid_theta > 0 && o.grid_phi > 0)
    reach = std::max(reach, grid_width < pi / 2 ? std::sin(grid_width) : 1.0);
  reach = std::min(reach, 1.0);
}

PoSampling sampling_of(const System& s, const PoOptions& o) {
  PoSampling out;
  const double lambda = o.wavelength, density = o.sampling;
  if (!(lambda > 0) || !std::isfinite(lambda))
    return (out.refused = "the wavelength is not a positive number", out);
  if (!(density > 0) || !std::isfinite(density))
    return (out.refused = "the sampling factor is not a positive number", out);
  if (!(s.Te > 0) || !(s.Te < pi / 2) || !(s.Dm > 0) || !std::isfinite(s.Dm) || !std::isfinite(s.centre) ||
      !(s.F > 0) || !std::isfinite(s.F))
    return (out.refused = "the antenna's values make no reflector to sample", out);
  double reach = 0, half_width = 0, grid_width = 0;
  reach_of(o, s.Dm, reach, half_width, grid_width);
  const auto round_up = [](double n, int multiple) { return std::ceil(n / multiple) * multiple; };
  double sub_theta = 0, sub_phi = 0;
  if (s.antenna) {
    // The subreflector's extent: from the axis ray's point to its rim, and the rim's length.
    const std::optional<Vec3> centre = s.antenna->sub_point(s.antenna->feed_axis());
    const std::vector<Vec3> rim = s.antenna->sub_rim(64);
    if (!centre || rim.size() < 8) return (out.refused = "the feed's rays miss the subreflector", out);
    double radial = 0, around = 0;
    for (std::size_t i = 0; i < rim.size(); ++i) {
      radial = std::max(radial, norm(rim[i] - *centre));
      around += norm(rim[i] - rim[(i + 1) % rim.size()]);
    }
    sub_theta = round_up(std::ceil(density * 2.2 * radial / lambda) + 8, kPanelNodes);
    sub_phi = std::ceil(density * 2 * around / lambda) + 16;
  }
  // The main reflector: its incident field's ripple (the subreflector's diffraction) and the far field's
  // reach; a single reflector lit straight from the feed has no ripple to resolve.
  const double radius = s.Dm / 2, turn = 2 * pi / lambda * radius * reach;
  const double per_wavelength = s.antenna ? 0.8 : 0.25;
  const double main_radius = round_up(
      std::max(std::ceil(density * per_wavelength * radius / lambda), std::ceil(density * turn / 2)) + 8,
      kPanelNodes);
  const double main_azimuth = std::max(std::ceil(density * per_wavelength * 2 * pi * radius / lambda),
                                       std::ceil(density * 1.5 * turn)) +
                              16;
  out.sub_samples = sub_theta * sub_phi;
  out.main_samples = main_radius * main_azimuth;
  out.pairs = out.sub_samples * out.main_samples;
  const double directions =
      o.grid_theta > 0 && o.grid_phi > 0 ? static_cast<double>(o.grid_theta) * o.grid_phi : 0;
  const double reflector_pairs = out.pairs;
  out.pairs += directions * (out.sub_samples + out.main_samples);
  out.bytes = 80 * (out.sub_samples + out.main_samples);
  if (!(out.sub_samples <= o.max_samples) || !(out.main_samples <= o.max_samples) ||
      !(out.pairs <= o.max_pairs)) {
    if (out.sub_samples <= o.max_samples && out.main_samples <= o.max_samples &&
        reflector_pairs <= o.max_pairs)
      return (out.refused = "PO's far field on a grid of " +
                            std::to_string(static_cast<long long>(directions)) + " directions from " +
                            std::to_string(static_cast<long long>(out.sub_samples + out.main_samples)) +
                            " samples is beyond the bounds of one analysis",
              out);
    out.refused = "PO needs " + std::to_string(static_cast<long long>(out.sub_samples)) +
                  " subreflector and " + std::to_string(static_cast<long long>(out.main_samples)) +
                  " main-reflector samples, beyond the bounds of one analysis";
    return out;
  }
  out.sub_theta = static_cast<int>(sub_theta), out.sub_phi = static_cast<int>(sub_phi);
  out.main_radius = static_cast<int>(main_radius), out.main_azimuth = static_cast<int>(main_azimuth);
  return out;
}

// The subreflector's currents on the feed's grid; `intercepted` gets the feed power they stop, over 4 pi.
Elements sub_elements(const Antenna& antenna, const Source& src, int n_theta, int n_phi, double k,
                      double& intercepted) {
  Elements e;
  intercepted = 0;
  if (n_theta < 1 || n_phi < 1) return e;
  const QuadratureRule rule =
      composite_gauss_legendre(kPanelNodes, std::max(1, n_theta / kPanelNodes), 0, antenna.Te());
  const double dphi = 2 * pi / n_phi;
  e.reserve(rule.x.size() * n_phi);
  double sum = 0;
  for (std::size_t i = 0; i < rule.x.size(); ++i) {
    const double theta = rule.x[i], dOmega = rule.w[i] * std::sin(theta) * dphi;
    for (int j = 0; j < n_phi; ++j) {
      const double phi = j * dphi;
      const Vec3 d = src.direction(theta, phi);
      const std::optional<Vec3> p = antenna.sub_point(d);
      if (!p) continue;
      const Vec3 n = antenna.sub_normal(*p);
      const double cos_incidence = -dot(n, d), r = norm(*p - src.at());
      if (!(cos_incidence > 1e-9) || !(r > 0)) continue;
      const CVec3 F = src.pattern(theta, phi, r);
      sum += (std::norm(F.x) + std::norm(F.y) + std::norm(F.z)) * dOmega;
      const CVec3 E = std::polar(1 / r, -k * r) * F;
      const CVec3 H = cross(d, E);
      const CVec3 J = cross(2 * n, H);
      e.add(*p, (r * r * dOmega / cos_incidence) * J);
    }
  }
  intercepted = sum / (4 * pi);
  e.pad();
  return e;
}

// Ludwig-3 unit vectors about +z for the direction d, polarised along x and along y.
void ludwig3(Vec3 d, Vec3& ex, Vec3& ey) {
  const double f = 1 / (1 + d.z);
  ex = {1 - d.x * d.x * f, -d.x * d.y * f, -d.x};
  ey = {-d.x * d.y * f, 1 - d.y * d.y * f, -d.y};
}

Vec3 direction_of(double u, double v) {
  return {u, v, std::sqrt(std::max(0.0, 1 - u * u - v * v))};
}

double level_dB(double power, double peak) {
  const double ratio = power / peak;
  return ratio > 1e-30 ? 10 * std::log10(ratio) : -300;
}

// The far field of the whole antenna, co- and cross-polar.
class Radiation {
 public:
  Radiation(const Elements& main, const Elements& sub, const Source& src, double k, cd c1, cd c2)
      : main_(main), sub_(sub), src_(src), k_(k), c1_(c1), c2_(c2) {}
  struct Value {
    cd co, cross;
  };
  Value at(Vec3 d) const {
    Vec3 ex, ey;
    ludwig3(d, ex, ey);
    return projected(d, ex, ey);
  }
  // At the spherical angles from the axis +z, to the back pole included: there the Ludwig-3 vectors are
  // those of the azimuth phi (cos phi theta^ - sin phi phi^ and sin phi theta^ + cos phi phi^).
  Value at(double theta, double phi) const {
    const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
    const Vec3 d{st * cp, st * sp, ct};
    const Vec3 ex{ct * cp * cp + sp * sp, (ct - 1) * sp * cp, -st * cp};
    const Vec3 ey{(ct - 1) * sp * cp, ct * sp * sp + cp * cp, -st * sp};
    return projected(d, ex, ey);
  }
  // In the plane phi, at the signed u = sin theta.
  Value in_plane(double phi, double u) const {
    return at(direction_of(u * std::cos(phi), u * std::sin(phi)));
  }

 private:
  Value projected(Vec3 d, Vec3 ex, Vec3 ey) const {
    const CVec3 S = gather(main_, d, k_) + gather(sub_, d, k_);
    const CVec3 F = radiate(S, d, k_) + std::polar(1.0, k_ * dot(d, src_.at())) * src_.pattern(d);
    const cd fx = dot(ex, F), fy = dot(ey, F);
    return {std::conj(c1_) * fx + std::conj(c2_) * fy, -c2_ * fx + c1_ * fy};
  }

  const Elements &main_, &sub_;
  const Source& src_;
  double k_;
  cd c1_, c2_;
};

// The beam's peak near the axis, by a compass search in (u, v) = the direction's x and y.
Vec3 peak_direction(const Radiation& rad, double beamwidth) {
  double u = 0, v = 0, best = std::norm(rad.at(direction_of(0, 0)).co);
  for (double step = 0.05 * beamwidth; step > 1e-6 * beamwidth;) {
    bool moved = false;
    for (const auto& [du, dv] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      const double nu = u + du * step, nv = v + dv * step;
      if (nu * nu + nv * nv > 4 * beamwidth * beamwidth) continue;
      const double p = std::norm(rad.at(direction_of(nu, nv)).co);
      if (p > best) best = p, u = nu, v = nv, moved = true;
    }
    if (!moved) step /= 2;
  }
  return direction_of(u, v);
}

// The figures of one plane through the axis: its half-power width, its highest first sidelobe (level and
// u), and its highest cross-polar level within the reach; as the GO analysis walks its planes.
struct PlaneFigures {
  double hpbw = NAN, sidelobe = -1, sidelobe_u = NAN, xpol = 0;
};
PlaneFigures plane_figures(const Radiation& rad, double phi, double peak, double beamwidth) {
  PlaneFigures out;
  const double reach = std::min(1.0, 8 * beamwidth), du = 0.04 * beamwidth;
  const auto co_power = [&](double u) { return std::norm(rad.in_plane(phi, u).co); };
  double half_width[2] = {NAN, NAN};
  const int steps = static_cast<int>(std::min(200.0, std::floor(reach / du * (1 + 1e-12))));
  const double start = co_power(0);
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? 1 : -1;
    const SideWalk w = walk_side(co_power, sign, peak, start, du, steps);
    half_width[side] = w.half_width;
    if (w.sidelobe > out.sidelobe) out.sidelobe = w.sidelobe, out.sidelobe_u = sign * w.sidelobe_u;
  }
  out.hpbw = half_width[0] + half_width[1];
  for (int step = 0; step <= steps; step += 2)
    for (double s : {step * du, -step * du})
      out.xpol = std::max(out.xpol, std::norm(rad.in_plane(phi, s).cross));
  return out;
}

PoAnalysis run(const System& s, const Feed& feed, const PoOptions& o) {
  PoAnalysis out;
  out.sampling = sampling_of(s, o);
  if (!out.sampling.refused.empty()) return (out.refused = out.sampling.refused, out);
  const PoSampling& g = out.sampling;
  const double lambda = o.wavelength, k = 2 * pi / lambda;
  const int threads = thread_count(o);
  double disc = std::isnan(o.feed_diameter) ? horn_diameter(feed, s.Te, lambda) : o.feed_diameter;
  if (!(disc > 0) || !std::isfinite(disc)) disc = 0;
  out.feed_diameter = disc;
  const Source src(feed, s.feed, s.axis, s.Te, lambda);
  if (!src.refused().empty()) return (out.refused = src.refused(), out);

  // The co-polar reference: the feed axis ray's polarisation at the aperture.
  CVec3 reference = src.axis_polarisation();
  if (s.antenna) {
    const RayPath p = s.antenna->trace(s.antenna->feed_axis());
    if (!p.at_sub || !p.at_main) return (out.refused = "the feed's axis ray misses the reflectors", out);
    reference = reflect_field(reflect_field(reference, p.sub_normal), p.main_normal);
  } else {
    const Vec3 w = unit(s.axis);
    if (!(w.z < 1 - 1e-12)) return (out.refused = "the feed's axis ray misses the reflector", out);
    reference = reflect_field(reference, s.main_normal((2 * s.F / (1 - w.z)) * w));
  }
  const double ref_norm = std::sqrt(std::norm(reference.x) + std::norm(reference.y));
  if (!(ref_norm > 0)) return (out.refused = "the feed's axis ray leaves no aperture field", out);
  const cd c1 = reference.x / ref_norm, c2 = reference.y / ref_norm;

  // Step 2: the subreflector's currents.
  Elements sub;
  double intercepted = 0;
  if (s.antenna) {
    sub = sub_elements(*s.antenna, src, g.sub_theta, g.sub_phi, k, intercepted);
    if (sub.size() == 0 || !(intercepted > 0))
      return (out.refused = "the feed's rays miss the subreflector", out);
  }

  // Steps 3 and 4: the main reflector's samples, their incident field and currents. Along each azimuth the
  // edges of the subreflector's and the feed's shadows (along +z), and of the part of the main reflector
  // that stands behind the subreflector as seen from the feed, are found by bisection between radial nodes
  // of different status, and every stretch between edges gets its own Gauss-Legendre panels, so that sums
  // over the lit samples integrate over the lit aperture and sums over all of them over the whole circle.
  const double radius = s.Dm / 2;
  const QuadratureRule radial =
      composite_gauss_legendre(kPanelNodes, std::max(1, g.main_radius / kPanelNodes), 0, radius);
  const QuadratureRule unit_panel = gauss_legendre(kPanelNodes, 0, 1);
  const int n_psi = g.main_azimuth;
  const double dpsi = 2 * pi / n_psi;
  const Vec3 axis = unit(s.axis);
  struct MainSample {
    Vec3 p;
    CVec3 moment;
    double dA = 0, flux = 0;
    bool sub_shadow = false, feed_shadow = false, behind = false;
  };
  std::vector<MainSample> main;
  main.reserve(static_cast<std::size_t>(radial.x.size()) * n_psi);
  {
    std::vector<double> at(radial.x.size() + 2), points, edges;
    at.front() = 0, at.back() = radius;
    std::copy(radial.x.begin(), radial.x.end(), at.begin() + 1);
    std::vector<char> status(at.size());
    for (int j = 0; j < n_psi; ++j) {
      const double psi = j * dpsi, cp = std::cos(psi), sp = std::sin(psi);
      const auto by_sub = [&](double rho) {
        return s.antenna && s.antenna->shadowed(s.centre + rho * cp, rho * sp);
      };
      const auto by_feed = [&](double rho) {
        return feed_disc_shadows(s.feed, axis, disc, s.main_point(s.centre + rho * cp, rho * sp));
      };
      const auto by_behind = [&](double rho) {
        return s.antenna && behind_sub(*s.antenna, s.main_point(s.centre + rho * cp, rho * sp));
      };
      edges.assign({0.0, radius});
      for (int which = 0; which < 3; ++which) {
        const auto shadowed = [&](double rho) {
          return which == 0 ? by_sub(rho) : which == 1 ? by_feed(rho) : by_behind(rho);
        };
        if (which == 1 ? !(disc > 0) : !s.antenna) continue;
        points = at;
        if (which == 1) {
          // The disc seen along +z is an ellipse about the feed, its semi-axes r |w_z| along x and r along
          // y: the middle of its chord on this line is the point nearest its centre in the ellipse's own
          // measure, so a shadow narrower than the radial nodes' spacing is found all the same.
          const double rx = 0.5 * disc * std::max(std::abs(axis.z), 1e-9), ry = 0.5 * disc;
          const double dx = s.centre - s.feed.x, dy = -s.feed.y;
          const double along = dx * cp / (rx * rx) + dy * sp / (ry * ry);
          const double metric = cp * cp / (rx * rx) + sp * sp / (ry * ry);
          const double nearest = -along / metric;
          if (nearest > 0 && nearest < radius)
            points.insert(std::upper_bound(points.begin(), points.end(), nearest), nearest);
        }
        status.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) status[i] = shadowed(points[i]);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
          if (status[i] == status[i + 1]) continue;
          double lo = points[i], hi = points[i + 1];
          for (int it = 0; it < 60 && hi - lo > 1e-12 * radius; ++it) {
            const double mid = 0.5 * (lo + hi);
            (shadowed(mid) == static_cast<bool>(status[i]) ? lo : hi) = mid;
          }
          edges.push_back(0.5 * (lo + hi));
        }
      }
      std::sort(edges.begin(), edges.end());
      for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const double a = edges[e], b = edges[e + 1];
        if (!(b - a > 1e-12 * radius)) continue;
        const double mid = 0.5 * (a + b);
        const bool sub_shadow = by_sub(mid), feed_shadow = by_feed(mid), behind = by_behind(mid);
        const int panels =
            std::max(1, static_cast<int>(std::lround((b - a) / radius * radial.x.size() / kPanelNodes)));
        const double h = (b - a) / panels;
        for (int pnl = 0; pnl < panels; ++pnl)
          for (int i = 0; i < kPanelNodes; ++i) {
            const double rho = a + h * (pnl + unit_panel.x[i]);
            MainSample ms;
            ms.p = s.main_point(s.centre + rho * cp, rho * sp);
            ms.dA = h * unit_panel.w[i] * rho * dpsi;
            ms.sub_shadow = sub_shadow, ms.feed_shadow = feed_shadow, ms.behind = behind;
            main.push_back(ms);
          }
      }
    }
  }
  const std::size_t n_main = main.size();
  parallel_for(n_main, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t m = begin; m < end; ++m) {
      MainSample& ms = main[m];
      const Vec3 n = s.main_normal(ms.p);
      const double dS = ms.dA / n.z;
      if (s.antenna) {
        // The subreflector's field. Where the feed's ray to the patch has passed through the rimmed
        // subreflector, the feed's own field is added: there the subreflector's forward field only cancels
        // the feed's (the shadow it casts), and what is left is what it reflects and diffracts.
        const FieldAt f = field_sum(sub, ms.p, k);
        const double c = 1 / (4 * pi);
        FieldAt in{c * f.E, c * f.H};
        if (ms.behind) {
          const FieldAt d = src.field(ms.p, k);
          in.E = in.E + d.E, in.H = in.H + d.H;
        }
        ms.moment = (2 * dS) * cross(n, in.H);
        ms.flux = incident_flux(in.E, in.H, n, dS);
      } else {
        // The feed's own field.
        const FieldAt f = src.field(ms.p, k);
        ms.moment = (2 * dS) * cross(n, f.H);
        ms.flux = incident_flux(f.E, f.H, n, dS);
      }
    }
  });

  // Efficiencies of the main reflector's currents as an aperture field.
  cd all = 0, lit = 0, without_feed = 0;
  double co_power = 0, power = 0, flux = 0;
  Elements radiating;
  radiating.reserve(n_main);
  for (const MainSample& ms : main) {
    flux += ms.flux;
    const cd phase = std::polar(1.0, k * ms.p.z);
    const cd mx = phase * ms.moment.x, my = phase * ms.moment.y;
    const cd co = std::conj(c1) * mx + std::conj(c2) * my, cr = -c2 * mx + c1 * my;
    all += co;
    if (!ms.feed_shadow) without_feed += co;
    co_power += std::norm(co) / ms.dA;
    power += (std::norm(co) + std::norm(cr)) / ms.dA;
    if (ms.sub_shadow || ms.feed_shadow) continue;
    lit += co;
    radiating.add(ms.p, ms.moment);
  }
  const double area = pi * s.Dm * s.Dm / 4;
  // The feed's power is 2 pi in these units (|F|^2 integrates to 4 pi and the flux density is |E|^2 / 2).
  out.spillover_sub = s.antenna ? intercepted : flux / (2 * pi);
  out.spillover_main = s.antenna ? flux / (2 * pi * intercepted) : 1.0;
  Efficiencies& e = out.efficiencies;
  e.spillover = out.spillover_sub * out.spillover_main;
  e.taper = std::norm(all) / (area * co_power);
  e.polarisation = co_power / power;
  e.blockage = std::norm(lit) / std::norm(all);
  out.feed_blockage = std::norm(without_feed) / std::norm(all);

  // Step 5: the far field.
  radiating.pad();
  const Radiation rad(radiating, sub, src, k, c1, c2);
  const double beamwidth = lambda / s.Dm;
  const Vec3 peak_dir = peak_direction(rad, beamwidth);
  const double peak = std::norm(rad.at(peak_dir).co);
  out.beam = std::acos(std::clamp(peak_dir.z, -1.0, 1.0));
  out.beam_phi = std::atan2(peak_dir.y, peak_dir.x);
  out.directivity_dBi = 10 * std::log10(peak);
  e.aperture = peak / std::pow(pi * s.Dm / lambda, 2);

  double reach = 0, half_width = 0, grid_width = 0;
  reach_of(o, s.Dm, reach, half_width, grid_width);
  if (o.patterns) {
    const double planes[3] = {0, pi / 4, pi / 2};
    PlaneFigures figures[3];
    parallel_for(3, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) figures[i] = plane_figures(rad, planes[i], peak, beamwidth);
    });
    PatternFigures& p = out.pattern;
    p.hpbw_0 = figures[0].hpbw;
    p.hpbw_90 = figures[2].hpbw;
    double sidelobe = -1, sidelobe_u = NAN, xpol = 0;
    for (const PlaneFigures& f : figures) {
      if (f.sidelobe > sidelobe) sidelobe = f.sidelobe, sidelobe_u = f.sidelobe_u;
      xpol = std::max(xpol, f.xpol);
    }
    if (sidelobe > 0) {
      p.sidelobe_dB = level_dB(sidelobe, peak);
      p.sidelobe_angle = std::asin(std::abs(sidelobe_u));
    }
    p.xpol_peak_dB = level_dB(xpol, peak);
  }
  if (o.cuts && o.cut_points >= 2) {
    for (double phi : {0.0, pi / 4, pi / 2}) {
      PoCut c;
      c.phi = phi;
      const int n = o.cut_points;
      c.theta.resize(n);
      c.co.resize(n);
      c.cross.resize(n);
      parallel_for(n, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          const double theta = -half_width + 2 * half_width * static_cast<double>(i) / (n - 1);
          const Radiation::Value v = rad.in_plane(phi, std::sin(theta));
          c.theta[i] = theta, c.co[i] = v.co, c.cross[i] = v.cross;
        }
      });
      if (o.patterns)
        for (const cd& x : c.cross)
          out.pattern.xpol_peak_dB = std::max(out.pattern.xpol_peak_dB, level_dB(std::norm(x), peak));
      out.cuts.push_back(std::move(c));
    }
  }
  if (o.grid_theta > 0 && o.grid_phi > 0) {
    PoGrid& grid = out.grid;
    for (int i = 0; i < o.grid_theta; ++i)
      grid.theta.push_back(o.grid_theta == 1 ? 0 : grid_width * i / (o.grid_theta - 1));
    for (int j = 0; j < o.grid_phi; ++j) grid.phi.push_back(2 * pi * j / o.grid_phi);
    const std::size_t n = grid.theta.size() * grid.phi.size();
    grid.co.resize(n);
    grid.cross.resize(n);
    parallel_for(n, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t m = begin; m < end; ++m) {
        const Radiation::Value v = rad.at(grid.theta[m / grid.phi.size()], grid.phi[m % grid.phi.size()]);
        grid.co[m] = v.co, grid.cross[m] = v.cross;
      }
    });
  }
  out.ok = std::isfinite(e.aperture) && std::isfinite(e.taper) && std::isfinite(e.spillover);
  if (!out.ok) out.refused = "the PO sums are not finite";
  return out;
}

}  // namespace

FieldAt near_field(const CurrentSheet& sheet, Vec3 at, double k) {
  return near_of(elements_of(sheet), at, k);
}

CVec3 far_field(const CurrentSheet& sheet, Vec3 dir, double k) {
  CVec3 S{};
  for (std::size_t i = 0; i < sheet.points.size() && i < sheet.moments.size(); ++i) {
    const cd p = std::polar(1.0, k * dot(dir, sheet.points[i]));
    const CVec3& m = sheet.moments[i];
    S.x += p * m.x, S.y += p * m.y, S.z += p * m.z;
  }
  return radiate(S, dir, k);
}

PoSampling po_sampling(const Antenna& antenna, const Feed&, const PoOptions& o) {
  System s;
  s.antenna = &antenna;
  s.F = antenna.F(), s.Te = antenna.Te(), s.Dm = antenna.Dm(), s.centre = antenna.H();
  s.feed = antenna.feed(), s.axis = antenna.feed_axis();
  return sampling_of(s, o);
}

PoAnalysis po_analyse(const Antenna& antenna, const Feed& feed, const PoOptions& o) {
  System s;
  s.antenna = &antenna;
  s.F = antenna.F(), s.Te = antenna.Te(), s.Dm = antenna.Dm(), s.centre = antenna.H();
  s.feed = antenna.feed(), s.axis = antenna.feed_axis();
  return run(s, feed, o);
}

PoAnalysis po_analyse_paraboloid(double F, double To, double Te, const Feed& feed, const PoOptions& o) {
  System s;
  s.F = F, s.Te = Te;
  const double top = -2 * F * std::tan((To - Te) / 2), bottom = -2 * F * std::tan((To + Te) / 2);
  s.Dm = top - bottom;
  s.centre = (top + bottom) / 2;
  s.feed = {0, 0, 0};
  s.axis = {-std::sin(To), 0, -std::cos(To)};
  return run(s, feed, o);
}

CurrentSheet subreflector_currents(const Antenna& antenna, const Feed& feed, const PoOptions& o,
                                   double* intercepted) {
  CurrentSheet sheet;
  double stopped = 0;
  const PoSampling g = po_sampling(antenna, feed, o);
  if (g.refused.empty()) {
    const Source src(feed, antenna.feed(), antenna.feed_axis(), antenna.Te(), o.wavelength);
    const Elements e = sub_elements(antenna, src, g.sub_theta, g.sub_phi, 2 * pi / o.wavelength, stopped);
    for (std::size_t i = 0; i < e.size(); ++i) {
      sheet.points.push_back({e.x[i], e.y[i], e.z[i]});
      sheet.moments.push_back({cd(e.mxr[i], e.mxi[i]), cd(e.myr[i], e.myi[i]), cd(e.mzr[i], e.mzi[i])});
    }
  }
  if (intercepted) *intercepted = stopped;
  return sheet;
}

Cut cut_levels(const PoCut& c, double peak) {
  Cut out;
  out.phi = c.phi;
  out.theta = c.theta;
  for (std::size_t i = 0; i < c.co.size(); ++i) {
    out.co_dB.push_back(level_dB(std::norm(c.co[i]), peak));
    out.cross_dB.push_back(level_dB(std::norm(c.cross[i]), peak));
  }
  return out;
}

}  // namespace model
