// Edge corrections of physical optics (the physical theory of diffraction, PTD): the fringe currents of a
// thin reflector's rim, radiated to the far field beside PO's surface currents.
//
// The formulation is Ufimtsev's: the field a perfectly conducting edge diffracts is split into the part PO's
// uniform surface current already radiates and the fringe (non-uniform) part, and the fringe part is carried
// by equivalent line currents along the edge, electric I and magnetic M along its tangent t (the form of
// Ryan and Peters, and Knott, for the half-plane's fringe coefficients):
//   I = -j [(E_inc . t) d_s + 2 cos(beta0) (H_inc . t)] / (k sin^2 beta0),
//   M = -j (H_inc . t) d_h / (k sin^2 beta0)                                                 (impedance 1)
// with the half-plane's (exterior wedge angle 2 pi: a thin reflector) fringe coefficients, Keller's exact
// edge-diffraction coefficients of Sommerfeld's half-plane less PO's own,
//   d_s = sec((phi - phi0)/2) - sec((phi + phi0)/2) + 2 sin(phi0) / (cos phi + cos phi0)
//   d_h = sec((phi - phi0)/2) + sec((phi + phi0)/2) - 2 sin(phi)  / (cos phi + cos phi0),
// finite at the shadow and reflection boundaries, where the singularities of both parts cancel. The term in
// cos(beta0) H_inc takes back what PO's current along the edge radiates of the other polarisation under
// oblique incidence (PO's edge wave mixes the two; the exact half-plane's does not). Angles in the
// plane across the edge: phi0 the incident wave's source direction and phi the observer's, both measured
// from the lit face (0) through the lit side (pi) to the dark face (2 pi); beta0 the incident ray's angle to
// the edge. The currents are exact on the Keller cone (the observer at the incident ray's angle to the edge),
// which is where an edge's stationary points radiate from; off it the coefficients are evaluated at the
// observer's azimuth about the edge with beta0 kept (Michaeli's refinement off the cone is not taken: for a
// rim much longer than a wavelength the far field in every direction is dominated by the rim's stationary
// points, on their cones). Near grazing incidence (sin beta0 < 0.05) or a wave arriving along the face the
// currents are left out. Why Ufimtsev's fringe form: it adds to the PO currents the analysis already sums,
// needs only the incident field and the edge's local geometry at each rim point, and costs one pass over the
// rim per direction.
//
// Far field of the rim's elements (unit direction s, impedance 1, the normalisation of po.hpp):
//   F = -j k / (4 pi) sum [ I t - (I t . s) s - s x (M t) ] dl exp(j k s . p).
// Pure functions; nothing is cached between calls.
#pragma once

#include <complex>
#include <functional>
#include <vector>

#include "model/feed.hpp"
#include "model/model.hpp"

namespace reflsyn::model {

// One element of a thin reflector's rim, lit by a locally plane wave.
struct EdgePoint {
  Vec3 p;         // on the rim
  Vec3 t;         // unit tangent
  Vec3 n;         // unit normal of the face, on the lit side
  Vec3 inward;    // unit, in the face and across the edge, pointing onto the reflector
  double dl = 0;  // length of rim it stands for
  Vec3 k_inc;     // unit direction the incident wave travels in
  CVec3 E, H;     // incident field at p
};

// The elements of a closed rim (points in order around it, spaced well below a wavelength): tangents and
// lengths from the neighbours, the lit face's normal from `normal` (towards the side the wave comes from),
// the inward direction towards `inside` (a point of the reflector) across the edge, the incident field from
// `incident`, and its direction of travel from its Poynting vector Re(E x H*). Points where the field carries
// no power are left out.
struct RimField {
  CVec3 E, H;
};
std::vector<EdgePoint> rim_points(const std::vector<Vec3>& rim, Vec3 inside,
                                  const std::function<Vec3(Vec3)>& normal,
                                  const std::function<RimField(Vec3)>& incident);

// The half-plane's fringe coefficients (d_s, d_h above) at azimuths phi (0 to 2 pi) and phi0 (0 to pi).
void fringe_coefficients(double phi, double phi0, double& d_s, double& d_h);

// The rim's fringe far field in the unit direction s (in the units of po.hpp's far fields).
CVec3 fringe_far_field(const std::vector<EdgePoint>& rim, Vec3 s, double k);

// The same, with what does not depend on the direction worked out once: a few square roots and one phase a
// rim element per direction.
class Fringe {
 public:
  Fringe(const std::vector<EdgePoint>& rim, double k);
  CVec3 far(Vec3 s) const;

 private:
  struct Element {
    Vec3 p, x, y, t;
    double phi0 = 0, c0 = 0, s0 = 0;
    std::complex<double> i_s, i_h, m_h;  // I = i_s d_s + i_h, M = m_h d_h (times dl)
  };
  std::vector<Element> elements_;
  double k_ = 0;
};

}  // namespace reflsyn::model
