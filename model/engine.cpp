// The exact design engine: closed forms of the path relation, the axis condition and the aperture relation,
// for both kinds of subreflector, each candidate checked for the signs that make it a real antenna.
#include "model/engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;

std::string num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}
std::string deg(double rad) {
  return num(rad * 180 / pi);
}

// An angle brought into (-pi, pi].
double wrapped(double t) {
  const double w = std::remainder(t, 2 * pi);
  return w == -pi ? pi : w;
}

// The unit direction at main-reflector angle t, and the feed's pointing direction at rotation p.
Vec3 direction(double t) {
  return {-std::sin(t), 0, -std::cos(t)};
}
Vec3 pointing(double p) {
  return {std::sin(p), 0, std::cos(p)};
}

// One side of the subreflector axis line, with what the angles To, Tp and Beta fix of the design.
struct Side {
  double To = 0, Tp = 0, Beta = 0, Ts = 0;
  double es = 0;  // signed eccentricity of the design formulas (negative for an ellipsoid)
  double k = 0;   // Ls / r, from the triangle Fo, feed, Po
  double c2 = 0;  // 2C / r, from the same triangle
  Kind kind = Kind::hyperboloid_near_feed;
  double sigma = 1;  // sign of r: +1 a hyperboloid (Po between Fo and Qo), -1 an ellipsoid (Po beyond Fo)
};

Side side(double To, double Tp, double Beta) {
  Side s;
  s.To = To, s.Tp = Tp, s.Beta = Beta;
  s.Ts = Tp - Beta;
  // The axis condition, tan(Ts/2) = -M tan(Beta/2) with M = (1 - e)/(1 + e), solved for e.
  s.es = std::sin(0.5 * Tp) / std::sin(Beta - 0.5 * Tp);
  // Law of sines in the triangle Fo, feed, Po, the angles at Fo and the feed being known.
  s.k = std::sin(Beta - To) / std::sin(s.Ts);
  s.c2 = std::sin(Tp - To) / std::sin(s.Ts);
  if (std::abs(s.es) < 1) {
    s.kind = Kind::ellipsoid;
    s.sigma = -1;
  } else {
    s.kind = s.es > 0 ? Kind::hyperboloid_near_feed : Kind::hyperboloid_near_Fo;
  }
  return s;
}

// A side is a real antenna when Ls and C come out positive with r of the kind's sign.
bool real(const Side& s) {
  return std::isfinite(s.es) && std::isfinite(s.k) && std::isfinite(s.c2) && s.k * s.sigma > 0 &&
         s.c2 * s.sigma > 0;
}

std::string kind_word(Kind k) {
  return k == Kind::ellipsoid ? "an ellipsoidal" : "a hyperboloidal";
}

struct Work {
  int option;
  const Record& in;
  Family family;
  ExactDesigns out;
  std::vector<Side> filtered;  // real sides the family excluded

  void find(std::string code, std::string message) {
    for (const Finding& f : out.findings)
      if (f.code == code && f.message == message) return;
    out.findings.push_back({std::move(code), std::move(message)});
  }

  // The sides the axis condition allows for a prescribed To: one line through Fo, two sides. The conic
  // images the feed axis onto To, tan((To - Beta)/2) = M tan(Ts/2), and the axis condition asks
  // tan(Ts/2) = -M tan(Beta/2); eliminating M leaves tan((To - Beta)/2) tan(Beta/2) = -tan^2(Ts/2). In
  // T = tan(Beta/2), P = tan(Tp/2), O = tan(To/2) that is a quartic which factors as
  // (T + 1/T) (O (1 + P^2) - 2P - P^2 (T - 1/T)) = 0, and T - 1/T = -2 cot Beta gives
  // cot Beta = (2P - O (1 + P^2)) / (2 P^2) = (sin Tp - tan(To/2)) / (1 - cos Tp).
  void from_offset(double To, double Tp) {
    const double rise = 2 * std::sin(0.5 * Tp) * std::sin(0.5 * Tp);  // 1 - cos Tp
    const double run = std::sin(Tp) - std::tan(0.5 * To);
    if (rise == 0) {
      find("axis-condition",
           "with the feed axis along the paraboloid's axis (Tp = 0) no offset design meets the axis "
           "condition");
      return;
    }
    const double Beta = std::atan2(rise, run);  // in (0, pi)
    bool any = false;
    for (double b : {Beta, Beta - pi}) {
      const Side s = side(To, Tp, b);
      if (real(s)) {
        any = true;
        take(s);
      }
    }
    if (!any && std::sin(Tp - To) == 0) {
      find("axis-condition", "with the feed axis parallel to the line from Fo to Qo (Tp = To = " + deg(To) +
                                 ") the feed would sit at Fo");
    } else if (!any) {
      const Side s = side(To, Tp, Beta);
      find("axis-condition",
           "the axis condition with To = " + deg(To) + " and Tp = " + deg(Tp) +
               " gives a subreflector axis at Beta = " + deg(Beta) + " or " + deg(Beta - pi) +
               " whose central point would lie behind the feed (Ls / (|Fo Qo| - Lm) = " + num(s.k) + ")");
    }
  }

  // The sides the aperture relation allows for a prescribed F, Te, Dm and Tp: Dm sin Beta = +-G sin Ts,
  // G = 4 F tan(Te/2), so tan Beta = +-G sin Tp / (Dm +- G cos Tp); M from the axis condition and each
  // side's To from the conic's image of the feed axis, tan((To - Beta)/2) = M tan(Ts/2).
  void from_aperture(double F, double Te, double Dm, double Tp) {
    if (std::sin(0.5 * Tp) == 0) {
      on_axis(F, Te, Dm, Tp);
      return;
    }
    const double G = 4 * F * std::tan(0.5 * Te);
    bool any = false;
    double To_seen = NAN;
    for (double sg : {1.0, -1.0}) {
      const double Beta = std::atan2(sg * G * std::sin(Tp), Dm + sg * G * std::cos(Tp));
      for (double b : {Beta, Beta > 0 ? Beta - pi : Beta + pi}) {
        const double Ts = Tp - b;
        const double M = -std::tan(0.5 * Ts) / std::tan(0.5 * b);
        const double To = wrapped(b + 2 * std::atan(M * std::tan(0.5 * Ts)));
        if (!std::isfinite(To)) continue;
        const Side s = side(To, Tp, b);
        if (!real(s)) continue;
        if (!(To < 0) || To == -pi) {
          To_seen = To;
          continue;
        }
        any = true;
        take(s);
      }
    }
    if (!any && std::isfinite(To_seen))
      find("offset-not-negative", "the axis and aperture relations with F = " + num(F) + ", Te = " + deg(Te) +
                                      " and Tp = " + deg(Tp) +
                                      " give only the offset angle To = " + deg(To_seen) + ", not negative");
    else if (!any)
      find("axis-condition",
           "no subreflector axis meets both the axis condition and the aperture relation with F = " + num(F) +
               ", Te = " + deg(Te) + " and Tp = " + deg(Tp));
  }

  // The classical on-axis antennas of options 2 and 3: feed axis, subreflector axis and beam all along the
  // paraboloid's axis (To = Tp = Beta = 0), Qo the vertex. The conic images the feed cone onto the
  // paraboloid's with the magnification m = Dm / (4 F tan(Te/2)) = |Feq| / F = Ls / |r|: a hyperboloid
  // (Cassegrain: r = C - a > 0, Po between Fo and the vertex, e = (m + 1)/(m - 1)) or an ellipsoid
  // (Gregorian: Po beyond Fo, r = C - a < 0, e = (m - 1)/(m + 1)), each lengthening the focal length, so
  // m > 1. Lm = F - r, and the central ray runs from the feed at -2C on the axis through Po.
  void on_axis(double F, double Te, double Dm, double Tp) {
    const double m = Dm / (4 * F * std::tan(0.5 * Te));
    if (!(m > 1)) {
      find("aperture",
           "an on-axis Cassegrain or Gregorian lengthens the paraboloid's focal length: with F = " + num(F) +
               " and Te = " + deg(Te) + ", Dm = " + num(Dm) +
               " must be above 4 F tan(Te/2) = " + num(4 * F * std::tan(0.5 * Te)));
      return;
    }
    for (Kind kind : {Kind::hyperboloid_near_Fo, Kind::ellipsoid}) {
      if (!admits(family, kind)) continue;
      const double sigma = kind == Kind::ellipsoid ? -1 : 1;
      const std::string ctx =
          std::string(kind == Kind::ellipsoid ? "an on-axis ellipsoidal" : "an on-axis hyperboloidal") +
          " subreflector";
      double r = NAN, Ls = NAN, Lm = NAN;
      if (option == 2) {
        Lm = in.Lm;
        r = F - Lm;
        if (!(r * sigma > 0)) {
          find("negative-length", "Ls would not be positive: with " + ctx + " Lm = " + num(Lm) + " must be " +
                                      (sigma > 0 ? "below" : "above") + " F = " + num(F));
          continue;
        }
        Ls = m * std::abs(r);
      } else {
        Ls = in.Ls;
        r = sigma * Ls / m;
        Lm = F - r;
        if (!(Lm > 0)) {
          find("negative-length", "Lm would not be positive: with " + ctx + " Ls = " + num(Ls) +
                                      " must be below m F = " + num(m * F));
          continue;
        }
      }
      Record d;
      d.Dm = Dm, d.F = F, d.Lm = Lm, d.Ls = Ls, d.Te = Te, d.To = 0, d.Tp = Tp, d.H = 0, d.Beta = 0;
      d.C = 0.5 * (Ls + r);
      keep(d, kind, r, ctx);
    }
  }

  // Completes a real side with the option's lengths.
  void take(const Side& s) {
    if (!admits(family, s.kind)) {
      filtered.push_back(s);
      return;
    }
    const double c = std::cos(0.5 * s.To);
    const double cc = c * c;
    const double t = std::tan(0.5 * in.Te);
    const double absk = std::abs(s.k);
    double rho = NAN, r = NAN, Ls = NAN, Lm = NAN, Te = in.Te;
    const std::string ctx = kind_word(s.kind) + " subreflector (To = " + deg(s.To) + ")";
    switch (option) {
      case 1:
      case 2:
        rho = option == 1 ? in.Dm / (4 * t * absk) : in.F / cc;
        Lm = in.Lm;
        r = rho - Lm;
        if (!(r * s.sigma > 0)) {
          find("negative-length", "Ls would not be positive: with " + ctx + " Lm = " + num(Lm) + " must be " +
                                      (s.sigma > 0 ? "below" : "above") + " |Fo Qo| = " + num(rho));
          return;
        }
        Ls = s.k * r;
        break;
      case 3:
      case 4:
        rho = option == 4 ? in.Dm / (4 * t * absk) : in.F / cc;
        Ls = in.Ls;
        r = Ls / s.k;
        Lm = rho - r;
        if (!(Lm > 0)) {
          find("negative-length", "Lm would not be positive: with " + ctx + " Ls = " + num(Ls) +
                                      " must be below " + num(s.k * rho));
          return;
        }
        break;
      case 5:
        Lm = in.Lm, Ls = in.Ls;
        r = Ls / s.k;
        rho = Lm + r;
        if (!(rho > 0)) {
          find("negative-length", "F would not be positive: with " + ctx + " Lm = " + num(Lm) +
                                      " must be above " + num(Ls / absk));
          return;
        }
        // The equivalent paraboloid's focal length |Fo Qo| |k| sets the feed cone that fills Dm.
        if (!(in.Dm < 4 * rho * absk)) {
          find("aperture", "the feed cone would reach 90 degrees: with " + ctx + " Dm = " + num(in.Dm) +
                               " must be below 4 |Feq| = " + num(4 * rho * absk));
          return;
        }
        Te = 2 * std::atan(in.Dm / (4 * rho * absk));
        if (!(Te > 0)) {
          find("aperture", "the feed cone would vanish: with " + ctx + " Dm = " + num(in.Dm) +
                               " is negligible beside 4 |Feq| = " + num(4 * rho * absk));
          return;
        }
        break;
    }
    Record d;
    d.Dm = in.Dm;
    d.F = rho * cc;
    d.Lm = Lm;
    d.Ls = Ls;
    d.Te = Te;
    d.To = s.To;
    d.Tp = s.Tp;
    d.H = -2 * d.F * std::tan(0.5 * s.To);
    d.Beta = s.Beta;
    d.C = 0.5 * s.c2 * r;
    keep(d, s.kind, r, ctx);
  }

  // Completes a design whose lengths, angles and C are set (r = |Fo Po| signed as the path relation's) with
  // a and e, and keeps it when every value is finite, its lengths positive (H too, but on the axis) and its
  // rays reach both reflectors.
  void keep(Record d, Kind kind, double r, const std::string& ctx) {
    const double a_signed = 0.5 * (r - d.Ls);  // |Fo P| - |feed P| at Po, for either branch of a hyperboloid
    d.a = kind == Kind::ellipsoid ? -a_signed : a_signed;
    d.e = d.C / d.a;
    const double all[] = {d.F, d.Lm, d.Ls, d.Te, d.H, d.e, d.a, d.C, d.Beta};
    if (!std::all_of(std::begin(all), std::end(all), [](double v) { return std::isfinite(v); })) {
      find("not-finite", "the design for " + ctx + " is not finite");
      return;
    }
    if (!(d.F > 0 && (d.H > 0 || d.To == 0) && d.C > 0 && d.Lm > 0 && d.Ls > 0)) {
      find("negative-length", "the lengths of the design for " + ctx + " underflow: F = " + num(d.F) +
                                  ", H = " + num(d.H) + ", C = " + num(d.C) + ", Lm = " + num(d.Lm) +
                                  ", Ls = " + num(d.Ls));
      return;
    }
    if (!rays_reach(d, kind, ctx)) return;
    ExactDesign x;
    x.record = d;
    x.kind = kind;
    x.feed = 2 * d.C * direction(d.Beta);
    out.designs.push_back(std::move(x));
  }

  // The central ray and the feed cone's edge rays in the plane of symmetry must meet the subreflector and
  // then the paraboloid from inside. Whether a feed ray meets the branch depends only on its angle from the
  // conic's axis, which over the cone is extreme in the plane, so these rays decide that for the whole cone;
  // the traced measures report any other ray that misses.
  bool rays_reach(const Record& d, Kind kind, const std::string& ctx) {
    const Vec3 feed = 2 * d.C * direction(d.Beta);
    const double as = d.a;  // the semi-major axis of an ellipsoid, the signed a of a hyperboloid's branch
    const double a2 = d.a * d.a, C2 = d.C * d.C;
    const char* names[] = {"Tp", "Tp+Te", "Tp-Te"};
    const double p[] = {d.Tp, d.Tp + d.Te, d.Tp - d.Te};
    for (int i = 0; i < 3; ++i) {
      const Vec3 u = pointing(p[i]);
      // Distance along u from the feed (a focus) to the conic: |P| -+ |P - feed| = 2a is linear in it.
      const double fu = dot(feed, u);
      double dist;
      bool hit;
      if (kind == Kind::ellipsoid) {
        dist = 2 * (a2 - C2) / (fu + 2 * as);
        hit = dist > 0;
      } else {
        dist = 2 * (a2 - C2) / (fu - 2 * as);
        hit = dist > 0 && 2 * as + dist >= 0;
      }
      const Vec3 P = feed + dist * u;
      if (!hit || !(P.x * P.x + P.y * P.y < 4 * d.F * (P.z + d.F))) {
        find("ray-misses",
             "the feed ray at " + std::string(names[i]) + " (" + deg(p[i]) + ") of " + ctx +
                 (hit ? " meets the subreflector outside the paraboloid" : " misses the subreflector"));
        return false;
      }
    }
    return true;
  }
};

bool finite_positive(double v) {
  return std::isfinite(v) && v > 0;
}

}  // namespace

std::optional<Family> family_of(std::string_view text) {
  if (text == "hyperboloid") return Family::hyperboloid;
  if (text == "ellipsoid") return Family::ellipsoid;
  if (text == "any") return Family::any;
  return std::nullopt;
}

bool admits(Family f, Kind k) {
  switch (f) {
    case Family::hyperboloid:
      return k != Kind::ellipsoid;
    case Family::ellipsoid:
      return k == Kind::ellipsoid;
    case Family::any:
      return true;
  }
  return false;
}

ExactDesigns exact_designs(int option, const Record& in, Family family) {
  Work w{option, in, family, {}, {}};
  if (option < 1 || option > 5) {
    w.find("out-of-range", "option " + std::to_string(option) + " is not one of 1 to 5");
    return w.out;
  }
  // The option's prescribed values, checked for range.
  struct Need {
    const char* name;
    double v;
    bool ok;
    const char* range;
  };
  const bool with_F = option == 2 || option == 3, with_To = option != 2 && option != 3;
  const bool with_Lm = option == 1 || option == 2 || option == 5, with_Ls = option >= 3;
  std::vector<Need> needs = {{"Dm", in.Dm, finite_positive(in.Dm), "positive"},
                             {"Tp", in.Tp, std::isfinite(in.Tp), "finite"}};
  if (option != 5)
    needs.push_back(
        {"Te", in.Te, std::isfinite(in.Te) && in.Te > 0 && in.Te < pi / 2, "between 0 and 90 degrees"});
  if (with_F) needs.push_back({"F", in.F, finite_positive(in.F), "positive"});
  if (with_Lm) needs.push_back({"Lm", in.Lm, finite_positive(in.Lm), "positive"});
  if (with_Ls) needs.push_back({"Ls", in.Ls, finite_positive(in.Ls), "positive"});
  if (with_To) needs.push_back({"To", in.To, std::isfinite(in.To), "finite"});
  bool ok = true;
  for (const Need& n : needs)
    if (!n.ok) {
      const bool angle = n.name[0] == 'T';
      w.find(std::isfinite(n.v) ? "out-of-range" : "not-finite",
             std::string(n.name) + " = " + (angle ? deg(n.v) : num(n.v)) + " must be " + n.range);
      ok = false;
    }
  if (!ok) return w.out;
  if (with_To && in.To == 0 && std::sin(0.5 * in.Tp) == 0) {
    w.find("undetermined",
           "with Tp = 0 and To = 0 the antenna is on-axis, and the axis condition holds for every "
           "subreflector eccentricity: option " +
               std::to_string(option) +
               " leaves the design undetermined; options 2 and 3, which prescribe F, give the classical "
               "Cassegrain and Gregorian");
    return w.out;
  }
  if (with_To && !(in.To < 0 && in.To > -pi)) {
    w.find("offset-not-negative",
           "the offset angle To = " + deg(in.To) + " must lie between -180 and 0 degrees");
    return w.out;
  }

  if (with_To)
    w.from_offset(in.To, in.Tp);
  else
    w.from_aperture(in.F, in.Te, in.Dm, in.Tp);

  std::sort(w.out.designs.begin(), w.out.designs.end(), [](const ExactDesign& x, const ExactDesign& y) {
    return x.record.To != y.record.To ? x.record.To < y.record.To : x.record.Beta < y.record.Beta;
  });
  if (w.out.designs.empty() && !w.filtered.empty()) {
    const Side& s = w.filtered.front();
    if (family == Family::hyperboloid)
      w.find("no-hyperboloid", "the values need an ellipsoidal subreflector (e = " + num(std::abs(s.es)) +
                                   ", To = " + deg(s.To) + "); no hyperboloid meets them");
    else
      w.find("no-ellipsoid", "the values need a hyperboloidal subreflector (e = " + num(std::abs(s.es)) +
                                 ", To = " + deg(s.To) + "); no ellipsoid meets them");
  }
  // The traced measures of a design made exactly, not by the specified formulas; the finding that the
  // report's rim formula does not hold concerns only the report, which an exact design has not.
  for (ExactDesign& d : w.out.designs) {
    d.measures = measure(d.record, false);
    std::erase_if(d.measures.findings, [](const Finding& f) { return f.code == "rim-formula"; });
  }
  return w.out;
}

}  // namespace reflsyn::model
