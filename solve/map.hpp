// Design-space maps: a field of the designs of a two-parameter grid drawn as an SVG heat map, with its
// colour scale, the regions where a design is blocked, has its feed in the beam, has rays missing a
// reflector or fails the limits, and the chosen design marked.
//
// The grid is the odometer of two --vary ranges, the first varying slowest: design k (1-based) is column
// (k - 1) / ny along the first parameter (across the page) and row (k - 1) % ny along the second (up the
// page). Memory is one cell per design; the map holds no other state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reflsyn::solve {

// The findings a cell is outlined for.
enum : uint8_t { kMapBlocked = 1, kMapFeedInBeam = 2, kMapRayMisses = 4, kMapFailed = 8 };
inline constexpr size_t kMapFieldsMax = 8;

// One design of the grid: its 1-based index, its flags and the values of the fields drawn (NaN: none).
struct MapPoint {
  int64_t index = 0;
  uint8_t flags = 0;
  std::array<double, kMapFieldsMax> values{};
};

// A parameter along one side: its name, the unit it is written in, and its values in grid order.
struct MapAxis {
  std::string name, unit;
  std::vector<double> values;
};

// A field drawn: its name and unit ("", "dB", "degrees", "length unit", ...).
struct MapLayer {
  std::string name, unit;
};

// The design marked (an optimum, or the best of a ranking), at its parameter values.
struct MapMark {
  double x = 0, y = 0;
  std::string label;
};

class DesignMap {
 public:
  DesignMap(MapAxis x, MapAxis y, std::vector<MapLayer> layers, std::string title);
  void set(const MapPoint& point);   // a point outside the grid is ignored
  std::optional<MapMark> mark;       // drawn as a ringed cross
  std::optional<MapMark> grid_best;  // drawn as a square: the best design of the grid, beside an optimum
  // The design of the grid that meets the limits with the smallest (or largest) value of layer k, at its
  // parameter values, with its value; nullopt when none does.
  std::optional<std::pair<MapMark, double>> best_cell(size_t k, bool largest) const;
  size_t layers() const { return layers_.size(); }
  const MapLayer& layer(size_t k) const { return layers_[k]; }
  // The SVG document of layer k.
  std::string svg(size_t k) const;

 private:
  MapAxis x_, y_;
  std::vector<MapLayer> layers_;
  std::string title_;
  std::vector<double> values_;  // cell-major: values_[cell * layers + k]; NaN until set
  std::vector<uint8_t> flags_;
  std::vector<bool> known_;
};

// The colour of t in [0, 1] on the maps' scale (dark blue, through green, to yellow): "#rrggbb".
std::string map_colour(double t);

}  // namespace reflsyn::solve
