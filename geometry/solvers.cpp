// The five option front ends and the common back end of the Dragonian design.
//
// Each formula is written in the order of operations of the design equations; in single precision that
// order is part of the result, so none is regrouped.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "arith/arith.hpp"
#include "geometry/geometry.hpp"
#include "search/search.hpp"

namespace reflsyn::geometry {
namespace {

constexpr float pi = 3.1415927f;
constexpr float pi_2 = 1.5707964f;

// The search arguments and results of one design's call of FIBON.
struct SearchVariables {
  float A = 0, B = 0, TOL = 0, SGN = 0;
  float XA = 0, XB = 0, FA = 0, FB = 0;
};

// The library's values of a design's angles alone (To, Tp, Te, Beta, Ts): every sine, cosine and tangent
// the formulas take of them, each as the library gives it (no rounding of its own). Named for the
// argument: sin_Tp_plus_Te is sin(Tp + Te), sin_abs_Ts_less_Te is sin(|Ts| - Te), sin_feed is
// sin(Beta + pi/2).
template <class W>
struct AngleTrig {
  W sinBeta = 0, cosBeta = 0, sinTs = 0, sin_abs_To = 0, sin_Beta_To = 0;
  W tan_half_To = 0, tan_minus_half_To = 0, tan_half_Te = 0;
  W sin_abs_Ts_less_Te = 0, sin_abs_Ts_more_Te = 0;
  W sin_Tp_plus_Te = 0, sin_Tp_minus_Te = 0, sin_Ts_plus_Te = 0, sin_Ts_minus_Te = 0;
  W cos_Ts_plus_Te = 0, cos_Ts_minus_Te = 0, cos_feed = 0, sin_feed = 0;

  AngleTrig() = default;
  AngleTrig(W To, W Tp, W Te, W Beta, W Ts) {
    using std::cos, std::fabs, std::sin, std::tan;
    sinBeta = sin(Beta);
    cosBeta = cos(Beta);
    sinTs = sin(Ts);
    sin_abs_To = sin(fabs(To));
    sin_Beta_To = sin(Beta - To);
    tan_half_To = tan(0.5f * To);
    tan_minus_half_To = tan(-0.5f * To);
    tan_half_Te = tan(0.5f * Te);
    sin_abs_Ts_less_Te = sin(fabs(Ts) - Te);
    sin_abs_Ts_more_Te = sin(fabs(Ts) + Te);
    sin_Tp_plus_Te = sin(Tp + Te);
    sin_Tp_minus_Te = sin(Tp - Te);
    sin_Ts_plus_Te = sin(Ts + Te);
    sin_Ts_minus_Te = sin(Ts - Te);
    cos_Ts_plus_Te = cos(Ts + Te);
    cos_Ts_minus_Te = cos(Ts - Te);
    cos_feed = cos(Beta + pi_2);
    sin_feed = sin(Beta + pi_2);
  }
};

// The last value a thread computed from the given angles, kept with their exact bits and the arithmetic
// it was computed in. A sweep of a length (Dm, Lm, Ls, F) leaves the angles of a design alone, so row
// after row the values are taken from here instead of being computed again; they are the values a fresh
// computation gives.
template <class Value, size_t N>
struct LastOfThread {
  bool filled = false;
  unsigned mode = 0;
  float key[N] = {};
  Value value{};

  template <class... Angles>
  const Value& get(Angles... angles) {
    const float now[N] = {static_cast<float>(angles)...};  // each angle holds a single-precision value
    const unsigned now_mode = reflsyn::arith::mode();
    if (!filled || now_mode != mode || std::memcmp(key, now, sizeof key) != 0) {
      value = Value(angles...);
      std::memcpy(key, now, sizeof key);
      mode = now_mode;
      filled = true;
    }
    return value;
  }
};

// One design's quantities in the working precision W. Every member holds a single-precision value: each
// formula's result passes through stored() before it is used again.
template <class W>
struct Antenna {
  static constexpr bool extended = !std::is_same_v<W, float>;

  W Dm = 0, F = 0, Lm = 0, Ls = 0, Te = 0, To = 0, Tp = 0;
  W H = 0, Tu = 0, Tl = 0, e = 0, a = 0, C = 0, Xc = 0, Zc = 0, DSX = 0, DSY = 0, Beta = 0, Df_mr = 0,
    Dsr_mr = 0;
  W Ts = 0;                            // angle of the feed axis from the subreflector axis
  const AngleTrig<W>* trig = nullptr;  // from angles_known() on

  static W stored(W x) { return reflsyn::arith::stored(x); }

  // The axis condition of the Dragonian offset system: the subreflector axis angle Beta from the offset
  // angle To and the feed rotation Tp (options 1, 4, 5).
  void axis_from_offset() {
    using std::atan, std::cos, std::sin;
    Beta = stored(0.5f * Tp + atan(sin(0.5f * To) * sin(0.5f * Tp) /
                                   (sin(0.5f * (Tp - To)) + sin(0.5f * Tp) * cos(0.5f * To))));
  }

  // The aperture relation solved for the axis angle with F, Te, Dm and Tp prescribed (options 2, 3):
  // G = 4 F tan(Te/2) and tan Beta = sin Tp G / (G cos Tp + Dm). The branch puts Beta in (-pi, 0].
  void axis_from_aperture() {
    using std::atan, std::cos, std::sin, std::tan;
    const W G = stored(4.0f * F * tan(0.5f * Te));
    const W U = stored(sin(Tp) * G / (G * cos(Tp) + Dm));
    Beta = stored(U > 0 ? atan(U) - pi : atan(U));
  }

  // The eccentricity step, run as soon as Beta is known: the feed axis angle Ts from the subreflector
  // axis, and e from the law of sines in the triangle Fo, feed point, Po (the central ray leaves the feed
  // at Ts and reaches Fo at Beta from the axis; the path difference over the focal distance is 1 / e).
  void eccentricity() {
    using std::sin;
    Ts = stored(Tp - Beta);
    e = stored(sin(0.5f * (Beta + Ts)) / sin(0.5f * (Beta - Ts)));
  }

  // The axis condition and the eccentricity step of options 1, 4 and 5, which depend on To and Tp alone:
  // taken from the thread's last design when To and Tp are the same.
  struct Axis {
    W Beta = 0, Ts = 0, e = 0;
    Axis() = default;
    Axis(W To, W Tp) {
      Antenna g;
      g.To = To, g.Tp = Tp;
      g.axis_from_offset();
      g.eccentricity();
      Beta = g.Beta, Ts = g.Ts, e = g.e;
    }
  };
  void axis_and_eccentricity_from_offset() {
    thread_local LastOfThread<Axis, 2> last;
    const Axis& axis = last.get(To, Tp);
    Beta = axis.Beta, Ts = axis.Ts, e = axis.e;
  }

  // The axis condition inverted: the offset angle from Beta and e (options 2, 3).
  void offset_from_axis() {
    using std::atan, std::tan;
    const W R = stored((e + 1.0f) / (e - 1.0f));
    To = stored(2.0f *
                atan((R * R - 1.0f) * tan(0.5f * Beta) / (tan(0.5f * Beta) * tan(0.5f * Beta) + R * R)));
  }

  // All five angles known: their library values, from the thread's last design when the angles are the
  // same.
  void angles_known() {
    thread_local LastOfThread<AngleTrig<W>, 5> last;
    trig = &last.get(To, Tp, Te, Beta, Ts);
  }

  // The aperture relation F 4 tan(Te/2) sin Ts = Dm sin Beta solved for F (options 1, 4).
  void focal_length() { F = stored(Dm * trig->sinBeta / (4.0f * trig->tan_half_Te * trig->sinTs)); }

  // Height of Qo on the paraboloid: the point at angle To from the focus lies 2 F tan(-To/2) above the
  // axis.
  void centre_offset() { H = stored(2.0f * F * trig->tan_minus_half_To); }

  // The path relation Ls sin Ts = sin(Beta - To) (H / sin|To| - Lm), H / sin|To| being |Fo Qo|, solved
  // for Ls (options 1, 2) or for Lm (options 3, 4).
  void feed_to_subreflector() { Ls = stored(trig->sin_Beta_To / trig->sinTs * (H / trig->sin_abs_To - Lm)); }
  void subreflector_to_main() { Lm = stored(H / trig->sin_abs_To - trig->sinTs * Ls / trig->sin_Beta_To); }

  // Option 5, with Lm and Ls both prescribed: the path relation gives |Fo Qo| = Ls sin Ts / sin(Beta - To)
  // + Lm, and the height of Qo is that distance times sin|To|. The paraboloid through Qo then has the
  // focal length F = (H/2) / tan(-To/2), and the aperture relation with the prescribed diameter gives the
  // feed half angle: tan(Te/2) = Dm sin Beta / (4 F sin Ts). Te is known only at the end.
  void focal_length_and_feed_angle() {
    using std::atan, std::fabs, std::sin, std::tan;
    H = stored((Ls * sin(Ts) / sin(Beta - To) + Lm) * sin(fabs(To)));
    F = stored(0.5f * H / tan(-0.5f * To));
    Te = stored(2.0f * atan(Dm * sin(Beta) / (4.0f * F * sin(Ts))));
  }

  void back_end();
};

template <class W>
void Antenna<W>::back_end() {
  using std::atan, std::cos, std::fabs, std::sin, std::sqrt;
  const AngleTrig<W>& t = *trig;

  // The conic: its two focal radii to Po are Ls (from the feed) and |Fo Po| = |Fo Qo| - Lm, and their
  // difference is 2a; C = e a is half the focal distance.
  a = stored(H / (2.0f * t.sin_abs_To) - 0.5f * (Lm + Ls));
  C = stored(a * e);

  // Feed clearance: distance across the axis between the feed point and Qo, less half of Lm.
  Df_mr = stored(fabs(2.0f * (F * t.tan_half_To - C * t.sinBeta)) - 0.5f * Lm);

  // Main reflector edge angles seen from Fo, at the heights H +- Lm/2 on the paraboloid (the inverse of
  // the height relation x = 2 F tan(-t/2)).
  Tu = stored(-2.0f * atan((H + 0.5f * Lm) / (2.0f * F)));
  Tl = stored(-2.0f * atan((H - 0.5f * Lm) / (2.0f * F)));

  // Rim distances from Fo: law of sines in the triangle Fo, feed point (side 2C), rim point.
  const W R1 =
      stored(2.0f * C * t.sin_abs_Ts_less_Te / sin(pi - fabs(fabs(Beta) - fabs(Tu)) - fabs(fabs(Ts) - Te)));
  const W R2 =
      stored(2.0f * C * t.sin_abs_Ts_more_Te / sin(pi - fabs(fabs(Beta) - fabs(Tl)) - fabs(fabs(Ts) + Te)));

  // Rim points on the lines from Fo towards the main reflector edges.
  const W P1x = stored(-sin(Tu) * R1), P1z = stored(-cos(Tu) * R1);
  const W P2x = stored(-sin(Tl) * R2), P2z = stored(-cos(Tl) * R2);

  // Rim clearance: the lower main-reflector edge height less the feed point's, less the rim offsets
  // (the edge rays at Ts +- Te from the subreflector axis, their focal radii from the conic's polar
  // equation).
  const W K = stored(2.0f * C * t.sinBeta - (0.5f * Lm + 2.0f * F * t.tan_half_To));
  const W Q = stored((e - 1.0f / e) * C);
  const W D1 = stored(K - Q * t.sin_Tp_plus_Te / (e * t.cos_Ts_plus_Te + 1.0f));
  const W D2 = stored(K - Q * t.sin_Tp_minus_Te / (e * t.cos_Ts_minus_Te + 1.0f));
  // The smaller clearance; a NaN resolves to the second candidate in the reference build, to the
  // first in the extended build.
  if constexpr (extended) {
    Dsr_mr = D2 < D1 ? D2 : D1;
  } else {
    Dsr_mr = D1 < D2 ? D1 : D2;
  }

  // The feed point, at 2C from Fo along Beta; its distances to the rim points.
  const W P3x = stored(2.0f * C * t.cos_feed), P3z = stored(-2.0f * C * t.sin_feed);
  const W L1 = stored(sqrt((P3x - P1x) * (P3x - P1x) + (P3z - P1z) * (P3z - P1z)));
  const W L2 = stored(sqrt((P3x - P2x) * (P3x - P2x) + (P3z - P2z) * (P3z - P2z)));

  // The approximating ellipse: its major axis is the rim extent seen across the subreflector axis (the
  // feed-to-rim distances projected at Ts +- Te), its centre the subreflector point halfway between the
  // rim points' abscissae, on the conic z' = -C - a sqrt(1 + x'^2 / (C^2 - a^2)).
  DSX = stored(L1 * t.sin_Ts_plus_Te - L2 * t.sin_Ts_minus_Te);
  const W M = stored(0.5f * (L1 * t.sin_Ts_plus_Te + L2 * t.sin_Ts_minus_Te));
  const W Zs = stored(-sqrt(M * M / (C * C - a * a) + 1.0f) * a - C);
  // From the subreflector frame (x' = (cos Beta, 0, -sin Beta), z' = (sin Beta, 0, cos Beta)) to the
  // main-reflector frame.
  Xc = stored(t.cosBeta * M + t.sinBeta * Zs);
  Zc = stored(-t.sinBeta * M + t.cosBeta * Zs);

  // The minor axis: the widest rim point across the plane of symmetry over a full turn of the feed cone,
  // found by the Fibonacci search over the rim objective of this design's rim block.
  float RIMPAR[5] = {0.0f, static_cast<float>(e), static_cast<float>(a), static_cast<float>(Te),
                     static_cast<float>(Ts)};
  SearchVariables s;
  s.A = 0.0f;
  s.B = 6.2831855f;
  s.TOL = 1.0E-5f;
  s.SGN = 1.0f;
  reflsyn::search::FIBON_SUMDIA<W>(RIMPAR[0], s.A, s.B, s.TOL, s.XA, s.XB, s.FA, s.FB, s.SGN);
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
  Antenna<W> g;
  g.Dm = Dm, g.To = To, g.Lm = Lm, g.Te = Te, g.Tp = Tp;
  g.axis_and_eccentricity_from_offset();
  g.angles_known();
  g.focal_length();
  g.centre_offset();
  g.feed_to_subreflector();
  g.back_end();
  F = static_cast<float>(g.F);
  Ls = static_cast<float>(g.Ls);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO2(float& Dm, float& F, float& Lm, float& Te, float& Tp, float& To, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr) {
  Antenna<W> g;
  g.Dm = Dm, g.F = F, g.Lm = Lm, g.Te = Te, g.Tp = Tp;
  g.axis_from_aperture();
  g.eccentricity();
  g.offset_from_axis();
  g.angles_known();
  g.centre_offset();
  g.feed_to_subreflector();
  g.back_end();
  To = static_cast<float>(g.To);
  Ls = static_cast<float>(g.Ls);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO3(float& Dm, float& F, float& Ls, float& Te, float& Tp, float& To, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Lm,
             float& Df_mr, float& Dsr_mr) {
  Antenna<W> g;
  g.Dm = Dm, g.F = F, g.Ls = Ls, g.Te = Te, g.Tp = Tp;
  g.axis_from_aperture();
  g.eccentricity();
  g.offset_from_axis();
  g.angles_known();
  g.centre_offset();
  g.subreflector_to_main();
  g.back_end();
  To = static_cast<float>(g.To);
  Lm = static_cast<float>(g.Lm);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO4(float& Dm, float& To, float& Ls, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Lm,
             float& Df_mr, float& Dsr_mr) {
  Antenna<W> g;
  g.Dm = Dm, g.To = To, g.Ls = Ls, g.Te = Te, g.Tp = Tp;
  g.axis_and_eccentricity_from_offset();
  g.angles_known();
  g.focal_length();
  g.centre_offset();
  g.subreflector_to_main();
  g.back_end();
  F = static_cast<float>(g.F);
  Lm = static_cast<float>(g.Lm);
  write_results(g, H, Tu, Tl, e, a, C, Csr, DSX, DSY, Beta, Df_mr, Dsr_mr);
}

template <class W>
void DRAGEO5(float& Dm, float& To, float& Lm, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr) {
  Antenna<W> g;
  g.Dm = Dm, g.To = To, g.Lm = Lm, g.Tp = Tp, g.Ls = Ls;
  g.axis_and_eccentricity_from_offset();
  g.focal_length_and_feed_angle();
  g.angles_known();
  g.back_end();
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

}  // namespace reflsyn::geometry
