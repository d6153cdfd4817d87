// The subreflector's field on the main reflector by a grouped sum: the elements gathered into patches a few
// wavelengths across, each patch's field computed exactly on a coarse grid over the main reflector with
// its spherical phase from the patch's centre taken out, and interpolated from there to every sample.
//
// Why it works: seen from a point R away, a patch of radius a radiates exp(-j k R) / R times a pattern whose
// variation over the main reflector is limited to k a / R radians a unit length. With that phase taken
// out, what is left is a smooth function that a grid a few points per period of that limit holds; the
// grid costs the patch's elements times its points, and every sample then costs one interpolation per
// patch instead of one term per element. A patch whose nearest samples are within a few of its own radii
// (reflectors that nearly meet) sums those samples directly.
//
// The error is measured, not assumed: at spread samples the grouped sum is compared with the direct sum,
// and a grouping that misses the accuracy asked for is refined, then given up for the direct sum.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace reflsyn::model {

struct ElementColumns;

struct GroupedSumOptions {
  double k = 0;              // wavenumber, 1/length
  double F = 0;              // focal length of the paraboloid z = (x^2 + y^2) / (4F) - F the points lie on
  double accuracy_dB = -80;  // the largest error allowed, relative to the largest field at the points
  int threads = 1;
  double min_pairs = 2e8;      // below this much direct work the direct sum is left to the caller
  std::function<bool()> stop;  // asked between patches: true ends the sum early (the results are void)
};

struct GroupedSumReport {
  bool grouped = false;    // false: the grouping would not pay, nothing was computed
  double error_dB = -300;  // measured against the direct sum at spread points, relative to the largest
  double pairs = 0;        // the work done, in element-point pairs and their equivalent in interpolations
  int patches = 0;
  double grid_points = 0;  // over all patches
};

// The sums of the direct field sum (12 a point: E's real and imaginary parts without its factor -k, then
// H's, all without 1/(4 pi)) of the elements at the points (x[i], y[i]) of the paraboloid, into out[i];
// out is left untouched when the report says the grouping was not used. The results do not depend on
// the number of threads.
GroupedSumReport grouped_field_sums(const ElementColumns& elements, const std::vector<double>& x,
                                    const std::vector<double>& y, const GroupedSumOptions& options,
                                    std::vector<std::array<double, 12>>& out);

}  // namespace reflsyn::model
