// The exact antenna checked by physics: traced rays obey the law of reflection against tangents taken from
// nearby surface points, leave the paraboloid parallel to its axis with one path length and meet it Dm apart;
// the subreflector's rim is a plane curve whose projection is the ellipse measured; the worked and published
// designs give their known values; each finding is raised where it should be and nowhere else.
#include "model/model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace reflsyn::model {
namespace {

constexpr double kPi = std::numbers::pi;
// The dialogue's degree, in single precision, so that the solved records are the program's own.
constexpr float kDegreeF = 0.017453292f;
constexpr double kDegree = kPi / 180;

struct Case {
  const char* name;
  int option;
  float Dm, F, Lm, Ls, Te, To, Tp;  // angles in degrees; the option's five are used
};

reflsyn::geometry::Design solved(const Case& c) {
  reflsyn::geometry::Design d;
  d.Dm = c.Dm, d.F = c.F, d.Lm = c.Lm, d.Ls = c.Ls;
  d.Te = c.Te * kDegreeF, d.To = c.To * kDegreeF, d.Tp = c.Tp * kDegreeF;
  reflsyn::geometry::solve<float>(c.option, d);
  return d;
}

// Designs of every option and both hyperboloid branches. (The design formulas give no usable ellipsoid:
// where only an ellipsoid exists they print a negative F; the ellipsoids are tested from their own records
// below.)
const Case kDesigns[] = {
    {"worked design", 1, 100, 0, 60, 0, 15, -50, -100},
    {"option 2", 2, 100, 300, 60, 0, 15, 0, -100},
    {"option 3", 3, 100, 300, 0, 160, 15, 0, -100},
    {"option 4", 4, 120, 0, 0, 150, 12, -40, -95},
    {"option 5", 5, 100, 0, 60, 160, 0, -50, -100},
    {"Granet 2002 example 1 (branch nearer Fo)", 1, 100, 0, 107.772f, 0, 11.8767f, -40.608f, 33.2295f},
    {"option 1, small offset", 1, 60, 0, 40, 0, 20, -45, -80},
    {"large feed cone", 1, 100, 0, 60, 0, 30, -70, -90},
};

// The record of a design with its dependent values worked out again in double precision from the prescribed
// F, To, Tp, Te and Lm by the design relations (axis condition, path relation, aperture relation): an antenna
// that meets them exactly, where the single-precision record meets them to its rounding.
Record exact_record(const reflsyn::geometry::Design& d) {
  using std::sin, std::cos, std::tan, std::atan, std::abs;
  Record r;
  r.F = d.F, r.To = d.To, r.Tp = d.Tp, r.Te = d.Te, r.Lm = d.Lm;
  r.Beta = 0.5 * r.Tp + atan(sin(0.5 * r.To) * sin(0.5 * r.Tp) /
                             (sin(0.5 * (r.Tp - r.To)) + sin(0.5 * r.Tp) * cos(0.5 * r.To)));
  const double Ts = r.Tp - r.Beta;
  r.e = sin(0.5 * (r.Beta + Ts)) / sin(0.5 * (r.Beta - Ts));
  r.H = 2 * r.F * tan(-0.5 * r.To);
  r.Ls = sin(r.Beta - r.To) / sin(Ts) * (r.H / sin(abs(r.To)) - r.Lm);
  r.a = r.H / (2 * sin(abs(r.To))) - 0.5 * (r.Lm + r.Ls);
  r.C = r.a * r.e;
  r.Dm = 4 * r.F * tan(0.5 * r.Te) * sin(Ts) / sin(r.Beta);
  return r;
}

// The published offset Gregorian (Granet 2002, example 2), entered from its values (e and a to five and six
// digits).
Record granet_example2() {
  Record r;
  r.Dm = 100, r.F = 82.7999, r.Lm = 109.249, r.Ls = 41.2498, r.Te = 11.9131 * kDegree;
  r.To = -39.0356 * kDegree, r.Tp = -10.4030 * kDegree, r.H = 58.6999;
  r.e = 0.49277, r.a = 28.6477, r.C = 14.1168, r.Beta = 5.4 * kDegree;
  return r;
}

// A Gregorian chosen first: the paraboloid (F, To), the feed axis Tp, Po beyond Fo on the line from Qo
// through Fo, the feed Ls behind Po on its axis; the ellipsoid is the one with foci Fo and the feed through
// Po. Its aperture comes from the focal property alone: each edge ray's subreflector point found by bisection
// on the ellipse's focal sum, then the paraboloid point seen from Fo in the opposite direction.
struct HandBuilt {
  Record record;
  Vec3 Po, Qo;
  double top, bottom;  // heights of the edge rays on the paraboloid
};
HandBuilt hand_built_gregorian(double To_deg = -40, double Tp_deg = -10, double Te_deg = 12, double Ls = 40,
                               double beyond = 15) {
  const double F = 80, To = To_deg * kDegree, Tp = Tp_deg * kDegree, Te = Te_deg * kDegree;
  const double H = 2 * F * std::tan(-To / 2);
  HandBuilt g;
  g.Qo = {H, 0, H * H / (4 * F) - F};
  g.Po = -(beyond / norm(g.Qo)) * g.Qo;
  const Vec3 axis = {std::sin(Tp), 0, std::cos(Tp)};
  const Vec3 feed = g.Po - Ls * axis;
  const double two_a = norm(g.Po) + norm(g.Po - feed), C = 0.5 * norm(feed);
  Record& r = g.record;
  r.F = F, r.To = To, r.Tp = Tp, r.Te = Te, r.H = H, r.Ls = Ls, r.Lm = norm(g.Qo - g.Po);
  r.Beta = std::atan2(-feed.x, -feed.z), r.C = C, r.a = 0.5 * two_a, r.e = C / r.a;
  auto edge_height = [&](double angle) {
    const Vec3 d = {std::sin(angle), 0, std::cos(angle)};
    double lo = 0, hi = two_a;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (norm(feed + mid * d) + mid < two_a ? lo : hi) = mid;
    }
    const Vec3 s = unit(-(feed + lo * d));  // the reflected ray passes through Fo
    return 2 * F / (1 - s.z) * s.x;         // paraboloid point along s from its focus
  };
  g.top = edge_height(Tp - Te), g.bottom = edge_height(Tp + Te);
  r.Dm = std::abs(g.top - g.bottom);
  return g;
}

Antenna built(const Record& r) {
  std::vector<Finding> why;
  const auto a = Antenna::build(r, &why);
  if (!a) {
    ADD_FAILURE() << why.at(0).message;
    std::abort();
  }
  return *a;
}

// Law of reflection against the tangent plane spanned by two chords of the surface through the hit point:
// the tangential components of the direction are kept, the normal one reversed.
void expect_reflection(Vec3 in, Vec3 out, Vec3 t1, Vec3 t2, double tol, const std::string& what) {
  const Vec3 u = unit(t1), n = unit(cross(t1, t2)), w = cross(n, u);
  EXPECT_NEAR(dot(out, u), dot(in, u), tol) << what << ": first tangential component";
  EXPECT_NEAR(dot(out, w), dot(in, w), tol) << what << ": second tangential component";
  EXPECT_NEAR(dot(out, n), -dot(in, n), tol) << what << ": normal component";
}

// Every traced ray of the cone: the subreflector point on the conic with foci Fo and the feed (its focal
// distances differ, or add up, by 2a), both reflections by the law, the outgoing ray parallel to +z, the
// optical path to the aperture plane the same for all.
void expect_traced_physics(const Antenna& ant, const std::string& name) {
  const double size = ant.F() + ant.C() + ant.Dm();
  const double h = 1e-5;  // angular step of the chords, radians
  double path0 = NAN;
  for (double theta : {0.0, 0.5 * ant.Te(), ant.Te()})
    for (int k = 0; k < 8; ++k) {
      const double phi = 2 * kPi * k / 8;
      const std::string ray = name + ", ray (" + std::to_string(theta) + ", " + std::to_string(phi) + ")";
      const RayPath t = ant.trace(theta, phi);
      ASSERT_TRUE(t.at_sub && t.at_main) << ray;
      const double to_fo = norm(t.sub_hit), to_feed = norm(t.sub_hit - ant.feed());
      const double focal = ant.kind() == Kind::ellipsoid ? to_fo + to_feed : std::abs(to_fo - to_feed);
      EXPECT_NEAR(focal, 2 * ant.a(), 1e-12 * size) << ray << ": focal distances";

      const Vec3 s1 =
          *ant.sub_point(ant.feed_ray(theta + h, phi)) - *ant.sub_point(ant.feed_ray(theta - h, phi));
      const Vec3 s2 =
          *ant.sub_point(ant.feed_ray(h, phi + kPi / 2)) - *ant.sub_point(ant.feed_ray(h, phi - kPi / 2));
      const Vec3 s2b = theta == 0 ? s2
                                  : *ant.sub_point(ant.feed_ray(theta, phi + h)) -
                                        *ant.sub_point(ant.feed_ray(theta, phi - h));
      expect_reflection(t.dir, t.sub_out, s1, s2b, 1e-8, ray + " at the subreflector");

      const double d = 1e-6 * size;
      const Vec3 m = t.main_hit;
      expect_reflection(t.sub_out, t.main_out, ant.main_point(m.x + d, m.y) - ant.main_point(m.x - d, m.y),
                        ant.main_point(m.x, m.y + d) - ant.main_point(m.x, m.y - d), 1e-8,
                        ray + " at the paraboloid");
      EXPECT_NEAR(t.main_out.x, 0, 1e-9) << ray << ": leaves parallel to the axis";
      EXPECT_NEAR(t.main_out.y, 0, 1e-9) << ray << ": leaves parallel to the axis";
      EXPECT_NEAR(t.main_out.z, 1, 1e-9) << ray << ": leaves along +z";
      if (std::isnan(path0)) path0 = t.path;
      EXPECT_NEAR(t.path, path0, 1e-9 * path0) << ray << ": optical path";
    }
}

TEST(ModelTrace, RaysOfEveryOptionObeyTheLawsOfReflectionAndLeaveInPhase) {
  for (const Case& c : kDesigns) {
    const reflsyn::geometry::Design d = solved(c);
    expect_traced_physics(built(record_of(d)), c.name);
    expect_traced_physics(built(exact_record(d)), std::string(c.name) + " (double record)");
  }
}

TEST(ModelTrace, TheFeedConeFillsTheApertureCircle) {
  for (const Case& c : kDesigns) {
    const reflsyn::geometry::Design d = solved(c);
    // The single-precision record meets its Dm to its own rounding; the exact one to the trace's precision.
    const Record r = exact_record(d);
    const Antenna ant = built(r);
    for (int k = 0; k < 24; ++k) {
      const RayPath t = ant.trace(r.Te, 2 * kPi * k / 24);
      ASSERT_TRUE(t.at_main) << c.name;
      EXPECT_NEAR(std::hypot(t.main_hit.x - r.H, t.main_hit.y), 0.5 * r.Dm, 1e-9 * r.Dm)
          << c.name << ": edge ray " << k << " off the aperture circle";
    }
    const RayPath central = ant.trace(0, 0);
    EXPECT_NEAR(norm(central.sub_hit - central.feed), r.Ls, 1e-9 * r.Dm) << c.name << ": Ls";
    EXPECT_NEAR(norm(central.main_hit - central.sub_hit), r.Lm, 1e-9 * r.Dm) << c.name << ": Lm";
    EXPECT_NEAR(central.main_hit.x, r.H, 1e-9 * r.Dm) << c.name << ": Qo at H";

    const Measures single = measure(record_of(d));
    EXPECT_NEAR(single.aperture, d.Dm, 2e-6 * d.Dm) << c.name << ": single-precision record";
    EXPECT_NEAR(single.aperture_centre, d.H, 2e-6 * d.Dm) << c.name;
  }
}

TEST(ModelRim, IsAPlaneCurveThatProjectsOntoTheMeasuredEllipse) {
  struct Named {
    std::string name;
    Record record;
  };
  std::vector<Named> records = {{"Granet 2002 example 2 (ellipsoid)", granet_example2()},
                                {"hand-built Gregorian", hand_built_gregorian().record}};
  for (const Case& c : kDesigns) records.push_back({c.name, record_of(solved(c))});
  for (const auto& [name, record] : records) {
    const char* const c_name = name.c_str();
    const Antenna ant = built(record);
    const Measures m = measure(record, false);
    const std::vector<Vec3> rim = ant.sub_rim(72);
    ASSERT_EQ(rim.size(), 72u) << c_name;
    const double size = ant.F() + ant.C() + ant.Dm();
    const Vec3 n = unit(cross(rim[18] - rim[0], rim[40] - rim[0]));
    const Vec3 centre = ant.to_sub({m.Csr_x, 0, m.Csr_z});
    for (const Vec3& p : rim) {
      EXPECT_NEAR(dot(p - rim[0], n), 0, 1e-9 * size) << c_name << ": rim out of its plane";
      const Vec3 d = unit(p - ant.feed());
      EXPECT_NEAR(std::acos(std::clamp(dot(d, ant.feed_axis()), -1.0, 1.0)), ant.Te(), 1e-9) << c_name;
      const Vec3 s = ant.to_sub(p);
      const double u = (s.x - centre.x) / (0.5 * m.DSX), v = s.y / (0.5 * m.DSY);
      EXPECT_NEAR(u * u + v * v, 1, 1e-9) << c_name << ": rim projection off the ellipse";
    }
    // The centre point lies on the rimmed subreflector.
    EXPECT_TRUE(ant.in_feed_cone(ant.to_main(centre))) << c_name;
    const Vec3 cm = ant.to_main(centre);
    const double to_fo = norm(cm), to_feed = norm(cm - ant.feed());
    EXPECT_NEAR(ant.kind() == Kind::ellipsoid ? to_fo + to_feed : std::abs(to_fo - to_feed), 2 * ant.a(),
                1e-9 * size)
        << c_name << ": Csr on the conic";
  }
}

// The shadowed area by lines of the aperture: on each line x = const the shadow's edge is found by bisection
// on the exact test, from a fine scan of y.
double blocked_by_lines(const Antenna& ant, double centre, double R) {
  constexpr int kLines = 2000, kScan = 200;
  double area = 0;
  for (int i = 0; i < kLines; ++i) {
    const double x = centre - R + (i + 0.5) * 2 * R / kLines;
    const double w = std::sqrt(R * R - (x - centre) * (x - centre));
    double len = 0;
    bool prev = ant.shadowed(x, -w);
    double start = prev ? -w : 0;
    for (int j = 1; j <= kScan; ++j) {
      double y = -w + 2 * w * j / kScan;
      const bool now = ant.shadowed(x, y);
      if (now == prev) continue;
      double lo = y - 2 * w / kScan, hi = y;
      for (int b = 0; b < 50; ++b) {
        const double mid = 0.5 * (lo + hi);
        (ant.shadowed(x, mid) == prev ? lo : hi) = mid;
      }
      if (now)
        start = lo;
      else
        len += lo - start;
      prev = now;
    }
    if (prev) len += w - start;
    area += len * 2 * R / kLines;
  }
  return area / (kPi * R * R);
}

TEST(ModelShadow, BlockedFractionAgreesWithTheShadowTracedLineByLine) {
  // The worked design, a subreflector shadowing most of the aperture, ones whose surface folds over along the
  // beam inside the rim but outside the aperture, and a wide Gregorian whose fold lies over the aperture, so
  // that the conic's grazing outline, not the rim, bounds part of the shadow.
  struct Named {
    std::string name;
    Record record;
  };
  std::vector<Named> records;
  const Case cases[] = {
      kDesigns[0],
      {"large shadow", 1, 100, 0, 30, 0, 5, -70, 30},
      {"fold inside the rim", 1, 100, 0, 60, 0, 30, -80, -90},
      {"fold inside a wide rim", 1, 100, 0, 60, 0, 45, -80, -85},
      {"large feed cone", 1, 100, 0, 60, 0, 30, -70, -90},
  };
  for (const Case& c : cases) records.push_back({c.name, record_of(solved(c))});
  records.push_back(
      {"wide Gregorian folded over the aperture", hand_built_gregorian(-60, -30, 60, 40, 30).record});
  for (const auto& [name, r] : records) {
    const Measures m = measure(r, false);
    const double lines = blocked_by_lines(built(r), m.aperture_centre, 0.5 * m.aperture);
    EXPECT_GT(m.blocked_fraction, 0) << name;
    EXPECT_NEAR(m.blocked_fraction, lines, 1e-4) << name;
  }
}

std::vector<std::string> codes(const Measures& m) {
  std::vector<std::string> out;
  for (const Finding& f : m.findings) out.push_back(f.code);
  return out;
}

TEST(ModelDesigns, TheWorkedDesignsExactValues) {
  const Measures m = measure(record_of(solved(kDesigns[0])));
  EXPECT_EQ(m.kind, Kind::hyperboloid_near_feed);
  EXPECT_NEAR(m.e, 2.752, 5e-4);
  EXPECT_NEAR(m.a, 79.947, 5e-4);
  EXPECT_NEAR(m.Tu / kDegree, -57.31, 5e-3);
  EXPECT_NEAR(m.Tl / kDegree, -42.23, 5e-3);
  EXPECT_NEAR(m.Csr_x, 243.719, 5e-4);
  EXPECT_NEAR(m.Csr_z, -210.295, 5e-4);
  EXPECT_NEAR(m.DSX, 93.628, 5e-4);
  EXPECT_NEAR(m.DSY, 85.432, 5e-4);
  EXPECT_NEAR(m.Df_mr, 61.502, 5e-4);
  EXPECT_NEAR(m.Dsr_mr, -16.299, 5e-4);
  EXPECT_NEAR(m.aperture, 100.000, 5e-4);
  EXPECT_NEAR(100 * m.blocked_fraction, 9.28, 5e-3);
  EXPECT_EQ(codes(m), std::vector<std::string>{"blocked"});
  EXPECT_EQ(m.findings[0].message, "the subreflector shadows 9.3% of the aperture area");
}

TEST(ModelDesigns, GranetExample1IsAClassicalCassegrainWithoutFindings) {
  const Measures m = measure(record_of(solved(kDesigns[5])));
  EXPECT_EQ(m.kind, Kind::hyperboloid_near_Fo);
  EXPECT_TRUE(m.findings.empty()) << m.findings[0].code << ": " << m.findings[0].message;
  EXPECT_NEAR(m.e, 2.520, 5e-4);
  EXPECT_NEAR(m.a, 6.897, 5e-4);
  EXPECT_NEAR(m.Tu / kDegree, -62.18, 5e-3);  // the paper's theta U
  EXPECT_NEAR(m.Tl / kDegree, -15.60, 5e-3);  // the paper's theta L
  // The paper designs a rim of 15; Tp, Te and Lm given to 0.0001 deg and 0.001 leave 15.0005.
  EXPECT_NEAR(m.DSX, 15.000, 1e-3);
  EXPECT_NEAR(m.Csr_x, 10.685, 5e-4);
  EXPECT_NEAR(m.Csr_z, -10.687, 5e-4);
  EXPECT_NEAR(m.Df_mr, 35.496, 5e-4);
  EXPECT_NEAR(m.Dsr_mr, 10.929, 5e-4);
  EXPECT_NEAR(m.blocked_fraction, 0, 0);
}

TEST(ModelDesigns, GranetExample2IsAGregorianOfTheSameRim) {
  const Record r = granet_example2();
  const Measures m = measure(r, false);
  EXPECT_EQ(m.kind, Kind::ellipsoid);
  EXPECT_NEAR(m.aperture, 100, 1e-4 * 100 * 5);
  EXPECT_NEAR(m.aperture_centre, r.H, 1e-4 * 100 * 5);
  EXPECT_NEAR(m.DSX, 15.000, 1e-4 * 15 * 5);
  EXPECT_TRUE(m.findings.empty()) << m.findings[0].code << ": " << m.findings[0].message;
  // Read as the design formulas' output, an ellipsoid is a design they cannot produce.
  EXPECT_EQ(codes(measure(r)), std::vector<std::string>{"no-hyperboloid"});
}

TEST(ModelDesigns, AHandBuiltGregorianTracesThroughFo) {
  const HandBuilt g = hand_built_gregorian();
  const Record& r = g.record;
  const Antenna ant = built(r);
  EXPECT_EQ(ant.kind(), Kind::ellipsoid);
  expect_traced_physics(ant, "hand-built Gregorian");
  const RayPath central = ant.trace(0, 0);
  EXPECT_NEAR(norm(central.sub_hit - g.Po), 0, 1e-9 * r.F);
  EXPECT_NEAR(norm(central.main_hit - g.Qo), 0, 1e-9 * r.F);
  for (double phi : {0.0, 1.0, 2.0, kPi}) {
    // Each ray reflected by the ellipsoid crosses Fo before it reaches the paraboloid.
    const RayPath t = ant.trace(r.Te, phi);
    const double along = dot(-t.sub_hit, t.sub_out);
    EXPECT_NEAR(norm(t.sub_hit + along * t.sub_out), 0, 1e-9 * r.F) << phi;
    EXPECT_GT(along, 0);
    EXPECT_LT(along, norm(t.main_hit - t.sub_hit));
  }
  const Measures m = measure(r, false);
  EXPECT_NEAR(m.aperture, r.Dm, 1e-9 * r.F);
  EXPECT_NEAR(m.aperture_centre, 0.5 * (g.top + g.bottom), 1e-9 * r.F);
  EXPECT_NEAR(m.Tu, std::atan2(-g.top, -(g.top * g.top / (4 * r.F) - r.F)), 1e-12);
}

TEST(ModelFindings, EachIsRaisedWhereItHoldsAndNowhereElse) {
  struct Expect {
    Case design;
    std::vector<std::string> codes;
  };
  const Expect table[] = {
      {kDesigns[0], {"blocked"}},
      {kDesigns[5], {}},
      {{"clear", 1, 100, 0, 150, 0, 5, -80, -170}, {}},
      {{"feed in the beam", 1, 100, 0, 150, 0, 5, -80, -160}, {"feed-in-beam"}},
      {{"To positive", 1, 100, 0, 30, 0, 5, 10, -170},
       {"offset-not-negative", "no-hyperboloid", "negative-length"}},
      {{"ellipsoid from the formulas", 1, 100, 0, 30, 0, 5, -80, -70}, {"no-hyperboloid", "negative-length"}},
      {{"Lm beyond Qo", 1, 100, 0, 400, 0, 15, -50, -100},
       {"no-hyperboloid", "negative-length", "ray-misses"}},
      {{"feed axis near the subreflector axis", 1, 100, 0, 150, 0, 30, -80, -110}, {"rim-formula"}},
      {{"Po behind the feed", 1, 100, 0, 60, 0, 15, -50, 10},
       {"no-hyperboloid", "negative-length", "rim-formula", "ray-misses"}},
      // A sound hyperboloid whose rim reaches behind the paraboloid once raised no-hyperboloid as well.
      {{"subreflector through the main reflector", 1, 60, 0, 20, 0, 20, -45, -100}, {"ray-misses"}},
      {{"option 4, Ls too large: Lm negative", 4, 100, 0, 0, 600, 15, -50, -100},
       {"negative-length", "ray-misses"}},
      {{"option 5, ellipsoid only: Te negative", 5, 100, 0, 60, 40, 0, -60, -20}, {"no-hyperboloid"}},
      {{"To = 0", 1, 100, 0, 60, 0, 15, 0, -100}, {"not-finite"}},
  };
  for (const Expect& x : table) {
    const Measures m = measure(record_of(solved(x.design)));
    std::string all;
    for (const Finding& f : m.findings) all += f.code + ": " + f.message + "\n";
    EXPECT_EQ(codes(m), x.codes) << x.design.name << "\n" << all;
    for (const Finding& f : m.findings) EXPECT_FALSE(f.message.empty());
  }
}

TEST(ModelFindings, ARecordWithANonFiniteValueSaysSoAndNothingElse) {
  Record r = record_of(solved(kDesigns[0]));
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    Record s = r;
    s.Beta = bad;
    const Measures m = measure(s);
    EXPECT_EQ(codes(m), std::vector<std::string>{"not-finite"});
    EXPECT_NE(m.findings[0].message.find("Beta"), std::string::npos) << m.findings[0].message;
    EXPECT_TRUE(std::isnan(m.Tu) && std::isnan(m.DSX) && std::isnan(m.blocked_fraction));
    EXPECT_FALSE(Antenna::build(s));
  }
}

}  // namespace
}  // namespace reflsyn::model

namespace reflsyn::model {
namespace {

// A feed cone narrower than the doubles resolve about its axis (Te = 1e-30 deg): its edge rays trace the
// axis ray's line, the aperture is 0 and the blocked fraction NaN, and the finding not-finite says so
// (found: no word). A cone of 1e-6 deg still traces its aperture, with no such finding.
TEST(ModelFindings, ACollapsedFeedConeSaysWhyItsValuesAreMissing) {
  for (float Te : {1e-30f, 1e-6f}) {
    SCOPED_TRACE(Te);
    Case c = kDesigns[0];
    c.Te = Te;
    const Measures m = measure(record_of(solved(c)));
    const std::vector<std::string> got = codes(m);
    const bool collapsed = std::find(got.begin(), got.end(), "not-finite") != got.end();
    EXPECT_EQ(collapsed, !(m.aperture > 0));
    EXPECT_EQ(collapsed, std::isnan(m.blocked_fraction));
    EXPECT_EQ(collapsed, Te < 1e-20f);
  }
}

}  // namespace
}  // namespace reflsyn::model

namespace reflsyn::model {
namespace {

// Random classical Cassegrains (Tp > 0, the branch nearer Fo) solved by option 1, then by each other option
// from the values option 1 derived: all five records are one antenna, and the model traces it as one, with
// the same kind, feed, edges, aperture, blocked fraction and findings. Options 2 and 3 write such a design
// with C negative and Beta turned by 180 degrees (found: read as the other branch, their records traced an
// aperture of 19.9 in place of 100 with false blocked, feed-in-beam and no-hyperboloid findings).
TEST(ModelDesigns, EveryOptionTracesTheSameCassegrain) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> unit(0, 1);
  int compared = 0;
  for (int k = 0; k < 40 && compared < 8; ++k) {
    reflsyn::geometry::Design one;
    one.Dm = 100, one.Lm = static_cast<float>(90 + 40 * unit(random));
    one.Te = static_cast<float>((9 + 5 * unit(random)) * kDegree);
    one.To = static_cast<float>((-45 + 10 * unit(random)) * kDegree);
    one.Tp = static_cast<float>((25 + 15 * unit(random)) * kDegree);
    reflsyn::geometry::solve<double>(1, one);
    const Measures m1 = measure(record_of(one));
    if (m1.kind != Kind::hyperboloid_near_Fo || !m1.findings.empty()) continue;
    ++compared;
    const std::optional<Antenna> a1 = Antenna::build(record_of(one));
    ASSERT_TRUE(a1);
    for (int option = 2; option <= 5; ++option) {
      SCOPED_TRACE("design " + std::to_string(k) + ", option " + std::to_string(option));
      reflsyn::geometry::Design d;
      d.Dm = one.Dm, d.F = one.F, d.Lm = one.Lm, d.Ls = one.Ls, d.Te = one.Te, d.To = one.To, d.Tp = one.Tp;
      reflsyn::geometry::solve<double>(option, d);
      const Measures m = measure(record_of(d));
      EXPECT_EQ(m.kind, m1.kind);
      EXPECT_EQ(codes(m), codes(m1));
      EXPECT_NEAR(m.aperture, m1.aperture, 1e-3);
      EXPECT_NEAR(m.Tu, m1.Tu, 1e-5);
      EXPECT_NEAR(m.Tl, m1.Tl, 1e-5);
      EXPECT_NEAR(m.Dsr_mr, m1.Dsr_mr, 1e-3);
      EXPECT_NEAR(m.blocked_fraction, m1.blocked_fraction, 1e-6);
      const std::optional<Antenna> a = Antenna::build(record_of(d));
      ASSERT_TRUE(a);
      EXPECT_NEAR(norm(a->feed() - a1->feed()), 0, 1e-3);
      EXPECT_NEAR(a->C(), a1->C(), 1e-3);
    }
  }
  EXPECT_EQ(compared, 8);
}

}  // namespace
}  // namespace reflsyn::model
