// Physical optics on both reflectors: the subreflector's currents, their near field on the main reflector,
// the main reflector's currents, and the far field of all of them with the feed's own.
#include "model/po.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <system_error>
#include <thread>

#include "model/parallel.hpp"
#include "model/po_grouped.hpp"
#include "model/po_kernel.hpp"
#include "model/ptd.hpp"
#include "model/quadrature.hpp"

namespace reflsyn::model {

namespace {

constexpr double pi = std::numbers::pi;
using cd = std::complex<double>;
constexpr int kPanelNodes = 16;  // Gauss-Legendre nodes per panel of the radial and polar rules

// The two sums that take the time (the subreflector's field on the main reflector and the far field) run
// several lanes at once (po_kernel.hpp).
inline v2d load2(const double* p) {
  return lanes_load<v2d>(p);
}
inline v2d splat(double x) {
  return lanes_splat<v2d>(x);
}
inline double sum2(v2d x) {
  return x[0] + x[1];
}
inline void sincos2(v2d x, v2d& s, v2d& c) {
  lanes_sincos<v2d, v2l>(x, s, c);
}

// The eight-lane sum where the processor has AVX-512.
bool wide_lanes() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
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
  // Pads to a whole number of eight lanes with copies of the last point carrying no moment.
  void pad() {
    while (size() % 8 != 0 && size() > 0) add({x.back(), y.back(), z.back()}, CVec3{});
  }
  ElementColumns columns() const {
    return {x.data(),   y.data(),   z.data(),   mxr.data(), mxi.data(),
            myr.data(), myi.data(), mzr.data(), mzi.data(), size()};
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
  static const bool wide = wide_lanes();
  if (wide && e.size() % 8 == 0) {
    double t[6];
    gather_avx512(e.columns(), k * d.x, k * d.y, k * d.z, t);
    return {cd(t[0], t[3]), cd(t[1], t[4]), cd(t[2], t[5])};
  }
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
  Source(const Feed& feed, Vec3 at, Vec3 axis, double Te, double wavelength,
         const RandomSurface* sub_surface = nullptr)
      : field_(feed, Te, wavelength), at_(at), w_(unit(axis)), sub_surface_(sub_surface) {
    u_ = unit(cross(v_, w_));
    scale_ = std::sqrt(4 * pi / field_.total_power());
  }
  const std::string& refused() const { return field_.refused(); }
  Vec3 at() const { return at_; }
  // The subreflector's random surface, if it has one.
  const RandomSurface* sub_surface() const { return sub_surface_; }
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
  const RandomSurface* sub_surface_ = nullptr;
};

// The reflector system PO works on: the paraboloid x^2 + y^2 = 4F(z + F) rimmed by the aperture circle, fed
// either through the model's subreflector or directly from its focus.
struct System {
  const Antenna* antenna = nullptr;  // null: a single paraboloid fed from its focus
  double F = 0, Te = 0, Dm = 0, centre = 0;
  Vec3 feed, axis;
  // The reflectors' random surfaces (null: perfect).
  const RandomSurface* main_surface = nullptr;
  const RandomSurface* sub_surface = nullptr;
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

// The far-field reach (largest sin theta) the options ask for, the cuts' half width and the grid's.
void reach_of(const PoOptions& o, double Dm, double& reach, double& half_width, double& grid_width) {
  const double lambda = o.wavelength;
  reach = 2 * lambda / Dm;  // the beam's peak and its neighbourhood
  if (o.patterns) reach = std::max(reach, 8 * lambda / Dm);
  half_width = o.cut_half_width > 0 ? o.cut_half_width : std::asin(std::min(1.0, 15 * lambda / Dm));
  half_width = std::min(half_width, pi);
  if (o.cuts) reach = std::max(reach, half_width < pi / 2 ? std::sin(half_width) : 1.0);
  grid_width = std::min(o.grid_half_width > 0 ? o.grid_half_width : half_width, pi);
  if (o.grid_theta > 0 && o.grid_phi > 0)
    reach = std::max(reach, grid_width < pi / 2 ? std::sin(grid_width) : 1.0);
  if (o.visit && o.visit_half_width > 0)
    reach = std::max(reach, o.visit_half_width < pi / 2 ? std::sin(o.visit_half_width) : 1.0);
  reach = std::min(reach, 1.0);
}

double round_up(double n, int multiple) {
  return std::ceil(n / multiple) * multiple;
}

// Physical optics applies from these sizes on: below them the currents of a reflector are not those of a
// large smooth conductor, and the aperture's gain figures lose their meaning.
constexpr double kMinMainWavelengths = 4, kMinSubWavelengths = 2;
// Test points on the main reflector for the subreflector's convergence, and the far-field directions of a
// grid that take part in the main reflector's.
constexpr std::size_t kSubTestPoints = 600, kGridProbes = 4096;
// Doublings of one count before the convergence gives up.
constexpr int kMaxDoublings = 7;

// The subreflector's extent from the axis ray's point: the largest and smallest distance to the rim, and
// the rim's length; false when the feed's rays miss it.
bool sub_extent(const Antenna& a, double& radial, double& narrow, double& around) {
  const std::optional<Vec3> centre = a.sub_point(a.feed_axis());
  const std::vector<Vec3> rim = a.sub_rim(64);
  if (!centre || rim.size() < 8) return false;
  radial = 0, around = 0, narrow = INFINITY;
  for (std::size_t i = 0; i < rim.size(); ++i) {
    radial = std::max(radial, norm(rim[i] - *centre));
    around += norm(rim[i] - rim[(i + 1) % rim.size()]);
  }
  for (std::size_t i = 0; i < rim.size() / 2; ++i)
    narrow = std::min(narrow, norm(rim[i] - rim[i + rim.size() / 2]));
  return true;
}

// The azimuths of the subreflector's ring at feed angle theta of the cone Te: in proportion to the ring's
// length, n_phi on the rim, at least 16.
int ring_azimuths(int n_phi, double theta, double Te) {
  return std::min(n_phi, std::max(16, static_cast<int>(std::ceil(n_phi * std::sin(theta) / std::sin(Te)))));
}

PoSampling sampling_of(const System& s, const PoOptions& o) {
  PoSampling out;
  out.automatic = o.automatic;
  const double lambda = o.wavelength, density = o.sampling;
  if (!(lambda > 0) || !std::isfinite(lambda))
    return (out.refused = "the wavelength is not a positive number", out);
  if (!(density > 0) || !std::isfinite(density))
    return (out.refused = "the sampling factor is not a positive number", out);
  if (o.automatic && !(o.accuracy_dB < 0 && o.accuracy_dB >= -200))
    return (out.refused = "the accuracy is not a negative number of decibels", out);
  if (!(s.Te > 0) || !(s.Te < pi / 2) || !(s.Dm > 0) || !std::isfinite(s.Dm) || !std::isfinite(s.centre) ||
      !(s.F > 0) || !std::isfinite(s.F))
    return (out.refused = "the antenna's values make no reflector to sample", out);
  char size[64];
  if (s.Dm < kMinMainWavelengths * lambda) {
    std::snprintf(size, sizeof size, "%.3g", s.Dm / lambda);
    return (out.refused = std::string("the main reflector is ") + size +
                          " wavelengths across; physical optics needs at least 4",
            out);
  }
  double reach = 0, half_width = 0, grid_width = 0;
  reach_of(o, s.Dm, reach, half_width, grid_width);
  double sub_theta = 0, sub_phi = 0;
  if (s.antenna) {
    double radial = 0, narrow = 0, around = 0;
    if (!sub_extent(*s.antenna, radial, narrow, around))
      return (out.refused = "the feed's rays miss the subreflector", out);
    if (narrow < kMinSubWavelengths * lambda) {
      std::snprintf(size, sizeof size, "%.3g", narrow / lambda);
      return (out.refused = std::string("the subreflector is ") + size +
                            " wavelengths across; physical optics needs at least 2",
              out);
    }
    // Fixed: about 2 samples a wavelength along and across the surface (the integrand of step 3 turns by
    // up to about 1.3 k per unit length away from the specular point). Automatic: start from half that.
    const double d = o.automatic ? 0.5 : density;
    sub_theta = round_up(std::ceil(d * 2.2 * radial / lambda) + 8, kPanelNodes);
    sub_phi = std::ceil(d * 2 * around / lambda) + 16;
  }
  const double radius = s.Dm / 2, turn = 2 * pi / lambda * radius * reach;
  double main_radius = 0, main_azimuth = 0;
  if (o.automatic) {
    // The far field's own variation over the window: about k a s radians across the radius, k a s
    // azimuthal harmonics.
    main_radius = round_up(std::ceil(0.5 * turn) + 16, kPanelNodes);
    main_azimuth = round_up(std::ceil(1.5 * turn) + 32, 2);
  } else {
    // The main reflector's incident field's ripple (the subreflector's diffraction) and the far field's
    // reach; a single reflector lit straight from the feed has no ripple to resolve.
    const double per_wavelength = s.antenna ? 0.8 : 0.25;
    main_radius = round_up(
        std::max(std::ceil(density * per_wavelength * radius / lambda), std::ceil(density * turn / 2)) + 8,
        kPanelNodes);
    main_azimuth = std::max(std::ceil(density * per_wavelength * 2 * pi * radius / lambda),
                            std::ceil(density * 1.5 * turn)) +
                   16;
  }
  out.sub_samples = sub_theta * sub_phi;
  if (s.antenna && sub_theta > 0) {
    // The rings' azimuths in proportion to their length (sub_elements).
    const QuadratureRule rule = composite_gauss_legendre(
        kPanelNodes, std::max(1, static_cast<int>(sub_theta) / kPanelNodes), 0, s.antenna->Te());
    double n = 0;
    for (double theta : rule.x) n += ring_azimuths(static_cast<int>(sub_phi), theta, s.antenna->Te());
    out.sub_samples = n;
  }
  out.main_samples = main_radius * main_azimuth;
  out.pairs = out.sub_samples * out.main_samples;
  if (o.automatic) {
    // The convergence passes: the subreflector's on the test points (its three grids, and each one once
    // doubled), the main reflector's base grid and the new samples of its two doublings, with one
    // refinement allowed for.
    const double tests = std::min<double>(kSubTestPoints, out.main_samples);
    out.pairs = out.sub_samples * tests * 9 + out.sub_samples * out.main_samples * 5;
  }
  const double directions =
      (o.grid_theta > 0 && o.grid_phi > 0 ? static_cast<double>(o.grid_theta) * o.grid_phi : 0) +
      (o.cuts ? static_cast<double>(o.cut_points) * o.cut_phi.size() : 0);
  const double reflector_pairs = out.pairs;
  // The far-field sums: the directions asked for, and with the automatic sampling each subreflector
  // measure of its convergence and each main-reflector pass summed at them too.
  out.pairs += directions * (o.automatic ? 9 * out.sub_samples + 5 * out.main_samples
                                         : out.sub_samples + out.main_samples);
  out.bytes = 80 * (out.sub_samples + out.main_samples);
  if (!(out.sub_samples <= o.max_samples) || !(out.main_samples <= o.max_samples) ||
      !(out.pairs <= o.max_pairs)) {
    if (out.sub_samples <= o.max_samples && out.main_samples <= o.max_samples &&
        reflector_pairs <= o.max_pairs)
      return (out.refused = "PO's far field in " + std::to_string(static_cast<long long>(directions)) +
                            " directions from " +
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
  e.reserve(rule.x.size() * n_phi);
  double sum = 0;
  for (std::size_t i = 0; i < rule.x.size(); ++i) {
    // Each ring of the cone takes azimuths in proportion to its length on the subreflector (n_phi on the
    // rim), so the surface is sampled about evenly rather than densely near the axis.
    const double theta = rule.x[i];
    const int ring = ring_azimuths(n_phi, theta, antenna.Te());
    const double dphi = 2 * pi / ring, dOmega = rule.w[i] * std::sin(theta) * dphi;
    for (int j = 0; j < ring; ++j) {
      const double phi = j * dphi;
      const Vec3 d = src.direction(theta, phi);
      const std::optional<Vec3> p = antenna.sub_point(d);
      if (!p) continue;
      const Vec3 n = antenna.sub_normal(*p);
      double cos_incidence = -dot(n, d), r = norm(*p - src.at());
      if (!(cos_incidence > 1e-9) || !(r > 0)) continue;
      // The surface element the design's feed cone gives this sample.
      const double dS = r * r * dOmega / cos_incidence;
      CVec3 F;
      Vec3 towards = d;
      if (src.at().x == antenna.feed().x && src.at().y == antenna.feed().y &&
          src.at().z == antenna.feed().z) {
        F = src.pattern(theta, phi, r);
        sum += (std::norm(F.x) + std::norm(F.y) + std::norm(F.z)) * dOmega;
      } else {
        // A moved feed lights the same element from where it stands: its own direction, distance, incidence.
        const Vec3 from = *p - src.at();
        r = norm(from), towards = (1 / r) * from, cos_incidence = -dot(n, towards);
        if (!(cos_incidence > 1e-9)) continue;
        F = src.pattern(towards, r);
        sum += (std::norm(F.x) + std::norm(F.y) + std::norm(F.z)) * dS * cos_incidence / (r * r);
      }
      const CVec3 E = std::polar(1 / r, -k * r) * F;
      const CVec3 H = cross(towards, E);
      const CVec3 J = cross(2 * n, H);
      CVec3 moment = dS * J;
      // A rough surface: the normal displacement delta lengthens the reflected path by 2 delta
      // cos(incidence), and the element radiates with the phase of that path, exp(-j k 2 delta cos).
      if (const RandomSurface* rough = src.sub_surface())
        moment = std::polar(1.0, -2 * k * rough->displacement(*p) * cos_incidence) * moment;
      e.add(*p, moment);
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

// A far-field direction and its Ludwig-3 unit vectors about +z.
struct Probe {
  Vec3 d, ex, ey;
};
Probe probe_toward(Vec3 d) {
  Probe p{d, {}, {}};
  ludwig3(d, p.ex, p.ey);
  return p;
}
// At the spherical angles from the axis +z, to the back pole included: there the Ludwig-3 vectors are those
// of the azimuth phi (cos phi theta^ - sin phi phi^ and sin phi theta^ + cos phi phi^).
Probe probe_at(double theta, double phi) {
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  return {{st * cp, st * sp, ct},
          {ct * cp * cp + sp * sp, (ct - 1) * sp * cp, -st * cp},
          {(ct - 1) * sp * cp, ct * sp * sp + cp * cp, -st * sp}};
}
// In the plane phi, at the signed u = sin theta.
Probe probe_in_plane(double phi, double u) {
  return probe_toward(direction_of(u * std::cos(phi), u * std::sin(phi)));
}

// The far field of the whole antenna, co- and cross-polar.
class Radiation {
 public:
  Radiation(const Elements& main, const Elements& sub, const Source& src, double k, cd c1, cd c2,
            const Fringe* rims = nullptr)
      : main_(main), sub_(sub), src_(src), k_(k), c1_(c1), c2_(c2), rims_(rims) {}
  struct Value {
    cd co, cross;
  };
  Value at(const Probe& p) const { return project(p, main_field(p.d) + fixed_field(p.d)); }
  Value at(Vec3 d) const { return at(probe_toward(d)); }
  Value at(double theta, double phi) const { return at(probe_at(theta, phi)); }
  Value in_plane(double phi, double u) const { return at(probe_in_plane(phi, u)); }
  // The main reflector's part of the field, and the rest (the subreflector's currents and the feed's own
  // radiation).
  CVec3 main_field(Vec3 d) const { return radiate(gather(main_, d, k_), d, k_); }
  CVec3 fixed_field(Vec3 d) const {
    CVec3 F = radiate(gather(sub_, d, k_), d, k_) + std::polar(1.0, k_ * dot(d, src_.at())) * src_.pattern(d);
    if (rims_) F = F + rims_->far(d);
    return F;
  }
  Value project(const Probe& p, const CVec3& F) const {
    const cd fx = dot(p.ex, F), fy = dot(p.ey, F);
    return {std::conj(c1_) * fx + std::conj(c2_) * fy, -c2_ * fx + c1_ * fy};
  }

 private:
  const Elements &main_, &sub_;
  const Source& src_;
  double k_;
  cd c1_, c2_;
  const Fringe* rims_;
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

// A sample of the main reflector's polar grid: its point, the moment of its current, its share of the
// aperture's area and of the incident power, and the shadows it lies in.
struct MainSample {
  Vec3 p;
  CVec3 moment;
  double dA = 0, flux = 0;
  bool sub_shadow = false, feed_shadow = false, behind = false;
};

// A stretch of one azimuth line of the main reflector's polar grid between shadow edges, or a panel of
// one, and the shadows it lies in.
struct MainPanel {
  double a = 0, b = 0;
  bool sub_shadow = false, feed_shadow = false, behind = false;
};

// The panels of the azimuth line psi of the aperture circle: the edges of the subreflector's and the
// feed's shadows (along +z), and of the part of the main reflector that stands behind the subreflector as
// seen from the feed, found by bisection between the radial nodes `at` of different status; every
// stretch between edges is split into panels about radius / across long.
std::vector<MainPanel> line_panels(const System& s, double psi, const std::vector<double>& at, double disc,
                                   int across) {
  const double radius = s.Dm / 2, cp = std::cos(psi), sp = std::sin(psi);
  const Vec3 axis = unit(s.axis);
  const auto by_sub = [&](double rho) {
    return s.antenna && s.antenna->shadowed(s.centre + rho * cp, rho * sp);
  };
  const auto by_feed = [&](double rho) {
    return feed_disc_shadows(s.feed, axis, disc, s.main_point(s.centre + rho * cp, rho * sp));
  };
  const auto by_behind = [&](double rho) {
    return s.antenna && behind_sub(*s.antenna, s.main_point(s.centre + rho * cp, rho * sp));
  };
  std::vector<double> points, edges{0.0, radius};
  std::vector<char> status;
  for (int which = 0; which < 3; ++which) {
    const auto shadowed = [&](double rho) {
      return which == 0 ? by_sub(rho) : which == 1 ? by_feed(rho) : by_behind(rho);
    };
    if (which == 1 ? !(disc > 0) : !s.antenna) continue;
    points = at;
    if (which == 1) {
      // The disc seen along +z is an ellipse about the feed, its semi-axes r |w_z| along x and r along y:
      // the middle of its chord on this line is the point nearest its centre in the ellipse's own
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
  std::vector<MainPanel> out;
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    const double a = edges[e], b = edges[e + 1];
    if (!(b - a > 1e-12 * radius)) continue;
    const double mid = 0.5 * (a + b);
    const bool sub_shadow = by_sub(mid), feed_shadow = by_feed(mid), behind = by_behind(mid);
    const int panels = std::max(1, static_cast<int>(std::lround((b - a) / radius * across)));
    const double h = (b - a) / panels;
    for (int pnl = 0; pnl < panels; ++pnl)
      out.push_back(
          {a + h * pnl, pnl + 1 == panels ? b : a + h * (pnl + 1), sub_shadow, feed_shadow, behind});
  }
  return out;
}

// The radial nodes the shadow edges are searched between, the ends of the radius included.
std::vector<double> edge_search_nodes(double radius, int n_radius) {
  const QuadratureRule radial =
      composite_gauss_legendre(kPanelNodes, std::max(1, n_radius / kPanelNodes), 0, radius);
  std::vector<double> at(radial.x.size() + 2);
  at.front() = 0, at.back() = radius;
  std::copy(radial.x.begin(), radial.x.end(), at.begin() + 1);
  return at;
}

// The main reflector's samples over the aperture circle: n_radius radial Gauss-Legendre nodes at the
// azimuths j 2 pi / n_azimuth, every panel of each line (line_panels)
// with its own Gauss-Legendre nodes, so that sums over the lit samples integrate over the lit aperture and
// sums over all of them over the whole circle.
std::vector<MainSample> main_grid(const System& s, int n_radius, int n_azimuth, double disc) {
  const double radius = s.Dm / 2, dpsi = 2 * pi / n_azimuth;
  const int across = std::max(1, n_radius / kPanelNodes);
  const QuadratureRule unit_panel = gauss_legendre(kPanelNodes, 0, 1);
  const std::vector<double> at = edge_search_nodes(radius, n_radius);
  std::vector<MainSample> main;
  main.reserve(static_cast<std::size_t>(across * kPanelNodes + kPanelNodes) * n_azimuth);
  for (int j = 0; j < n_azimuth; ++j) {
    const double psi = j * dpsi, cp = std::cos(psi), sp = std::sin(psi);
    for (const MainPanel& pnl : line_panels(s, psi, at, disc, across)) {
      const double h = pnl.b - pnl.a;
      for (int i = 0; i < kPanelNodes; ++i) {
        const double rho = pnl.a + h * unit_panel.x[i];
        MainSample ms;
        ms.p = s.main_point(s.centre + rho * cp, rho * sp);
        ms.dA = h * unit_panel.w[i] * rho * dpsi;
        ms.sub_shadow = pnl.sub_shadow, ms.feed_shadow = pnl.feed_shadow, ms.behind = pnl.behind;
        main.push_back(ms);
      }
    }
  }
  return main;
}

// The field at the samples from the subreflector's sums: its factors, and the feed's own field where the
// sample stands behind the subreflector.
void finish_fields(const Source& src, const MainSample* first, std::size_t count, double k,
                   const std::array<double, 12>* sums, FieldAt* out) {
  const double c = 1 / (4 * pi), mk = -k * c;
  for (std::size_t i = 0; i < count; ++i) {
    const std::array<double, 12>& t = sums[i];
    FieldAt in;
    in.E = {cd(mk * t[0], mk * t[3]), cd(mk * t[1], mk * t[4]), cd(mk * t[2], mk * t[5])};
    in.H = {cd(c * t[6], c * t[9]), cd(c * t[7], c * t[10]), cd(c * t[8], c * t[11])};
    if (first[i].behind) {
      const FieldAt d = src.field(first[i].p, k);
      in.E = in.E + d.E, in.H = in.H + d.H;
    }
    out[i] = in;
  }
}

// The field that lights the main reflector at p: the subreflector's (its currents' sum without the
// 1/(4 pi) in f), with the feed's own added where the feed's ray to p has passed through the rimmed
// subreflector (there the subreflector's forward field only cancels the feed's, the shadow it casts, and
// what is left is what it reflects and diffracts); for a single reflector the feed's own field.
// The same for the samples [first, first + count): the subreflector's elements stream through the cache
// in chunks, each summed at every sample of the block before the next is read, so the sum runs at the
// speed of the arithmetic rather than of the memory.
void incident_block(const System& s, const Elements& sub, const Source& src, const MainSample* first,
                    std::size_t count, double k, FieldAt* out) {
  if (!s.antenna) {
    for (std::size_t i = 0; i < count; ++i) out[i] = src.field(first[i].p, k);
    return;
  }
  static const bool wide = wide_lanes();
  constexpr std::size_t kChunk = 1024;  // elements a pass: 72 kB, held in the level-2 cache
  std::vector<std::array<double, 12>> sums(count, std::array<double, 12>{});
  const ElementColumns all = sub.columns();
  for (std::size_t c0 = 0; c0 < all.n; c0 += kChunk) {
    const ElementColumns part{
        all.x + c0,   all.y + c0,   all.z + c0,   all.mxr + c0, all.mxi + c0,
        all.myr + c0, all.myi + c0, all.mzr + c0, all.mzi + c0, std::min(kChunk, all.n - c0)};
    for (std::size_t i = 0; i < count; ++i) {
      double t[12];
      const Vec3 p = first[i].p;
      if (wide)
        field_sum_avx512(part, p.x, p.y, p.z, k, t);
      else
        lanes_field_sum<v2d, v2l>(part, p.x, p.y, p.z, k, t);
      for (int c = 0; c < 12; ++c) sums[i][c] += t[c];
    }
  }
  finish_fields(src, first, count, k, sums.data(), out);
}

// The rims' elements for the edge corrections (ptd.hpp), three points a wavelength: the subreflector's lit
// by the feed, the main reflector's by the subreflector's field (with the feed's where the rim stands behind
// the subreflector as seen from the feed), or by the feed for a single reflector.
std::vector<EdgePoint> rim_edges(const System& s, const Source& src, const Elements& sub, double k,
                                 double lambda) {
  std::vector<EdgePoint> rims;
  const double radius = s.Dm / 2;
  const auto spaced = [&](const auto& rim_of) {
    const std::vector<Vec3> coarse = rim_of(64);
    double length = 0;
    for (std::size_t i = 0; i < coarse.size(); ++i)
      length += norm(coarse[(i + 1) % coarse.size()] - coarse[i]);
    return rim_of(std::max(64, static_cast<int>(std::ceil(3 * length / lambda))));
  };
  if (s.antenna) {
    const Antenna& a = *s.antenna;
    const std::optional<Vec3> centre = a.sub_point(a.feed_axis());
    const std::vector<EdgePoint> sub_rim = rim_points(
        spaced([&](int n) { return a.sub_rim(n); }), centre.value_or(a.Po()),
        [&](Vec3 p) { return a.sub_normal(p); },
        [&](Vec3 p) {
          const FieldAt f = src.field(p, k);
          return RimField{f.E, f.H};
        });
    rims.insert(rims.end(), sub_rim.begin(), sub_rim.end());
  }
  const auto main_rim = [&](int n) {
    std::vector<Vec3> out;
    for (int i = 0; i < n; ++i)
      out.push_back(
          s.main_point(s.centre + radius * std::cos(2 * pi * i / n), radius * std::sin(2 * pi * i / n)));
    return out;
  };
  const std::vector<EdgePoint> main_edge = rim_points(
      spaced(main_rim), s.main_point(s.centre, 0), [&](Vec3 p) { return s.main_normal(p); },
      [&](Vec3 p) {
        MainSample ms;
        ms.p = p;
        ms.behind = s.antenna && behind_sub(*s.antenna, p);
        FieldAt f;
        incident_block(s, sub, src, &ms, 1, k, &f);
        return RimField{f.E, f.H};
      });
  rims.insert(rims.end(), main_edge.begin(), main_edge.end());
  return rims;
}

// How the subreflector's field on the main reflector is summed: directly, or grouped where that pays
// (po_grouped.hpp) to the accuracy asked for; what the grouping did over the analysis.
struct Grouping {
  bool allowed = false;
  double accuracy_dB = -80;
  double worst_dB = -300;  // the largest error the checks measured
  int used = 0;            // the sums it did
};

// The incident field at every sample, on the threads, in blocks of samples; `pairs` gets the work done.
std::vector<FieldAt> incident_fields(const System& s, const Elements& sub, const Source& src, double k,
                                     int threads, const std::vector<MainSample>& main,
                                     const std::function<bool()>& stop, double& pairs,
                                     Grouping* grouping = nullptr) {
  std::vector<FieldAt> out(main.size());
  if (grouping && grouping->allowed && s.antenna) {
    std::vector<double> x(main.size()), y(main.size());
    for (std::size_t i = 0; i < main.size(); ++i) x[i] = main[i].p.x, y[i] = main[i].p.y;
    GroupedSumOptions go;
    go.k = k, go.F = s.F, go.accuracy_dB = grouping->accuracy_dB, go.threads = threads, go.stop = stop;
    std::vector<std::array<double, 12>> sums;
    const GroupedSumReport r = grouped_field_sums(sub.columns(), x, y, go, sums);
    pairs += r.pairs;
    if (r.grouped) {
      grouping->worst_dB = std::max(grouping->worst_dB, r.error_dB);
      ++grouping->used;
      finish_fields(src, main.data(), main.size(), k, sums.data(), out.data());
      return out;
    }
  }
  constexpr std::size_t kBlock = 32;
  const std::size_t blocks = (main.size() + kBlock - 1) / kBlock;
  parallel_for(blocks, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end && !stop(); ++b) {
      const std::size_t first = b * kBlock, count = std::min(kBlock, main.size() - first);
      incident_block(s, sub, src, main.data() + first, count, k, out.data() + first);
    }
  });
  if (s.antenna) pairs += static_cast<double>(main.size()) * static_cast<double>(sub.size());
  return out;
}

// Steps 3 and 4 on the samples: their incident field, currents and the power they receive.
void illuminate(const System& s, const Elements& sub, const Source& src, double k, int threads,
                std::vector<MainSample>& main, const std::function<bool()>& stop, double& pairs,
                Grouping* grouping) {
  const std::vector<FieldAt> in = incident_fields(s, sub, src, k, threads, main, stop, pairs, grouping);
  for (std::size_t m = 0; m < main.size(); ++m) {
    MainSample& ms = main[m];
    const Vec3 n = s.main_normal(ms.p);
    const double dS = ms.dA / n.z;
    ms.moment = (2 * dS) * cross(n, in[m].H);
    // A rough surface: the path error 2 delta cos(incidence) of the reflection, the incidence that of the
    // ray the paraboloid reflects along +z (cos = n.z), as the element's phase exp(-j k 2 delta cos).
    if (s.main_surface)
      ms.moment = std::polar(1.0, -2 * k * s.main_surface->displacement(ms.p) * n.z) * ms.moment;
    ms.flux = incident_flux(in[m].E, in[m].H, n, dS);
  }
}

// One sampling of the main reflector: its samples lit, the radiating ones as elements, the output at the
// probes and the power into the main reflector.
struct MainPass {
  int n_radius = 0, n_azimuth = 0;
  std::vector<MainSample> samples;
  Elements radiating;
  std::vector<Radiation::Value> values;
  double flux = 0;
};

// The largest change between two sets of far-field values relative to the largest co-polar field of the
// second, in dB (-300 for none).
double change_dB(const std::vector<Radiation::Value>& a, const std::vector<Radiation::Value>& b) {
  double change = 0, peak = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    change = std::max({change, std::abs(a[i].co - b[i].co), std::abs(a[i].cross - b[i].cross)});
    peak = std::max(peak, std::abs(b[i].co));
  }
  if (!(peak > 0)) return std::isnan(change) ? NAN : 0;
  return change > 0 ? 20 * std::log10(change / peak) : -300;
}

double amplitude_dB(double change) {
  return change > 0 ? 20 * std::log10(change) : std::isnan(change) ? NAN : -300;
}

PoAnalysis run(const System& s, const Feed& feed, const PoOptions& o) {
  PoAnalysis out;
  out.sampling = sampling_of(s, o);
  if (!out.sampling.refused.empty()) return (out.refused = out.sampling.refused, out);
  PoSampling& g = out.sampling;
  const double lambda = o.wavelength, k = 2 * pi / lambda, acc = o.accuracy_dB;
  const int threads = thread_count(o);
  double disc = std::isnan(o.feed_diameter) ? horn_diameter(feed, s.Te, lambda) : o.feed_diameter;
  if (!(disc > 0) || !std::isfinite(disc)) disc = 0;
  out.feed_diameter = disc;
  const Source src(feed, s.feed, s.axis, s.Te, lambda, s.sub_surface);
  if (!src.refused().empty()) return (out.refused = src.refused(), out);
  double reach = 0, half_width = 0, grid_width = 0;
  reach_of(o, s.Dm, reach, half_width, grid_width);
  const double beamwidth = lambda / s.Dm;
  const auto beyond = [&](double samples, double pairs) {
    return !(samples <= o.max_samples) || !(pairs <= o.max_pairs);
  };
  const auto not_converged = [&](const char* what, double last) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "the %s did not converge to %.0f dB within the bounds of one analysis (last change %.1f dB)", what,
        acc, last);
    return std::string(text);
  };
  double pairs = 0;  // the work done
  // The caller's interruption, asked on the calling thread (at most once a block of samples there) and
  // seen by every thread; the analysis then ends with kInterrupted.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> stopped{false};
  const std::function<bool()> stop = [&] {
    if (stopped.load(std::memory_order_relaxed)) return true;
    if (o.interrupted && std::this_thread::get_id() == caller && o.interrupted()) stopped = true;
    return stopped.load(std::memory_order_relaxed);
  };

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

  // The probes of the main reflector's convergence: the cuts' and the pattern figures' planes, the beam
  // axis, and a spread subset of the grid's directions. The subreflector's and the feed's share of their
  // field is summed once.
  std::vector<Probe> probes;
  std::vector<double> cut_phi;
  if (o.cuts && o.cut_points >= 2) {
    for (double phi : o.cut_phi) {
      cut_phi.push_back(phi);
      for (int i = 0; i < o.cut_points; ++i) {
        const double theta = -half_width + 2 * half_width * static_cast<double>(i) / (o.cut_points - 1);
        probes.push_back(theta < 0 ? probe_at(-theta, phi + pi) : probe_at(theta, phi));
      }
    }
  }
  probes.push_back(probe_toward({0, 0, 1}));
  if (o.patterns)
    for (double phi : {0.0, pi / 4, pi / 2})
      for (int i = -32; i <= 32; ++i)
        if (i != 0) probes.push_back(probe_in_plane(phi, std::min(1.0, 8 * beamwidth) * i / 32));
  const bool with_grid = o.grid_theta > 0 && o.grid_phi > 0;
  if (with_grid) {
    const std::size_t n = static_cast<std::size_t>(o.grid_theta) * o.grid_phi;
    const std::size_t stride = std::max<std::size_t>(1, n / kGridProbes);
    for (std::size_t m = 0; m < n; m += stride) {
      const int i = static_cast<int>(m / o.grid_phi), j = static_cast<int>(m % o.grid_phi);
      probes.push_back(
          probe_at(o.grid_theta == 1 ? 0 : grid_width * i / (o.grid_theta - 1), 2 * pi * j / o.grid_phi));
    }
  }
  if (o.visit && o.visit_half_width > 0)
    for (int i = 1; i <= 64; ++i)
      for (int j = 0; j < 8; ++j) probes.push_back(probe_at(o.visit_half_width * i / 64, pi * j / 4));
  const Elements no_elements;
  // The probes' field of the subreflector's currents and the feed's own radiation, on a set of elements.
  const auto fixed_at_probes = [&](const Elements& e, const Fringe* rims,
                                   const std::vector<std::size_t>* subset = nullptr) {
    const Radiation part(no_elements, e, src, k, c1, c2, rims);
    const std::size_t n = subset ? subset->size() : probes.size();
    std::vector<CVec3> f(n);
    parallel_for(n, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) f[i] = part.fixed_field(probes[subset ? (*subset)[i] : i].d);
    });
    pairs += static_cast<double>(n) * e.size();
    return f;
  };
  // The probes the subreflector's far-field sampling converges on: along each cut one a quarter of a
  // beamwidth apart at most (what a change of the sampling does to the far field varies over no less
  // than a beamwidth of the subreflector, itself wider than the main reflector's), every other probe.
  std::vector<std::size_t> far_probes;
  {
    const std::size_t cut_probes = cut_phi.size() * static_cast<std::size_t>(std::max(0, o.cut_points));
    const double spacing = o.cut_points > 1 ? 2 * half_width / (o.cut_points - 1) : 0;
    const std::size_t stride =
        spacing > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(0.25 * beamwidth / spacing)) : 1;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const std::size_t along = o.cut_points > 0 ? i % static_cast<std::size_t>(o.cut_points) : 0;
      if (i >= cut_probes || along % stride == 0 || along + 1 == static_cast<std::size_t>(o.cut_points))
        far_probes.push_back(i);
    }
  }

  // Step 2: the subreflector's currents. Automatic sampling: the feed grid's theta and phi counts doubled
  // separately until what the subreflector gives holds, then each last doubling bisected back to the
  // fewest counts that hold too. Twice, on samplings of their own: for the field on the main reflector (on
  // a spread subset of its samples, relative to the largest value there), the sampling of the sum that
  // takes the time; and for what the subreflector radiates past the main reflector (its and the feed's
  // share of the probes' far field, relative to the ideal aperture's peak), a sum over the probes alone.
  Elements sub, sub_far;
  double intercepted = 0, sub_change = -300;
  if (s.antenna) {
    int nt = g.sub_theta, np = g.sub_phi, far_nt = nt, far_np = np;
    if (o.automatic) {
      std::vector<MainSample> tests = main_grid(s, g.main_radius, g.main_azimuth, disc);
      {
        // Points of the main reflector within two wavelengths of the subreflector (where the reflectors
        // nearly meet) are left out: the field of the nearest elements there is that of the sampling, not
        // of the surface, and no sampling settles it.
        double stopped = 0;
        const Elements coarse = sub_elements(*s.antenna, src, g.sub_theta, g.sub_phi, k, stopped);
        const double near2 = 4 * lambda * lambda;
        std::erase_if(tests, [&](const MainSample& ms) {
          for (std::size_t i = 0; i < coarse.size(); ++i) {
            const double dx = ms.p.x - coarse.x[i], dy = ms.p.y - coarse.y[i], dz = ms.p.z - coarse.z[i];
            if (dx * dx + dy * dy + dz * dz < near2) return true;
          }
          return false;
        });
      }
      if (tests.size() > kSubTestPoints) {
        std::vector<MainSample> spread;
        const double stride = static_cast<double>(tests.size()) / kSubTestPoints;
        for (std::size_t i = 0; i < kSubTestPoints; ++i)
          spread.push_back(tests[static_cast<std::size_t>(i * stride)]);
        tests = std::move(spread);
      }
      const auto magnitude = [](const CVec3& v) {
        return std::sqrt(std::norm(v.x) + std::norm(v.y) + std::norm(v.z));
      };
      const auto difference = [](const CVec3& a, const CVec3& b) {
        return CVec3{a.x - b.x, a.y - b.y, a.z - b.z};
      };
      const auto on_main = [&](int theta_count, int phi_count) {
        double stopped = 0;
        const Elements e = sub_elements(*s.antenna, src, theta_count, phi_count, k, stopped);
        const std::vector<FieldAt> in = incident_fields(s, e, src, k, threads, tests, stop, pairs);
        std::vector<CVec3> H(tests.size());
        for (std::size_t i = 0; i < tests.size(); ++i) H[i] = in[i].H;
        return H;
      };
      const auto on_main_change = [&](const std::vector<CVec3>& a, const std::vector<CVec3>& b) {
        double change = 0, peak = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
          change = std::max(change, magnitude(difference(a[i], b[i]))),
          peak = std::max(peak, magnitude(b[i]));
        return peak > 0 ? amplitude_dB(change / peak) : NAN;
      };
      const auto far = [&](int theta_count, int phi_count) {
        double stopped = 0;
        return fixed_at_probes(sub_elements(*s.antenna, src, theta_count, phi_count, k, stopped), nullptr,
                               &far_probes);
      };
      const double ideal_peak = pi * s.Dm / lambda;  // the far field of the uniform aperture's peak
      const auto far_change = [&](const std::vector<CVec3>& a, const std::vector<CVec3>& b) {
        double change = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
          change = std::max(change, magnitude(difference(a[i], b[i])));
        return amplitude_dB(change / ideal_peak);
      };
      std::string failed;
      const auto converge = [&](int& theta_count, int& phi_count, const auto& measure, const auto& change,
                                const char* what) {
        auto base = measure(theta_count, phi_count);
        const int theta0 = theta_count, phi0 = phi_count;
        double last = NAN;
        for (int it = 0;; ++it) {
          if (stopped) {
            failed = kInterrupted;
            return last;
          }
          if (it >= 2 * kMaxDoublings || beyond(2.0 * theta_count * phi_count, pairs)) {
            failed = not_converged(what, last);
            return last;
          }
          auto theta2 = measure(2 * theta_count, phi_count), phi2 = measure(theta_count, 2 * phi_count);
          const double dt = change(theta2, base), dp = change(phi2, base);
          last = std::max(dt, dp);
          if (!(last == last)) {
            failed = "the PO sums are not finite";
            return last;
          }
          if (dt <= acc && dp <= acc) break;
          // One count at a time, the one whose doubling changed more: while one is far from resolved the
          // other's change is not yet its own.
          if (dt > acc && (dp <= acc || dt >= dp)) {
            theta_count *= 2, base = std::move(theta2);
          } else {
            phi_count *= 2, base = std::move(phi2);
          }
        }
        // Back from a doubling that was more than needed: the fewest counts between the last two that hold,
        // by bisection (theta in whole panels, phi in steps of an eighth of the doubling).
        if (theta_count > theta0) {
          int bad = theta_count / 2, good = theta_count;
          while (good - bad > kPanelNodes) {
            const int mid = static_cast<int>(round_up(0.5 * (bad + good), kPanelNodes));
            if (mid >= good) break;
            (change(measure(mid, phi_count), base) <= acc ? good : bad) = mid;
          }
          theta_count = good;
        }
        if (phi_count > phi0) {
          int bad = phi_count / 2, good = phi_count;
          const int step = std::max(1, phi_count / 8);
          while (good - bad > step) {
            const int mid = (bad + good) / 2;
            (change(measure(theta_count, mid), base) <= acc ? good : bad) = mid;
          }
          phi_count = good;
        }
        return last;
      };
      sub_change = converge(nt, np, on_main, on_main_change, "subreflector's field on the main reflector");
      if (!failed.empty()) return (out.refused = failed, out);
      const double far_last = converge(far_nt, far_np, far, far_change, "subreflector's far field");
      if (!failed.empty()) return (out.refused = failed, out);
      sub_change = std::max(sub_change, far_last);
    }
    if (stopped) return (out.refused = kInterrupted, out);
    sub = sub_elements(*s.antenna, src, nt, np, k, intercepted);
    if (sub.size() == 0 || !(intercepted > 0))
      return (out.refused = "the feed's rays miss the subreflector", out);
    g.sub_theta = nt, g.sub_phi = np;
    g.sub_samples = static_cast<double>(sub.size());
    double stopped = 0;
    if (far_nt != nt || far_np != np) sub_far = sub_elements(*s.antenna, src, far_nt, far_np, k, stopped);
  }
  const Elements& radiating_sub = sub_far.size() > 0 ? sub_far : sub;
  // Edge corrections: the fringe currents of both rims, with the subreflector's and the feed's field.
  const Fringe fringe(o.ptd ? rim_edges(s, src, sub, k, lambda) : std::vector<EdgePoint>{}, k);
  const Fringe* rims = o.ptd ? &fringe : nullptr;
  const std::vector<CVec3> fixed = fixed_at_probes(radiating_sub, rims);

  Grouping grouping;
  // A fixed sampling keeps the direct sum: what it gives is the sampling's alone.
  grouping.allowed = o.grouped_sum && o.automatic;
  grouping.accuracy_dB = acc;
  // Steps 3 and 4, and the main reflector's share of the probes' field, for one sampling. A doubled
  // azimuth count keeps the samples it had (each with half its area) and adds the azimuths between them.
  const auto main_pass = [&](int n_radius, int n_azimuth) {
    MainPass p;
    p.n_radius = n_radius, p.n_azimuth = n_azimuth;
    p.samples = main_grid(s, n_radius, n_azimuth, disc);
    illuminate(s, sub, src, k, threads, p.samples, stop, pairs, &grouping);
    p.radiating.reserve(p.samples.size());
    for (const MainSample& ms : p.samples) {
      p.flux += ms.flux;
      if (!ms.sub_shadow && !ms.feed_shadow) p.radiating.add(ms.p, ms.moment);
    }
    p.radiating.pad();
    const Radiation rad(p.radiating, no_elements, src, k, c1, c2);
    p.values.resize(probes.size());
    parallel_for(probes.size(), threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        p.values[i] = rad.project(probes[i], rad.main_field(probes[i].d) + fixed[i]);
    });
    pairs += static_cast<double>(probes.size()) * p.radiating.size();
    return p;
  };
  const double power_scale = 1 / (2 * pi * (s.antenna ? intercepted : 1));
  MainPass main;
  double main_change = NAN;
  if (!o.automatic) {
    main = main_pass(g.main_radius, g.main_azimuth);
  } else {
    // Automatic: along each azimuth line every panel carries Fejer's nested rule, and the lines are equally
    // spaced in azimuth. The output of the base rule is checked against the rule with the panels' nodes
    // doubled and against the rule with twice the lines; both keep every sample of the base, and when one
    // of them becomes the base its samples are kept too, so no sample is ever computed twice.
    const int across = std::max(1, g.main_radius / kPanelNodes), lines0 = g.main_azimuth;
    const std::vector<double> at = edge_search_nodes(s.Dm / 2, g.main_radius);
    std::vector<QuadratureRule> fejer;  // fejer[m]: 16 << m intervals of [0, 1]
    const auto rule = [&](int m) -> const QuadratureRule& {
      while (static_cast<int>(fejer.size()) <= m) fejer.push_back(fejer2(16 << fejer.size(), 0, 1));
      return fejer[static_cast<std::size_t>(m)];
    };
    struct Line {
      double psi = 0;
      std::vector<MainPanel> panels;
      int index = 0, level = 0;  // the line j of lines0 << level
      int nodes = -1;            // its panels carry the nodes of rule(nodes)
    };
    struct Place {
      int line = 0, line_level = 0, node = 0, node_level = 0;  // node i of rule(node_level)
    };
    std::vector<Line> lines;
    std::vector<MainSample> samples;  // moments, flux and area for unit weight (Fejer's on [0, 1] and dpsi)
    std::vector<Place> places;
    int level = 0, az_level = 0;  // the base rule
    std::size_t lit = 0;
    // The line's panels up to the nodes of rule(to), each level's new (odd) nodes in turn.
    const auto refine = [&](Line& ln, int to) {
      const double cp = std::cos(ln.psi), sp = std::sin(ln.psi);
      for (int m = ln.nodes + 1; m <= to; ++m) {
        const QuadratureRule& r = rule(m);
        const int N = 16 << m, step = m == 0 ? 1 : 2;  // all nodes of the first rule, the new ones after
        for (const MainPanel& pnl : ln.panels) {
          const double h = pnl.b - pnl.a;
          for (int i = 1; i < N; i += step) {
            const double rho = pnl.a + h * r.x[static_cast<std::size_t>(i - 1)];
            MainSample ms;
            ms.p = s.main_point(s.centre + rho * cp, rho * sp);
            ms.dA = h * rho;
            ms.sub_shadow = pnl.sub_shadow, ms.feed_shadow = pnl.feed_shadow, ms.behind = pnl.behind;
            samples.push_back(ms);
            places.push_back({ln.index, ln.level, i, m});
          }
        }
      }
      ln.nodes = std::max(ln.nodes, to);
    };
    // The samples the base rule and its two doublings need, lit.
    const auto provide = [&] {
      const int finer = lines0 << (az_level + 1);
      if (lines.size() < static_cast<std::size_t>(finer))
        for (int j = 1; j < finer; j += 2) {
          Line ln;
          ln.psi = 2 * pi * j / finer;
          ln.panels = line_panels(s, ln.psi, at, disc, across);
          ln.index = j, ln.level = az_level + 1;
          lines.push_back(std::move(ln));
        }
      for (Line& ln : lines) refine(ln, ln.level <= az_level ? level + 1 : level);
      std::vector<MainSample> fresh(samples.begin() + static_cast<std::ptrdiff_t>(lit), samples.end());
      illuminate(s, sub, src, k, threads, fresh, stop, pairs, &grouping);
      std::copy(fresh.begin(), fresh.end(), samples.begin() + static_cast<std::ptrdiff_t>(lit));
      lit = samples.size();
    };
    for (int j = 0; j < lines0; ++j) {
      Line ln;
      ln.psi = 2 * pi * j / lines0;
      ln.panels = line_panels(s, ln.psi, at, disc, across);
      ln.index = j;
      lines.push_back(std::move(ln));
    }
    // The weight of sample i in the rule (nodes m, lines a): zero where the rule has no such sample.
    const auto weight = [&](std::size_t i, int m, int a) {
      const Place& w = places[i];
      if (w.line_level > a || w.node_level > m) return 0.0;
      const int node = w.node << (m - w.node_level);
      return rule(m).w[static_cast<std::size_t>(node - 1)] * (2 * pi / (lines0 << a));
    };
    struct Output {
      std::vector<Radiation::Value> values;
      double flux = 0;
      Elements radiating;
    };
    const auto evaluate = [&](int m, int a) {
      Output r;
      r.radiating.reserve(samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const double w = weight(i, m, a);
        if (w == 0) continue;
        const MainSample& ms = samples[i];
        r.flux += w * ms.flux;
        if (!ms.sub_shadow && !ms.feed_shadow) r.radiating.add(ms.p, w * ms.moment);
      }
      r.radiating.pad();
      const Radiation rad(r.radiating, no_elements, src, k, c1, c2);
      r.values.resize(probes.size());
      parallel_for(probes.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
          r.values[i] = rad.project(probes[i], rad.main_field(probes[i].d) + fixed[i]);
      });
      pairs += static_cast<double>(probes.size()) * r.radiating.size();
      return r;
    };
    // A change that stops falling as its count doubles is the sampling's own noise (the reflectors
    // passing within a few wavelengths of each other): no count settles it.
    int stalled[2] = {0, 0}, refined = -1;  // refined: 0 radial, 1 around, at the last step
    double best[2] = {INFINITY, INFINITY}, radial_change = NAN, around_change = NAN;
    Output base, radial_output, around_output;
    for (int it = 0;; ++it) {
      provide();
      if (stopped) return (out.refused = kInterrupted, out);
      // A doubling that became the base was computed as the doubling: its output is the same (the samples
      // added since carry no weight in it).
      if (refined == 0)
        base = std::move(radial_output);
      else if (refined == 1)
        base = std::move(around_output);
      else
        base = evaluate(level, az_level);
      radial_output = evaluate(level + 1, az_level), around_output = evaluate(level, az_level + 1);
      const Output &radial = radial_output, &around = around_output;
      radial_change = std::max(change_dB(radial.values, base.values),
                               amplitude_dB(std::abs(radial.flux - base.flux) * power_scale));
      around_change = std::max(change_dB(around.values, base.values),
                               amplitude_dB(std::abs(around.flux - base.flux) * power_scale));
      if (!(radial_change == radial_change) || !(around_change == around_change))
        return (out.refused = "the PO sums are not finite", out);
      const bool radial_held = radial_change <= acc, around_held = around_change <= acc;
      if (radial_held && around_held) break;
      const double now = std::max(radial_change, around_change);
      if (refined >= 0) {
        const double change = refined == 0 ? radial_change : around_change;
        stalled[refined] = change > best[refined] - 3 ? stalled[refined] + 1 : 0;
        if (stalled[refined] >= 2) {
          char text[200];
          std::snprintf(text, sizeof text,
                        "the far field does not converge to %.0f dB: its change stalls at %.1f dB as the "
                        "sampling doubles",
                        acc, std::min(best[refined], change));
          return (out.refused = text, out);
        }
      }
      best[0] = std::min(best[0], radial_change), best[1] = std::min(best[1], around_change);
      // One count at a time, the one whose doubling changed the output more.
      refined = !radial_held && (around_held || radial_change >= around_change) ? 0 : 1;
      const double n = static_cast<double>(samples.size()), next = 2 * n;
      if (it >= 4 * kMaxDoublings || beyond(next, pairs + (next - n) * sub.size()))
        return (out.refused = not_converged("far field", now), out);
      (refined == 0 ? level : az_level) += 1;
    }
    // The base rule's samples with their weights, as the efficiencies and the far field take them.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double w = weight(i, level, az_level);
      if (w == 0) continue;
      MainSample ms = samples[i];
      ms.dA *= w, ms.flux *= w, ms.moment = w * ms.moment;
      main.samples.push_back(ms);
    }
    main.radiating = std::move(base.radiating);
    main.values = std::move(base.values);
    main.flux = base.flux;
    main.n_radius = across * ((16 << level) - 1), main.n_azimuth = lines0 << az_level;
    main_change = std::max(radial_change, around_change);
    g.convergence_dB = std::max({sub_change, main_change, grouping.used ? grouping.worst_dB : -300.0});
  }
  if (grouping.used) {
    g.grouped_dB = grouping.worst_dB;
  }
  if (stopped) return (out.refused = kInterrupted, out);
  g.main_radius = main.n_radius, g.main_azimuth = main.n_azimuth;
  g.main_samples = static_cast<double>(main.samples.size());
  g.bytes = 80 * (g.sub_samples + g.main_samples);

  // Efficiencies of the main reflector's currents as an aperture field.
  cd all = 0, lit = 0, without_feed = 0;
  double co_power = 0, power = 0;
  for (const MainSample& ms : main.samples) {
    const cd phase = std::polar(1.0, k * ms.p.z);
    const cd mx = phase * ms.moment.x, my = phase * ms.moment.y;
    const cd co = std::conj(c1) * mx + std::conj(c2) * my, cr = -c2 * mx + c1 * my;
    all += co;
    if (!ms.feed_shadow) without_feed += co;
    co_power += std::norm(co) / ms.dA;
    power += (std::norm(co) + std::norm(cr)) / ms.dA;
    if (!ms.sub_shadow && !ms.feed_shadow) lit += co;
  }
  const double area = pi * s.Dm * s.Dm / 4;
  // The feed's power is 2 pi in these units (|F|^2 integrates to 4 pi and the flux density is |E|^2 / 2).
  out.spillover_sub = s.antenna ? intercepted : main.flux / (2 * pi);
  out.spillover_main = s.antenna ? main.flux * power_scale : 1.0;
  Efficiencies& e = out.efficiencies;
  e.spillover = out.spillover_sub * out.spillover_main;
  e.taper = std::norm(all) / (area * co_power);
  e.polarisation = co_power / power;
  e.blockage = std::norm(lit) / std::norm(all);
  out.feed_blockage = std::norm(without_feed) / std::norm(all);

  // Step 5: the far field.
  const Radiation rad(main.radiating, radiating_sub, src, k, c1, c2, rims);
  const Vec3 peak_dir = peak_direction(rad, beamwidth);
  const double peak = std::norm(rad.at(peak_dir).co);
  out.beam = std::acos(std::clamp(peak_dir.z, -1.0, 1.0));
  out.beam_phi = std::atan2(peak_dir.y, peak_dir.x);
  out.directivity_dBi = 10 * std::log10(peak);
  e.aperture = peak / std::pow(pi * s.Dm / lambda, 2);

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
  // The cuts are the probes' values of the sampling that held.
  for (std::size_t c = 0; c < cut_phi.size(); ++c) {
    PoCut cut;
    cut.phi = cut_phi[c];
    const int n = o.cut_points;
    for (int i = 0; i < n; ++i) {
      const Radiation::Value& v = main.values[c * n + i];
      cut.theta.push_back(-half_width + 2 * half_width * static_cast<double>(i) / (n - 1));
      cut.co.push_back(v.co), cut.cross.push_back(v.cross);
    }
    if (o.patterns)
      for (const cd& x : cut.cross)
        out.pattern.xpol_peak_dB = std::max(out.pattern.xpol_peak_dB, level_dB(std::norm(x), peak));
    out.cuts.push_back(std::move(cut));
  }
  if (with_grid) {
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
    pairs += static_cast<double>(n) * (radiating_sub.size() + main.radiating.size());
  }
  g.pairs = pairs;
  if (!(std::isfinite(e.aperture) && std::isfinite(e.taper) && std::isfinite(e.spillover)))
    return (out.refused = "the PO sums are not finite", out);
  // Efficiencies are shares of power: none above 1. A fixed sampling too coarse for a figure leaves it
  // empty with its name; the converged one is refused (it cannot happen but by a fault of the method).
  struct Share {
    const char* name;
    double* value;
  };
  const Share shares[] = {{"spillover_main_eff", &out.spillover_main}, {"taper_eff", &e.taper},
                          {"polarisation_eff", &e.polarisation},       {"blockage_eff", &e.blockage},
                          {"feed_blockage_eff", &out.feed_blockage},   {"aperture_eff", &e.aperture}};
  for (const Share& sh : shares) {
    if (*sh.value <= 1) continue;
    if (o.automatic) {
      char text[160];
      std::snprintf(text, sizeof text, "%s came out at %.6g, above 1", sh.name, *sh.value);
      return (out.refused = text, out);
    }
    out.under_sampled.push_back(sh.name);
    *sh.value = NAN;
    if (sh.value == &out.spillover_main) e.spillover = NAN;
  }
  out.ok = true;
  // The caller's look at the whole far field.
  if (o.visit)
    o.visit(
        [&rad](double theta, double phi) {
          const Radiation::Value v = rad.at(theta, phi);
          return FarFieldValue{v.co, v.cross};
        },
        out);
  return out;
}

// The feed's offset and the random surfaces the options ask for: the feed moved, the surfaces made into
// `main` and `sub` and pointed to by the system; why they cannot be, or empty.
std::string prepare_system(System& s, const PoOptions& o, std::optional<RandomSurface>& main,
                           std::optional<RandomSurface>& sub) {
  const SurfaceErrors& e = o.surface;
  const Vec3 offset = o.feed_offset;
  if (!offset.finite()) return "the feed's offset is not finite";
  if (s.antenna && norm(offset) > 0) {
    // Moved along the offset, the feed must not pass through the subreflector.
    const std::optional<Vec3> hit = s.antenna->sub_point((1 / norm(offset)) * offset);
    if (hit && norm(*hit - s.antenna->feed()) <= norm(offset))
      return "the feed's offset puts it on or behind the subreflector";
  }
  s.feed = s.feed + offset;
  // A single paraboloid's feed, moved, must stay in front of it (a dual reflector's may stand behind the
  // main reflector's surface, as an on-axis Cassegrain's does).
  if (!s.antenna && norm(offset) > 0 &&
      !(s.feed.z > (s.feed.x * s.feed.x + s.feed.y * s.feed.y) / (4 * s.F) - s.F))
    return "the feed's offset puts it on or behind the main reflector";
  if (!(e.rms >= 0) || !std::isfinite(e.rms)) return "the surface's rms error is not a number >= 0";
  if (!(e.rms > 0)) return {};
  const double correlation = std::isnan(e.correlation) ? s.Dm / 20 : e.correlation;
  if (!(correlation > 0) || !std::isfinite(correlation))
    return "the surface's correlation length is not positive";
  if (e.on_main()) s.main_surface = &main.emplace(e.rms, correlation, e.seed, 0);
  if (e.on_sub() && s.antenna) s.sub_surface = &sub.emplace(e.rms, correlation, e.seed, 1);
  return {};
}

PoAnalysis run_rough(System& s, const Feed& feed, const PoOptions& o) {
  std::optional<RandomSurface> main, sub;
  if (std::string why = prepare_system(s, o, main, sub); !why.empty()) {
    PoAnalysis out;
    out.refused = why;
    return out;
  }
  return run(s, feed, o);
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
  return run_rough(s, feed, o);
}

PoAnalysis po_analyse_paraboloid(double F, double To, double Te, const Feed& feed, const PoOptions& o) {
  System s;
  s.F = F, s.Te = Te;
  const double top = -2 * F * std::tan((To - Te) / 2), bottom = -2 * F * std::tan((To + Te) / 2);
  s.Dm = top - bottom;
  s.centre = (top + bottom) / 2;
  s.feed = {0, 0, 0};
  s.axis = {-std::sin(To), 0, -std::cos(To)};
  return run_rough(s, feed, o);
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

}  // namespace reflsyn::model
