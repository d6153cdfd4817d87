// Writing SVG: the design drawing from its plan, and the plots of a sweep table.
#include "draw/svg.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "draw/design_plan.hpp"
#include "draw/svg_writer.hpp"
#include "draw/text.hpp"
#include "model/model.hpp"
#include "reflsyn/design.hpp"

namespace reflsyn::draw {
namespace {

// The colours of the drawings, one per kind of thing drawn.
namespace colour {
constexpr std::string_view kMainReflector = "#1f4e9c";
constexpr std::string_view kSubreflector = "#6a3d9a";
constexpr std::string_view kRay = "#d08000";
constexpr std::string_view kGuide = "#2a8a2a";
constexpr std::string_view kAxis = "#999999";
constexpr std::string_view kAxisText = "#777777";
constexpr std::string_view kShadow = "#d62728";
constexpr std::string_view kText = "#000000";
constexpr std::string_view kNote = "#555555";
constexpr std::string_view kWarning = "#b0281e";
constexpr std::string_view kFrame = "#444444";
constexpr std::string_view kGrid = "#e4e4e4";
constexpr std::string_view kZero = "#888888";
constexpr std::string_view kPlot = "#1f4e9c";
constexpr std::string_view kExact = "#2a8a2a";
}  // namespace colour

// Builds `name="value"` with the value inserted as it is, without escaping; in this file the
// values are only colour constants and numbers.
std::string attr(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + std::string(value) + "\"";
}
// The width is written with one decimal. An empty dash leaves the line solid; otherwise it becomes
// the SVG stroke-dasharray, so "5 4" is 5 units drawn and 4 left blank.
std::string stroke(std::string_view c, double width, std::string_view dash = "") {
  std::string s = attr("stroke", c) + " " + attr("stroke-width", fixed(width, 1));
  if (!dash.empty()) s += " " + attr("stroke-dasharray", dash);
  return s;
}
std::string fill(std::string_view c) {
  return attr("fill", c);
}

// Evenly spaced round tick values covering [lo, hi].
std::vector<double> ticks(double lo, double hi, double& step) {
  // Aims at about five intervals: a fifth of the span goes through round_length, and the result is
  // handed back through `step` for the caller's label decimals.
  step = round_length((hi - lo) / 5);
  std::vector<double> t;
  // Starts at the first multiple of step at or above lo and stops just past hi; the 1e-9
  // tolerances keep an end already on a multiple, and the 20-value cap bounds the loop. For
  // example lo 0.3, hi 2.7 and step 0.5 give 0.5, 1.0, 1.5, 2.0, 2.5.
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9 && t.size() < 20; v += step)
    t.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
  return t;
}

// Rows up to which every row gets a marker.
constexpr size_t kMarkedRows = 200;

// A long sweep (up to millions of rows) drawn with no more points than the chart can show: of each run
// of points that fall on one pixel column, the first, the lowest, the highest and the last, in order.
std::vector<std::pair<double, double>> thinned(const std::vector<std::pair<double, double>>& pts) {
  // Up to 800 points are returned as they are. The points are page coordinates, so the whole part
  // of x is a pixel column.
  if (pts.size() <= 4 * kMarkedRows) return pts;
  std::vector<std::pair<double, double>> out;
  size_t i = 0;
  while (i < pts.size()) {
    size_t j = i, lo = i, hi = i;
    // A run lasts only while consecutive points share a column; a column reached again later
    // starts a new run.
    while (j < pts.size() && std::floor(pts[j].first) == std::floor(pts[i].first)) {
      if (pts[j].second < pts[lo].second) lo = j;
      if (pts[j].second > pts[hi].second) hi = j;
      ++j;
    }
    // lo and hi are kept in index order so the line passes them in sweep order. The four indices
    // never decrease, so comparing each with the one before is enough to drop repeats: a run of
    // one point yields one point.
    size_t keep[4] = {i, std::min(lo, hi), std::max(lo, hi), j - 1};
    for (int k = 0; k < 4; ++k)
      if (k == 0 || keep[k] != keep[k - 1]) out.push_back(pts[keep[k]]);
    i = j;
  }
  return out;
}

// Enough decimals to show the step's first significant digit: step 20 gives 0, step 0.5 gives 1,
// step 0.001 gives 3. The 1e-9 keeps an exact power of ten from a log10 just below the integer.
int tick_decimals(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

// Label text colour. Axis labels use the axis text colour, not the axis line colour; kText, and
// any value the switch does not list, falls through to the text colour.
std::string_view ink(Ink i) {
  switch (i) {
    case Ink::kMain:
      return colour::kMainReflector;
    case Ink::kSub:
      return colour::kSubreflector;
    case Ink::kRay:
      return colour::kRay;
    case Ink::kGuide:
      return colour::kGuide;
    case Ink::kAxis:
      return colour::kAxisText;
    case Ink::kShadow:
      return colour::kShadow;
    case Ink::kText:
      break;
  }
  return colour::kText;
}

// Rimmed parts are solid and 2.5 wide, parts beyond the rim dashed and 1.2 wide. kShadow is a
// translucent fill with no outline, meant for polygons; any value the switch does not list gets a
// thin solid text-coloured stroke.
std::string style(Stroke s) {
  switch (s) {
    case Stroke::kAxis:
      return stroke(colour::kAxis, 0.8, "8 4 2 4");
    case Stroke::kGuide:
      return stroke(colour::kGuide, 0.7, "4 3");
    case Stroke::kMainRimmed:
      return stroke(colour::kMainReflector, 2.5);
    case Stroke::kMainBeyond:
      return stroke(colour::kMainReflector, 1.2, "5 4");
    case Stroke::kSubRimmed:
      return stroke(colour::kSubreflector, 2.5);
    case Stroke::kSubBeyond:
      return stroke(colour::kSubreflector, 1.2, "5 4");
    case Stroke::kCentralRay:
      return stroke(colour::kRay, 1.2);
    case Stroke::kEdgeRay:
      return stroke(colour::kRay, 0.9, "6 3");
    case Stroke::kShadow:
      return fill(colour::kShadow) + " fill-opacity=\"0.18\" stroke=\"none\"";
    case Stroke::kAperture:
      return stroke(colour::kNote, 1.0, "2 2");
    case Stroke::kApertureShadow:
      return stroke(colour::kShadow, 4.0);
    case Stroke::kToFo:
      return stroke(colour::kText, 1.2);
  }
  return stroke(colour::kText, 1);
}

std::string render(const DesignPlan& plan) {
  Svg svg(plan.page_width, plan.page_height);
  svg.title(plan.title);
  // Drops every point whose x or z is not finite and maps the rest to the page. Dropping can leave
  // fewer points than polyline (2) or polygon (3) needs, and then Svg writes nothing.
  auto page = [&](const std::vector<Point>& v) {
    std::vector<std::pair<double, double>> out;
    for (Point p : v)
      if (std::isfinite(p.x) && std::isfinite(p.z)) out.push_back({plan.page_x(p), plan.page_y(p)});
    return out;
  };
  // Shadows first, lines over them, marks and labels on top.
  for (const Curve& c : plan.curves)
    if (c.stroke == Stroke::kShadow) svg.polygon(page(c.points), style(c.stroke));
  // Second pass: every curve except the shadows, drawn in plan order.
  for (const Curve& c : plan.curves) {
    if (c.stroke == Stroke::kShadow) continue;
    const auto pts = page(c.points);
    svg.polyline(pts, style(c.stroke));
    // Only a two-point kToFo line, counted after non-finite points are dropped, gets an arrowhead.
    if (c.stroke == Stroke::kToFo && pts.size() == 2) {
      // An arrowhead at the tip.
      const auto [x1, y1] = pts[0];
      const auto [x2, y2] = pts[1];
      // A zero-length line has no direction, so it gets no head rather than a division by zero.
      const double len = std::hypot(x2 - x1, y2 - y1);
      if (len > 0) {
        // (ux, uy) is the line's unit direction and (-uy, ux) its perpendicular. The triangle has
        // its tip at the end and its base 9 px back, 4 px to either side.
        const double ux = (x2 - x1) / len, uy = (y2 - y1) / len;
        svg.polygon({{x2, y2},
                     {x2 - 9 * ux - 4 * uy, y2 - 9 * uy + 4 * ux},
                     {x2 - 9 * ux + 4 * uy, y2 - 9 * uy - 4 * ux}},
                    fill(colour::kText));
      }
    }
  }
  // Marks go on top of the lines: a filled dot for kFo, a ray-coloured outlined dot for kFeed, and
  // a guide-coloured cross of two 10 px diagonals for kCsr.
  for (const MarkAt& m : plan.marks) {
    const double x = plan.page_x(m.at), y = plan.page_y(m.at);
    switch (m.mark) {
      case Mark::kFo:
        svg.circle(x, y, 3.5, fill(colour::kText));
        break;
      case Mark::kFeed:
        svg.circle(x, y, 4, fill(colour::kRay) + " " + attr("stroke", colour::kText));
        break;
      case Mark::kCsr:
        svg.line(x - 5, y - 5, x + 5, y + 5, stroke(colour::kGuide, 1.2));
        svg.line(x - 5, y + 5, x + 5, y - 5, stroke(colour::kGuide, 1.2));
        break;
    }
  }
  // Labels are already in page coordinates; only their ink is chosen here.
  for (const Label& l : plan.labels) svg.text(l.x, l.y, l.text, fill(ink(l.ink)) + " font-size=\"11\"");

  // Scale bar in the unit of the file's lengths.
  const double bar = plan.bar * plan.scale, x0 = plan.left, y = plan.bar_y;
  svg.line(x0, y, x0 + bar, y, stroke(colour::kText, 2));
  svg.line(x0, y - 5, x0, y + 5, stroke(colour::kText, 1));
  svg.line(x0 + bar, y - 5, x0 + bar, y + 5, stroke(colour::kText, 1));
  // The label uses tick_decimals, so a bar of 0.5 reads "0.5"; an empty unit gets the explanatory
  // phrase instead.
  svg.text(x0 + bar + 8, y + 4,
           fixed(plan.bar, tick_decimals(plan.bar)) +
               (plan.unit.empty() ? std::string(" (the design's length unit)") : " " + plan.unit));

  // Caption lines start 30 px below the scale bar and are 15 px apart. Headings are bold at 13,
  // the rest at 11, warnings take the warning fill, and continued lines are indented.
  double line_y = plan.bar_y + 30;
  for (const CaptionLine& c : plan.caption) {
    std::string look = c.heading ? "font-size=\"13\" font-weight=\"bold\"" : "font-size=\"11\"";
    if (c.warning) look.append(" ").append(fill(colour::kWarning));
    svg.text(kCaptionLeft + (c.continued ? kCaptionIndent : 0), line_y, c.text, look);
    line_y += 15;
  }
  return svg.finish();
}

}  // namespace

// Walks the text one sequence at a time as measured by utf8_length. Multi-byte sequences are
// copied unchanged, a length of 0 replaces just one byte and resumes at the next, and single bytes
// are escaped.
std::string xml_escape(std::string_view text) {
  std::string s;
  while (!text.empty()) {
    const size_t n = utf8_length(text);
    if (n == 0) {
      // A file name in another encoding: the byte shows as the replacement character, so the document
      // stays well-formed UTF-8.
      s += "\uFFFD";
      text.remove_prefix(1);
      continue;
    }
    if (n > 1) {
      s.append(text.substr(0, n));
      text.remove_prefix(n);
      continue;
    }
    const char c = text.front();
    text.remove_prefix(1);
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      case '\'':
        s += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML text; the file's TAB never reaches a caption.
        s += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
  }
  return s;
}

// Planning and drawing are separate steps: plan_design decides positions, and render only writes
// them.
std::string design_svg(const DesignBlock& design, std::string_view source, int number) {
  return render(plan_design(design, source, number));
}

namespace {

// A result column whose values all lie within this many units of its last printed digit (0.001) is
// single-precision noise around one value: its chart is drawn flat, on a range that does not magnify it.
constexpr double kFlatUnits = 4;
// Together with kFlatUnits this gives the flatness limit of 0.004.
constexpr double kPrintedUnit = 0.001;

// One chart of a sweep: its data, ranges and ticks, decided before anything is drawn.
struct Chart {
  SweepRows::Series series;
  std::vector<std::vector<Sample>> exact;  // the exact value along the sweep, where the report's is flawed
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  double x_step = 1, y_step = 1;
  std::vector<double> x_ticks, y_ticks;
  bool flat = false, zero_line = false;
  double flat_value = 0;
};

// A span that is zero or within a billionth of the values' size gets 10% of lo added on each side,
// or 1 when lo is 0: 5..5 becomes 4.5..5.5 and 0..0 becomes -1..1. Any other span gets 6% on each
// side: 2..12 becomes 1.4..12.6.
void widen(double& lo, double& hi) {
  if (hi - lo <= std::max(std::abs(lo), std::abs(hi)) * 1e-9) {
    const double d = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= d, hi += d;
  } else {
    const double d = (hi - lo) * 0.06;
    lo -= d, hi += d;
  }
}

// The report's clearances and DSX are those of its approximate rim and edges; the exact model gives the
// true ones. The swept design is solved again at (up to kExactPoints of) the swept values and measured.
constexpr size_t kExactPoints = 240;

bool flawed(Quantity q) {
  return q == kDfMr || q == kDsrMr || q == kDSX;
}

// Gives up with no trace unless the option is 1 to 5 and every prescribed parameter except the
// swept one holds a number.
std::vector<std::vector<Sample>> exact_values(const SweepBlock& s, Quantity q,
                                              const std::vector<std::vector<Sample>>& report) {
  std::vector<std::vector<Sample>> out;
  if (s.design.option < 1 || s.design.option > 5) return out;
  for (Quantity p : kPrescribed[s.design.option - 1])
    if (p != s.varied && !s.design[p].number()) return out;
  size_t total = 0;
  for (const auto& piece : report) total += piece.size();
  // Solves about kExactPoints designs at most: 1000 samples give a stride of 5, so every fifth
  // sample is solved. k counts across all parts, and each part's last sample is always solved.
  const size_t stride = std::max<size_t>(1, (total + kExactPoints - 1) / kExactPoints);
  const reflsyn::geometry::Design base = to_record(s.design);
  std::vector<Sample> piece;
  size_t k = 0;
  for (const auto& part : report) {
    for (const Sample& p : part) {
      if (k++ % stride != 0 && &p != &part.back()) continue;
      reflsyn::geometry::Design g = base;
      // The varied value is put into the record, in radians when it is an angle, and the formulas
      // are solved again before the design is measured.
      reflsyn::dialogue::field(g, s.varied) = is_angle(s.varied) ? p.x * kDegree : p.x;
      reflsyn::solve_formulas(s.design.option, g, reflsyn::Engine::reference);
      const reflsyn::model::Measures m = reflsyn::model::measure(reflsyn::model::record_of(g));
      const double v = q == kDfMr ? m.Df_mr : q == kDsrMr ? m.Dsr_mr : m.DSX;
      // Only a non-finite value closes a piece, so the trace breaks there; finite values in
      // consecutive report parts continue one piece.
      if (std::isfinite(v)) {
        piece.push_back({p.x, static_cast<float>(v), p.row});
      } else if (!piece.empty()) {
        out.push_back(std::move(piece));
        piece.clear();
      }
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

Chart chart_of(const SweepBlock& s, size_t c) {
  Chart ch;
  ch.series = s.rows.series(c);
  // A series with no piece keeps the default chart, which sweep_svg labels "no value to plot".
  if (ch.series.pieces.empty()) return ch;
  if (flawed(s.results[c])) ch.exact = exact_values(s, s.results[c], ch.series.pieces);
  double x0 = ch.series.pieces[0][0].x, x1 = x0, y0 = ch.series.pieces[0][0].y, y1 = y0;
  double sum = 0;
  size_t n = 0;
  for (const auto& piece : ch.series.pieces)
    for (const Sample& p : piece) {
      x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x);
      y0 = std::min<double>(y0, p.y), y1 = std::max<double>(y1, p.y);
      sum += p.y, ++n;
    }
  // The exact trace's extent is kept apart so the flatness test below looks only at the report's
  // values.
  double e0 = y0, e1 = y1;
  for (const auto& piece : ch.exact)
    for (const Sample& p : piece) e0 = std::min<double>(e0, p.y), e1 = std::max<double>(e1, p.y);
  // Flat means more than one sample and a spread above zero but within 0.004; the small factor
  // admits a spread of exactly 0.004 after rounding. For example 12.001 to 12.004 has mean about
  // 12.0025 and half-range max(0.6, 0.5), which shows 11.4 to 12.6.
  if (n > 1 && y1 - y0 > 0 && y1 - y0 < kFlatUnits * kPrintedUnit * (1 + 1e-6)) {
    ch.flat = true;
    ch.flat_value = sum / static_cast<double>(n);
    const double half = std::max(0.05 * std::abs(ch.flat_value), 0.5);
    y0 = ch.flat_value - half, y1 = ch.flat_value + half;
  }
  // The exact trace always stays in view, even on a flat chart.
  y0 = std::min(y0, e0), y1 = std::max(y1, e1);
  // The clearances change sign where the design becomes blocked: their zero is always in view.
  const Quantity q = s.results[c];
  if (q == kDfMr || q == kDsrMr) {
    ch.zero_line = true;
    y0 = std::min(y0, 0.0), y1 = std::max(y1, 0.0);
  }
  widen(x0, x1);
  // A flat chart's range is already padded, so it is not widened again.
  if (!ch.flat) widen(y0, y1);
  ch.x0 = x0, ch.x1 = x1, ch.y0 = y0, ch.y1 = y1;
  ch.x_ticks = ticks(x0, x1, ch.x_step);
  ch.y_ticks = ticks(y0, y1, ch.y_step);
  return ch;
}

}  // namespace

std::string sweep_svg(const SweepBlock& s, std::string_view source, int number) {
  const size_t count = s.results.size();
  std::vector<Chart> charts;
  // Every chart is planned before drawing so the left margin can fit all of their tick labels.
  for (size_t c = 0; c < count; ++c) charts.push_back(chart_of(s, c));
  // The left margin fits the widest tick label of any chart.
  double widest = 0;
  for (const Chart& ch : charts)
    for (double v : ch.y_ticks)
      widest = std::max(widest, 1.1 * text_width(fixed(v, tick_decimals(ch.y_step)), 10));  // digits are wide
  const double chart_w = 260, chart_h = 160, left = std::max(50.0, widest + 16), right = 18, top = 34,
               bottom = 72;
  const int per_row = 3;
  // Rounds up: four result columns need two rows of three.
  const size_t rows_of_charts = (count + per_row - 1) / per_row;
  const double head = 56;
  // The page is always three charts wide, even when there are fewer results.
  const double page_w = per_row * (left + chart_w + right);
  const double page_h = head + rows_of_charts * (top + chart_h + bottom) + 10;
  Svg svg(page_w, page_h);
  const std::string x_label = s.columns[0].title() + ", " + std::string(symbol(s.varied)) +
                              (is_angle(s.varied) ? " (degrees)" : " (length unit)");
  svg.title(std::string(source) + ": sweep " + std::to_string(number) + " of " +
            std::string(symbol(s.varied)));
  svg.text(12, 22,
           std::string(source) + ", sweep " + std::to_string(number) + " (table at line " +
               std::to_string(s.line) + "): option " + std::to_string(s.option) + ", " +
               std::string(symbol(s.varied)) + " swept, " + std::to_string(s.rows.count()) +
               (s.rows.count() == 1 ? " row" : " rows"),
           "font-size=\"14\"");
  svg.text(12, 42,
           s.rows.count() == 0 ? "the sweep produced no row"
                               : "result columns (lengths, in the file's unit) against " + x_label,
           fill(colour::kNote));

  const std::string small = "font-size=\"10\"";
  for (size_t c = 0; c < count; ++c) {
    const Chart& ch = charts[c];
    // Chart c sits in column c % 3 and row c / 3; columns[0] is the swept parameter, so result c's
    // title comes from columns[c + 1].
    const double ox = static_cast<double>(c % per_row) * (left + chart_w + right) + left;
    const double oy = head + static_cast<double>(c / per_row) * (top + chart_h + bottom) + top;
    svg.text(ox, oy - 10,
             s.columns[c + 1].title() +
                 (s.results[c] == kC ? " (2 e a)" : " (" + std::string(symbol(s.results[c])) + ")"),
             "font-weight=\"bold\"");
    svg.rect(ox, oy, chart_w, chart_h, "fill=\"none\" " + attr("stroke", colour::kFrame));
    svg.text(ox + chart_w / 2, oy + chart_h + 34, x_label, "text-anchor=\"middle\" font-size=\"11\"");
    double note_y = oy + chart_h + 48;
    if (ch.series.skipped) {
      svg.text(ox + chart_w / 2, note_y,
               std::to_string(ch.series.skipped) + " of " + std::to_string(s.rows.count()) +
                   " rows skipped (asterisks or not finite)",
               "text-anchor=\"middle\" " + fill(colour::kWarning) + " " + small);
      note_y += 13;
    }
    // Charts without data keep their frame, title and skip note but get no axes.
    if (ch.series.pieces.empty()) {
      svg.text(ox + chart_w / 2, oy + chart_h / 2, "no value to plot",
               "text-anchor=\"middle\" " + fill(colour::kAxisText));
      continue;
    }
    if (ch.flat)
      svg.text(ox + chart_w / 2, note_y,
               "drawn flat: varies by less than " + fixed(kFlatUnits * kPrintedUnit, 3) + " about " +
                   fixed(ch.flat_value, 3) + ", single-precision noise",
               "text-anchor=\"middle\" " + fill(colour::kNote) + " " + small);
    auto PX = [&](double x) { return ox + (x - ch.x0) / (ch.x1 - ch.x0) * chart_w; };
    // y is flipped so larger values sit higher, and the frame spans y0..y1.
    auto PY = [&](double y) { return oy + chart_h - (y - ch.y0) / (ch.y1 - ch.y0) * chart_h; };
    for (double v : ch.x_ticks) {
      svg.line(PX(v), oy + chart_h, PX(v), oy + chart_h + 5, attr("stroke", colour::kFrame));
      svg.line(PX(v), oy, PX(v), oy + chart_h, attr("stroke", colour::kGrid));
      svg.text(PX(v), oy + chart_h + 18, fixed(v, tick_decimals(ch.x_step)),
               "text-anchor=\"middle\" " + small);
    }
    for (double v : ch.y_ticks) {
      svg.line(ox - 5, PY(v), ox, PY(v), attr("stroke", colour::kFrame));
      svg.line(ox, PY(v), ox + chart_w, PY(v), attr("stroke", colour::kGrid));
      svg.text(ox - 8, PY(v) + 4, fixed(v, tick_decimals(ch.y_step)), "text-anchor=\"end\" " + small);
    }
    if (ch.zero_line) {
      svg.line(ox, PY(0), ox + chart_w, PY(0), stroke(colour::kZero, 1.2, "5 3"));
      svg.text(ox + chart_w + 3, PY(0) + 4, "0", fill(colour::kNote) + " " + small);
    }
    // The exact trace is drawn before the report's line so the report lies over it.
    for (const auto& piece : ch.exact) {
      std::vector<std::pair<double, double>> line;
      for (const Sample& p : piece) line.push_back({PX(p.x), PY(p.y)});
      svg.polyline(line, stroke(colour::kExact, 1.5, "6 3"));
    }
    if (!ch.exact.empty())
      svg.text(ox + chart_w / 2, note_y + (ch.flat ? 13 : 0), "dashed green: exact trace; blue: the report",
               "text-anchor=\"middle\" " + fill(colour::kExact) + " " + small);
    for (const auto& piece : ch.series.pieces) {
      std::vector<std::pair<double, double>> line;
      for (const Sample& p : piece) line.push_back({PX(p.x), PY(p.y)});
      // The points are in pixels here, so thinning works on real pixel columns. Markers use the
      // unthinned points and appear only when the sweep has at most 200 rows.
      svg.polyline(thinned(line), stroke(colour::kPlot, 1.5));
      if (s.rows.count() <= kMarkedRows)
        for (const auto& [x, y] : line) svg.circle(x, y, 2.5, fill(colour::kPlot));
    }
  }
  return svg.finish();
}

}  // namespace reflsyn::draw
