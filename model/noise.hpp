// The noise an antenna collects: its pattern over the whole sphere weighted by the brightness temperature of
// what each direction sees, and its G/T.
//
// The scene. The antenna's frame is the main-reflector frame of model.hpp (beam along +z, plane of symmetry
// y = 0), stood with its plane of symmetry vertical and the aperture above the paraboloid's axis, so the
// feed and the subreflector hang below the beam (the usual mount of an offset antenna): with the beam at
// elevation el, the zenith is sin(el) z + cos(el) s x, s the sign of the aperture centre's height H (+1 when
// H is 0). A direction d at elevation e (sin e = d . zenith) sees
//   above the horizon  the clear sky of a plane-parallel atmosphere: T_m (1 - exp(-tau / sin e)) +
//                      T_c exp(-tau / sin e), rising with the secant of the zenith angle from its zenith
//                      value towards T_m at the horizon; tau is fixed by the zenith value, T_m = 275 K the
//                      atmosphere's mean radiating temperature and T_c = 2.725 K the cosmic background
//                      (ITU-R P.372, P.618);
//   below it           the ground, a black body at its physical temperature (no reflection of the sky).
// The antenna temperature is T_A = integral D(d) T_B(d) dOmega / integral D dOmega over the whole sphere,
// D the directivity, co- and cross-polar; the antenna is lossless. G/T = G - 10 log10(T_A + T_receiver),
// with the antenna's directivity for its gain.
//
// The clear sky's zenith temperature at a frequency (clear_sky_zenith_K) is that of the zenith attenuation
// of a standard atmosphere (ITU-R P.676, 7.5 g/m^3 of water vapour at the surface, sea level) through the
// same slab: a table from 1 to 50 GHz, interpolated in the logarithm of the attenuation; outside it the
// user gives the value.
//
// Angles in radians, temperatures in kelvin. Pure functions; the pattern callable is evaluated from several
// threads at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/model.hpp"

namespace reflsyn::model {

struct Scene {
  double elevation = 3.14159265358979323846 / 2;  // the beam's elevation above the horizon
  double sky_zenith_K = NAN;                      // the clear sky's brightness at the zenith
  double ground_K = 290;
  double side = 1;  // s: +1 when the aperture lies above the paraboloid's axis (H >= 0), else -1
  // The zenith in the antenna's frame.
  Vec3 zenith() const;
  // The brightness temperature seen along the unit direction d (antenna frame).
  double brightness(Vec3 d) const;
};

inline constexpr double kMeanRadiatingK = 275, kCosmicK = 2.725;

// The clear-sky zenith brightness temperature at the frequency (Hz), from 1 to 50 GHz; NaN outside.
double clear_sky_zenith_K(double frequency_Hz);

// The total directivity (co- plus cross-polar, linear) in the direction at (theta, phi) about the axis +z.
using PowerFunction = std::function<double(double theta, double phi)>;

struct NoiseOptions {
  double size = 0;  // the main reflector's diameter in wavelengths (the lobes' scale)
  // Samples a lobe (lambda / D) in each direction, twice as many within 8 lobes of the axis.
  double density = 2;
  int threads = 1;
  double max_directions = 4e6;
};

struct AntennaNoise {
  bool ok = false;
  std::string refused;
  double antenna_K = NAN;
  // The pattern's power over the sphere, integral D dOmega / 4 pi: 1 for an antenna that radiates all its
  // feed's power (a check of the pattern and of the sampling).
  double power = NAN;
  double directions = 0;
};

// The sphere's sampling: rings of constant theta on Gauss-Legendre panels of 8 nodes, two nodes a step (the
// step halved within 8 lobes of the axis), each ring's directions evenly a step apart round it, summed over
// the whole turn (exact for the pattern's band-limited azimuthal variation).
double noise_directions(const NoiseOptions&);
AntennaNoise antenna_temperature(const PowerFunction&, const Scene&, const NoiseOptions&);
// The same pattern in several scenes (elevations, temperatures), each direction evaluated once.
std::vector<AntennaNoise> antenna_temperatures(const PowerFunction&, const std::vector<Scene>&,
                                               const NoiseOptions&);

// The spillover-weighted estimate of geometric optics: the share eta_beam of the feed's power that forms the
// beam sees the sky along the beam; what the feed radiates past the subreflector's cone (the feed's pattern
// outside it, about the feed axis `feed_axis` in the antenna frame) sees what lies in its direction; what the
// subreflector's field carries past the main reflector (spill_main, a share of the feed's power) goes back
// past the main reflector's rim, taken as the direction -z.
double spillover_noise_K(const Scene&, double eta_beam, double spill_main,
                         const std::function<double(double theta)>& feed_power_outside, double cone,
                         Vec3 feed_axis);

}  // namespace reflsyn::model
