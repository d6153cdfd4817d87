// The plan of a design drawing, checked against the exact model it is drawn from: the rays end where the
// model's rays end and leave parallel to the axis, the reflectors are solid exactly over their rims, an
// ellipsoidal subreflector's rays cross at Fo, the shadow lies where the beam meets the subreflector, the
// labels keep off the lines, and a design far from Fo gets an enlarged view.
#include <gtest/gtest.h>

#include <cmath>

#include "draw/design_plan.hpp"
#include "draw/outfile.hpp"
#include "draw/tests/support.hpp"
#include "model/model.hpp"

namespace reflsyn::draw {
namespace {

using testing::reflsyn_file;

struct Case {
  const char* name;
  const char* answers;  // one design, as typed
};

// Hyperboloids in every option, a classical Cassegrain (Tp 33.23) and a long-focus design.
const Case kCases[] = {
    {"worked design", "1\n100\n-100\n60\n15\n-50\n"},
    {"option 2", "2\n100\n-100\n300\n60\n15\n"},
    {"option 3", "3\n100\n-100\n300\n160\n15\n"},
    {"option 4", "4\n120\n-95\n150\n12\n-40\n"},
    {"option 5", "5\n100\n-100\n60\n160\n-50\n"},
    {"Cassegrain", "1\n100\n33.2295\n107.772\n11.8767\n-40.608\n"},
    {"long focus", "2\n100\n-100\n2000\n60\n10\n"},
};

DesignBlock design_of(const Case& c) {
  return parse(reflsyn_file<float>(std::string(c.answers) + "n\n0\n"), "out.txt").designs.at(0);
}

// A record with an ellipsoidal subreflector, which the specified formulas never write but an exact design
// does: F 100, the feed at (-60, -20) beside Fo, the ellipsoid of semi-major axis 60 about the two foci.
// Its central ray reaches the paraboloid at height 100 through Fo. The aperture, its centre and the
// angles are read off the model's own trace, as a design engine would report them.
DesignBlock ellipsoid_design() {
  const double kDeg = M_PI / 180;
  reflsyn::model::Record r;
  r.F = 100, r.C = std::hypot(60.0, 20.0) / 2, r.a = 60, r.e = r.C / r.a;
  r.Beta = std::atan2(60.0, 20.0);
  r.Te = 12 * kDeg;
  const double s = 10400.0 / 168;  // Po at s from Fo, opposite Qo = (100, -75): |Po| + |Po - feed| = 2a
  r.Tp = std::atan2(-0.8 * s + 60, 0.6 * s + 20);
  r.Dm = 100, r.H = 100;
  const auto ant = reflsyn::model::Antenna::build(r);
  const reflsyn::model::RayPath c = ant->trace(0, 0), e1 = ant->trace(r.Te, 0), e2 = ant->trace(r.Te, M_PI);
  r.H = 0.5 * (e1.main_hit.x + e2.main_hit.x);
  r.Dm = std::abs(e1.main_hit.x - e2.main_hit.x);
  r.To = std::atan2(-c.main_hit.x, -c.main_hit.z);
  r.Ls = reflsyn::model::norm(c.sub_hit - c.feed), r.Lm = reflsyn::model::norm(c.main_hit - c.sub_hit);
  const reflsyn::model::Measures m = reflsyn::model::measure(r, false);
  reflsyn::geometry::Design g;
  g.Dm = r.Dm, g.F = r.F, g.Lm = r.Lm, g.Ls = r.Ls, g.Te = r.Te, g.To = r.To, g.Tp = r.Tp, g.H = r.H;
  g.Tu = m.Tu, g.Tl = m.Tl, g.e = r.e, g.a = r.a, g.C = r.C, g.Csr[0] = m.Csr_x, g.Csr[2] = m.Csr_z;
  g.DSX = m.DSX, g.DSY = m.DSY, g.Beta = r.Beta, g.Df_mr = m.Df_mr, g.Dsr_mr = m.Dsr_mr;
  DesignBlock d;
  d.option = 1;
  for (int q = 0; q < kQuantityCount; ++q) {
    const float v = reflsyn::dialogue::field(g, Quantity(q));
    d.values[q] = {is_angle(Quantity(q)) ? v / kDegree : v, Field::kNumber, 1};
  }
  return d;
}

// Every case above and the ellipsoid, by name.
std::vector<std::pair<std::string, DesignBlock>> all_designs() {
  std::vector<std::pair<std::string, DesignBlock>> designs = {{"ellipsoid", ellipsoid_design()}};
  for (const Case& c : kCases) designs.push_back({c.name, design_of(c)});
  return designs;
}

std::vector<const Curve*> curves(const DesignPlan& p, Stroke s) {
  std::vector<const Curve*> out;
  for (const Curve& c : p.curves)
    if (c.stroke == s) out.push_back(&c);
  return out;
}

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

// Distance of p from the segment a-b.
double off_segment(Point p, Point a, Point b) {
  const double dz = b.z - a.z, dx = b.x - a.x;
  const double t = std::clamp(((p.z - a.z) * dz + (p.x - a.x) * dx) / (dz * dz + dx * dx), 0.0, 1.0);
  return distance(p, {a.x + t * dx, a.z + t * dz});
}

TEST(DesignPlan, RaysAndReflectorsFollowTheModel) {
  for (const auto& [name, d] : all_designs()) {
    const Case c{name.c_str(), ""};
    const DesignPlan p = plan_design(d, "out.txt", 1);
    const reflsyn::geometry::Design g = drawn_record(d);
    const auto ant = reflsyn::model::Antenna::build(reflsyn::model::record_of(g));
    ASSERT_TRUE(ant) << c.name;
    const double size = g.Dm + ant->C() + std::abs(g.F);
    const double tol = 1e-6 * size;

    // The main reflector is solid exactly between the heights H - Dm/2 and H + Dm/2.
    const auto main = curves(p, Stroke::kMainRimmed);
    ASSERT_EQ(main.size(), 1u) << c.name;
    EXPECT_NEAR(main[0]->points.front().x, g.H - g.Dm / 2, tol) << c.name;
    EXPECT_NEAR(main[0]->points.back().x, g.H + g.Dm / 2, tol) << c.name;
    EXPECT_EQ(curves(p, Stroke::kMainBeyond).size(), 2u) << c.name;

    // Each ray: feed, subreflector, main reflector, then parallel to the axis; the edge rays bound the
    // subreflector's solid part.
    const auto central = curves(p, Stroke::kCentralRay);
    const auto edges = curves(p, Stroke::kEdgeRay);
    ASSERT_EQ(central.size(), 1u) << c.name;
    ASSERT_EQ(edges.size(), 2u) << c.name;
    const auto sub = curves(p, Stroke::kSubRimmed);
    ASSERT_EQ(sub.size(), 1u) << c.name;
    const reflsyn::model::RayPath traced[3] = {ant->trace(0, 0), ant->trace(ant->Te(), 0),
                                               ant->trace(ant->Te(), M_PI)};
    const Curve* drawn[3] = {central[0], edges[0], edges[1]};
    for (int i = 0; i < 3; ++i) {
      const auto& pts = drawn[i]->points;
      ASSERT_EQ(pts.size(), 4u) << c.name << " ray " << i;
      EXPECT_LT(distance(pts[0], {ant->feed().x, ant->feed().z}), tol) << c.name;
      EXPECT_LT(distance(pts[1], {traced[i].sub_hit.x, traced[i].sub_hit.z}), tol) << c.name;
      EXPECT_LT(distance(pts[2], {traced[i].main_hit.x, traced[i].main_hit.z}), tol) << c.name;
      EXPECT_NEAR(pts[3].x, pts[2].x, tol) << c.name << ": the ray leaves parallel to the axis";
      EXPECT_GT(pts[3].z, pts[2].z) << c.name;
      if (ant->kind() == reflsyn::model::Kind::ellipsoid) {
        EXPECT_LT(off_segment({0, 0}, pts[1], pts[2]), tol)
            << c.name << ": the reflected ray passes through Fo";
      }
    }
    EXPECT_LT(distance(sub[0]->points.back(), drawn[1]->points[1]), tol) << c.name;
    EXPECT_LT(distance(sub[0]->points.front(), drawn[2]->points[1]), tol) << c.name;
  }
}

TEST(DesignPlan, WorkedDesignShowsItsShadowAndVerdict) {
  const DesignPlan p = plan_design(design_of(kCases[0]), "out.txt", 1);
  ASSERT_FALSE(p.caption.empty());
  EXPECT_EQ(p.caption[0].text.rfind("Blocked: the subreflector shadows 9.3% of the aperture area and reaches "
                                    "16.299 into the beam",
                                    0),
            0u)
      << p.caption[0].text;
  // In the plane of symmetry the shadow runs from the beam's lower edge up to the subreflector's highest
  // point, 16.299 above it (to the 400 samples across the aperture).
  const auto shadow = curves(p, Stroke::kApertureShadow);
  ASSERT_EQ(shadow.size(), 1u);
  const double low = std::min(shadow[0]->points[0].x, shadow[0]->points[1].x);
  const double high = std::max(shadow[0]->points[0].x, shadow[0]->points[1].x);
  EXPECT_NEAR(low, 290.934 - 50, 0.26);
  EXPECT_NEAR(high, 290.934 - 50 + 16.299, 0.26);
  bool named = false;
  for (const Label& l : p.labels) named = named || l.text == "shadowed: 9.3% of the aperture area";
  EXPECT_TRUE(named);

  // A phrase is never broken across caption lines.
  for (const char* phrase :
       {"Csr (243.719, -210.295) (report (244.447, -207.526))", "Tu -57.31\u00b0 (report -54.44\u00b0)",
        "Dsr-mr -16.299 (report 3.701)", "reflectors solid within their rims, dashed beyond"}) {
    bool whole = false;
    for (const CaptionLine& l : p.caption) whole = whole || l.text.find(phrase) != std::string::npos;
    EXPECT_TRUE(whole) << phrase;
  }
}

// The labels' boxes, as the plan estimates the text, against every drawn segment and each other.
TEST(DesignPlan, LabelsKeepOffTheLinesAndEachOther) {
  for (const auto& [name, d] : all_designs()) {
    const Case c{name.c_str(), ""};
    const DesignPlan p = plan_design(d, "out.txt", 1);
    auto crosses = [&](const Label& l, Point a, Point b) {
      // Sampled along the segment in page coordinates: fine enough for boxes 11 pixels high.
      const double ax = p.page_x(a), ay = p.page_y(a), bx = p.page_x(b), by = p.page_y(b);
      const int n = 1 + static_cast<int>(std::hypot(bx - ax, by - ay) / 2);
      for (int i = 0; i <= n; ++i) {
        const double x = ax + (bx - ax) * i / n, y = ay + (by - ay) * i / n;
        // The text's box, with room for descenders below the baseline.
        if (x > l.x && x < l.x + l.width && y > l.y - l.height && y < l.y + 3) return true;
      }
      return false;
    };
    for (const Label& l : p.labels) {
      for (const Curve& cv : p.curves) {
        if (cv.stroke == Stroke::kShadow) continue;
        for (size_t i = 1; i < cv.points.size(); ++i)
          EXPECT_FALSE(crosses(l, cv.points[i - 1], cv.points[i]))
              << c.name << ": \"" << l.text << "\" on a line of kind " << int(cv.stroke);
      }
      for (const Label& o : p.labels)
        if (&o != &l) {
          EXPECT_FALSE(l.x < o.x + o.width && o.x < l.x + l.width && l.y - l.height < o.y &&
                       o.y - o.height < l.y)
              << c.name << ": \"" << l.text << "\" on \"" << o.text << "\"";
        }
    }
  }
}

// Guards against tracing the file's rounded values: the Cassegrain's Te is typed 11.8767 but printed 11.88,
// so the file's F and H belong to another Te, and its edge rays missed Dm by 0.03 (a false finding).
TEST(DesignPlan, TracesADesignWhoseValuesHoldTogether) {
  const DesignBlock d = design_of(kCases[5]);
  const reflsyn::geometry::Design g = drawn_record(d);
  EXPECT_FLOAT_EQ(g.Te, d[kTe].v * kDegree);
  const reflsyn::model::Measures m = reflsyn::model::measure(reflsyn::model::record_of(g));
  EXPECT_TRUE(m.findings.empty()) << m.findings.front().code << ": " << m.findings.front().message;
  EXPECT_NEAR(m.aperture, 100, 1e-3);
  // A design the formulas do not reproduce (the ellipsoid) keeps its own values.
  const DesignBlock e = ellipsoid_design();
  bool from_formulas = true;
  EXPECT_EQ(drawn_record(e, &from_formulas).e, e[kE].v);
  EXPECT_FALSE(from_formulas);
  // ... and is judged as the exact ellipsoid it is: no finding that the formulas make hyperboloids only.
  for (const CaptionLine& l : plan_design(e, "out.txt", 1).caption)
    EXPECT_EQ(l.text.find("no-hyperboloid"), std::string::npos) << l.text;
}

TEST(DesignPlan, LongFocusGetsAnEnlargedViewWithTheWayToFo) {
  const DesignPlan p = plan_design(design_of(kCases[6]), "out.txt", 1);
  EXPECT_FALSE(p.fo_in_view);
  ASSERT_EQ(curves(p, Stroke::kToFo).size(), 1u);
  // The antenna fills the view: the main reflector's rim spans a good part of its height.
  const auto main = curves(p, Stroke::kMainRimmed);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_GT(std::abs(p.page_y(main[0]->points.front()) - p.page_y(main[0]->points.back())),
            0.25 * p.view_height);
  // The arrow points at Fo.
  const auto arrow = curves(p, Stroke::kToFo)[0]->points;
  const Point along{arrow[1].x - arrow[0].x, arrow[1].z - arrow[0].z};
  const Point to_fo{-arrow[0].x, -arrow[0].z};
  EXPECT_GT(
      (along.x * to_fo.x + along.z * to_fo.z) / (std::hypot(along.x, along.z) * std::hypot(to_fo.x, to_fo.z)),
      0.999);
  // The worked design keeps Fo in view.
  EXPECT_TRUE(plan_design(design_of(kCases[0]), "out.txt", 1).fo_in_view);
}

TEST(DesignPlan, DegenerateDesignsSayWhatCannotBeDrawn) {
  // To = 0: e is infinite, a and C are NaN: no subreflector, no rays, no verdict.
  const DesignPlan flat = plan_design(design_of({"To = 0", "1\n100\n-100\n60\n15\n0\n"}), "out.txt", 1);
  EXPECT_EQ(flat.caption[0].text.rfind("No verdict", 0), 0u) << flat.caption[0].text;
  EXPECT_TRUE(curves(flat, Stroke::kCentralRay).empty());
  EXPECT_EQ(curves(flat, Stroke::kMainRimmed).size(), 1u);  // the paraboloid is still drawn
  bool said = false;
  for (const CaptionLine& l : flat.caption)
    said = said || l.text.rfind("not drawn: subreflector, feed and rays", 0) == 0;
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace reflsyn::draw
