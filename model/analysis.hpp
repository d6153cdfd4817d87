// How well a reflector antenna will work: efficiencies and far-field patterns from its aperture field.
//
// Efficiencies of an aperture field (see aperture.hpp), with E_co the co-polar field, A = pi Dm^2 / 4 with Dm
// the design's aperture diameter, as physical optics takes it (where every ray arrives, the traced
// aperture's own sum of weights, that circle to the quadrature's accuracy; where some miss a reflector they
// light less of it, and the taper efficiency counts the part unlit as lost; a record that does not describe
// its antenna may light more, and A is then the traced aperture's area, so that no efficiency passes 1),
// and the sums over the aperture as lit before (unblocked)
// and after (lit) the shadow; each efficiency lies between 0 and 1 (the blockage alone may exceed 1 on a
// phase-scrambled aperture, where the shadow takes away field that cancels the rest):
//   spillover     feed power inside the reflectors' cone that reaches the aperture / all the feed's power
//   polarisation  integral |E_co|^2 / integral |E|^2                         (unblocked)
//   taper         |integral E_co|^2 / (A integral |E_co|^2)                 (unblocked; amplitude and phase)
//   blockage      |integral over the lit aperture E_co|^2 / |integral E_co|^2
//   aperture      their product, |integral_lit E_co|^2 / (A * feed power); directivity 4 pi A eta / lambda^2.
// The blocked power is counted lost; nothing is said about where it goes.
//
// Far field by aperture integration (Kirchhoff, with the obliquity factor (1 + cos theta)/2): in the plane
// at azimuth phi about the beam axis (+z; phi from +x towards +y) the co- and cross-polar fields are, in
// Ludwig's third definition, the obliquity factor times integral E exp(j k sin(theta) (x cos phi + y sin
// phi)). Levels in dB are relative to the co-polar field on the beam axis. A negative theta is the opposite
// half of the plane. Each plane's integral runs over the aperture's projection on the plane's direction,
// spread onto an even grid by 12-point Lagrange interpolation (relative error below 1e-8), so an angle costs
// a few hundred operations however fine the aperture grid is.
//
// The beam is taken on the axis +z: figures are relative to the co-polar field there (a beam that squints,
// as a circular feed's on a single offset reflector, is measured from the axis all the same).
//
// Angles in radians, lengths in the antenna's unit. Pure functions with no global or static mutable state,
// so designs can be analysed on several threads; nothing throws but an allocation. NaN where a figure does
// not exist (no sidelobe within eight beamwidths, an invalid field).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "model/aperture.hpp"
#include "model/feed.hpp"

namespace reflsyn::model {

struct Efficiencies {
  double spillover = NAN, taper = NAN, polarisation = NAN, blockage = NAN, aperture = NAN;
};
Efficiencies efficiencies(const ApertureField&);
// 10 log10(4 pi A eta / lambda^2) with A = pi Dm^2 / 4 (Dm the diameter the efficiencies are referred to).
double directivity_dBi(double aperture_efficiency, double Dm, double wavelength);

// The far field in one plane through the beam axis, for |sin theta| up to max_sin.
class PlaneCut {
 public:
  PlaneCut(const ApertureField&, double wavelength, double phi, double max_sin);
  struct Value {
    std::complex<double> co, cross;
  };
  Value at_sin(double u) const;  // u = sin theta, signed; obliquity included
  Value at(double theta) const { return at_sin(std::sin(theta)); }
  // False when the plane's grid would pass max_cut_points (every value is then zero).
  bool valid() const { return !co_.empty(); }

 private:
  double k_ = 0, s0_ = 0, h_ = 1;
  std::vector<std::complex<double>> co_, cross_;
};

// Pattern figures: half-power beamwidths in the planes phi = 0 and 90 degrees; the highest first sidelobe
// (the first maximum past the first null, on either side of the beam) of the planes 0, 45 and 90 degrees,
// its level and its angle from the beam axis; the highest cross-polar level in those planes within eight
// beamwidths. All relative to the co-polar peak on the axis, and the same whether cuts are computed or not.
struct PatternFigures {
  double hpbw_0 = NAN, hpbw_90 = NAN;
  double sidelobe_dB = NAN, sidelobe_angle = NAN;
  double xpol_peak_dB = NAN;
};
// The walk out from the beam axis along one side of a plane, on its co-polar power P(u) (u = sin theta;
// `sign` picks the side): `steps` steps of du, counted, from the level `start` on the axis. It finds the
// half-power point (bisected), then the first null and the first sidelobe (its maximum by golden-section
// search). Both analyses walk their planes with it.
struct SideWalk {
  double half_width = NAN;  // the half-power point's angle from the axis, radians
  double sidelobe = -1;     // the first sidelobe's power (-1: none within the walk)
  double sidelobe_u = NAN;  // and its |u|
};
template <class Power>
SideWalk walk_side(const Power& co_power, double sign, double peak, double start, double du, int steps) {
  SideWalk w;
  enum { beam, falling, rising } stage = beam;
  double prev = start, prev_u = 0;
  for (int step = 1; step <= steps; ++step) {
    const double u = step * du;
    const double now = co_power(sign * u);
    if (stage == beam && now < peak / 2) {
      double lo = prev_u, hi = u;
      for (int it = 0; it < 44; ++it) {
        const double mid = 0.5 * (lo + hi);
        (co_power(sign * mid) >= peak / 2 ? lo : hi) = mid;
      }
      w.half_width = std::asin(0.5 * (lo + hi));
      stage = falling;
    } else if (stage == falling && now > prev) {
      stage = rising;
    } else if (stage == rising && now < prev) {
      // The maximum lies within [u - 2 du, u]: golden-section search.
      double a = u - 2 * du, b = u;
      const double g = (std::sqrt(5.0) - 1) / 2;
      double c = b - g * (b - a), d = a + g * (b - a);
      double fc = co_power(sign * c), fd = co_power(sign * d);
      for (int it = 0; it < 56; ++it) {
        if (fc > fd) {
          b = d, d = c, fd = fc, c = b - g * (b - a), fc = co_power(sign * c);
        } else {
          a = c, c = d, fc = fd, d = a + g * (b - a), fd = co_power(sign * d);
        }
      }
      w.sidelobe = std::max(fc, fd);
      w.sidelobe_u = 0.5 * (a + b);
      break;
    }
    prev = now;
    prev_u = u;
  }
  return w;
}

PatternFigures pattern_figures(const ApertureField&, double wavelength);

struct Cut {
  double phi = 0;
  std::vector<double> theta, co_dB, cross_dB;  // levels floored at -300 dB
};
// The cut in the plane phi over n angles evenly spaced from -half_width to +half_width.
Cut cut(const ApertureField&, double wavelength, double phi, double half_width, int n);

// The far field on a (theta, phi) grid about the beam axis: theta_i = half_width i / (n_theta - 1) from the
// axis (0 alone when n_theta is 1), phi_j = 2 pi j / n_phi a whole turn round from +x towards +y; co- and
// cross-polar (Ludwig 3) complex amplitudes at [i * n_phi + j].
struct FieldGrid {
  std::vector<double> theta, phi;
  std::vector<std::complex<double>> co, cross;
};
// The aperture field's far field on that grid, half_width at most 90 degrees: each azimuth is a PlaneCut
// reaching sin(half_width), scaled so that its co-polar field on the axis has magnitude sqrt(axis_power)
// (the directivity, for amplitudes whose |co|^2 + |cross|^2 reads as directivity). A plane that cannot be
// summed (PlaneCut::valid false) or an axis with no co-polar field gives NaN amplitudes. Empty when a
// count is below 1 or the field is invalid.
FieldGrid field_grid(const ApertureField&, double wavelength, double half_width, int n_theta, int n_phi,
                     double axis_power, const Interrupted& interrupted = {});

struct AnalysisOptions {
  double wavelength = NAN;
  bool patterns = true;  // pattern figures (else efficiencies and directivity only)
  bool cuts = false;     // also the cuts in the planes cut_phi
  int cut_points = 1001;
  double cut_half_width = 0;  // radians; 0: asin(15 lambda / Dm), about fourteen sidelobes
  std::vector<double> cut_phi = {0, std::numbers::pi / 4, std::numbers::pi / 2};  // radians
  // Also the far field on a (theta, phi) grid (field_grid) when both counts are positive, theta out to
  // grid_half_width (radians, at most 90 degrees; 0: the cuts' half width), in directivity units. A grid
  // wider than the cuts refines the aperture grid as a wider cut does, and the figures move within their
  // accuracy.
  int grid_theta = 0, grid_phi = 0;
  double grid_half_width = 0;
  // Asked inside the long loops; when it answers true the analysis stops and is not ok, `refused` saying it
  // was interrupted (kInterrupted).
  Interrupted interrupted{};
  // The beam may leave the axis (a feed moved off its design point): its peak is found, and every figure is
  // taken about it (see Analysis::beam). False: the beam is taken on the axis, as above.
  bool follow_beam = false;
};
inline constexpr const char* kInterrupted = "the analysis was interrupted";

// The bounds of the work. An aperture more than max_aperture_wavelengths across is refused: the optical
// paths carry a relative rounding of some 1e-16 of the antenna's size, a phase error of 2 pi 1e-16 times
// its size in wavelengths, and past 1e9 wavelengths that error passes a thousandth of a cycle, and the
// efficiencies drift. A far-field plane's grid of more than max_cut_points points is refused (a record
// whose rays spread thousands of times wider than its aperture).
inline constexpr double max_aperture_wavelengths = 1e9;
inline constexpr double max_cut_points = 1 << 20;

// What an analysis will do, known before it starts: the aperture grid, the reach in sin theta the grid is
// fine enough for, the rays it will trace at the most, and when it will not be made, why (one sentence:
// the wavelength or the diameter not positive numbers, Dm/lambda beyond max_aperture_wavelengths, a feed
// cone too narrow for its pattern to be represented). A grid never passes 1000 x 3000 rays; at the
// default reach it is at most 32 x 87, some 1e7 traced rays in the worst case, 1e5 in a usual one.
struct AnalysisPlan {
  ApertureGrid grid;
  double reach = 0, size = NAN;  // size: Dm / lambda
  double rays = 0;
  std::string refused;
};
AnalysisPlan plan(const Optics&, const Feed&, const AnalysisOptions&);

struct Analysis {
  bool ok = false;
  std::string refused;  // when not ok: why, in one sentence (the plan's refusal, or what failed)
  // When ok: why the figures that are not finite numbers are not (the beam not falling to half power within
  // 90 degrees of the axis on an aperture of a few wavelengths, no sidelobe in reach), or empty.
  std::string unfinished;
  ApertureField field;
  Efficiencies efficiencies;
  double directivity_dBi = NAN;
  PatternFigures pattern;
  std::vector<Cut> cuts;
  FieldGrid grid;  // the options' grid, if any, in directivity units
  // The beam's peak (AnalysisOptions::follow_beam; else 0 and 0, the axis): its angle from +z and its
  // azimuth from +x towards +y, radians. It is the direction (u, v) = sin(beam) (cos, sin)(beam_phi) that
  // maximises |integral over the lit aperture of E_co exp(j k (u x + v y))|: the linear phase that best
  // cancels the aperture's, climbed to from the axis by a compass search within two beamwidths (lambda / Dm)
  // of it, as physical optics climbs to its peak; a beam further off is refused. The aperture field is then
  // turned by that linear phase, so the efficiencies and the directivity are those at the peak (the
  // obliquity factor (1 + cos beam)/2 included), and the pattern figures, cuts and grid are taken about the
  // peak, their angles measured in the direction cosines from it.
  double beam = 0, beam_phi = 0;
};

// The aperture grid fine enough for the far field out to |sin theta| = max_sin: the integrand turns through
// k max_sin Dm/2 radians across the aperture's radius.
ApertureGrid grid_for(double Dm, double wavelength, double max_sin);

Analysis analyse(const Optics&, const Feed&, const AnalysisOptions&);

}  // namespace reflsyn::model
