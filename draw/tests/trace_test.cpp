// The traced geometry against the design relations: the central ray meets the subreflector at Ls from
// the feed and the paraboloid Lm beyond at the height H; each reflection obeys the law of reflection on
// the surface's own tangent, the subreflector's reflection passes through Fo and the paraboloid's leaves
// parallel to the axis; the edge rays span the aperture Dm.
#include "draw/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "draw/outfile.hpp"
#include "draw/tests/support.hpp"

namespace draw {
namespace {

struct Case {
  const char* name;
  int option;
  float Dm, F, Lm, Ls, Te, To, Tp;  // angles in degrees
};

// Hyperboloids in every option, and two ellipsoids (one with a negative eccentricity).
const Case kCases[] = {
    {"worked design", 1, 100, 0, 60, 0, 15, -50, -100},   {"option 2", 2, 100, 300, 60, 0, 15, 0, -100},
    {"option 3", 3, 100, 300, 0, 160, 15, 0, -100},       {"option 4", 4, 120, 0, 0, 150, 12, -40, -95},
    {"option 5", 5, 100, 0, 60, 160, 0, -50, -100},       {"ellipsoid", 1, 100, 0, 60, 0, 15, -60, -50},
    {"ellipsoid, e < 0", 1, 100, 0, 60, 0, 15, -50, -20},
};

geometry::Design solved(const Case& c) {
  geometry::Design d;
  d.Dm = c.Dm, d.F = c.F, d.Lm = c.Lm, d.Ls = c.Ls;
  d.Te = c.Te * kDegree, d.To = c.To * kDegree, d.Tp = c.Tp * kDegree;
  geometry::solve<double>(c.option, d);
  return d;
}

Vec2 unit(Vec2 v) {
  return (1 / norm(v)) * v;
}

// Law of reflection against a tangent taken from two nearby points of the surface: the tangential
// component of the direction is kept, the normal one reversed.
void expect_reflection(Vec2 in, Vec2 out, Vec2 before, Vec2 after, double tol, const std::string& what) {
  const Vec2 t = unit(after - before);
  const Vec2 n = {-t.z, t.x};
  EXPECT_NEAR(dot(out, t), dot(in, t), tol) << what << ": tangential component";
  EXPECT_NEAR(dot(out, n), -dot(in, n), tol) << what << ": normal component";
}

TEST(Trace, CentralRayFollowsTheDesignAndEveryReflectionObeysTheLaw) {
  for (const Case& c : kCases) {
    const geometry::Design d = solved(c);
    const Antenna a = antenna(d);
    const Trace t = trace(a);
    const double size = std::abs(a.C) + std::abs(a.F) + std::abs(a.Dm);
    const double tol = 1e-5 * size;
    ASSERT_TRUE(t.not_drawn.empty()) << c.name << ": " << t.not_drawn.front();

    const Ray& central = t.rays[0];
    EXPECT_NEAR(norm(central.sub_hit - central.start), d.Ls, tol) << c.name << ": Ls";
    EXPECT_NEAR(norm(central.main_hit - central.sub_hit), d.Lm, tol) << c.name << ": Lm";
    EXPECT_NEAR(central.main_hit.x, d.H, tol) << c.name << ": H";
    EXPECT_NEAR(std::abs(t.rays[1].main_hit.x - t.rays[2].main_hit.x), d.Dm, tol) << c.name << ": aperture";

    for (const Ray& r : t.rays) {
      const std::string ray = std::string(c.name) + ", ray at " + std::to_string(r.angle) + " rad";
      // The hit is on the conic whose foci are Fo and the feed.
      const double to_fo = norm(r.sub_hit), to_feed = norm(r.sub_hit - *t.feed);
      const double focal = t.sub->ellipse() ? to_fo + to_feed : std::abs(to_fo - to_feed);
      EXPECT_NEAR(focal, 2 * std::abs(a.a), tol) << ray << ": focal distances";

      const double u = t.sub->parameter(r.sub_hit), h = 1e-6 * (t.sub->ellipse() ? 1 : size);
      expect_reflection(r.dir, r.sub_out, t.sub->at_parameter(u - h), t.sub->at_parameter(u + h), 1e-6,
                        ray + " at the subreflector");
      // The reflected ray lies on the line through Fo: a hyperboloid sends it away from Fo, as if it came
      // from there; an ellipsoid sends it through Fo.
      EXPECT_NEAR(cross(r.sub_hit, r.sub_out), 0, tol) << ray << ": distance of the reflection from Fo";
      EXPECT_EQ(dot(r.sub_out, r.sub_hit) > 0, !t.sub->ellipse()) << ray << ": sense of the reflection";

      const double k = 1e-6 * size;
      expect_reflection(r.sub_out, r.main_out, t.main->at_height(r.main_hit.x - k),
                        t.main->at_height(r.main_hit.x + k), 1e-6, ray + " at the paraboloid");
      EXPECT_NEAR(r.main_out.x, 0, 1e-9) << ray << ": leaves parallel to the axis";
      EXPECT_NEAR(std::abs(r.main_out.z), 1, 1e-9) << ray;
    }
  }
}

TEST(Trace, ValuesReadFromTheFileTraceWithinDrawingPrecision) {
  // The report's rounded values (three decimals) against the worked design's relations.
  const OutputFile f = parse(testing::reflsyn_file<float>(testing::kWorkedAnswers), "out.txt");
  const Antenna a = antenna(to_record(f.designs.at(0)));
  const Trace t = trace(a);
  ASSERT_TRUE(t.not_drawn.empty());
  const Ray& central = t.rays[0];
  EXPECT_NEAR(norm(central.sub_hit - central.start), 159.894, 0.01);
  EXPECT_NEAR(norm(central.main_hit - central.sub_hit), 60, 0.01);
  EXPECT_NEAR(central.main_hit.x, 290.934, 0.01);
  EXPECT_NEAR(std::abs(t.rays[1].main_hit.x - t.rays[2].main_hit.x), 100, 0.01);
  // The subreflector point of the central ray is near the report's approximate rim centre.
  EXPECT_LT(norm(central.sub_hit - Vec2{a.Xc, a.Zc}), 5);
}

TEST(Trace, DegenerateDesignsSayWhatCannotBeTraced) {
  // To = 0: e is infinite, a and C are NaN: no feed point, no subreflector, no rays.
  const Trace flat = trace(antenna(solved({"To = 0", 1, 100, 0, 60, 0, 15, 0, -100})));
  EXPECT_FALSE(flat.feed);
  EXPECT_FALSE(flat.sub);
  EXPECT_FALSE(flat.rays_known);
  ASSERT_FALSE(flat.not_drawn.empty());
  EXPECT_NE(flat.not_drawn[0].find("not finite"), std::string::npos) << flat.not_drawn[0];

  // A negative Ls puts Po behind the feed: the central ray never meets the subreflector branch.
  const geometry::Design behind = solved({"Po behind the feed", 1, 100, 0, 60, 0, 15, -50, 10});
  ASSERT_LT(behind.Ls, 0);
  const Trace t = trace(antenna(behind));
  EXPECT_TRUE(t.rays_known);
  EXPECT_FALSE(t.rays[0].at_sub);
  bool named = false;
  for (const std::string& s : t.not_drawn) named = named || s == "ray at Tp misses the subreflector";
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace draw
