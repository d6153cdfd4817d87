// The exact antenna: surfaces, trace, rims, clearances and findings.
#include "model/model.hpp"

namespace model {

Vec3 reflect(Vec3 d, Vec3 n) {
  const Vec3 u = unit(n);
  return d - (2 * dot(d, u)) * u;
}

Record record_of(const geometry::Design& d) {
  return {d.Dm, d.F, d.Lm, d.Ls, d.Te, d.To, d.Tp, d.H, d.e, d.a, d.C, d.Beta};
}

std::string_view kind_text(Kind k) {
  switch (k) {
    case Kind::hyperboloid_near_feed:
      return "hyperboloid, branch nearer the feed";
    case Kind::hyperboloid_near_Fo:
      return "hyperboloid, branch nearer Fo";
    case Kind::ellipsoid:
      return "ellipsoid";
  }
  return "";
}

std::optional<Antenna> Antenna::build(const Record&, std::vector<Finding>*) {
  return std::nullopt;
}
RayPath Antenna::trace(Vec3) const {
  return {};
}
RayPath Antenna::trace(double, double) const {
  return {};
}
Vec3 Antenna::feed_ray(double, double) const {
  return {};
}
Vec3 Antenna::main_point(double, double) const {
  return {};
}
Vec3 Antenna::main_normal(Vec3) const {
  return {};
}
Vec3 Antenna::sub_normal(Vec3) const {
  return {};
}
std::optional<Vec3> Antenna::sub_point(Vec3) const {
  return std::nullopt;
}
bool Antenna::in_feed_cone(Vec3) const {
  return false;
}
bool Antenna::shadowed(double, double) const {
  return false;
}
std::vector<Vec3> Antenna::sub_rim(int) const {
  return {};
}
std::vector<Vec3> Antenna::main_rim(int) const {
  return {};
}
Vec3 Antenna::to_main(Vec3 s) const {
  return s;
}
Vec3 Antenna::to_sub(Vec3 p) const {
  return p;
}
std::optional<double> Antenna::sub_distance(Vec3, Vec3) const {
  return std::nullopt;
}
std::optional<double> Antenna::main_distance(Vec3, Vec3) const {
  return std::nullopt;
}
bool Antenna::on_branch(Vec3) const {
  return false;
}

Measures measure(const Record&) {
  return {};
}

}  // namespace model
