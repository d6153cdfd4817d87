// The antenna as surfaces: the rimmed main reflector and subreflector as triangle meshes, written as binary
// STL, as one OBJ with both and the feed, and their rims as CSV lists of points.
//
// Main-reflector frame (Fo at the origin, z along the paraboloid's axis, the beam leaving along +z), the
// design's length unit. Every vertex is a point of the model's surface (main_point, sub_point); a mesh is
// a disc of rings around its centre, an edge-manifold whose triangles all turn the same way, their
// normals towards the side the feed's rays come from.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "geometry/geometry.hpp"
#include "model/model.hpp"
#include "reflsyn/files.hpp"

namespace reflsyn::solve {

struct Mesh {
  std::vector<reflsyn::model::Vec3> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
  size_t rim_begin = 0;  // the last ring, the rim, is vertices[rim_begin ..]
};

// `n` points on each ring (at least 3), n/4 rings (at least 1). nullopt when a surface point is missing.
//  - main reflector: the paraboloid above the circle of diameter Dm around height H;
//  - subreflector: where the feed's rays within the cone of half angle Te meet the conic.
std::optional<Mesh> main_mesh(const reflsyn::model::Antenna& antenna, int n);
std::optional<Mesh> sub_mesh(const reflsyn::model::Antenna& antenna, int n);

// File contents. STL holds single precision; OBJ and the rim lists the shortest decimal of each double.
std::string stl(const Mesh& mesh, std::string_view title);
std::string obj(const Mesh& main, const Mesh& sub, const reflsyn::model::Antenna& antenna,
                std::string_view title, double scale = 1);
std::string rim_csv(const Mesh& mesh);

// The unit the files are written in: its name (said in the STL header and the OBJ's comment; empty: the
// design's unit, unnamed) and the number of such units in one of the design's (1000 for metres to mm).
struct FileUnit {
  std::string name;
  double scale = 1;
};

// A reflector's own frame, for CAD: origin at the vertex V of its surface (the paraboloid's; the vertex of
// the subreflector conic's branch on the side of its part), z along the surface's axis, towards the side the
// surface bends to (the paraboloid's +z; the subreflector's part at z >= 0), y the main frame's y (normal to
// the plane of symmetry), x = y x z. A point (x, y, z) of the frame is V + x X + y Y + z Z in the
// main-reflector frame. There the surface is x^2 + y^2 = 2 l z - (1 - e^2) z^2: the paraboloid with
// e = 1 and l = 2F, the subreflector with its eccentricity e = C / a (C half the distance between Fo and
// the feed) and semi-latus rectum l = a |1 - e^2|.
struct LocalFrame {
  reflsyn::model::Vec3 V, X, Y, Z;
  double l = 0, e = 1;
  reflsyn::model::Vec3 to_local(reflsyn::model::Vec3 p) const;
};
LocalFrame main_frame(const reflsyn::model::Antenna& antenna);
LocalFrame sub_frame(const reflsyn::model::Antenna& antenna);

// Which frame the surfaces are written in: the main-reflector frame, or each reflector in its own (the
// OBJ's comments give each frame's V, X, Y, Z, l and e; the feed is written in the subreflector's frame).
enum class Frame : uint8_t { focal, local };

// Adds NAME-main.stl, NAME-sub.stl, NAME.obj, NAME-main-rim.csv and NAME-sub-rim.csv in `dir` to `files`
// (written as temporaries, in place once the set is committed). Returns an empty string, or what went
// wrong (a surface that cannot be meshed, a file that cannot be written).
std::string export_antenna(reflsyn::FileSet& files, const std::filesystem::path& dir, const std::string& name,
                           const reflsyn::model::Antenna& antenna, int n, const FileUnit& unit = {},
                           Frame frame = Frame::focal);

// Adds NAME.svg to `files`: the design's cross-section in its plane of symmetry, drawn as reflsyn-draw draws
// a report (traced rays, rimmed reflectors, the shadow, the verdict), from the record `d` of option `option`
// (angles in radians), captioned as design `number` (an exact design's solution). Returns an empty string,
// or what went wrong.
std::string export_drawing(reflsyn::FileSet& files, const std::filesystem::path& dir, const std::string& name,
                           int option, const reflsyn::geometry::Design& d, const std::string& unit = {},
                           const std::optional<reflsyn::model::Record>& exact = std::nullopt, int number = 1);

}  // namespace reflsyn::solve
