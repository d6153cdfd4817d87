// The heat maps of a two-parameter grid, written with the project's SVG writer.
#include "solve/map.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "draw/svg_writer.hpp"

namespace reflsyn::solve {
namespace {

using reflsyn::draw::fixed;

// The page: the plot, the colour scale to its right, the legend below.
constexpr double kWidth = 840, kHeight = 680;
// The plot's top-left corner and size: it spans x 90 to 610 and y 92 to 512 on the 840 by 680
// page, which leaves room above for the title lines and below for the axis labels and the legend.
constexpr double kLeft = 90, kTop = 92, kPlotW = 520, kPlotH = 420;
// The colour bar starts 40 px right of the plot's right edge (610) and has the plot's height.
constexpr double kBarX = 650, kBarW = 22;

// Stops of the colour scale: dark blue, teal, green, yellow (perceptually even, readable in grey).
constexpr std::array<std::array<double, 3>, 5> kStops = {
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};

// Gives two lowercase hex digits for one colour channel. The clamp keeps a rounded channel in
// 0..255, so the result is always two digits; for example, 145 gives kHex[9] and kHex[1], which is
// "91".
std::string hex(int v) {
  static constexpr char kHex[] = "0123456789abcdef";
  v = std::clamp(v, 0, 255);
  return {kHex[v >> 4], kHex[v & 15]};
}

// Round tick values over [lo, hi] (at most 12).
std::vector<double> ticks(double lo, double hi, double& step) {
  // Aims at about five intervals over the range, rounded by draw::round_length. The loop starts at
  // the first multiple of step at or above lo; the 1e-9 slack keeps a lo or hi that is already a
  // multiple from being dropped by floating error. Values within 1e-9 of a step from zero are
  // written as exact 0, so no label reads as a tiny nonzero number.
  step = reflsyn::draw::round_length((hi - lo) / 5);
  std::vector<double> t;
  // A zero, negative, NaN or infinite step, as when lo equals hi, gives no ticks instead of a loop
  // that never ends.
  if (!(step > 0) || !std::isfinite(step)) return t;
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9 && t.size() < 12; v += step)
    t.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
  return t;
}

// The number of decimals that shows a step: 0.05 gives -floor(-1.30) = 2, while 20 gives -1, which
// the clamp raises to 0. No label gets more than 8 decimals.
int decimals_of(double step) {
  return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 8);
}

// The hatches of the findings, as fill patterns.
constexpr std::string_view kPatterns =
    "<defs>\n"
    "<pattern id=\"blocked\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
    "<path d=\"M0,8 L8,0 M-2,2 L2,-2 M6,10 L10,6\" stroke=\"#b0281e\" stroke-width=\"1.4\"/></pattern>\n"
    "<pattern id=\"feed-in-beam\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
    "<path d=\"M0,0 L8,8 M-2,6 L2,10 M6,-2 L10,2\" stroke=\"#e07000\" stroke-width=\"1.4\"/></pattern>\n"
    "<pattern id=\"ray-misses\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
    "<path d=\"M0,3 L6,3\" stroke=\"#222222\" stroke-width=\"1.2\"/></pattern>\n"
    "</defs>\n";

}  // namespace

// Interpolates linearly between the five stops. s = t * 4 picks one of four segments (i) and the
// fraction f within it. For example, t = 0.6 gives s = 2.4, so the colour lies 40% of the way from
// stop 2 to stop 3.
std::string map_colour(double t) {
  // NaN fails this test too, so a NaN input takes the first colour.
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  const double s = t * (kStops.size() - 1);
  // With t = 1, s is 4. The min keeps i at 3 with f = 1, which gives exactly the last stop instead
  // of reading past the array.
  const size_t i = std::min(static_cast<size_t>(s), kStops.size() - 2);
  const double f = s - static_cast<double>(i);
  std::string c = "#";
  for (size_t k = 0; k < 3; ++k)
    c += hex(static_cast<int>(std::lround(kStops[i][k] + f * (kStops[i + 1][k] - kStops[i][k]))));
  return c;
}

// Sizes every array once for nx * ny cells: each cell holds one value per layer (NaN until set),
// flags 0, and known false. Nothing resizes them later, so the layer count and grid size are fixed
// here.
DesignMap::DesignMap(MapAxis x, MapAxis y, std::vector<MapLayer> layers, std::string title)
    : x_(std::move(x)), y_(std::move(y)), layers_(std::move(layers)), title_(std::move(title)) {
  const size_t cells = x_.values.size() * y_.values.size();
  values_.assign(cells * layers_.size(), NAN);
  flags_.assign(cells, 0);
  known_.assign(cells, false);
}

// Places one design in its cell. An index below 1 or beyond the cell count is ignored, as is any
// design when the second axis is empty.
void DesignMap::set(const MapPoint& p) {
  const size_t ny = y_.values.size();
  // The p.index < 1 test runs first, so p.index - 1 is never negative when it is cast to size_t.
  if (p.index < 1 || static_cast<size_t>(p.index - 1) >= flags_.size() || ny == 0) return;
  const size_t k = static_cast<size_t>(p.index - 1);
  // The first parameter varies slowest, so k / ny is the column and k % ny is the row. For
  // example, with nx = 3 and ny = 4, index 6 gives k = 5, which is row 1, column 1, cell 4.
  const size_t cell = (k % ny) * x_.values.size() + k / ny;  // row-major, row 0 at the bottom
  flags_[cell] = p.flags;
  known_[cell] = true;
  // Only the first min(layers, kMapFieldsMax) fields are copied. Infinite values are stored as
  // NaN, so every later pass treats them as having no value.
  for (size_t f = 0; f < layers_.size() && f < kMapFieldsMax; ++f)
    values_[cell * layers_.size() + f] = std::isfinite(p.values[f]) ? p.values[f] : NAN;
}

// Scans the cells in storage order (bottom row first, left to right). It skips cells never set,
// cells flagged as failing the limits, and cells with no finite value in layer k. The result's
// label is empty.
std::optional<std::pair<MapMark, double>> DesignMap::best_cell(size_t k, bool largest) const {
  const size_t nx = x_.values.size();
  std::optional<std::pair<MapMark, double>> best;
  for (size_t c = 0; c < flags_.size(); ++c) {
    const double v = values_[c * layers_.size() + k];
    if (!known_[c] || (flags_[c] & kMapFailed) || !std::isfinite(v)) continue;
    // The comparison is strict, so among equal values the earliest cell in scan order is kept.
    if (best && !(largest ? v > best->second : v < best->second)) continue;
    // c % nx is the cell's column and c / nx is its row; they give the parameter values on each
    // axis.
    best = std::pair{MapMark{x_.values[c % nx], y_.values[c / nx], {}}, v};
  }
  return best;
}

// k indexes layers_ without a check, so it must be below layers(). Elements are emitted in
// painting order: cell fills, then fades and hatches, then borders, axes, the colour scale, the
// marks and the legend. Each later element draws over the earlier ones.
std::string DesignMap::svg(size_t k) const {
  const size_t nx = x_.values.size(), ny = y_.values.size();
  const MapLayer& layer = layers_[k];
  reflsyn::draw::Svg svg(kWidth, kHeight);
  svg.title(title_ + ": " + layer.name);
  // The patterns are defined before any cell refers to them by url(#id).
  svg.raw(kPatterns);
  const std::string unit = layer.unit.empty() ? "" : " (" + layer.unit + ")";
  svg.text(kLeft, 26, layer.name + unit + " over " + x_.name + " and " + y_.name,
           "font-size=\"16\" font-weight=\"bold\"");
  // The design and the limits, broken into lines at "; " where long.
  double ty = 46;
  // Wraps the title into lines of at most 100 characters. A line is cut after the last "; " before
  // position 100, or hard at 100 if there is none. The ty bound of 80 allows lines at 46, 62 and
  // 78 only, so text beyond three lines is not drawn.
  std::string_view rest = title_;
  while (!rest.empty() && ty < kTop - 12) {
    size_t cut = rest.size();
    if (cut > 100) {
      cut = rest.rfind("; ", 100);
      // cut + 1 keeps the ';' on the current line; the loop below strips the space that then leads
      // the next line.
      cut = cut == std::string_view::npos || cut == 0 ? 100 : cut + 1;
    }
    svg.text(kLeft, ty, rest.substr(0, cut), "fill=\"#555555\"");
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    ty += 16;
  }

  // The range of the colour scale: the field's values over the grid from the 2nd to the 98th percentile,
  // so that a few extreme designs do not flatten the rest; values beyond take the end colours.
  std::vector<double> sorted;
  // Collects the finite values of layer k; the sort below makes the percentiles plain index
  // lookups.
  for (size_t c = 0; c < nx * ny; ++c)
    if (const double v = values_[c * layers_.size() + k]; std::isfinite(v)) sorted.push_back(v);
  // Counts the cells never set or with no value; the legend reports this count.
  const size_t missing = nx * ny - sorted.size();
  std::sort(sorted.begin(), sorted.end());
  const bool any = !sorted.empty();
  double lo = 0, hi = 0;
  bool clipped = false;
  if (any) {
    // Drops n / 50 values from each end once there are 50 or more. For example, n = 200 gives cut
    // = 4, so lo = sorted[4] and hi = sorted[195]. Below 50 values the full range is used, and
    // clipped stays false.
    const size_t n = sorted.size(), cut = n >= 50 ? n / 50 : 0;
    lo = sorted[cut], hi = sorted[n - 1 - cut];
    clipped = sorted.front() < lo || sorted.back() > hi;
  }
  // A range that is flat to a relative 1e-12 is widened so that (v - lo) / (hi - lo) never divides
  // by zero. For example, if every value is 5, the range becomes 4.95 to 5.05 and every cell takes
  // the middle colour; if every value is 0, it becomes -1 to 1.
  if (any && hi - lo <= std::max(std::abs(lo), std::abs(hi)) * 1e-12) {
    const double d = lo == 0 ? 1 : std::abs(lo) * 0.01;
    lo -= d, hi += d;
  }

  // Cells: value colours, then the faded cells that fail the limits, then the findings' hatches.
  const double cw = kPlotW / static_cast<double>(std::max<size_t>(nx, 1));
  // Cell size in pixels; the max with 1 avoids dividing by zero on an empty axis. For example, 26
  // columns give cw = 20.
  const double ch = kPlotH / static_cast<double>(std::max<size_t>(ny, 1));
  // cell_x gives a column's left edge. Row 0 is at the bottom, so row j's top edge is the plot's
  // bottom edge minus j + 1 cell heights.
  auto cell_x = [&](size_t i) { return kLeft + static_cast<double>(i) * cw; };
  auto cell_y = [&](size_t j) { return kTop + kPlotH - static_cast<double>(j + 1) * ch; };
  // A cell with no value is grey. Values beyond the percentile range give t outside 0..1, which
  // map_colour clamps to the end colours. The 0.3 px overlap keeps seams from showing between
  // neighbouring cells.
  for (size_t j = 0; j < ny; ++j)
    for (size_t i = 0; i < nx; ++i) {
      // The row-major index matches the one set() uses, so cell (i, j) reads the design placed
      // there.
      const double v = values_[(j * nx + i) * layers_.size() + k];
      const std::string colour = std::isfinite(v) ? map_colour((v - lo) / (hi - lo)) : "#dddddd";
      svg.rect(cell_x(i), cell_y(j), cw + 0.3, ch + 0.3, "fill=\"" + colour + "\" stroke=\"none\"");
    }
  // A second pass runs so that the fades and hatches lie over every fill. A failing cell is washed
  // with translucent white, and each finding bit adds its own hatch, so several hatches can stack
  // on one cell.
  for (size_t j = 0; j < ny; ++j)
    for (size_t i = 0; i < nx; ++i) {
      const uint8_t f = flags_[j * nx + i];
      if (f & kMapFailed)
        svg.rect(cell_x(i), cell_y(j), cw, ch, "fill=\"#ffffff\" fill-opacity=\"0.55\" stroke=\"none\"");
      for (const auto& [bit, id] :
           {std::pair{kMapBlocked, "blocked"}, std::pair{kMapFeedInBeam, "feed-in-beam"},
            std::pair{kMapRayMisses, "ray-misses"}})
        if (f & bit)
          svg.rect(cell_x(i), cell_y(j), cw, ch, "fill=\"url(#" + std::string(id) + ")\" stroke=\"none\"");
    }
  // The border of the region that meets the limits.
  auto failed = [&](size_t i, size_t j) { return (flags_[j * nx + i] & kMapFailed) != 0; };
  const std::string border = "stroke=\"#000000\" stroke-width=\"2.2\" stroke-linecap=\"square\"";
  // For each cell that does not fail, an edge is drawn wherever the neighbour fails or the plot
  // ends, which outlines the region that meets the limits. Cells never set have flags 0, so they
  // count as inside it.
  for (size_t j = 0; j < ny; ++j)
    for (size_t i = 0; i < nx; ++i) {
      if (failed(i, j)) continue;
      const double x0 = cell_x(i), y0 = cell_y(j), x1 = x0 + cw, y1 = y0 + ch;
      if (i == 0 || failed(i - 1, j)) svg.line(x0, y0, x0, y1, border);
      if (i + 1 == nx || failed(i + 1, j)) svg.line(x1, y0, x1, y1, border);
      // Row j - 1 is below row j, and its shared edge is y1, the lower one on the page.
      if (j == 0 || failed(i, j - 1)) svg.line(x0, y1, x1, y1, border);
      // Row j + 1 is above row j, and its shared edge is y0.
      if (j + 1 == ny || failed(i, j + 1)) svg.line(x0, y0, x1, y0, border);
    }
  svg.rect(kLeft, kTop, kPlotW, kPlotH, "fill=\"none\" stroke=\"#444444\"");

  // The axes: a parameter's value at the centre of its cells.
  auto axis_pixel = [](const std::vector<double>& v, double value, double cell) {
    // Maps a value linearly so that the first grid value falls at the centre of the first cell and
    // the last at the centre of the last. For example, values 10 to 30 over 5 cells of 104 px put
    // 20 at 2.5 cells, or 260 px. With fewer than two values, every value maps to the first cell's
    // centre.
    if (v.size() < 2) return 0.5 * cell;
    return ((value - v.front()) / (v.back() - v.front()) * static_cast<double>(v.size() - 1) + 0.5) * cell;
  };
  auto ticks_of = [&](const std::vector<double>& v, double& step) {
    if (v.empty()) return std::vector<double>{};
    // Widens the value range by half a cell spacing on each side, so the ticks can reach the plot
    // edges. For example, 10 to 30 over 5 values gives a spacing of 5, so ticks are taken over 7.5
    // to 32.5. The min and max also handle an axis whose values descend.
    const double half = v.size() > 1 ? 0.5 * (v.back() - v.front()) / static_cast<double>(v.size() - 1) : 0.5;
    const double a = std::min(v.front(), v.back()) - std::abs(half),
                 b = std::max(v.front(), v.back()) + std::abs(half);
    return ticks(a, b, step);
  };
  // ticks() writes each axis's step into these; the step sets how many decimals the labels use.
  double xs = 1, ys = 1;
  for (double v : ticks_of(x_.values, xs)) {
    const double px = kLeft + axis_pixel(x_.values, v, cw);
    // Ticks that land more than 0.01 px outside the plot are skipped.
    if (px < kLeft - 0.01 || px > kLeft + kPlotW + 0.01) continue;
    svg.line(px, kTop + kPlotH, px, kTop + kPlotH + 5, "stroke=\"#444444\"");
    svg.text(px, kTop + kPlotH + 19, fixed(v, decimals_of(xs)), "text-anchor=\"middle\" font-size=\"11\"");
  }
  for (double v : ticks_of(y_.values, ys)) {
    // Values grow up the page, so the offset is taken from the plot's bottom edge.
    const double py = kTop + kPlotH - axis_pixel(y_.values, v, ch);
    if (py < kTop - 0.01 || py > kTop + kPlotH + 0.01) continue;
    svg.line(kLeft - 5, py, kLeft, py, "stroke=\"#444444\"");
    svg.text(kLeft - 8, py + 4, fixed(v, decimals_of(ys)), "text-anchor=\"end\" font-size=\"11\"");
  }
  svg.text(kLeft + kPlotW / 2, kTop + kPlotH + 38, x_.name + " (" + x_.unit + ")", "text-anchor=\"middle\"");
  // The label is rotated -90 degrees about its own anchor point at x = 28, so it reads bottom to
  // top along the plot's middle height.
  svg.text(
      28, kTop + kPlotH / 2, y_.name + " (" + y_.unit + ")",
      "text-anchor=\"middle\" transform=\"rotate(-90 28 " + reflsyn::draw::svg_px(kTop + kPlotH / 2) + ")\"");

  // The colour scale with its ticks and unit.
  if (any) {
    // The bar has 64 bands drawn bottom up; band s takes the colour at its midpoint t, and each
    // band overlaps the next by 0.3 px.
    constexpr int kSteps = 64;
    for (int s = 0; s < kSteps; ++s) {
      const double t = (s + 0.5) / kSteps;
      svg.rect(kBarX, kTop + kPlotH * (1 - static_cast<double>(s + 1) / kSteps), kBarW, kPlotH / kSteps + 0.3,
               "fill=\"" + map_colour(t) + "\" stroke=\"none\"");
    }
    svg.rect(kBarX, kTop, kBarW, kPlotH, "fill=\"none\" stroke=\"#444444\"");
    double vs = 1;
    for (double v : ticks(lo, hi, vs)) {
      // lo sits at the bar's bottom and hi at its top; the ticks are taken over [lo, hi], so they
      // all fall on the bar.
      const double py = kTop + kPlotH * (1 - (v - lo) / (hi - lo));
      svg.line(kBarX + kBarW, py, kBarX + kBarW + 5, py, "stroke=\"#444444\"");
      svg.text(kBarX + kBarW + 8, py + 4, fixed(v, decimals_of(vs)), "font-size=\"11\"");
    }
    svg.text(kBarX, kTop - 10, layer.unit.empty() ? layer.name : layer.unit, "font-size=\"11\"");
    // The percentile note appears only when some values fell outside the drawn range.
    if (clipped) svg.text(kBarX, kTop + kPlotH + 19, "2nd to 98th", "font-size=\"10\" fill=\"#555555\"");
    if (clipped) svg.text(kBarX, kTop + kPlotH + 31, "percentile", "font-size=\"10\" fill=\"#555555\"");
  } else {
    // With no finite value there is no range, so no scale is drawn and this message stands in its
    // place.
    svg.text(kBarX, kTop + 12, "no value to draw", "fill=\"#b0281e\"");
  }

  // The designs marked.
  auto at = [&](const MapMark& m) {
    // Uses the same mapping as the axes, so a mark whose coordinates are grid values lands on a
    // cell centre.
    return std::pair{kLeft + axis_pixel(x_.values, m.x, cw), kTop + kPlotH - axis_pixel(y_.values, m.y, ch)};
  };
  if (grid_best) {
    const auto [px, py] = at(*grid_best);
    // A wide white stroke under a thin black one keeps the square visible over any cell colour.
    svg.rect(px - 6, py - 6, 12, 12, "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4\"");
    svg.rect(px - 6, py - 6, 12, 12, "fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"");
  }
  // The cross is drawn after the square, so it lies on top where the two coincide.
  if (mark) {
    const double px = kLeft + axis_pixel(x_.values, mark->x, cw);
    const double py = kTop + kPlotH - axis_pixel(y_.values, mark->y, ch);
    svg.circle(px, py, 7, "fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"2\"");
    svg.line(px - 11, py, px + 11, py, "stroke=\"#000000\" stroke-width=\"1.5\"");
    svg.line(px, py - 11, px, py + 11, "stroke=\"#000000\" stroke-width=\"1.5\"");
  }

  // The legend.
  double ly = kTop + kPlotH + 62;
  // The swatch reads ly by reference, so each call draws in the current legend row.
  auto swatch = [&](double x, std::string_view fill_style, std::string_view text) {
    svg.rect(x, ly - 10, 18, 12, std::string(fill_style) + " stroke=\"#444444\"");
    svg.text(x + 24, ly, text, "font-size=\"11\"");
  };
  // The legend has two columns, at kLeft and kLeft + 330, in rows 20 px apart from y 574. With
  // both marks present, the last row sits at 654, inside the 680 px page.
  swatch(kLeft, "fill=\"url(#blocked)\"", "blocked: the subreflector shadows the aperture");
  swatch(kLeft + 330, "fill=\"url(#feed-in-beam)\"", "the feed is in the beam");
  ly += 20;
  swatch(kLeft, "fill=\"url(#ray-misses)\"", "rays of the feed cone miss a reflector");
  swatch(kLeft + 330, "fill=\"#ffffff\" fill-opacity=\"0.55\"", "faded: fails the limits");
  ly += 20;
  svg.line(kLeft, ly - 4, kLeft + 18, ly - 4, "stroke=\"#000000\" stroke-width=\"2.2\"");
  svg.text(kLeft + 24, ly, "border of the designs that meet every limit", "font-size=\"11\"");
  // The missing-value swatch shares the row of the border sample.
  if (missing) swatch(kLeft + 330, "fill=\"#dddddd\"", std::to_string(missing) + " designs with no value");
  // A row is added only for each mark that is present.
  if (mark) {
    ly += 20;
    svg.circle(kLeft + 9, ly - 4, 6, "fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"2\"");
    svg.text(kLeft + 24, ly, mark->label, "font-size=\"11\"");
  }
  if (grid_best) {
    ly += 20;
    svg.rect(kLeft + 3, ly - 10, 12, 12, "fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"");
    svg.text(kLeft + 24, ly, grid_best->label, "font-size=\"11\"");
  }
  // The document the writer builds is returned as one string.
  return svg.finish();
}

}  // namespace reflsyn::solve
