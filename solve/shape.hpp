// The antenna's size, from the exact model: the quantities that mechanical limits are set on.
//
// Main-reflector frame (model.hpp): x the height above the paraboloid's axis, z along the axis, Fo at the
// origin; lengths in the design's unit. Every figure is NaN when the antenna does not give it (a rim that is
// not closed: some ray of the feed cone misses the subreflector). Pure functions of the antenna.
#pragma once

#include <cmath>

#include "model/model.hpp"

namespace reflsyn::solve {

struct Shape {
  double F_over_D = NAN;  // the main reflector's focal length over its projected diameter, F / Dm
  // The subreflector's size: the largest distance between two points of its rim (the rim sampled at 12
  // azimuths and the longest chord refined; within a part in a million).
  double sub_size = NAN;
  // The box that both rimmed reflectors and the feed point fit in: its extent across the main reflector's
  // axis (x, in the plane of symmetry) and along it (z). Exact: the paraboloid's rim and vertex in closed
  // form, the subreflector's extremes from its rim and the points where its normal is along the axis.
  double envelope_height = NAN, envelope_depth = NAN;
};

Shape shape_of(const reflsyn::model::Antenna& antenna);

}  // namespace reflsyn::solve
