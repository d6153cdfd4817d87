// The parts physical optics is made of, shared by its sources (po.cpp runs them): the current elements and
// their sums (po_sums.cpp), the feed as a source and the reflector system, the samples of both reflectors
// (po_sampling.cpp), the far-field probes and the antenna's radiation (po_farfield.cpp). Internal to the
// model: lengths in the antenna's unit, the main reflector's frame (z along the beam, the paraboloid's focus
// at the origin), fields without the free-space impedance.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "model/po.hpp"
#include "model/po_kernel.hpp"
#include "model/ptd.hpp"

namespace reflsyn::model::po_parts {

constexpr double pi = std::numbers::pi;

using cd = std::complex<double>;

constexpr int kPanelNodes = 16;  // Gauss-Legendre nodes per panel of the radial and polar rules

int thread_count(const PoOptions& o);

inline CVec3 operator+(const CVec3& a, const CVec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline CVec3 cross(Vec3 a, const CVec3& b) {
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

Elements elements_of(const CurrentSheet& s);

// S = sum M exp(j k d.p) over the elements (padded to an even count).
CVec3 gather(const Elements& e, Vec3 d, double k);

// The field at m of the elements [begin, end): E and H, real and imaginary parts, without the 1/(4 pi).
void near_sum(const Elements& e, std::size_t begin, std::size_t end, Vec3 m, double k, double (&out)[12]);

// The far field of gathered moments: -j k / (4 pi) (S - (S.d) d).
CVec3 radiate(const CVec3& S, Vec3 d, double k);

FieldAt near_of(const Elements& e, Vec3 m, double k);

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
double incident_flux(const CVec3& E, const CVec3& H, Vec3 n, double dS);

// The feed's ray to p has passed through the rimmed subreflector: p lies in the feed cone, beyond the
// subreflector's point on that ray.
bool behind_sub(const Antenna& a, Vec3 p);

// The far-field reach (largest sin theta) the options ask for, the cuts' half width and the grid's.
void reach_of(const PoOptions& o, double Dm, double& reach, double& half_width, double& grid_width);

double round_up(double n, int multiple);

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
bool sub_extent(const Antenna& a, double& radial, double& narrow, double& around);

// The azimuths of the subreflector's ring at feed angle theta of the cone Te: in proportion to the ring's
// length, n_phi on the rim, at least 16.
int ring_azimuths(int n_phi, double theta, double Te);

PoSampling sampling_of(const System& s, const PoOptions& o);

// The subreflector's currents on the feed's grid; `intercepted` gets the feed power they stop, over 4 pi.
Elements sub_elements(const Antenna& antenna, const Source& src, int n_theta, int n_phi, double k,
                      double& intercepted);

// Ludwig-3 unit vectors about +z for the direction d, polarised along x and along y.
void ludwig3(Vec3 d, Vec3& ex, Vec3& ey);

Vec3 direction_of(double u, double v);

double level_dB(double power, double peak);

// A far-field direction and its Ludwig-3 unit vectors about +z.
struct Probe {
  Vec3 d, ex, ey;
};

Probe probe_toward(Vec3 d);

// At the spherical angles from the axis +z, to the back pole included: there the Ludwig-3 vectors are those
// of the azimuth phi (cos phi theta^ - sin phi phi^ and sin phi theta^ + cos phi phi^).
Probe probe_at(double theta, double phi);

// In the plane phi, at the signed u = sin theta.
Probe probe_in_plane(double phi, double u);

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
Vec3 peak_direction(const Radiation& rad, double beamwidth);

// The figures of one plane through the axis: its half-power width, its highest first sidelobe (level and
// u), and its highest cross-polar level within the reach; as the GO analysis walks its planes.
struct PlaneFigures {
  double hpbw = NAN, sidelobe = -1, sidelobe_u = NAN, xpol = 0;
};

PlaneFigures plane_figures(const Radiation& rad, double phi, double peak, double beamwidth);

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
                                   int across);

// The radial nodes the shadow edges are searched between, the ends of the radius included.
std::vector<double> edge_search_nodes(double radius, int n_radius);

// The main reflector's samples over the aperture circle: n_radius radial Gauss-Legendre nodes at the
// azimuths j 2 pi / n_azimuth, every panel of each line (line_panels)
// with its own Gauss-Legendre nodes, so that sums over the lit samples integrate over the lit aperture and
// sums over all of them over the whole circle.
std::vector<MainSample> main_grid(const System& s, int n_radius, int n_azimuth, double disc);

// The field at the samples from the subreflector's sums: its factors, and the feed's own field where the
// sample stands behind the subreflector.
void finish_fields(const Source& src, const MainSample* first, std::size_t count, double k,
                   const std::array<double, 12>* sums, FieldAt* out);

// The field that lights the main reflector at p: the subreflector's (its currents' sum without the
// 1/(4 pi) in f), with the feed's own added where the feed's ray to p has passed through the rimmed
// subreflector (there the subreflector's forward field only cancels the feed's, the shadow it casts, and
// what is left is what it reflects and diffracts); for a single reflector the feed's own field.
// The same for the samples [first, first + count): the subreflector's elements stream through the cache
// in chunks, each summed at every sample of the block before the next is read, so the sum runs at the
// speed of the arithmetic rather than of the memory.
void incident_block(const System& s, const Elements& sub, const Source& src, const MainSample* first,
                    std::size_t count, double k, FieldAt* out);

// The rims' elements for the edge corrections (ptd.hpp), three points a wavelength: the subreflector's lit
// by the feed, the main reflector's by the subreflector's field (with the feed's where the rim stands behind
// the subreflector as seen from the feed), or by the feed for a single reflector.
std::vector<EdgePoint> rim_edges(const System& s, const Source& src, const Elements& sub, double k,
                                 double lambda);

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
                                     Grouping* grouping = nullptr);

// Steps 3 and 4 on the samples: their incident field, currents and the power they receive.
void illuminate(const System& s, const Elements& sub, const Source& src, double k, int threads,
                std::vector<MainSample>& main, const std::function<bool()>& stop, double& pairs,
                Grouping* grouping);

}  // namespace reflsyn::model::po_parts
