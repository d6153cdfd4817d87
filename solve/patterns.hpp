// The files of `reflsyn-solve --analyze --patterns DIR` for one design: its three far-field cuts as CSV
// (angle in degrees, co-polar dB, cross-polar dB; one file per plane) and as one SVG chart, and an SVG map
// of the aperture illumination (power in dB below its peak, the subreflector's shadow marked).
//
//   STEM-cut-0.csv  STEM-cut-45.csv  STEM-cut-90.csv  STEM-cuts.svg  STEM-aperture.svg  STEM.cut
//   STEM-feed.cut (the feed as used; reflsyn-solve writes it)
//
// and, when a far-field grid is asked for, the grid as CSV and as a .cut file of one polar cut per azimuth:
//
//   STEM-grid.csv  STEM-grid.cut
//
// Levels are relative to the co-polar peak on the beam axis. Never throws; a file that cannot be written
// gives its name and the reason in the returned text (empty when all went well).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/analysis.hpp"
#include "model/mask.hpp"
#include "model/po.hpp"
#include "reflsyn/files.hpp"

namespace reflsyn::solve {

// Whether the beam line through the aperture point (x, y), relative to the aperture's centre, is shadowed.
using Shadow = std::function<bool(double x, double y)>;

// An envelope drawn on the cuts (--mask): its co-polar ceiling as a dashed line at its level below the
// peak on both sides of each plane, and the margin's worst direction marked on the plane nearest its
// azimuth, at the pattern's level there (the ceiling less the margin). Angles in radians.
struct EnvelopeMark {
  reflsyn::model::Envelope envelope;
  double margin_dB = NAN, worst_theta = NAN, worst_phi = NAN;
};

// What the charts say of how they were made: the method that made the pattern ("geometric optics'
// aperture integration", "physical optics", ...) and the name of the designs' length unit (empty: unnamed).
struct ChartLabels {
  std::string method = "aperture integration";
  std::string unit;
};

// The chart and the map as SVG documents; `title` heads both, with the method that made them.
std::string cuts_svg(const reflsyn::model::Analysis& analysis, std::string_view title,
                     const EnvelopeMark* mark = nullptr, const ChartLabels& labels = {});
std::string aperture_svg(const reflsyn::model::Analysis& analysis, std::string_view title,
                         const Shadow& shadowed, const ChartLabels& labels = {});
// One cut as CSV: "angle_deg,co_dB,cross_dB" and one line per angle.
std::string cut_csv(const reflsyn::model::Cut& cut);

// The cuts as a TICRA-style .cut file: per cut a title line, the line "V_INI V_INC V_NUM C ICOMP ICUT NCOMP"
// (polar cuts: ICUT 1, theta from V_INI in steps of V_INC degrees at phi = C; ICOMP 3, Ludwig-3 co- then
// cross-polar; NCOMP 2), then one line "Re(co) Im(co) Re(cross) Im(cross)" per angle, numbers in E format
// with ten digits after the point. The amplitudes as given (normalised so that |E|^2 is directivity).
std::string ticra_cut(const std::vector<reflsyn::model::PoCut>& cuts, std::string_view title);

// The grid as CSV: "theta_deg,phi_deg,co_dB,cross_dB,co_re,co_im,cross_re,cross_im", one line per direction,
// azimuth by azimuth, theta rising within each; levels in dB relative to `peak` (the directivity of the
// co-polar peak, as the cuts' levels; floored at -300 dB), amplitudes as given (|co|^2 + |cross|^2 is
// directivity) with eleven significant digits; NaN where the grid has no value.
//   theta 0.5 deg, phi 90 deg, co (3 + 4j) against a peak of 100 ->
//   "0.500000,90.000000,-6.0206,-300.0000,3.0000000000e+00,4.0000000000e+00,0.0000000000e+00,..."
std::string grid_csv(const reflsyn::model::FieldGrid& grid, double peak);
// The grid as a .cut file: per azimuth a polar cut from theta 0 to its half width (the layout of ticra_cut).
std::string grid_cut(const reflsyn::model::FieldGrid& grid, std::string_view title);

// The feed as the analysis used it, as a .cut file (the layout of ticra_cut): its far field's Ludwig-3 co-
// (along x, the plane of symmetry) and cross-polar (along y) components about its axis, theta 0 to 180
// degrees in 0.5-degree steps at phi = 0, 45, 90 and 135 degrees, phase referred to the feed point (a
// file's phase centre), scaled so that |E|^2 is its directivity. Read back by --feed-pattern it lights the
// antenna as the feed that wrote it (the Gaussian beam: as its far field).
std::string feed_cut(const reflsyn::model::FeedField& feed, std::string_view title);

// Adds the files in dir (which must exist) to `files`: the cuts' CSV files and chart, the aperture map when
// the analysis has an aperture field (geometric optics), STEM.cut when complex cuts are given, and
// STEM-grid.csv and STEM-grid.cut when a grid with values is. Returns an empty string or the first failure.
std::string write_patterns(reflsyn::FileSet& files, const std::string& dir, const std::string& stem,
                           const reflsyn::model::Analysis& analysis, std::string_view title,
                           const Shadow& shadowed,
                           const std::vector<reflsyn::model::PoCut>& complex_cuts = {},
                           const reflsyn::model::FieldGrid* grid = nullptr,
                           const EnvelopeMark* mark = nullptr, const ChartLabels& labels = {});

}  // namespace reflsyn::solve
