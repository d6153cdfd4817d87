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
  // The subreflector's extent in the plane of symmetry and across it. sub_length: the chord between the rim's
  // two points in the plane of symmetry (where the edge rays at Tp + Te and Tp - Te meet it); sub_width: the
  // rimmed subreflector's extent along y, across the plane of symmetry (exact, its extremes in closed form).
  // sub_size is at least the larger of the two: the longest chord may run slantwise.
  double sub_length = NAN, sub_width = NAN;
  // The box that both rimmed reflectors and the feed point fit in: its extent across the main reflector's
  // axis (x, in the plane of symmetry) and along it (z). Exact: the paraboloid's rim and vertex in closed
  // form, the subreflector's extremes from its rim and the points where its normal is along the axis.
  double envelope_height = NAN, envelope_depth = NAN;
};

Shape shape_of(const reflsyn::model::Antenna& antenna);

}  // namespace reflsyn::solve
