// Meshes of the two reflectors and their files.
#include "solve/export.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "dialogue/labels.hpp"
#include "draw/svg.hpp"
#include "reflsyn/files.hpp"
#include "solve/columns.hpp"

namespace reflsyn::solve {
namespace {

using reflsyn::model::Vec3;

// A disc of rings: vertex 0 the centre, then `rings` rings of n points each, point j at azimuth 2 pi j / n.
// `point(s, phi)` gives the surface point at the fraction s (0 < s <= 1) of the rim's radius. Triangles run
// counter-clockwise in (s, phi) and are turned over at the end, all together, when they do not face `side`.
template <class Point>
std::optional<Mesh> disc(int n, Vec3 centre, Point point, Vec3 side) {
  n = std::max(n, 3);
  const int rings = std::max(1, n / 4);
  Mesh m;
  m.vertices.reserve(1 + static_cast<size_t>(rings) * static_cast<size_t>(n));
  m.vertices.push_back(centre);
  if (!centre.finite()) return std::nullopt;
  for (int k = 1; k <= rings; ++k) {
    if (k == rings) m.rim_begin = m.vertices.size();
    for (int j = 0; j < n; ++j) {
      const double phi = 2 * std::numbers::pi * j / n;
      const std::optional<Vec3> p = point(static_cast<double>(k) / rings, phi);
      if (!p || !p->finite()) return std::nullopt;
      m.vertices.push_back(*p);
    }
  }
  auto at = [n](int k, int j) { return static_cast<uint32_t>(1 + (k - 1) * n + (j % n)); };
  for (int j = 0; j < n; ++j) m.triangles.push_back({0, at(1, j), at(1, j + 1)});
  for (int k = 1; k < rings; ++k)
    for (int j = 0; j < n; ++j) {
      m.triangles.push_back({at(k, j), at(k + 1, j), at(k + 1, j + 1)});
      m.triangles.push_back({at(k, j), at(k + 1, j + 1), at(k, j + 1)});
    }
  // Facing: the first triangle's normal against the direction towards `side`.
  const auto& t = m.triangles.front();
  const Vec3 a = m.vertices[t[0]], b = m.vertices[t[1]], c = m.vertices[t[2]];
  if (reflsyn::model::dot(reflsyn::model::cross(b - a, c - a), side - a) < 0)
    for (auto& tri : m.triangles) std::swap(tri[1], tri[2]);
  return m;
}

void put_u32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
void put_f32(std::string& out, double v) {
  const float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(out, bits);
}
void put_vec(std::string& out, Vec3 v) {
  put_f32(out, v.x);
  put_f32(out, v.y);
  put_f32(out, v.z);
}

void put_point(std::string& out, Vec3 p, char sep) {
  append_shortest(out, p.x);
  out += sep;
  append_shortest(out, p.y);
  out += sep;
  append_shortest(out, p.z);
}

void obj_group(std::string& out, std::string_view group, const Mesh& m, size_t& base) {
  out += "g ";
  out += group;
  out += '\n';
  for (const Vec3& v : m.vertices) {
    out += "v ";
    put_point(out, v, ' ');
    out += '\n';
  }
  for (const auto& t : m.triangles) {
    out += 'f';
    for (uint32_t i : t) out += ' ' + std::to_string(base + i + 1);
    out += '\n';
  }
  base += m.vertices.size();
}

}  // namespace

std::optional<Mesh> main_mesh(const reflsyn::model::Antenna& a, int n) {
  const double H = a.H(), R = a.Dm() / 2;
  auto point = [&](double s, double phi) -> std::optional<Vec3> {
    return a.main_point(H + s * R * std::cos(phi), s * R * std::sin(phi));
  };
  // Facing the focus Fo, the side the rays from the subreflector arrive from.
  return disc(n, a.main_point(H, 0), point, Vec3{0, 0, 0});
}

std::optional<Mesh> sub_mesh(const reflsyn::model::Antenna& a, int n) {
  const std::optional<Vec3> centre = a.sub_point(a.feed_axis());
  if (!centre) return std::nullopt;
  auto point = [&](double s, double phi) { return a.sub_point(a.feed_ray(s * a.Te(), phi)); };
  return disc(n, *centre, point, a.feed());
}

std::string stl(const Mesh& m, std::string_view title) {
  std::string out(80, ' ');
  out.replace(0, std::min<size_t>(title.size(), 80), title.substr(0, 80));
  put_u32(out, static_cast<uint32_t>(m.triangles.size()));
  for (const auto& t : m.triangles) {
    const Vec3 a = m.vertices[t[0]], b = m.vertices[t[1]], c = m.vertices[t[2]];
    put_vec(out, reflsyn::model::unit(reflsyn::model::cross(b - a, c - a)));
    put_vec(out, a);
    put_vec(out, b);
    put_vec(out, c);
    out += '\0';
    out += '\0';
  }
  return out;
}

std::string obj(const Mesh& main, const Mesh& sub, const reflsyn::model::Antenna& a, std::string_view title,
                double scale) {
  std::string out = "# ";
  out += title;
  out += "\n# main-reflector frame: Fo at the origin, z along the paraboloid's axis, the beam along +z\n";
  size_t base = 0;
  obj_group(out, "main_reflector", main, base);
  obj_group(out, "subreflector", sub, base);
  // The feed point and its axis, up to the subreflector's central point Po.
  out += "g feed\nv ";
  put_point(out, scale * a.feed(), ' ');
  out += "\nv ";
  put_point(out, sub.vertices.front(), ' ');
  out += "\nl " + std::to_string(base + 1) + ' ' + std::to_string(base + 2) + '\n';
  return out;
}

reflsyn::model::Vec3 LocalFrame::to_local(reflsyn::model::Vec3 p) const {
  const Vec3 d = p - V;
  return {reflsyn::model::dot(d, X), reflsyn::model::dot(d, Y), reflsyn::model::dot(d, Z)};
}

LocalFrame main_frame(const reflsyn::model::Antenna& a) {
  return {Vec3{0, 0, -a.F()}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, 2 * a.F(), 1};
}

LocalFrame sub_frame(const reflsyn::model::Antenna& a) {
  // The conic's foci are Fo (the origin) and the feed; its vertices lie a either side of the centre along
  // the line through them, the part's on the part's side of the plane through the centre.
  const Vec3 centre = 0.5 * a.feed(), w = reflsyn::model::unit(-1 * a.feed());
  const std::optional<Vec3> mid = a.sub_point(a.feed_axis());
  const Vec3 part = mid ? *mid : a.Po();
  LocalFrame f;
  f.V = centre + (reflsyn::model::dot(part - centre, w) >= 0 ? a.a() : -a.a()) * w;
  // The axis towards the part: its edge rays' points are off the vertex even on the axis of symmetry.
  Vec3 towards{0, 0, 0};
  for (const double phi : {0.0, std::numbers::pi / 2, std::numbers::pi})
    if (const auto p = a.sub_point(a.feed_ray(a.Te(), phi))) towards = towards + (*p - f.V);
  f.Z = reflsyn::model::dot(towards, w) >= 0 ? w : -1 * w;
  f.Y = Vec3{0, 1, 0};
  f.X = Vec3{f.Z.z, 0, -f.Z.x};
  // The surface's own eccentricity: its foci are where they are, the record's e is rounded.
  const double C = 0.5 * reflsyn::model::norm(a.feed());
  f.e = C / a.a();
  f.l = std::abs(C * C - a.a() * a.a()) / a.a();
  return f;
}

namespace {

void put_frame_comment(std::string& out, std::string_view what, const LocalFrame& f, double scale) {
  out += "# ";
  out += what;
  out += " in its own frame: a point (x, y, z) is V + x X + y Y + z Z in the main-reflector frame, V = ";
  put_point(out, scale * f.V, ' ');
  for (const auto& [axis, v] :
       {std::pair{", X = ", f.X}, std::pair{", Y = ", f.Y}, std::pair{", Z = ", f.Z}}) {
    out += axis;
    put_point(out, v, ' ');
  }
  out += "; surface x^2 + y^2 = 2 l z - (1 - e^2) z^2, l = ";
  append_shortest(out, scale * f.l);
  out += ", e = ";
  append_shortest(out, f.e);
  out += '\n';
}

}  // namespace

std::string rim_csv(const Mesh& m) {
  std::string out = "x,y,z\r\n";
  for (size_t k = m.rim_begin; k < m.vertices.size(); ++k) {
    put_point(out, m.vertices[k], ',');
    out += "\r\n";
  }
  return out;
}

std::string export_antenna(reflsyn::FileSet& files, const std::filesystem::path& dir, const std::string& name,
                           const reflsyn::model::Antenna& a, int n, const FileUnit& unit, Frame frame) {
  std::optional<Mesh> main = main_mesh(a, n);
  if (!main) return "the main reflector of " + name + " cannot be meshed";
  std::optional<Mesh> sub = sub_mesh(a, n);
  if (!sub) return "the subreflector of " + name + " cannot be meshed";
  const LocalFrame main_local = main_frame(a), sub_local = sub_frame(a);
  if (frame == Frame::local) {
    for (Vec3& v : main->vertices) v = main_local.to_local(v);
    for (Vec3& v : sub->vertices) v = sub_local.to_local(v);
  }
  if (unit.scale != 1)
    for (Mesh* m : {&*main, &*sub})
      for (Vec3& v : m->vertices) v = unit.scale * v;
  const std::string title = "reflsyn-solve " + name;
  std::string unit_note = unit.name.empty() ? std::string() : ", unit " + unit.name;
  if (frame == Frame::local) unit_note += ", own frame (" + name + ".obj)";
  std::string shape = obj(*main, *sub, a, title + unit_note, unit.scale);
  if (frame == Frame::local) {
    // The frames in the comments, the feed in the subreflector's: the OBJ written for the main frame is
    // the same file but for its second line and the feed's point.
    std::string local = shape.substr(0, shape.find('\n') + 1);
    put_frame_comment(local, "main_reflector", main_local, unit.scale);
    put_frame_comment(local, "subreflector and feed", sub_local, unit.scale);
    const size_t body = shape.find('\n', shape.find('\n') + 1) + 1, feed = shape.find("g feed\nv ");
    local.append(shape, body, feed - body);
    local += "g feed\nv ";
    put_point(local, unit.scale * sub_local.to_local(a.feed()), ' ');
    local.append(shape, shape.find('\n', feed + 9));
    shape = std::move(local);
  }
  // One file's content in memory at a time.
  std::string why = files.add(dir, name + "-main.stl", stl(*main, title + " main reflector" + unit_note));
  if (why.empty()) why = files.add(dir, name + "-sub.stl", stl(*sub, title + " subreflector" + unit_note));
  if (why.empty()) why = files.add(dir, name + ".obj", shape);
  if (why.empty()) why = files.add(dir, name + "-main-rim.csv", rim_csv(*main));
  if (why.empty()) why = files.add(dir, name + "-sub-rim.csv", rim_csv(*sub));
  return why;
}

std::string export_drawing(reflsyn::FileSet& files, const std::filesystem::path& dir, const std::string& name,
                           int option, const reflsyn::geometry::Design& d, const std::string& unit,
                           const std::optional<reflsyn::model::Record>& exact, int number) {
  // The drawing reads a report's values as the output file prints them: angles in degrees.
  reflsyn::draw::DesignBlock block;
  block.option = option;
  for (int k = 0; k < reflsyn::dialogue::kQuantityCount; ++k) {
    const auto q = static_cast<reflsyn::dialogue::Quantity>(k);
    const float v = reflsyn::dialogue::field(d, q);
    block.values[q] = {reflsyn::draw::is_angle(q) ? v / reflsyn::dialogue::kDegree : v,
                       reflsyn::draw::Field::kNumber, 0};
  }
  block.unit = unit;
  block.exact = exact;
  return files.add(dir, name + ".svg", reflsyn::draw::design_svg(block, name, std::max(number, 1)));
}

}  // namespace reflsyn::solve
