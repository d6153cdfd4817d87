// Planning the drawing of one design: what is drawn, where, and what the caption says. The geometry comes
// from the exact model of the antenna (model/), in its plane of symmetry; the plan places it on the page,
// keeps the labels off the lines, and leaves only the writing of SVG to the renderer (svg.hpp).
//
// Plane of symmetry of the main-reflector frame: x the height above the paraboloid's axis, z along the axis,
// origin at the paraboloid's focus Fo; lengths in the file's unit. Page coordinates are pixels, y down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draw/outfile.hpp"

namespace reflsyn::draw {

struct Point {
  double x = 0, z = 0;  // height, position along the axis
};

// What a curve of the drawing is; the renderer gives each its colour, width and dash.
enum class Stroke : uint8_t {
  kAxis,            // the paraboloid's axis through Fo
  kGuide,           // from Fo to a true edge of the main reflector
  kMainRimmed,      // the main reflector within its rim
  kMainBeyond,      // the paraboloid continued beyond the rim
  kSubRimmed,       // the subreflector within the feed cone
  kSubBeyond,       // the conic continued beyond the subreflector's rim
  kCentralRay,      // the feed ray along the feed axis
  kEdgeRay,         // the feed rays at the cone's edges, Tp +- Te
  kShadow,          // the beam lines the subreflector blocks, from it to the aperture plane
  kAperture,        // the aperture plane, across the beam
  kApertureShadow,  // the shadowed part of the aperture
  kToFo,            // the direction to Fo, when Fo lies outside the view
};

struct Curve {
  Stroke stroke;
  std::vector<Point> points;  // in the plane of symmetry; drawn as a polyline
};

enum class Mark : uint8_t { kFo, kFeed, kCsr };
struct MarkAt {
  Mark mark;
  Point at;
};

// What colour a label takes: that of the thing it names.
enum class Ink : uint8_t { kText, kMain, kSub, kRay, kGuide, kAxis, kShadow };
struct Label {
  std::string text;
  double x = 0, y = 0;  // page position of the text's start on its baseline
  double width = 0, height = 0;
  Ink ink = Ink::kText;
};

struct CaptionLine {
  std::string text;
  bool warning = false;    // findings and what could not be drawn
  bool continued = false;  // continues the line above: indented
  bool heading = false;    // the verdict, in a larger bold face
};

// Indent of a caption line that continues the one above, and the caption's left edge, in pixels.
inline constexpr double kCaptionIndent = 24, kCaptionLeft = 28;

struct DesignPlan {
  std::string title;
  double page_width = 0, page_height = 0;
  // Plane of symmetry to page: px = left + (z - z0) * scale, py = top + (x0 - x) * scale.
  double scale = 1, left = 0, top = 0, z0 = 0, x0 = 0;
  double view_width = 0, view_height = 0;  // the drawing's area on the page
  bool fo_in_view = true;                  // false: an enlarged view of the antenna, the way to Fo marked
  std::vector<Curve> curves;
  std::vector<MarkAt> marks;
  std::vector<Label> labels;
  double bar = 0;    // scale bar length, in the file's unit
  std::string unit;  // the unit's name when known ("mm"); empty: unnamed
  double bar_y = 0;
  std::vector<CaptionLine> caption;

  double page_x(Point p) const { return left + (p.z - z0) * scale; }
  double page_y(Point p) const { return top + (x0 - p.x) * scale; }
};

// The plan of the drawing of one design report; `source` is the output file's name, `number` the
// report's order in it. What cannot be drawn (degenerate designs) is named in the caption.
DesignPlan plan_design(const DesignBlock& design, std::string_view source, int number);

// The record a design's drawing traces: the design solved again from its prescribed parameters as the
// file prints them (so that its values hold together to the last digit), or the file's own values when
// those are not all numbers or the formulas do not reproduce the file (an ellipsoidal subreflector; then
// `from_formulas`, when given, is set false, and the check does not expect the formulas' hyperboloid).
reflsyn::geometry::Design drawn_record(const DesignBlock& design, bool* from_formulas = nullptr);

// Width in pixels of a text of the given font size, as the drawing estimates it for placing labels.
double text_width(std::string_view text, double font_size);

// A round length near `target` (for a scale bar or a tick step): 1, 2 or 5 times a power of ten.
double round_length(double target);

// Fixed-point text of a number, independent of the locale, never "-0.00".
std::string fixed(double v, int decimals);

}  // namespace reflsyn::draw
