// The designs checked against the antenna they describe rather than against the design equations: the
// points Fo, feed, Po and Qo are built from the results in the main reflector frame (origin Fo, the
// direction at angle t being (-sin t, 0, -cos t), the main reflector z = x^2 / 4F - F) and must close,
// and rays traced from the feed over the subreflector must give the prescribed aperture and the rim width.
// A sign slip in any formula breaks one of these even where no worked figure exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/geometry.hpp"
#include "geometry/tests/design_support.hpp"

namespace {

using namespace design_support;
using reflsyn::geometry::Design;

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(double s, Vec a) {
  return {s * a.x, s * a.y, s * a.z};
}
double dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(Vec a) {
  return std::sqrt(dot(a, a));
}

// The direction at angle t in the plane of symmetry.
Vec toward(double t) {
  return {-std::sin(t), 0.0, -std::cos(t)};
}

// The antenna a design record describes.
struct Antenna {
  Design d;
  Vec feed, Po, Qo;
  double side;  // +1 when Po lies from Fo in the direction To, -1 when in the opposite direction
  Vec axis;     // the feed axis, from the feed towards Po

  explicit Antenna(const Design& design) : d(design) {
    const double FoQo = d.H / std::sin(std::fabs(d.To));
    Qo = FoQo * toward(d.To);
    feed = (2.0 * d.C) * toward(d.Beta);
    Po = (FoQo - d.Lm) * toward(d.To);
    side = FoQo - d.Lm > 0 ? 1.0 : -1.0;
    axis = {std::sin(d.Tp), 0.0, std::cos(d.Tp)};
  }

  // How far p is from the subreflector: the conic with foci Fo and the feed whose focal distances differ
  // by 2a, on the branch through Po.
  double off_subreflector(Vec p) const { return side * length(p) - length(p - feed) - 2.0 * d.a; }

  // The point where the feed ray in direction u meets the subreflector, and the distance along the ray.
  double ray_length(Vec u) const {
    const double a = d.a;
    return (4 * a * a - dot(feed, feed)) / (2 * dot(feed, u) - 4 * a);
  }

  // The main reflector height reached by the feed ray in direction u after the subreflector, which sends
  // it along the line through Fo.
  double aperture_height(Vec u) const {
    const Vec p = feed + ray_length(u) * u;
    const Vec w = (side / length(p)) * p;
    const double t = std::atan2(-w.x, -w.z);
    return 2.0 * d.F * std::tan(-t / 2);
  }

  // The feed-cone edge ray at azimuth phi around the feed axis.
  Vec edge_ray(double phi) const {
    const Vec across{std::cos(d.Tp), 0.0, -std::sin(d.Tp)}, lateral{0.0, 1.0, 0.0};
    return std::cos(d.Te) * axis + std::sin(d.Te) * (std::cos(phi) * across + std::sin(phi) * lateral);
  }

  // Twice the largest distance of the subreflector rim from the plane of symmetry.
  double rim_width() const {
    double widest = 0;
    for (int k = 0; k < 20000; ++k) {
      const Vec u = edge_ray(2 * M_PI * k / 20000);
      widest = std::max(widest, std::fabs((feed + ray_length(u) * u).y));
    }
    return 2 * widest;
  }

  double scale() const {
    return std::max(
        {std::fabs(d.F), std::fabs(2 * d.C), std::fabs(d.Ls), std::fabs(d.Lm), std::fabs(d.H), d.Dm});
  }
};

struct Case {
  const char* name;
  int option;
  float Dm, F, Lm, Ls, Te, To, Tp;  // the prescribed ones of the option; angles in degrees
  bool hyperboloid;                 // e > 1; otherwise an ellipsoid, e < 1
};

const Case kCases[] = {
    {"worked antenna", 1, 100, 0, 60, 0, 15, -50, -100, true},
    // The same feed cone right after the worked antenna, so a rim width worked out with the previous
    // design's feed tilt shows.
    {"option 1, feed at -130 deg", 1, 100, 0, 60, 0, 15, -50, -130, true},
    {"option 1, larger antenna, feed at -70 deg", 1, 200, 0, 80, 0, 12, -40, -70, true},
    // Here F and H come out negative (a mirrored main reflector); the antenna must close all the same.
    {"option 1, ellipsoidal subreflector", 1, 100, 0, 60, 0, 15, -50, -40, false},
    {"option 2", 2, 120, 250, 50, 0, 18, 0, -110, true},
    {"option 3", 3, 150, 400, 0, 180, 12, 0, -90, true},
    {"option 4", 4, 300, 0, 0, 120, 10, -35, -80, true},
    {"option 5", 5, 100, 0, 70, 140, 0, -45, -110, true},
};

template <class W>
Design solved(const Case& c) {
  Design d;
  d.Dm = c.Dm;
  d.F = c.F;
  d.Lm = c.Lm;
  d.Ls = c.Ls;
  d.Te = radians(c.Te);
  d.To = radians(c.To);
  d.Tp = radians(c.Tp);
  reflsyn::geometry::solve<W>(c.option, d);
  return d;
}

template <class W>
class Closure : public Build<W> {};
TYPED_TEST_SUITE(Closure, Builds);

TYPED_TEST(Closure, FeedPoTriangleCloses) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Antenna ant(solved<TypeParam>(c));
    const Design& d = ant.d;
    const double tol = 3.0E-5 * ant.scale();
    ASSERT_LT(d.To, 0.0f);
    ASSERT_EQ(d.e > 1, c.hyperboloid) << "e " << d.e;

    // Qo is the main reflector point at the offset angle.
    EXPECT_NEAR(ant.Qo.z, ant.Qo.x * ant.Qo.x / (4.0 * d.F) - d.F, tol);
    // The feed axis reaches Po, at Lm before Qo on the line from Fo, after exactly Ls.
    const Vec ray = ant.Po - ant.feed;
    EXPECT_NEAR(length(ray), d.Ls, tol);
    EXPECT_NEAR(ray.x / d.Ls, ant.axis.x, 2.0E-5);
    EXPECT_NEAR(ray.z / d.Ls, ant.axis.z, 2.0E-5);
    // Po lies on the subreflector: for the hyperboloid |Fo Po| - |feed Po| = 2a.
    EXPECT_NEAR(ant.off_subreflector(ant.Po), 0.0, tol);
    if (d.e > 1) {
      EXPECT_GT(ant.side, 0);
      EXPECT_NEAR(length(ant.Po) - length(ray), 2.0 * d.a, tol);
    }
    // So does the centre of the approximating rim ellipse.
    EXPECT_NEAR(ant.off_subreflector({d.Csr[0], d.Csr[1], d.Csr[2]}), 0.0, tol);
    // The feed clearance is the distance across the axis from the feed point to Qo, less half of Lm.
    EXPECT_NEAR(d.Df_mr, std::fabs(ant.Qo.x - ant.feed.x) - 0.5 * d.Lm, tol);
  }
}

TYPED_TEST(Closure, FeedConeEdgeRaysSpanTheDiameter) {
  // The edge rays of the feed cone in the plane of symmetry meet the main reflector Dm apart.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Antenna ant(solved<TypeParam>(c));
    const Design& d = ant.d;
    for (double phi : {0.0, M_PI}) {
      const Vec u = ant.edge_ray(phi);
      ASSERT_GT(ant.ray_length(u), 0.0);
      ASSERT_GT(ant.side * (ant.ray_length(u) + 2.0 * d.a), 0.0);  // the branch through Po
    }
    const double top = ant.aperture_height(ant.edge_ray(0.0)),
                 bottom = ant.aperture_height(ant.edge_ray(M_PI));
    EXPECT_NEAR(std::fabs(top - bottom), d.Dm, 3.0E-5 * ant.scale());
  }
}

TYPED_TEST(Closure, MinorAxisIsTheRimWidthAcrossThePlaneOfSymmetry) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Antenna ant(solved<TypeParam>(c));
    EXPECT_NEAR(ant.d.DSY, ant.rim_width(), 1.0E-4 * ant.d.DSY + 3.0E-5 * ant.scale());
  }
}

}  // namespace
