// Exported antennas: every vertex on its surface (the paraboloid; the conic, by the distances to its two
// foci), the main rim above the aperture circle, the subreflector's rim on the feed cone, each mesh an
// edge-manifold whose triangles turn the same way and face the rays that light it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arith/arith.hpp"
#include "dialogue/dialogue.hpp"
#include "model/engine.hpp"
#include "model/model.hpp"
#include "solve/columns.hpp"
#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
namespace {

using reflsyn::model::Vec3;
using Triangles = std::vector<std::array<size_t, 3>>;

struct Surface {
  std::vector<Vec3> vertices;
  Triangles triangles;
};

// The OBJ's groups by name; the lines of group "feed" as vertex index pairs.
struct Obj {
  std::map<std::string, Surface> groups;
  std::vector<std::pair<size_t, size_t>> lines;
  std::vector<Vec3> all;
};

Obj read_obj(const std::string& text) {
  Obj obj;
  std::istringstream in(text);
  std::string line, group;
  std::map<std::string, size_t> first;  // the global index of each group's first vertex
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "g") {
      l >> group;
      first[group] = obj.all.size();
    } else if (kind == "v") {
      Vec3 v;
      l >> v.x >> v.y >> v.z;
      obj.all.push_back(v);
      obj.groups[group].vertices.push_back(v);
    } else if (kind == "f") {
      std::array<size_t, 3> t{};
      for (size_t& i : t) {
        l >> i;
        i -= 1 + first[group];
      }
      obj.groups[group].triangles.push_back(t);
    } else if (kind == "l") {
      size_t a, b;
      l >> a >> b;
      obj.lines.push_back({a - 1, b - 1});
    }
  }
  return obj;
}

// Binary STL: vertices welded by their single-precision bits.
Surface read_stl(const std::string& bytes) {
  Surface s;
  if (bytes.size() < 84) return s;
  uint32_t count;
  std::memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(bytes.size(), 84 + 50 * size_t{count});
  std::map<std::array<uint32_t, 3>, size_t> index;
  for (size_t t = 0; t < count && 84 + 50 * (t + 1) <= bytes.size(); ++t) {
    std::array<size_t, 3> tri{};
    for (size_t k = 0; k < 3; ++k) {
      std::array<uint32_t, 3> bits;
      std::memcpy(bits.data(), bytes.data() + 84 + 50 * t + 12 + 12 * k, 12);
      auto [it, added] = index.try_emplace(bits, s.vertices.size());
      if (added) {
        float f[3];
        std::memcpy(f, bits.data(), 12);
        s.vertices.push_back({f[0], f[1], f[2]});
      }
      tri[k] = it->second;
    }
    s.triangles.push_back(tri);
  }
  return s;
}

std::vector<Vec3> read_rim(const std::string& text) {
  std::vector<Vec3> rim;
  std::string problem;
  const auto records = csv_records(text, problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(records.at(0), (std::vector<std::string>{"x", "y", "z"}));
  for (size_t r = 1; r < records.size(); ++r)
    rim.push_back({std::stod(records[r].at(0)), std::stod(records[r].at(1)), std::stod(records[r].at(2))});
  return rim;
}

// Edge-manifold with one orientation: every directed edge used once, every undirected edge by one or two
// triangles, and an edge shared by two triangles run in opposite directions by them.
std::string manifold_problem(const Surface& s) {
  std::set<std::pair<size_t, size_t>> directed;
  for (const auto& t : s.triangles) {
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) return "a degenerate triangle";
    for (size_t k = 0; k < 3; ++k) {
      const auto edge = std::make_pair(t[k], t[(k + 1) % 3]);
      if (!directed.insert(edge).second) return "an edge run twice the same way (flipped or over-used)";
    }
  }
  size_t boundary = 0;
  for (const auto& [a, b] : directed)
    if (!directed.count({b, a})) ++boundary;
  if (boundary == 0) return "no rim";
  return {};
}

double relative(double residual, double scale) {
  return std::fabs(residual) / scale;
}

struct Case {
  std::vector<std::string> args;  // the design
};

// The design's antenna, built the way the tool builds it.
std::optional<reflsyn::model::Antenna> antenna_of(int option, const std::map<std::string, float>& given) {
  reflsyn::geometry::Design d;
  const char* names[7] = {"Dm", "F", "Lm", "Ls", "Te", "To", "Tp"};
  float reflsyn::geometry::Design::*members[7] = {
      &reflsyn::geometry::Design::Dm, &reflsyn::geometry::Design::F,  &reflsyn::geometry::Design::Lm,
      &reflsyn::geometry::Design::Ls, &reflsyn::geometry::Design::Te, &reflsyn::geometry::Design::To,
      &reflsyn::geometry::Design::Tp};
  for (int p = 0; p < 7; ++p)
    if (given.count(names[p]))
      d.*members[p] = given.at(names[p]) * (p >= 4 ? reflsyn::dialogue::kDegree : 1.0f);
  {
    const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::reference);
    reflsyn::geometry::solve<float>(option, d);
  }
  return reflsyn::model::Antenna::build(reflsyn::model::record_of(d));
}

// The exact design's antenna (--exact), built the way the tool builds it: the typed values as doubles,
// angles in radians, and the engine's first design.
std::optional<reflsyn::model::Antenna> exact_antenna_of(int option,
                                                        const std::map<std::string, float>& given) {
  auto value = [&](const char* name, bool angle) {
    const double v = given.count(name) ? given.at(name) : 0.0f;
    return angle ? v * (std::numbers::pi / 180) : v;
  };
  reflsyn::model::Record x{};
  x.Dm = value("Dm", false), x.F = value("F", false), x.Lm = value("Lm", false), x.Ls = value("Ls", false);
  x.Te = value("Te", true), x.To = value("To", true), x.Tp = value("Tp", true);
  const reflsyn::model::ExactDesigns designs =
      reflsyn::model::exact_designs(option, x, reflsyn::model::Family::any);
  if (designs.designs.empty()) return std::nullopt;
  return reflsyn::model::Antenna::build(designs.designs[0].record);
}

TEST(SolveExport, MeshesLieOnTheirSurfacesAndAreManifolds) {
  struct Design {
    int option;
    std::map<std::string, float> values;
    bool exact = false;
  };
  const Design designs[] = {
      {1, {{"Dm", 100}, {"Lm", 60}, {"Te", 15}, {"To", -50}, {"Tp", -100}}},
      {2, {{"Dm", 100}, {"F", 311.955f}, {"Lm", 60}, {"Te", 15}, {"Tp", -100}}},
      {1, {{"Dm", 100}, {"Lm", 60}, {"Te", 15}, {"To", -80}, {"Tp", 30}}},  // the branch nearer Fo
      {5, {{"Dm", 250}, {"Lm", 140}, {"Ls", 300}, {"To", -55}, {"Tp", -90}}},
      // An offset Gregorian: only the exact engine gives its ellipsoid.
      {1, {{"Dm", 100}, {"Lm", 109.25f}, {"Te", 12}, {"To", -39}, {"Tp", -10.5f}}, true},
  };
  for (const Design& d : designs) {
    const std::optional<reflsyn::model::Antenna> a =
        d.exact ? exact_antenna_of(d.option, d.values) : antenna_of(d.option, d.values);
    ASSERT_TRUE(a) << "option " << d.option;
    ScratchDir dir;
    std::vector<std::string> args = {
        "--option",  std::to_string(d.option), "--export", dir.path().string(), "--name", "x", "--mesh", "24",
        "--no-trace"};
    if (d.exact) args.push_back("--exact");
    for (const auto& [name, value] : d.values) {
      args.push_back("--" + name);
      std::string v;
      append_shortest(v, value);
      args.push_back(v);
    }
    const Outcome o = run_on(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string what =
        "option " + std::to_string(d.option) + " " + std::string(reflsyn::model::kind_text(a->kind()));

    const Obj obj = read_obj(slurp(dir.path() / "x.obj"));
    ASSERT_EQ(obj.groups.count("main_reflector"), 1u) << what;
    ASSERT_EQ(obj.groups.count("subreflector"), 1u) << what;
    const Surface& main = obj.groups.at("main_reflector");
    const Surface& sub = obj.groups.at("subreflector");
    const double F = a->F(), H = a->H(), R = a->Dm() / 2, two_a = 2 * a->a();
    const Vec3 feed = a->feed(), axis = a->feed_axis();

    auto on_paraboloid = [&](Vec3 p) {
      const double r2 = p.x * p.x + p.y * p.y;
      return relative(r2 - 4 * F * (p.z + F), r2 + 4 * F * std::fabs(p.z + F) + F * F);
    };
    // The conic by its foci Fo and the feed: |d1 - d2| = 2a for a hyperboloid, d1 + d2 = 2a for an ellipsoid.
    auto on_conic = [&](Vec3 p) {
      const double d1 = reflsyn::model::norm(p), d2 = reflsyn::model::norm(p - feed);
      const double focal = a->kind() == reflsyn::model::Kind::ellipsoid ? d1 + d2 : std::fabs(d1 - d2);
      return relative(focal - two_a, d1 + d2);
    };
    for (const Vec3& p : main.vertices) EXPECT_LE(on_paraboloid(p), 1e-9) << what;
    for (const Vec3& p : sub.vertices) EXPECT_LE(on_conic(p), 1e-9) << what;

    const std::vector<Vec3> main_rim = read_rim(slurp(dir.path() / "x-main-rim.csv"));
    const std::vector<Vec3> sub_rim = read_rim(slurp(dir.path() / "x-sub-rim.csv"));
    EXPECT_EQ(main_rim.size(), 24u);
    EXPECT_EQ(sub_rim.size(), 24u);
    for (const Vec3& p : main_rim) {
      EXPECT_LE(on_paraboloid(p), 1e-9) << what;
      EXPECT_LE(relative(std::hypot(p.x - H, p.y) - R, R), 1e-9) << what;  // above the aperture circle
    }
    for (const Vec3& p : sub_rim) {
      EXPECT_LE(on_conic(p), 1e-9) << what;
      const Vec3 ray = p - feed;
      EXPECT_NEAR(reflsyn::model::dot(ray, axis) / reflsyn::model::norm(ray), std::cos(a->Te()), 1e-9)
          << what;  // on the feed cone
    }

    // The cross-section drawing comes with the surfaces, and names the subreflector's kind.
    const std::string svg = slurp(dir.path() / "x.svg");
    EXPECT_EQ(svg.rfind("<svg", 0) == 0 || svg.rfind("<?xml", 0) == 0, true) << what;
    EXPECT_NE(svg.find(d.exact ? "ellipsoid" : "hyperboloid"), std::string::npos) << what;

    // The feed line runs from the feed point along the feed axis.
    ASSERT_EQ(obj.lines.size(), 1u);
    const Vec3 f0 = obj.all.at(obj.lines[0].first), f1 = obj.all.at(obj.lines[0].second);
    EXPECT_LE(reflsyn::model::norm(f0 - feed), 1e-9 * reflsyn::model::norm(feed)) << what;
    EXPECT_NEAR(reflsyn::model::dot(reflsyn::model::unit(f1 - f0), axis), 1, 1e-12) << what;

    // Manifold and orientation, in the OBJ and in the STL; every triangle faces the rays that light it: the
    // main reflector the focus Fo, the subreflector the feed.
    const Surface stl_main = read_stl(slurp(dir.path() / "x-main.stl"));
    const Surface stl_sub = read_stl(slurp(dir.path() / "x-sub.stl"));
    for (const Surface* s : {&main, &sub, &stl_main, &stl_sub}) EXPECT_EQ(manifold_problem(*s), "") << what;
    EXPECT_EQ(stl_main.triangles.size(), main.triangles.size());
    EXPECT_EQ(stl_sub.triangles.size(), sub.triangles.size());
    auto faces = [](const Surface& s, Vec3 towards) {
      for (const auto& t : s.triangles) {
        const Vec3 a = s.vertices[t[0]], b = s.vertices[t[1]], c = s.vertices[t[2]];
        const Vec3 centre = (1.0 / 3) * (a + b + c);
        if (reflsyn::model::dot(reflsyn::model::cross(b - a, c - a), towards - centre) <= 0) return false;
      }
      return true;
    };
    EXPECT_TRUE(faces(main, {0, 0, 0})) << what;
    EXPECT_TRUE(faces(sub, feed)) << what;
  }
}

// Names: --name for one design, design-K (or NAME-K) in input order for several.
TEST(SolveExport, FilesAreNamedInInputOrder) {
  ScratchDir dir;
  const Outcome o = run_on({"--option", "1", "--input", "-", "--export", dir.path().string(), "--no-trace"},
                           "100 60 15 -50 -100\n# skipped\n100 60 15 -45 -100\n");
  ASSERT_EQ(o.status, 0) << o.err;
  for (std::string k : {"1", "2"})
    for (std::string suffix : {"-main.stl", "-sub.stl", ".obj", "-main-rim.csv", "-sub-rim.csv"})
      EXPECT_TRUE(std::filesystem::exists(dir.path() / ("design-" + k + suffix))) << k << suffix;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "design-3.obj"));
}

// A design with no antenna to build (To = 0) exports nothing and says so in its findings.
// --unit names the design's unit in the exported files; --export-scale writes them in another unit, every
// coordinate converted (metres to millimetres: a thousand times larger), the drawing's scale bar named.
TEST(SolveExport, FilesSayTheirUnitAndScaleForCad) {
  const Args design = {"--option", "1",  "--Dm", "1.2", "--Tp",       "-100",   "--Lm", "0.72",
                       "--Te",     "15", "--To", "-50", "--no-trace", "--unit", "m"};
  ScratchDir metres, millimetres;
  Args in_metres = design, in_mm = design;
  in_metres.insert(in_metres.end(), {"--export", metres.path().string(), "--name", "w"});
  in_mm.insert(in_mm.end(), {"--export", millimetres.path().string(), "--name", "w", "--export-scale", "mm"});
  ASSERT_EQ(run_on(in_metres).status, 0);
  ASSERT_EQ(run_on(in_mm).status, 0);
  const std::string stl_m = slurp(metres.path() / "w-main.stl"),
                    stl_mm = slurp(millimetres.path() / "w-main.stl");
  EXPECT_NE(stl_m.substr(0, 80).find("unit m"), std::string::npos) << stl_m.substr(0, 80);
  EXPECT_NE(stl_mm.substr(0, 80).find("unit mm"), std::string::npos) << stl_mm.substr(0, 80);
  ASSERT_EQ(stl_m.size(), stl_mm.size());
  // The first vertex of the first triangle: three floats after the 80-byte header, the count and the normal.
  float m[3], mm[3];
  std::memcpy(m, stl_m.data() + 96, sizeof m);
  std::memcpy(mm, stl_mm.data() + 96, sizeof mm);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mm[k], 1000 * m[k], 1e-3 * std::fabs(mm[k]) + 1e-3);
  EXPECT_NE(slurp(millimetres.path() / "w.obj").find("unit mm"), std::string::npos);
  EXPECT_NE(slurp(metres.path() / "w.svg").find(" m</text>"), std::string::npos);
  const Outcome no_unit =
      run_on({"--option", "1", "--Dm", "1.2", "--Tp", "-100", "--Lm", "0.72", "--Te", "15", "--To", "-50",
              "--export", metres.path().string(), "--export-scale", "mm"});
  EXPECT_EQ(no_unit.status, 2);
  EXPECT_EQ(no_unit.err, "reflsyn-solve: --export-scale needs --unit: the designs' own unit\n");
}

// A reflector's own frame as the OBJ's comment gives it: a point (x, y, z) is V + x X + y Y + z Z in the
// main-reflector frame, the surface x^2 + y^2 = 2 l z - (1 - e^2) z^2.
struct Frame {
  Vec3 V, X, Y, Z;
  double l = NAN, e = NAN;
};
std::optional<Frame> frame_in(const std::string& obj, const std::string& what) {
  const size_t at = obj.find("# " + what + " in its own frame");
  if (at == std::string::npos) return std::nullopt;
  const std::string line = obj.substr(at, obj.find('\n', at) - at);
  Frame f;
  auto vec = [&](const char* key, Vec3& v) {
    std::istringstream(line.substr(line.find(key) + std::strlen(key))) >> v.x >> v.y >> v.z;
  };
  vec(", V = ", f.V), vec(", X = ", f.X), vec(", Y = ", f.Y), vec(", Z = ", f.Z);
  f.l = std::stod(line.substr(line.find(", l = ") + 6));
  f.e = std::stod(line.substr(line.find(", e = ") + 6));
  return f;
}

// --export-frame local: each reflector at its own vertex with its axis along z. Every vertex lies on the
// conic of the frame's l and e (the paraboloid l = 2F, e = 1), on the side z >= 0; the frame put back gives
// the main-frame file's vertex; the feed is the subreflector conic's far focus, on its axis.
TEST(SolveExport, OwnFramesPutEachReflectorAtItsVertex) {
  const Args designs[] = {
      {"--option", "1", "--Dm", "1.8", "--Lm", "1.2", "--Te", "15", "--To", "-50", "--Tp", "-100", "--unit",
       "m", "--export-scale", "mm"},
      {"--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "15", "--To", "-80", "--Tp", "30"},
      {"--exact", "--option", "2", "--Dm", "100", "--F", "60", "--Lm", "40", "--Te", "15", "--Tp",
       "0"},  // on the axis
      {"--exact", "--option", "1", "--Dm", "100", "--Lm", "109.25", "--Te", "12", "--To", "-39", "--Tp",
       "-10.5"},  // an offset Gregorian's ellipsoid
  };
  for (const Args& design : designs) {
    ScratchDir focal, local;
    Args in_focal = design, in_local = design;
    in_focal.insert(in_focal.end(),
                    {"--no-trace", "--export", focal.path().string(), "--name", "x", "--mesh", "16"});
    in_local.insert(in_local.end(), {"--no-trace", "--export", local.path().string(), "--name", "x", "--mesh",
                                     "16", "--export-frame", "local"});
    ASSERT_EQ(run_on(in_focal).status, 0) << design[3];
    const Outcome o = run_on(in_local);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = slurp(local.path() / "x.obj");
    const Obj was = read_obj(slurp(focal.path() / "x.obj")), is = read_obj(text);
    ASSERT_EQ(was.all.size(), is.all.size());
    const Vec3 feed_was = was.groups.at("feed").vertices.front();
    EXPECT_EQ(was.lines, is.lines);
    for (const auto& [group, what] : {std::pair{"main_reflector", "main_reflector"},
                                      std::pair{"subreflector", "subreflector and feed"}}) {
      const std::optional<Frame> f = frame_in(text, what);
      ASSERT_TRUE(f) << what;
      const Surface &before = was.groups.at(group), &after = is.groups.at(group);
      EXPECT_EQ(before.triangles, after.triangles);
      double size = 0;
      for (const Vec3& p : before.vertices) size = std::max(size, reflsyn::model::norm(p - f->V));
      for (size_t k = 0; k < after.vertices.size(); ++k) {
        const Vec3 p = after.vertices[k];
        const double r2 = p.x * p.x + p.y * p.y, conic = 2 * f->l * p.z - (1 - f->e * f->e) * p.z * p.z;
        // The model's surfaces hold to 1e-9 of the distances to the foci Fo and the feed.
        const Vec3 q = before.vertices[k];
        const double reach = reflsyn::model::norm(q) + reflsyn::model::norm(q - feed_was);
        EXPECT_NEAR(r2, conic, 2e-9 * std::max(std::sqrt(r2), size) * reach) << what << " " << k;
        EXPECT_GE(p.z, -1e-9 * size) << what;
        const Vec3 back = f->V + p.x * f->X + p.y * f->Y + p.z * f->Z;
        EXPECT_NEAR(reflsyn::model::norm(back - before.vertices[k]), 0, 1e-9 * size) << what << " " << k;
      }
      EXPECT_NEAR(reflsyn::model::dot(reflsyn::model::cross(f->X, f->Y), f->Z), 1, 1e-15);
    }
    // The conic's foci in the subreflector's frame, the feed and Fo: both on its axis, 2 a e apart.
    const Vec3 feed = is.groups.at("feed").vertices.front();
    const std::optional<Frame> sub = frame_in(text, "subreflector and feed");
    const Vec3 fo = {-reflsyn::model::dot(sub->V, sub->X), -reflsyn::model::dot(sub->V, sub->Y),
                     -reflsyn::model::dot(sub->V, sub->Z)};
    const double a = sub->l / std::abs(1 - sub->e * sub->e);
    EXPECT_NEAR(std::hypot(feed.x, feed.y), 0, 1e-9 * a);
    EXPECT_NEAR(std::hypot(fo.x, fo.y), 0, 1e-9 * a);
    EXPECT_NEAR(std::abs(feed.z - fo.z), 2 * a * sub->e, 1e-9 * a);
    EXPECT_NE(slurp(local.path() / "x-sub.stl").substr(0, 80).find("own frame"), std::string::npos);
  }
  const Outcome alone = run_on({"--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "15", "--To", "-50",
                                "--Tp", "-100", "--export-frame", "local"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err, "reflsyn-solve: --export-frame needs --export\n");
}

// An exact design is drawn from the record it is meshed from, not from its rounding to a report: the
// caption gives its traced values without a report to compare them with.
TEST(SolveExport, ExactDrawingIsTheMeshedRecord) {
  ScratchDir dir;
  const Outcome o = run_on(worked_with({"--exact", "--export", dir.path().string(), "--name", "x"}));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string svg = slurp(dir.path() / "x.svg");
  EXPECT_NE(svg.find("exact design: Tu -57.31"), std::string::npos);
  EXPECT_EQ(svg.find("(report "), std::string::npos);
}

TEST(SolveExport, NoSurfacesIsAFinding) {
  ScratchDir dir;
  const Outcome o = run_on({"--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "15", "--To", "0", "--Tp",
                            "-100", "--export", dir.path().string(), "--format", "csv", "--no-trace"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("not-exported"), std::string::npos) << o.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace reflsyn::solve::testing
