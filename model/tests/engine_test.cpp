// Tests of the exact design engine. Antennas are built first from their geometry (the paraboloid, the place
// of the subreflector point Po, the feed axis, and the feed placed on that axis where the axis condition puts
// it), their aperture measured by the model's trace; each option's five values are taken from them and the
// engine asked to recover the rest. The axis condition is checked by tracing a feed's polarisation.
#include "model/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "arith/arith.hpp"
#include "geometry/geometry.hpp"

namespace {

using reflsyn::model::ExactDesign;
using reflsyn::model::ExactDesigns;
using reflsyn::model::Family;
using reflsyn::model::Kind;
using reflsyn::model::Record;
using reflsyn::model::Vec3;

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;

Vec3 direction(double t) {
  return {-std::sin(t), 0, -std::cos(t)};
}
Vec3 pointing(double p) {
  return {std::sin(p), 0, std::cos(p)};
}

// |x - want| within tol of want's size (of 1 for an angle or a number near zero).
::testing::AssertionResult near(const char* what, double x, double want, double tol, double floor = 0) {
  const double scale = std::max(std::abs(want), floor);
  if (std::abs(x - want) <= tol * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << " = " << x << ", want " << want << " (relative " << std::abs(x - want) / scale << ")";
}

// Every field of a record within tol of the wanted record's, relative; an angle smaller than `floor` radians
// within tol * floor.
void expect_record_near(const Record& g, const Record& want, double tol, double floor) {
  EXPECT_TRUE(near("Dm", g.Dm, want.Dm, tol));
  EXPECT_TRUE(near("F", g.F, want.F, tol));
  EXPECT_TRUE(near("Lm", g.Lm, want.Lm, tol));
  EXPECT_TRUE(near("Ls", g.Ls, want.Ls, tol));
  EXPECT_TRUE(near("Te", g.Te, want.Te, tol, floor));
  EXPECT_TRUE(near("To", g.To, want.To, tol, floor));
  EXPECT_TRUE(near("Tp", g.Tp, want.Tp, tol, floor));
  EXPECT_TRUE(near("H", g.H, want.H, tol));
  EXPECT_TRUE(near("e", g.e, want.e, tol));
  EXPECT_TRUE(near("a", g.a, want.a, tol));
  EXPECT_TRUE(near("C", g.C, want.C, tol));
  EXPECT_TRUE(near("Beta", g.Beta, want.Beta, tol, floor));
}

// An antenna chosen first: the paraboloid (F), the directions of Qo (To) and of the feed axis (Tp), the
// feed's half angle (Te), and the place of Po on the line from Fo through Qo as a fraction of |Fo Qo|:
// between 0 and 1 Po lies between Fo and Qo (a hyperboloid), below 0 beyond Fo (an ellipsoid).
struct Chosen {
  const char* name;
  double F, To, Tp, Te, place;
  Kind kind;
};

const Chosen kAntennas[] = {
    {"worked", 311.955, -50 * deg, -100 * deg, 15 * deg, 0.8420, Kind::hyperboloid_near_feed},
    {"near-feed shallow", 80, -35 * deg, -60 * deg, 20 * deg, 0.5, Kind::hyperboloid_near_feed},
    {"near-feed steep", 2.5, -70 * deg, -130 * deg, 10 * deg, 0.3, Kind::hyperboloid_near_feed},
    {"Cassegrain (Granet 1)", 107.3, -40.608 * deg, 33.2295 * deg, 11.8767 * deg, 0.7,
     Kind::hyperboloid_near_Fo},
    {"Cassegrain low", 40, -30 * deg, 20 * deg, 12 * deg, 0.75, Kind::hyperboloid_near_Fo},
    {"Gregorian (Granet 2)", 82.8, -39.0356 * deg, -10.403 * deg, 11.9131 * deg, -0.17, Kind::ellipsoid},
    {"Gregorian radio telescope", 600, -75 * deg, -40 * deg, 18 * deg, -0.25, Kind::ellipsoid},
    {"Gregorian compact", 12, -60 * deg, -25 * deg, 14 * deg, -0.4, Kind::ellipsoid},
};

// The antenna's record, built from its geometry. The feed lies on the feed axis line through Po at the
// distance Ls behind it; the axis condition asks that the conic with foci Fo and the feed through Po also
// pass through the point Z where that line crosses the paraboloid's axis, and for a point of the line the
// focal distances are linear in Ls, which fixes Ls.
std::optional<Record> build(const Chosen& c) {
  Record d;
  d.F = c.F, d.To = c.To, d.Tp = c.Tp, d.Te = c.Te;
  const double rho = 2 * c.F / (1 + std::cos(c.To));  // |Fo Qo|
  const double r = c.place * rho;
  const Vec3 Po = r * direction(c.To), w = pointing(c.Tp);
  const double z = -Po.x / w.x;  // Z = Po + z w
  const double P = norm(Po), Z = norm(Po + z * w);
  std::vector<double> Ls;
  if (r < 0) {
    Ls.push_back(0.5 * (Z - P - z));  // |P| + |P - feed| the same at Po and Z, Z behind the feed
  } else {
    Ls.push_back(0.5 * (P - Z - z));  // |P| - |P - feed| the same, Z behind the feed
    Ls.push_back(0.5 * (P + Z - z));  // opposite, Z ahead of the feed: on the other branch
  }
  bool found = false;
  for (double l : Ls) {
    if (!(l > 0) || (l + z > 0) != (Ls.size() == 2 && l == Ls[1])) continue;
    d.Ls = l;
    found = true;
  }
  if (!found) return std::nullopt;
  const Vec3 feed = Po - d.Ls * w;
  d.C = 0.5 * norm(feed);
  d.Beta = std::atan2(-feed.x, -feed.z);
  d.a = r < 0 ? 0.5 * (P + d.Ls) : 0.5 * (P - d.Ls);
  d.e = d.C / d.a;
  d.Lm = rho - r;
  d.H = 2 * c.F * std::tan(-0.5 * c.To);
  d.Dm = 1;  // measured below
  const auto m = reflsyn::model::Antenna::build(d);
  if (!m) return std::nullopt;
  const auto up = m->trace(pointing(c.Tp + c.Te)), down = m->trace(pointing(c.Tp - c.Te));
  if (!up.at_main || !down.at_main) return std::nullopt;
  d.Dm = std::abs(up.main_hit.x - down.main_hit.x);
  return d;
}

// The option's five prescribed values taken from a record, the rest left zero.
Record prescribed(int option, const Record& d) {
  Record p;
  p.Dm = d.Dm, p.Tp = d.Tp;
  if (option != 5) p.Te = d.Te;
  if (option == 2 || option == 3) p.F = d.F;
  if (option == 1 || option == 2 || option == 5) p.Lm = d.Lm;
  if (option >= 3) p.Ls = d.Ls;
  if (option != 2 && option != 3) p.To = d.To;
  return p;
}

// The design among several whose offset angle is nearest the wanted one.
const ExactDesign* nearest(const ExactDesigns& x, double To) {
  const ExactDesign* best = nullptr;
  for (const ExactDesign& d : x.designs)
    if (!best || std::abs(d.record.To - To) < std::abs(best->record.To - To)) best = &d;
  return best;
}

std::string findings_text(const ExactDesigns& x) {
  std::string s;
  for (const auto& f : x.findings) s += f.code + ": " + f.message + "\n";
  return s;
}

// The relations that make a design exact, on rays traced by the model: the central ray leaves the feed along
// Tp, meets Po after Ls and Qo Lm beyond, at the height H of the angle To; the rays at Tp +- Te in the plane
// of symmetry meet the paraboloid Dm apart.
void expect_traced_relations(const Record& d, double tol) {
  const auto m = reflsyn::model::Antenna::build(d);
  ASSERT_TRUE(m);
  const Vec3 feed = -2 * d.C * Vec3{std::sin(d.Beta), 0, std::cos(d.Beta)};
  const auto central = m->trace(pointing(d.Tp));
  ASSERT_TRUE(central.at_sub && central.at_main);
  const double size = d.Dm + d.F;
  EXPECT_TRUE(near("Ls", norm(central.sub_hit - feed), d.Ls, tol));
  EXPECT_TRUE(near("Lm", norm(central.main_hit - central.sub_hit), d.Lm, tol));
  EXPECT_TRUE(near("H", central.main_hit.x, d.H, tol));
  EXPECT_TRUE(near("To", std::atan2(-central.main_hit.x, -central.main_hit.z), d.To, tol, 1));
  // Po on the line from Fo towards Qo: before Fo for a hyperboloid, beyond it for an ellipsoid.
  const double along = dot(central.sub_hit, direction(d.To));
  EXPECT_TRUE(
      near("Po off the line Fo Qo", norm(central.sub_hit - along * direction(d.To)) / size, 0, tol, 1));
  EXPECT_EQ(along < 0, std::abs(d.e) < 1);
  const auto up = m->trace(pointing(d.Tp + d.Te)), down = m->trace(pointing(d.Tp - d.Te));
  ASSERT_TRUE(up.at_main && down.at_main);
  EXPECT_TRUE(near("Dm", std::abs(up.main_hit.x - down.main_hit.x), d.Dm, tol));
  EXPECT_TRUE(near("aperture centre", 0.5 * (up.main_hit.x + down.main_hit.x), d.H, tol));
}

TEST(EngineAntennas, TableBuildsEachKind) {
  for (const Chosen& c : kAntennas) {
    SCOPED_TRACE(c.name);
    const auto d = build(c);
    ASSERT_TRUE(d);
    EXPECT_EQ(reflsyn::model::Antenna::build(*d)->kind(), c.kind);
  }
}

TEST(EngineRecovers, EveryOptionEveryKind) {
  for (const Chosen& c : kAntennas) {
    const auto d = build(c);
    ASSERT_TRUE(d) << c.name;
    for (int option = 1; option <= 5; ++option) {
      SCOPED_TRACE(std::string(c.name) + ", option " + std::to_string(option));
      const ExactDesigns x = reflsyn::model::exact_designs(option, prescribed(option, *d), Family::any);
      const ExactDesign* got = nearest(x, d->To);
      ASSERT_TRUE(got) << findings_text(x);
      if (option != 2 && option != 3) {
        EXPECT_EQ(x.designs.size(), 1u);
      }
      EXPECT_EQ(got->kind, c.kind);
      const Record& g = got->record;
      expect_record_near(g, *d, 1e-10, 1);
      const Vec3 feed = -2 * g.C * Vec3{std::sin(g.Beta), 0, std::cos(g.Beta)};
      EXPECT_TRUE(near("feed", norm(got->feed - feed), 0, 1e-15, g.C));
      for (const ExactDesign& each : x.designs) {
        SCOPED_TRACE(std::string(reflsyn::model::kind_text(each.kind)));
        expect_traced_relations(each.record, 1e-12);
        EXPECT_TRUE(near("traced aperture", each.measures.aperture, each.record.Dm, 1e-9));
      }
      // The other family has no design for these values, and says so.
      const Family other = c.kind == Kind::ellipsoid ? Family::hyperboloid : Family::ellipsoid;
      const ExactDesigns none = reflsyn::model::exact_designs(option, prescribed(option, *d), other);
      for (const ExactDesign& each : none.designs) EXPECT_GT(std::abs(each.record.To - d->To), 1e-3);
      if (none.designs.empty()) {
        EXPECT_FALSE(none.findings.empty());
      }
    }
  }
}

// The polarisation of a feed whose field is linearly polarised in its own frame (a Huygens source: the
// reference vector x carried along the great circle from the feed axis w to the ray u), after a reflection
// on a conducting mirror of unit normal n, which reverses the tangential field.
Vec3 huygens(Vec3 x, Vec3 w, Vec3 u) {
  return x - (dot(u, x) / (1 + dot(u, w))) * (u + w);
}
Vec3 mirrored(Vec3 E, Vec3 n) {
  return 2 * dot(n, E) * n - E;
}
// |cross-polar / co-polar| of an aperture field E against the co-polar direction co (both across +z).
double cross_ratio(Vec3 E, Vec3 co) {
  const Vec3 cx = cross(Vec3{0, 0, 1}, co);
  return std::abs(dot(E, cx)) / std::abs(dot(E, co));
}

TEST(EngineAxisCondition, NoCrossPolarisationThroughBothMirrors) {
  for (const Chosen& c : kAntennas) {
    const auto d = build(c);
    ASSERT_TRUE(d);
    const ExactDesigns x = reflsyn::model::exact_designs(1, prescribed(1, *d), Family::any);
    ASSERT_EQ(x.designs.size(), 1u) << c.name;
    const Record& g = x.designs[0].record;
    const auto m = reflsyn::model::Antenna::build(g);
    ASSERT_TRUE(m);
    const Vec3 w = m->feed_axis();
    for (const Vec3 pol : {Vec3{std::cos(g.Tp), 0, -std::sin(g.Tp)}, Vec3{0, 1, 0}}) {
      SCOPED_TRACE(std::string(c.name) + (pol.y == 1 ? ", polarised across the plane" : ", in the plane"));
      auto aperture_field = [&](Vec3 u) {
        const auto t = m->trace(u);
        EXPECT_TRUE(t.at_main);
        EXPECT_NEAR(t.main_out.z, 1, 1e-12);
        return mirrored(mirrored(huygens(pol, w, u), t.sub_normal), t.main_normal);
      };
      const Vec3 E0 = aperture_field(w);
      const Vec3 co = unit(Vec3{E0.x, E0.y, 0});
      double worst = 0;
      for (int i = 1; i <= 8; ++i)
        for (int j = 0; j < 16; ++j)
          worst = std::max(worst, cross_ratio(aperture_field(m->feed_ray(g.Te * i / 8, j * pi / 8)), co));
      EXPECT_LT(worst, 1e-10);
    }
  }
}

// The contrast: a single offset paraboloid with the same F, To and Te, its feed at Fo pointing at Qo. Its
// cross-polarisation angle is known exactly: the field of a feed pointing at the vertex comes out
// uniformly polarised, so the tilted feed's field turns by the angle between two transports of the
// reference vector, the solid angle of the triangle vertex direction, feed axis, ray (whose tangent of
// half is |w0 . (w1 x u)| / (1 + w0.w1 + w1.u + u.w0)).
TEST(EngineAxisCondition, SingleOffsetParaboloidShowsItsCrossPolarisation) {
  for (const Chosen& c : kAntennas) {
    SCOPED_TRACE(c.name);
    const Vec3 w0 = {0, 0, -1}, w1 = direction(c.To);
    const Vec3 pol = {std::cos(c.To), 0, -std::sin(c.To)};  // x carried from w0 to w1 in the plane
    auto aperture_field = [&](Vec3 u) {
      const double s = 2 * c.F / (1 - u.z);  // focal distance of the paraboloid point along u
      const Vec3 p = s * u;
      const Vec3 n = unit(Vec3{-2 * p.x, -2 * p.y, 4 * c.F});
      EXPECT_NEAR(reflsyn::model::reflect(u, n).z, 1, 1e-12);
      return mirrored(huygens(pol, w1, u), n);
    };
    const Vec3 co = unit(aperture_field(w1));
    const Vec3 across = {0, 1, 0}, inplane = {std::cos(c.To), 0, -std::sin(c.To)};
    double worst = 0;
    for (int i = 1; i <= 8; ++i)
      for (int j = 0; j < 16; ++j) {
        const double th = c.Te * i / 8, ph = j * pi / 8;
        const Vec3 u = std::cos(th) * w1 + std::sin(th) * (std::cos(ph) * inplane + std::sin(ph) * across);
        const double ratio = cross_ratio(aperture_field(u), co);
        const double half = std::abs(dot(w0, cross(w1, u))) / (1 + dot(w0, w1) + dot(w1, u) + dot(u, w0));
        EXPECT_NEAR(ratio, std::tan(2 * std::atan(half)), 1e-12);
        worst = std::max(worst, ratio);
      }
    EXPECT_GT(worst, 1e-3);
  }
}

// Granet 2002's two published examples, from each option's values as the paper gives them (to its digits).
struct Published {
  const char* name;
  double Dm, F, Lm, Ls, Te, To, Tp, H, e, a, C, Beta, DSX;
  Kind kind;
};
const Published kPublished[] = {
    {"Granet 2002 example 2, Gregorian", 100, 82.7999, 109.249, 41.2498, 11.9131 * deg, -39.0356 * deg,
     -10.4030 * deg, 58.6999, 0.49277, 28.6477, 14.1168, 5.400 * deg, 15.000, Kind::ellipsoid},
    {"Granet 2002 example 1, Cassegrain", 100, 107.300, 107.772, 28.011, 11.8767 * deg, -40.608 * deg,
     33.2295 * deg, 79.400, -2.52016, -6.8966, 17.381, 10.100 * deg, 15.000, Kind::hyperboloid_near_Fo},
};

TEST(EnginePublished, GranetExamplesFromEveryOption) {
  for (const Published& p : kPublished) {
    Record d;
    d.Dm = p.Dm, d.F = p.F, d.Lm = p.Lm, d.Ls = p.Ls, d.Te = p.Te, d.To = p.To, d.Tp = p.Tp;
    for (int option = 1; option <= 5; ++option) {
      SCOPED_TRACE(std::string(p.name) + ", option " + std::to_string(option));
      const ExactDesigns x = reflsyn::model::exact_designs(option, prescribed(option, d), Family::any);
      const ExactDesign* got = nearest(x, p.To);
      ASSERT_TRUE(got) << findings_text(x);
      EXPECT_EQ(got->kind, p.kind);
      Record want = d;
      want.H = p.H, want.e = p.e, want.a = p.a, want.C = p.C, want.Beta = p.Beta;
      expect_record_near(got->record, want, 1e-4, 0);
      EXPECT_TRUE(near("DSX", got->measures.DSX, p.DSX, 1e-4));
      EXPECT_TRUE(got->measures.findings.empty()) << got->measures.findings.front().message;
    }
  }
}

// Inside the range where the reference build's formulas hold (a hyperboloid), its single-precision design
// and the exact one agree to its rounding, from each option's values of each hyperboloidal antenna.
TEST(EngineReference, AgreesWithReferenceBuildOnHyperboloids) {
  const reflsyn::arith::ScopedArithmetic reference(reflsyn::arith::Build::reference);
  for (const Chosen& c : kAntennas) {
    if (c.kind == Kind::ellipsoid) continue;
    const auto d = build(c);
    ASSERT_TRUE(d);
    for (int option = 1; option <= 5; ++option) {
      SCOPED_TRACE(std::string(c.name) + ", option " + std::to_string(option));
      const Record values = prescribed(option, *d);
      reflsyn::geometry::Design f;
      f.Dm = float(values.Dm), f.F = float(values.F), f.Lm = float(values.Lm), f.Ls = float(values.Ls);
      f.Te = float(values.Te), f.To = float(values.To), f.Tp = float(values.Tp);
      const Record in = reflsyn::model::record_of(f);
      reflsyn::geometry::solve<float>(option, f);
      Record want = reflsyn::model::record_of(f);
      // Options 2 and 3 of the reference build keep Beta in (-180, 0] degrees, so a feed at a Beta above 0
      // comes out with C < 0 and e of the other sign: the same feed point and conic, described from the
      // other side of Fo (though the record's branch formula then names the other branch).
      if (want.C < 0) want.C = -want.C, want.e = -want.e, want.Beta += pi;
      const ExactDesigns x = reflsyn::model::exact_designs(option, in, Family::hyperboloid);
      const ExactDesign* got = nearest(x, want.To);
      ASSERT_TRUE(got) << findings_text(x);
      expect_record_near(got->record, want, 1e-5, 0);
    }
  }
}

// Where only an ellipsoid exists the reference build's formulas, written for a hyperboloid, print the exact
// design with signs turned: options 1 and 4 a focal length -F, option 5 a feed half angle -Te.
TEST(EngineReference, WhereOnlyAnEllipsoidExistsTheReferenceTurnsSigns) {
  const reflsyn::arith::ScopedArithmetic reference(reflsyn::arith::Build::reference);
  for (const Chosen& c : kAntennas) {
    if (c.kind != Kind::ellipsoid) continue;
    const auto d = build(c);
    ASSERT_TRUE(d);
    for (int option : {1, 4, 5}) {
      SCOPED_TRACE(std::string(c.name) + ", option " + std::to_string(option));
      const Record values = prescribed(option, *d);
      reflsyn::geometry::Design f;
      f.Dm = float(values.Dm), f.Lm = float(values.Lm), f.Ls = float(values.Ls);
      f.Te = float(values.Te), f.To = float(values.To), f.Tp = float(values.Tp);
      const ExactDesigns x = reflsyn::model::exact_designs(option, reflsyn::model::record_of(f), Family::any);
      ASSERT_EQ(x.designs.size(), 1u);
      reflsyn::geometry::solve<float>(option, f);
      const Record& g = x.designs[0].record;
      if (option == 5) {
        EXPECT_TRUE(near("-Te", -f.Te, g.Te, 1e-5));
      } else {
        EXPECT_TRUE(near("-F", -f.F, g.F, 1e-5));
      }
    }
  }
}

TEST(EngineDesigns, SeveralDesignsMeetOneSetOfValues) {
  // Option 3 prescribes F, Ls, Te and Tp: an ellipsoid with its Po beyond Fo and a hyperboloid both meet
  // them.
  Record values;
  values.Dm = 100, values.F = 200, values.Ls = 20, values.Te = 25 * deg, values.Tp = -70 * deg;
  const ExactDesigns two = reflsyn::model::exact_designs(3, values, Family::any);
  ASSERT_EQ(two.designs.size(), 2u) << findings_text(two);
  EXPECT_EQ(two.designs[0].kind, Kind::ellipsoid);
  EXPECT_EQ(two.designs[1].kind, Kind::hyperboloid_near_feed);
  EXPECT_LT(two.designs[0].record.To, two.designs[1].record.To);
  for (const ExactDesign& d : two.designs) {
    expect_traced_relations(d.record, 1e-12);
    EXPECT_TRUE(d.measures.findings.empty()) << d.measures.findings.front().message;
  }
  const ExactDesigns ellipsoid = reflsyn::model::exact_designs(3, values, Family::ellipsoid);
  const ExactDesigns hyperboloid = reflsyn::model::exact_designs(3, values, Family::hyperboloid);
  ASSERT_EQ(ellipsoid.designs.size(), 1u);
  ASSERT_EQ(hyperboloid.designs.size(), 1u);
  EXPECT_EQ(ellipsoid.designs[0].record.To, two.designs[0].record.To);
  EXPECT_EQ(hyperboloid.designs[0].record.To, two.designs[1].record.To);
}

// Where no design exists the engine says which relation fails and its bound, never a NaN.
TEST(EngineDesigns, FindingsWhereNoDesignExists) {
  const Record worked = *build(kAntennas[0]);
  const Record gregorian = *build(kAntennas[5]);
  auto with = [](Record r, auto change) {
    change(r);
    return r;
  };
  struct Case {
    const char* what;
    int option;
    Record values;
    Family family;
    const char* code;
    const char* says;
  };
  const Case cases[] = {
      {"option 0", 0, prescribed(1, worked), Family::any, "out-of-range", "option 0"},
      {"negative Dm", 1, with(prescribed(1, worked), [](Record& r) { r.Dm = -1; }), Family::any,
       "out-of-range", "Dm = -1 must be positive"},
      {"Te of 90 degrees", 4, with(prescribed(4, worked), [](Record& r) { r.Te = pi / 2; }), Family::any,
       "out-of-range", "Te = 90 must be between 0 and 90 degrees"},
      {"option 5, Dm too large for a feed cone below 90 degrees", 5,
       with(prescribed(5, worked), [](Record& r) { r.Dm = 1000; }), Family::any, "aperture",
       "Dm = 1000 must be below 4 |Feq| = 759.57"},
      {"NaN Lm", 5, with(prescribed(5, worked), [](Record& r) { r.Lm = NAN; }), Family::any, "not-finite",
       "Lm = nan"},
      {"positive To", 1, with(prescribed(1, worked), [](Record& r) { r.To = 0.1; }), Family::any,
       "offset-not-negative", "To = 5.72958"},
      {"feed along the axis", 1, with(prescribed(1, worked), [](Record& r) { r.Tp = 0; }), Family::any,
       "axis-condition", "Tp = 0"},
      {"feed axis parallel to Fo Qo", 4, with(prescribed(4, worked), [](Record& r) { r.Tp = r.To; }),
       Family::any, "axis-condition", "the feed would sit at Fo"},
      {"on-axis, option 1: every eccentricity meets the axis condition", 1,
       with(prescribed(1, worked), [](Record& r) { r.Tp = 0, r.To = 0; }), Family::any, "undetermined",
       "option 1 leaves the design undetermined"},
      {"on-axis, option 5", 5, with(prescribed(5, worked), [](Record& r) { r.Tp = 0, r.To = 0; }),
       Family::any, "undetermined", "option 5 leaves the design undetermined"},
      {"on-axis, a subreflector that would shorten the focal length", 2,
       with(prescribed(2, worked), [](Record& r) { r.Tp = 0, r.Dm = 10; }), Family::any, "aperture",
       "must be above 4 F tan(Te/2) = 164.27"},
      {"on-axis Cassegrain with Lm beyond the vertex", 2,
       with(prescribed(2, worked), [](Record& r) { r.Tp = 0, r.Dm = 400, r.Lm = 400; }), Family::hyperboloid,
       "negative-length", "Lm = 400 must be below F = 311.955"},
      {"Lm beyond Fo Qo for a hyperboloid", 1, with(prescribed(1, worked), [](Record& r) { r.Lm = 400; }),
       Family::any, "negative-length", "Lm = 400 must be below |Fo Qo| = 379.7"},
      {"Lm short of Fo Qo for an ellipsoid", 1, with(prescribed(1, gregorian), [](Record& r) { r.Lm = 50; }),
       Family::any, "negative-length", "Lm = 50 must be above |Fo Qo| = "},
      {"Ls too long for Lm to stay positive", 4, with(prescribed(4, worked), [](Record& r) { r.Ls = 200; }),
       Family::any, "negative-length", "Ls = 200 must be below 189.8"},
      {"option 5, Lm too short for the ellipsoid", 5,
       with(prescribed(5, gregorian), [](Record& r) { r.Lm = 10; }), Family::any, "negative-length",
       "Lm = 10 must be above 15.84"},
      // Found by fuzzing: a subnormal Dm gave a design whose feed cone Te was 0.
      {"option 5, a subnormal Dm", 5, with(prescribed(5, gregorian), [](Record& r) { r.Dm = 2.1e-322; }),
       Family::any, "aperture", "the feed cone would vanish"},
      {"a hyperboloid asked of Gregorian values", 1, prescribed(1, gregorian), Family::hyperboloid,
       "no-hyperboloid", "need an ellipsoidal subreflector"},
      {"an ellipsoid asked of Cassegrain values", 4, prescribed(4, worked), Family::ellipsoid, "no-ellipsoid",
       "need a hyperboloidal subreflector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExactDesigns x = reflsyn::model::exact_designs(c.option, c.values, c.family);
    EXPECT_TRUE(x.designs.empty());
    ASSERT_FALSE(x.findings.empty());
    bool seen = false;
    for (const auto& f : x.findings) {
      if (f.code == c.code && f.message.find(c.says) != std::string::npos) seen = true;
    }
    EXPECT_TRUE(seen) << findings_text(x);
  }
}

}  // namespace

namespace {

// Values from everywhere, awkward ones included: the engine returns finite designs with positive lengths or
// says why not, with figures that are numbers.
// The classical on-axis antennas, built from their geometry: the paraboloid, Po on its axis (between Fo and
// the vertex for a Cassegrain, beyond Fo for a Gregorian) and the feed on the axis behind Po, the conic
// through Po with foci Fo and the feed; the aperture is measured by tracing the cone's edge ray. Options 2
// and 3 must recover the antenna, and its rays must leave parallel with equal paths and fill the circle the
// magnification m = Dm / (4 F tan(Te/2)) predicts at every angle: a ray at theta from the feed axis lands at
// radius 2 m F tan(theta/2).
TEST(EngineDesigns, OnAxisCassegrainAndGregorian) {
  struct Case {
    const char* name;
    double F, Te, Po_z, feed_z;  // Po's and the feed's place on the axis (main-reflector frame)
    Kind kind;
  };
  const Case cases[] = {
      {"Cassegrain, feed behind the vertex", 60, 15 * deg, -20, -83.3, Kind::hyperboloid_near_Fo},
      {"Cassegrain, feed in front of the vertex", 100, 10 * deg, -8, -70, Kind::hyperboloid_near_Fo},
      {"Gregorian", 60, 15 * deg, 20, -43.3, Kind::ellipsoid},
      {"Gregorian, long", 250, 8 * deg, 40, -300, Kind::ellipsoid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record d;
    d.F = c.F, d.Te = c.Te;
    const double P = std::abs(c.Po_z), Ls = c.Po_z - c.feed_z;
    d.C = -0.5 * c.feed_z;
    d.a = c.kind == Kind::ellipsoid ? 0.5 * (P + Ls) : -0.5 * (Ls - P);
    d.e = d.C / d.a;
    d.Ls = Ls, d.Lm = c.Po_z + c.F;
    d.Dm = 1;
    auto ant = reflsyn::model::Antenna::build(d);
    ASSERT_TRUE(ant);
    const auto edge = ant->trace(pointing(c.Te));
    ASSERT_TRUE(edge.at_main);
    d.Dm = 2 * std::abs(edge.main_hit.x);
    ant = reflsyn::model::Antenna::build(d);
    ASSERT_TRUE(ant);
    const double m = d.Dm / (4 * c.F * std::tan(0.5 * c.Te));
    EXPECT_GT(m, 1);

    for (int option : {2, 3}) {
      SCOPED_TRACE(option);
      // Option 2's Lm tells the kinds apart (Po before or beyond Fo); option 3's Ls makes both.
      const Family family = option == 2                 ? Family::any
                            : c.kind == Kind::ellipsoid ? Family::ellipsoid
                                                        : Family::hyperboloid;
      const ExactDesigns x = reflsyn::model::exact_designs(option, d, family);
      ASSERT_EQ(x.designs.size(), 1u) << (x.findings.empty() ? "" : x.findings[0].message);
      const ExactDesign& g = x.designs[0];
      EXPECT_EQ(g.kind, c.kind);
      expect_record_near(g.record, d, 1e-12, 1);
      EXPECT_TRUE(std::any_of(g.measures.findings.begin(), g.measures.findings.end(),
                              [](const reflsyn::model::Finding& f) { return f.code == "blocked"; }));
      EXPECT_FALSE(
          std::any_of(g.measures.findings.begin(), g.measures.findings.end(),
                      [](const reflsyn::model::Finding& f) { return f.code == "offset-not-negative"; }));
      // The feed stands in the beam only in front of the vertex.
      EXPECT_EQ(std::any_of(g.measures.findings.begin(), g.measures.findings.end(),
                            [](const reflsyn::model::Finding& f) { return f.code == "feed-in-beam"; }),
                c.feed_z > -c.F);
    }
    const auto axis_ray = ant->trace(pointing(0));
    ASSERT_TRUE(axis_ray.at_main);
    for (double theta : {0.2, 0.5, 0.9, 1.0})
      for (double phi : {0.0, 1.0, 2.5}) {
        const auto t = ant->trace(theta * c.Te, phi);
        ASSERT_TRUE(t.at_main);
        EXPECT_NEAR(t.main_out.z, 1, 1e-12);
        EXPECT_NEAR(t.path, axis_ray.path, 1e-11 * c.F);
        const double radius = std::hypot(t.main_hit.x, t.main_hit.y);
        EXPECT_NEAR(radius, 2 * m * c.F * std::tan(0.5 * theta * c.Te), 1e-11 * c.F);
      }
    // The subreflector's central shadow is the disc of its rim.
    const reflsyn::model::Measures ms = reflsyn::model::measure(d, false);
    const auto rim = ant->sub_rim(8);
    ASSERT_EQ(rim.size(), 8u);
    EXPECT_NEAR(ms.blocked_fraction, std::pow(std::hypot(rim[0].x, rim[0].y) / (d.Dm / 2), 2), 1e-12);
  }
  // The kind asked for: a hyperboloid alone, an ellipsoid alone.
  Record v;
  v.Dm = 100, v.F = 60, v.Lm = 40, v.Te = 15 * deg, v.Tp = 0;
  EXPECT_EQ(reflsyn::model::exact_designs(2, v, Family::hyperboloid).designs.size(), 1u);
  const ExactDesigns none = reflsyn::model::exact_designs(2, v, Family::ellipsoid);
  ASSERT_TRUE(none.designs.empty());
  EXPECT_EQ(none.findings.at(0).code, "negative-length");
}

TEST(EngineDesigns, AnyValuesGiveFiniteDesignsOrFindings) {
  const double awkward[] = {0, -0.0, 1e-300, 1e-9, 1, 1e9, 1e300, -2, NAN, INFINITY, -INFINITY};
  unsigned long long seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(seed >> 11) / double(1ULL << 53);
  };
  auto value = [&](double lo, double hi) {
    return next() < 0.2 ? awkward[int(next() * std::size(awkward))] : lo + (hi - lo) * next();
  };
  int designs = 0;
  for (int i = 0; i < 20000; ++i) {
    Record v;
    v.Dm = value(1, 200), v.F = value(1, 400), v.Lm = value(1, 300), v.Ls = value(1, 300);
    v.Te = value(1 * deg, 40 * deg), v.To = value(-170 * deg, 10 * deg), v.Tp = value(-180 * deg, 180 * deg);
    const int option = 1 + i % 5;
    const ExactDesigns x = reflsyn::model::exact_designs(option, v, Family(i % 3));
    ASSERT_TRUE(!x.designs.empty() || !x.findings.empty());
    for (const auto& f : x.findings) {
      if (f.code == "not-finite") continue;
      EXPECT_TRUE(f.message.find("nan") == std::string::npos && f.message.find("inf") == std::string::npos)
          << f.message;
    }
    for (const ExactDesign& d : x.designs) {
      ++designs;
      const Record& g = d.record;
      for (double q : {g.Dm, g.F, g.Lm, g.Ls, g.Te, g.To, g.Tp, g.H, g.e, g.a, g.C, g.Beta})
        ASSERT_TRUE(std::isfinite(q));
      // The on-axis antennas (Tp = 0) have their aperture centred on the axis.
      const bool on_axis = std::sin(0.5 * g.Tp) == 0;
      EXPECT_TRUE(g.F > 0 && g.Lm > 0 && g.Ls > 0 && g.C > 0 && (on_axis ? g.H == 0 : g.H > 0));
      EXPECT_TRUE(g.Te > 0 && g.Te < pi / 2 && (on_axis ? g.To == 0 : g.To < 0 && g.To > -pi));
      EXPECT_TRUE(reflsyn::model::admits(Family(i % 3), d.kind));
    }
  }
  EXPECT_GT(designs, 1000);
}

}  // namespace
