// The five option front ends and the common back end of the Dragonian design.
//
// Each formula is written in the order of operations of the design equations; in single precision that
// order is part of the result, so none is regrouped.
#include <cmath>
#include <type_traits>

#include "geometry/geometry.hpp"
#include "search/search.hpp"

namespace geometry {
namespace {

constexpr float pi = 3.1415927f;
constexpr float pi_2 = 1.5707964f;

// The search arguments and results one solver keeps for its call of FIBON.
struct SearchVariables {
  float A = 0, B = 0, TOL = 0, SGN = 0;
  float XA = 0, XB = 0, FA = 0, FB = 0;
};

// One design's quantities in the working precision W. Every member holds a single-precision value: each
// formula's result passes through stored() before it is used again.
template <class W>
struct Antenna {
  static constexpr bool extended = !std::is_same_v<W, float>;

  W Dm = 0, F = 0, Lm = 0, Ls = 0, Te = 0, To = 0, Tp = 0;
  W H = 0, Tu = 0, Tl = 0, e = 0, a = 0, C = 0, Xc = 0, Zc = 0, DSX = 0, DSY = 0, Beta = 0, Df_mr = 0,
    Dsr_mr = 0;
  W Ts = 0;  // angle of the feed axis from the subreflector axis

  static W stored(W x) { return static_cast<W>(static_cast<float>(x)); }

  // Subreflector axis from the offset angle and the feed rotation (options 1, 4, 5).
  void axis_from_offset() {
    using std::atan, std::cos, std::sin;
    Beta = stored(0.5f * Tp + atan(sin(0.5f * To) * sin(0.5f * Tp) /
                                   (sin(0.5f * (Tp - To)) + sin(0.5f * Tp) * cos(0.5f * To))));
  }

  // Subreflector axis from the aperture relation with F, Te, Dm and Tp prescribed (options 2, 3). The
  // branch puts Beta in (-pi, 0].
  void axis_from_aperture() {
    using std::atan, std::cos, std::sin, std::tan;
    const W G = stored(4.0f * F * tan(0.5f * Te));
    const W U = stored(sin(Tp) * G / (G * cos(Tp) + Dm));
    Beta = stored(U > 0 ? atan(U) - pi : atan(U));
  }

  // The eccentricity step, run as soon as Beta is known.
  void eccentricity() {
    using std::sin;
    Ts = stored(Tp - Beta);
    e = stored(sin(0.5f * (Beta + Ts)) / sin(0.5f * (Beta - Ts)));
  }

  // The axis relation inverted: offset angle from Beta and e (options 2, 3).
  void offset_from_axis() {
    using std::atan, std::tan;
    const W R = stored((e + 1.0f) / (e - 1.0f));
    To = stored(2.0f *
                atan((R * R - 1.0f) * tan(0.5f * Beta) / (tan(0.5f * Beta) * tan(0.5f * Beta) + R * R)));
  }

  // The aperture relation F 4 tan(Te/2) sin Ts = Dm sin Beta solved for F (options 1, 4).
  void focal_length() {
    using std::sin, std::tan;
    F = stored(Dm * sin(Beta) / (4.0f * tan(0.5f * Te) * sin(Ts)));
  }

  // Height of Qo on the paraboloid.
  void centre_offset() {
    using std::tan;
    H = stored(2.0f * F * tan(-0.5f * To));
  }

  // The path relation Ls sin Ts = sin(Beta - To) (H / sin|To| - Lm), H / sin|To| being |Fo Qo|.
  void feed_to_subreflector() {
    using std::fabs, std::sin;
    Ls = stored(sin(Beta - To) / sin(Ts) * (H / sin(fabs(To)) - Lm));
  }
  void subreflector_to_main() {
    using std::fabs, std::sin;
    Lm = stored(H / sin(fabs(To)) - sin(Ts) * Ls / sin(Beta - To));
  }

  void back_end(float* RIMPAR, SearchVariables& s);
};

template <class W>
void Antenna<W>::back_end(float* RIMPAR, SearchVariables& s) {
  using std::atan, std::cos, std::fabs, std::sin, std::sqrt, std::tan;

  // The conic: half the path difference fixes a, and C = e a.
  a = stored(H / (2.0f * sin(fabs(To))) - 0.5f * (Lm + Ls));
  C = stored(a * e);

  // Feed clearance: distance across the axis between the feed point and Qo, less half of Lm.
  Df_mr = stored(fabs(2.0f * (F * tan(0.5f * To) - C * sin(Beta))) - 0.5f * Lm);

  // Main reflector edge angles seen from Fo, at the heights H +- Lm/2.
  Tu = stored(-2.0f * atan((H + 0.5f * Lm) / (2.0f * F)));
  Tl = stored(-2.0f * atan((H - 0.5f * Lm) / (2.0f * F)));

  // Rim distances from Fo: law of sines in the triangle Fo, feed point (side 2C), rim point.
  const W R1 =
      stored(2.0f * C * sin(fabs(Ts) - Te) / sin(pi - fabs(fabs(Beta) - fabs(Tu)) - fabs(fabs(Ts) - Te)));
  const W R2 =
      stored(2.0f * C * sin(fabs(Ts) + Te) / sin(pi - fabs(fabs(Beta) - fabs(Tl)) - fabs(fabs(Ts) + Te)));

  // Rim points on the lines from Fo towards the main reflector edges.
  const W P1x = stored(-sin(Tu) * R1), P1z = stored(-cos(Tu) * R1);
  const W P2x = stored(-sin(Tl) * R2), P2z = stored(-cos(Tl) * R2);

  // Rim clearance: the lower main-reflector edge height less the feed point's, less the rim offsets.
  const W K = stored(2.0f * C * sin(Beta) - (0.5f * Lm + 2.0f * F * tan(0.5f * To)));
  const W Q = stored((e - 1.0f / e) * C);
  const W D1 = stored(K - Q * sin(Tp + Te) / (e * cos(Ts + Te) + 1.0f));
  const W D2 = stored(K - Q * sin(Tp - Te) / (e * cos(Ts - Te) + 1.0f));
  // The smaller clearance; a NaN resolves to the second candidate in the reference build, to the
  // first in the extended build.
  if constexpr (extended) {
    Dsr_mr = D2 < D1 ? D2 : D1;
  } else {
    Dsr_mr = D1 < D2 ? D1 : D2;
  }

  // The feed point, at 2C from Fo along Beta.
  const W P3x = stored(2.0f * C * cos(Beta + pi_2)), P3z = stored(-2.0f * C * sin(Beta + pi_2));
  const W L1 = stored(sqrt((P3x - P1x) * (P3x - P1x) + (P3z - P1z) * (P3z - P1z)));
  const W L2 = stored(sqrt((P3x - P2x) * (P3x - P2x) + (P3z - P2z) * (P3z - P2z)));

  // The approximating ellipse: its major axis is the rim extent seen across the subreflector axis,
  // its centre the subreflector point halfway between the rim points' abscissae.
  DSX = stored(L1 * sin(Ts + Te) - L2 * sin(Ts - Te));
  const W M = stored(0.5f * (L1 * sin(Ts + Te) + L2 * sin(Ts - Te)));
  const W Zs = stored(-sqrt(M * M / (C * C - a * a) + 1.0f) * a - C);
  Xc = stored(cos(Beta) * M + sin(Beta) * Zs);
  Zc = stored(-sin(Beta) * M + cos(Beta) * Zs);

  // The minor axis: the widest rim point across the plane of symmetry over a full turn of the feed cone.
  RIMPAR[1] = static_cast<float>(e);
  RIMPAR[2] = static_cast<float>(a);
  RIMPAR[3] = static_cast<float>(Te);
  RIMPAR[4] = static_cast<float>(Ts);
  s.A = 0.0f;
  s.B = 6.2831855f;
  s.TOL = 1.0E-5f;
  s.SGN = 1.0f;
  search::FIBON<W>(RIMPAR[0], s.A, s.B, s.TOL, s.XA, s.XB, s.FA, s.FB, &search::SUMDIA<W>, s.SGN);
  DSY = s.FA > s.FB ? s.FA : s.FB;
}

// Writes the results every option returns (positions 7 to 16, 18 and 19).
template <class W>
void write_results(const Antenna<W>& g, float& H, float& Tu, float& Tl, float& e, float& a, float& C,
                   float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Df_mr, float& Dsr_mr) {
  H = static_cast<float>(g.H);
  Tu = static_cast<float>(g.Tu);
  Tl = static_cast<float>(g.Tl);
  e = static_cast<float>(g.e);
  a = static_cast<float>(g.a);
  C = static_cast<float>(g.C);
  Csr[0] = static_cast<float>(g.Xc);
  Csr[1] = 0.0f;
  Csr[2] = static_cast<float>(g.Zc);
  DSX = static_cast<float>(g.DSX);
  DSY = static_cast<float>(g.DSY);
  Beta = static_cast<float>(g.Beta);
  Df_mr = static_cast<float>(g.Df_mr);
  Dsr_mr = static_cast<float>(g.Dsr_mr);
}

}  // namespace

template <class W>
void DRAGEO1(float& Dm, float& To, float& Lm, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr) {
  static float RIMPAR[5];
  static SearchVariables search;
  Antenna<W> g;
  g.Dm = Dm, g.To = To, g.Lm = Lm, g.Te = Te, g.Tp = Tp;
  g.axis_from_offset();
  g.eccentricity();
  g.focal_length();
  g.centre_offset();
  g.feed_to_subreflector();
  g.back_end(RIMPAR, search);
  F = static_cast<float>(g.F);
  Ls = static_cast<float>(g.Ls);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO2(float& Dm, float& F, float& Lm, float& Te, float& Tp, float& To, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr) {
  static float RIMPAR[5];
  static SearchVariables search;
  Antenna<W> g;
  g.Dm = Dm, g.F = F, g.Lm = Lm, g.Te = Te, g.Tp = Tp;
  g.axis_from_aperture();
  g.eccentricity();
  g.offset_from_axis();
  g.centre_offset();
  g.feed_to_subreflector();
  g.back_end(RIMPAR, search);
  To = static_cast<float>(g.To);
  Ls = static_cast<float>(g.Ls);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO3(float& Dm, float& F, float& Ls, float& Te, float& Tp, float& To, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Lm,
             float& Df_mr, float& Dsr_mr) {
  static float RIMPAR[5];
  static SearchVariables search;
  Antenna<W> g;
  g.Dm = Dm, g.F = F, g.Ls = Ls, g.Te = Te, g.Tp = Tp;
  g.axis_from_aperture();
  g.eccentricity();
  g.offset_from_axis();
  g.centre_offset();
  g.subreflector_to_main();
  g.back_end(RIMPAR, search);
  To = static_cast<float>(g.To);
  Lm = static_cast<float>(g.Lm);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO4(float& Dm, float& To, float& Ls, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Lm,
             float& Df_mr, float& Dsr_mr) {
  static float RIMPAR[5];
  static SearchVariables search;
  Antenna<W> g;
  g.Dm = Dm, g.To = To, g.Ls = Ls, g.Te = Te, g.Tp = Tp;
  g.axis_from_offset();
  g.eccentricity();
  g.focal_length();
  g.centre_offset();
  g.subreflector_to_main();
  g.back_end(RIMPAR, search);
  F = static_cast<float>(g.F);
  Lm = static_cast<float>(g.Lm);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO5(float& Dm, float& To, float& Lm, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr) {
  using std::atan, std::fabs, std::sin, std::tan;
  using A = Antenna<W>;
  static float RIMPAR[5];
  static SearchVariables search;
  A g;
  g.Dm = Dm, g.To = To, g.Lm = Lm, g.Tp = Tp, g.Ls = Ls;
  g.axis_from_offset();
  g.eccentricity();
  // With Lm and Ls both prescribed, the path relation gives |Fo Qo| = Ls sin Ts / sin(Beta - To) + Lm,
  // and the height of Qo is that distance times sin|To|. The paraboloid through Qo then has the focal
  // length F = (H/2) / tan(-To/2), and the aperture relation with the prescribed diameter gives the
  // feed half angle: tan(Te/2) = Dm sin Beta / (4 F sin Ts).
  g.H = A::stored((g.Ls * sin(g.Ts) / sin(g.Beta - g.To) + g.Lm) * sin(fabs(g.To)));
  g.F = A::stored(0.5f * g.H / tan(-0.5f * g.To));
  g.Te = A::stored(2.0f * atan(g.Dm * sin(g.Beta) / (4.0f * g.F * sin(g.Ts))));
  g.back_end(RIMPAR, search);
  Te = static_cast<float>(g.Te);
  F = static_cast<float>(g.F);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void solve(int option, Design& d) {
  switch (option) {
    case 1:
      return DRAGEO1<W>(d.Dm, d.To, d.Lm, d.Te, d.Tp, d.F, d.H, d.Tu, d.Tl, d.e, d.a, d.C, d.Csr, d.DSX,
                        d.DSY, d.Beta, d.Ls, d.Df_mr, d.Dsr_mr);
    case 2:
      return DRAGEO2<W>(d.Dm, d.F, d.Lm, d.Te, d.Tp, d.To, d.H, d.Tu, d.Tl, d.e, d.a, d.C, d.Csr, d.DSX,
                        d.DSY, d.Beta, d.Ls, d.Df_mr, d.Dsr_mr);
    case 3:
      return DRAGEO3<W>(d.Dm, d.F, d.Ls, d.Te, d.Tp, d.To, d.H, d.Tu, d.Tl, d.e, d.a, d.C, d.Csr, d.DSX,
                        d.DSY, d.Beta, d.Lm, d.Df_mr, d.Dsr_mr);
    case 4:
      return DRAGEO4<W>(d.Dm, d.To, d.Ls, d.Te, d.Tp, d.F, d.H, d.Tu, d.Tl, d.e, d.a, d.C, d.Csr, d.DSX,
                        d.DSY, d.Beta, d.Lm, d.Df_mr, d.Dsr_mr);
    case 5:
      return DRAGEO5<W>(d.Dm, d.To, d.Lm, d.Te, d.Tp, d.F, d.H, d.Tu, d.Tl, d.e, d.a, d.C, d.Csr, d.DSX,
                        d.DSY, d.Beta, d.Ls, d.Df_mr, d.Dsr_mr);
    default:
      return;
  }
}

#define REFLSYN_INSTANTIATE(W)                                                                             \
  template void DRAGEO1<W>(float&, float&, float&, float&, float&, float&, float&, float&, float&, float&, \
                           float&, float&, float(&)[3], float&, float&, float&, float&, float&, float&);   \
  template void DRAGEO2<W>(float&, float&, float&, float&, float&, float&, float&, float&, float&, float&, \
                           float&, float&, float(&)[3], float&, float&, float&, float&, float&, float&);   \
  template void DRAGEO3<W>(float&, float&, float&, float&, float&, float&, float&, float&, float&, float&, \
                           float&, float&, float(&)[3], float&, float&, float&, float&, float&, float&);   \
  template void DRAGEO4<W>(float&, float&, float&, float&, float&, float&, float&, float&, float&, float&, \
                           float&, float&, float(&)[3], float&, float&, float&, float&, float&, float&);   \
  template void DRAGEO5<W>(float&, float&, float&, float&, float&, float&, float&, float&, float&, float&, \
                           float&, float&, float(&)[3], float&, float&, float&, float&, float&, float&);   \
  template void solve<W>(int, Design&);

REFLSYN_INSTANTIATE(float)
REFLSYN_INSTANTIATE(double)

}  // namespace geometry
