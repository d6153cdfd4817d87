// The analysis of a reflector antenna by physical optics (PO): currents induced on both reflectors,
// radiated to the far field, with the diffraction that geometric optics cannot see.
//
// Units and normalisation. Time dependence exp(+j omega t); the field of a source is written in units where
// the impedance of free space is 1, and every far field F is the field with r exp(-j k r) removed, scaled so
// that the feed radiates a total power of 4 pi W: |F|^2 in a direction is then the directivity there (the
// normalisation of the analysis suites). Lengths in the antenna's unit, angles in radians, frames those of
// the model (model.hpp): the main-reflector frame, beam along +z, plane of symmetry y = 0.
//
// The method, step by step:
//  1. The feed is a spherical wave from the feed point with the complex Ludwig-3 field of feed.hpp
//     (FeedField), |F|^2 = 4 pi P(theta, phi) / \int P dOmega; the Gaussian beam's at the actual distance
//     of each point it lights (the subreflector's samples, the main reflector behind the subreflector),
//     its far field in the far-field sum.
//  2. The subreflector's currents J = 2 n x H_inc over its lit surface inside the feed cone (its rim),
//     sampled on the feed's own angular grid: Gauss-Legendre panels in theta over [0, Te], equal steps in
//     phi; each sample carries the moment J dS with dS = r^2 dOmega / cos(incidence).
//  3. Their field on the main reflector, E and H, by the complete free-space radiation integral of an
//     electric current (near field: every term in 1/(kR), 1/(kR)^2 and 1/(kR)^3 kept, no Fresnel or
//     far-field approximation). Where the feed's ray to a point of the main reflector has passed through the
//     rimmed subreflector (the main reflector stands behind it as seen from the feed), the feed's own field
//     is added: the subreflector's forward field there only cancels the feed's, casting its shadow, and the
//     sum is what the subreflector reflects and diffracts. Elsewhere the feed's own field on the main
//     reflector is its spillover past the subreflector and lights nothing.
//  4. The main reflector's currents J = 2 n x H over the paraboloid above the aperture circle (centre H,
//     diameter Dm), H the incident field of step 3, sampled on a polar grid of that circle (Gauss-Legendre
//     panels in the radius, equal steps in azimuth); a current whose beam line along +z crosses the rimmed
//     subreflector or the feed's disc is left out of the radiation, as the GO analysis leaves out the ray.
//  5. The far field is the sum of the main reflector's currents, the subreflector's currents and the feed's
//     own radiation (together, the spillover past both reflectors). Co- and cross-polar in Ludwig's third
//     definition about the beam axis +z, against the polarisation the feed axis's ray arrives with at the
//     aperture (as in the GO analysis), so the two analyses read alike.
// Sampling follows the far field that is asked for. Toward a direction at sin(theta) = s from the beam
// axis the main reflector's currents, whose phase the paraboloid has already collimated, radiate through
// exp(j k rho s cos(psi - phi)): over an aperture of radius a that is about k a s radians across the radius
// and as many azimuthal harmonics. The main reflector's polar grid starts from that reach (the widest cut,
// grid or pattern figure asked for; a window to 90 degrees or beyond reaches k a, the wavelength sampling)
// and the subreflector's feed grid from about one sample a wavelength over its surface. Then, by default,
// the counts converge: the subreflector's theta and phi counts are doubled separately until the field on
// the main reflector (H at a spread subset of its samples, relative to its largest value there) changes by
// less than the accuracy asked for (PoOptions::accuracy_dB, -80 dB by default), and the last doubling is
// bisected back when three quarters of it hold the same field; then the main reflector's radial and
// azimuthal counts are doubled separately until the output (every cut and grid direction, the pattern
// figures' planes out to eight beamwidths, the beam axis, and the power into the main reflector) changes
// by less than it, relative to the peak far field. The counts used and the last change are reported
// (PoSampling: sub_samples, main_samples, convergence_dB); the figures are those of the counts that were
// confirmed by their doubling. A fixed `sampling` (PoOptions::automatic false) instead takes the
// wavelength sampling scaled by that factor (about 2 subreflector samples a wavelength along and across
// its surface, and on the main reflector 0.8 a wavelength in radius and around the rim, or more when the
// far field is asked for out to a wide angle), runs once and reports no convergence; a figure it leaves
// outside its physical range (an efficiency above 1) is left empty with the finding under-sampled. Along
// each azimuth of the main reflector's grid the edges of the shadows are found by bisection and each lit
// or shadowed stretch gets its own Gauss-Legendre panels, so the blockage is integrated to the edge rather
// than by counting samples; so is the edge of the part that stands behind the subreflector.
// Where physical optics does not apply (a main reflector under 4 wavelengths across, a subreflector under
// 2) the analysis is refused, and no efficiency above 1 leaves it.
// Accelerations: the two sums that take the time (step 3, two thirds to four fifths of it, and the far field)
// run two lanes at once with a branch-free sine and cosine (fdlibm's polynomials after a three-part reduction
// by pi/2), on every core; the far-field sums gather the moments per direction and project once
// (F = -j k/(4 pi) [S - (S.r) r] with S = sum M exp(j k r.p)); E and H on the main reflector come from
// one pass over the subreflector's samples.
//
// Limits: edge-diffraction corrections (PTD) only when asked for (PoOptions::ptd), no multiple reflections
// between the reflectors (the main's field on the subreflector is not fed back), no struts; the feed's disc
// shadows the aperture but does not scatter.
//
// Work is known before it starts: po_sampling gives the sample counts and the number of source-field pairs
// of step 3; a design beyond PoOptions' bounds is refused with a reason and never started. Pure functions of
// their inputs: no global or static mutable state, threads only inside one call, nothing throws but an
// allocation.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "model/analysis.hpp"
#include "model/feed.hpp"
#include "model/model.hpp"
#include "model/surface.hpp"

namespace reflsyn::model {

// A sheet of electric current elements: at points[i] the moment moments[i] = J dS (current times area).
struct CurrentSheet {
  std::vector<Vec3> points;
  std::vector<CVec3> moments;
};

struct FieldAt {
  CVec3 E, H;
};
// The field of the sheet at a point, by the complete radiation integral of each element (free-space
// impedance 1). The point must not coincide with an element.
FieldAt near_field(const CurrentSheet&, Vec3 at, double k);
// The far field of the sheet in the unit direction dir, phase referred to the origin:
// F = -j k / (4 pi) sum (M - (M.dir) dir) exp(j k dir.p).
CVec3 far_field(const CurrentSheet&, Vec3 dir, double k);

struct PoAnalysis;

// The analysed antenna's far field at the spherical angles (theta, phi) about the axis +z, co- and
// cross-polar Ludwig-3 amplitudes as the grid's (|co|^2 + |cross|^2 = directivity).
struct FarFieldValue {
  std::complex<double> co, cross;
};
using FarField = std::function<FarFieldValue(double theta, double phi)>;

struct PoOptions {
  double wavelength = NAN;
  // Diameter of the feed's disc (feed.hpp), in the antenna's unit: 0 for no disc, NaN for the horn that
  // gives the feed's taper (horn_diameter).
  double feed_diameter = NAN;
  // Automatic sampling (the default): the counts start from the output window and converge to
  // accuracy_dB (negative, dB relative to the peak field). Otherwise the fixed wavelength sampling scaled
  // by `sampling` (positive in both cases).
  bool automatic = true;
  double accuracy_dB = -80;
  double sampling = 1;
  // With the automatic sampling, the subreflector's field on the main reflector by the grouped sum
  // (po_grouped.hpp) where it saves work: its error, measured against the direct sum at spread samples,
  // stays below accuracy_dB (and counts in the convergence reported). False, or a fixed sampling: always
  // the direct sum.
  bool grouped_sum = true;
  bool patterns = true;  // pattern figures (else efficiencies, directivity and the beam direction only)
  bool cuts = false;     // the cuts in the planes cut_phi
  int cut_points = 1001;
  double cut_half_width = 0;  // radians, 0: asin(15 lambda / Dm), as the GO analysis
  std::vector<double> cut_phi = {0, std::numbers::pi / 4, std::numbers::pi / 2};  // radians
  // A (theta, phi) grid of the far field (FieldGrid, analysis.hpp), theta over [0, grid_half_width] (0: the
  // cuts' half width; up to 180 degrees, the whole sphere), phi over a whole turn; none when either count is
  // 0. A grid past 90 degrees asks the main reflector's sampling for the widest reach, as a 90-degree one.
  int grid_theta = 0, grid_phi = 0;
  double grid_half_width = 0;
  int threads = 0;  // 0: one per core
  // Asked now and then on the calling thread (never on another): when it answers true the analysis stops
  // and is refused with kInterrupted (analysis.hpp).
  Interrupted interrupted{};
  // Edge corrections (ptd.hpp): the fringe currents of both rims added to the far field, the subreflector's
  // lit by the feed and the main reflector's by the subreflector's field (with the feed's where the rim
  // stands behind the subreflector), at three points a wavelength along each rim.
  bool ptd = false;
  // Called once at the end of a successful analysis with its far field, evaluable in any direction (from
  // several threads at once) during the call only, and the analysis's figures: the envelopes' margins and
  // the noise temperature are found from it. visit_half_width: the widest angle from the axis it will be
  // asked for (radians, up to pi), which the main reflector's sampling must reach as a grid's does. Its
  // evaluations are the caller's to bound.
  std::function<void(const FarField&, const PoAnalysis&)> visit;
  double visit_half_width = 0;
  // Bounds of one analysis: samples on either reflector, and pairs (subreflector sample, main-reflector
  // sample) of step 3, each about 10 ns of one core; the grid's far-field sums, one pair per direction and
  // sample on either reflector, count among the pairs. The automatic sampling's estimate counts its
  // convergence passes; a convergence that would pass the bounds stops and refuses the design.
  double max_samples = 4e6;
  double max_pairs = 4e10;
  // Random errors of the reflectors' surfaces (surface.hpp; its correlation length NaN: Dm / 20): each
  // reflected current element's moment turned by the exact path error of its reflection, so the loss
  // comes out in the usual figures (directivity, aperture and taper efficiencies). rms 0: none, the
  // analysis of the perfect antenna bit for bit.
  SurfaceErrors surface;
  // The feed moved from its design point by this vector (the antenna's unit, main-reflector frame: x in the
  // plane of symmetry, z along the beam), its pointing kept: the beam scans (PoAnalysis::beam, beam_phi)
  // and defocuses. The subreflector's samples stay those of the design's feed cone (its rim is its own),
  // each lit by the moved feed from where it now stands. A feed moved onto or through the subreflector (a
  // single paraboloid's: behind the paraboloid) is refused. The shadows of the main reflector stay those seen
  // from the design's feed point: a move of a few wavelengths shifts their edges by as much, a small part of
  // the rim's diffraction. The beam's peak is climbed to from the axis within two beamwidths (lambda / Dm) of
  // it: an offset that scans the beam by more than about one beamwidth can leave the climb on a sidelobe, and
  // is not for this analysis.
  Vec3 feed_offset{};
};

struct PoSampling {
  int sub_theta = 0, sub_phi = 0;  // the feed's grid over the subreflector (0 for a single reflector)
  int main_radius = 0, main_azimuth = 0;
  // Samples on each reflector (the main reflector's after its shadow edges are split), the pairs of step 3
  // and of the far-field sums (before the analysis: its estimate), and the memory of the samples.
  double sub_samples = 0, main_samples = 0, pairs = 0;
  double bytes = 0;
  bool automatic = false;
  // The last change of the converged output relative to the peak field, dB (NaN for a fixed sampling or
  // before the analysis).
  double convergence_dB = NAN;
  // The largest error the grouped sum of the subreflector's field on the main reflector measured against
  // the direct sum, relative to the largest field there, dB (NaN: the direct sum throughout); counted in
  // convergence_dB.
  double grouped_dB = NAN;
  std::string refused;  // why the design is beyond the bounds (empty: it is not)
};

// A polar cut: signed theta from the beam axis in the plane phi (negative: the opposite half-plane).
struct PoCut {
  double phi = 0;
  std::vector<double> theta;
  std::vector<std::complex<double>> co, cross;  // |co|^2 + |cross|^2 = directivity
};

// The grid's axes and amplitudes as the GO analysis's (analysis.hpp), |co|^2 + |cross|^2 = directivity.
using PoGrid = FieldGrid;

struct PoAnalysis {
  bool ok = false;
  std::string refused;  // why there is no analysis
  PoSampling sampling;
  // spillover = spillover_sub x spillover_main. taper, polarisation and blockage are those of the main
  // reflector's currents seen as an aperture field (the transverse moment per projected area, its phase
  // referred to the aperture plane), with the GO analysis's definitions; aperture is the PO directivity over
  // 4 pi A / lambda^2 with A = pi Dm^2 / 4, so it also holds every diffraction loss the factors miss.
  Efficiencies efficiencies;
  double spillover_sub = NAN;  // feed power intercepted by the first reflector / all the feed's power
  // spillover_main: the power the subreflector's field carries into the main reflector over the power the
  // subreflector intercepts (1 for a single reflector). The power is the flux of the incident field of step
  // 3 through the paraboloid, 1/2 Re(E x H*) . (-n) dS with n its unit normal towards the focus side and dS
  // the true surface element: the subreflector's field alone, and where the main reflector stands behind
  // the subreflector as seen from the feed, that field with the feed's added, so the forward field that
  // only cancels the feed's there (the shadow) is not counted as power reaching the main reflector. It
  // lies in (0, 1]: below the share of GO's reflected rays that reach the main reflector (1 unless some
  // miss it) by what the subreflector's rim diffracts past the main reflector, a loss that shrinks as the
  // antenna grows. A sampling coarser than the default can lift it by its own error (past 1 by 2e-4 on a
  // 200-wavelength design at sampling 0.7).
  double spillover_main = NAN;
  double feed_blockage = NAN;    // the blockage of the feed's disc alone
  double feed_diameter = 0;      // the disc used
  double directivity_dBi = NAN;  // co-polar, at the beam's peak
  double beam = NAN;             // the peak's angle from the axis +z (the squint), radians
  double beam_phi = NAN;         // and its azimuth
  PatternFigures pattern;        // as the GO analysis, levels relative to the co-polar peak
  // Figures a fixed sampling left outside their physical range, emptied (NaN): "spillover_main_eff", ...
  std::vector<std::string> under_sampled;
  std::vector<PoCut> cuts;
  PoGrid grid;
};

// The sampling of a design and whether it is within the bounds.
PoSampling po_sampling(const Antenna&, const Feed&, const PoOptions&);
// The dual-reflector antenna of the model.
PoAnalysis po_analyse(const Antenna&, const Feed&, const PoOptions&);
// A single paraboloid of focal length F fed from its focus, the feed axis along the main-reflector angle To
// (0: the symmetric front-fed paraboloid), rimmed by the feed cone of half angle Te: the same antenna as
// OffsetParaboloid (aperture.hpp). Its feed's disc, when not 0, shadows as the dual reflector's does.
PoAnalysis po_analyse_paraboloid(double F, double To, double Te, const Feed&, const PoOptions&);

// The subreflector's PO currents of step 2, and the feed power they intercept over the feed's whole power.
CurrentSheet subreflector_currents(const Antenna&, const Feed&, const PoOptions&, double* intercepted);

// The cut's levels in dB relative to the co-polar peak directivity (as the GO analysis's cuts).
Cut cut_levels(const PoCut&, double peak_directivity);

}  // namespace reflsyn::model
