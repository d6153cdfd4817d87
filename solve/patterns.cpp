// Far-field cuts and the aperture illumination as CSV and SVG.
#include "solve/patterns.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <vector>

#include "reflsyn/files.hpp"

namespace reflsyn::solve {

namespace {

// Turns one design's analysis into text files: CSV tables of the cuts and the grid, an SVG chart
// of the cuts, an SVG map of the aperture illumination, and fixed-width .cut files of complex
// amplitudes. A few number formatters (fixed, fortran_e, amplitude, degrees_label) give each
// format its exact text, and Page collects one SVG document as a string until finish() closes it.
// write_patterns builds each file's content in a fixed order and hands it to FileSet::add,
// attempting no further file once one returns a reason. Angles arrive in radians and are divided
// by kDegree wherever they are printed or plotted.
constexpr double kDegree = std::numbers::pi / 180;

// NaN is handled before to_chars so that it prints as "NaN" rather than the library's lower-case
// form.
std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  // A negative value that rounds to zero, such as -0.001 at two decimals, would print as "-0.00";
  // the string holds only '-', '0' and '.', so the sign is removed and it reads "0.00".
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);  // no "-0.00"
  return s;
}

// Covers element text and the double-quoted attribute values Page writes; every other byte is
// copied unchanged.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A minimal SVG document in the drawing companion's style: sans-serif 12, white page, dark frames,
// light grid lines, blue data.
class Page {
 public:
  // Width and height are rounded to whole units and the viewBox matches them, so one user unit is
  // one pixel. The white rectangle comes first because later elements paint over earlier ones.
  Page(double w, double h) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           fixed(w, 0) + "\" height=\"" + fixed(h, 0) + "\" viewBox=\"0 0 " + fixed(w, 0) + " " +
           fixed(h, 0) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" "
           "fill=\"white\"/>\n";
  }
  void title(std::string_view t) { out_ += "<title>" + escaped(t) + "</title>\n"; }
  void line(double x1, double y1, double x2, double y2, std::string_view style) {
    out_ += "<line x1=\"" + fixed(x1, 2) + "\" y1=\"" + fixed(y1, 2) + "\" x2=\"" + fixed(x2, 2) +
            "\" y2=\"" + fixed(y2, 2) + "\" " + std::string(style) + "/>\n";
  }
  void rect(double x, double y, double w, double h, std::string_view style) {
    out_ += "<rect x=\"" + fixed(x, 2) + "\" y=\"" + fixed(y, 2) + "\" width=\"" + fixed(w, 2) +
            "\" height=\"" + fixed(h, 2) + "\" " + std::string(style) + "/>\n";
  }
  void circle(double x, double y, double r, std::string_view style) {
    out_ += "<circle cx=\"" + fixed(x, 2) + "\" cy=\"" + fixed(y, 2) + "\" r=\"" + fixed(r, 2) + "\" " +
            std::string(style) + "/>\n";
  }
  // Fewer than two points make no visible line, so nothing is written.
  void polyline(const std::vector<std::pair<double, double>>& pts, std::string_view style) {
    if (pts.size() < 2) return;
    out_ += "<polyline fill=\"none\" points=\"";
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (i) out_ += ' ';
      out_ += fixed(pts[i].first, 2);
      out_ += ',';
      out_ += fixed(pts[i].second, 2);
    }
    out_ += "\" " + std::string(style) + "/>\n";
  }
  // Only the text content is escaped; `attrs` is copied as given.
  void text(double x, double y, std::string_view t, std::string_view attrs = "") {
    out_ += "<text x=\"" + fixed(x, 2) + "\" y=\"" + fixed(y, 2) + "\"" + (attrs.empty() ? "" : " ") +
            std::string(attrs) + ">" + escaped(t) + "</text>\n";
  }
  std::string finish() { return out_ + "</svg>\n"; }

 private:
  std::string out_;
};

// Aims at about five ticks: the first of 1, 2, 5 or 10 times the power of ten at or below span/5
// that reaches three quarters of span/5. Span 40: target 8, p 1, and only 10 reaches 6, so the
// step is 10. Span 30: target 6, and 5 reaches 4.5, so the step is 5.
double round_step(double span) {
  const double target = span / 5, p = std::pow(10.0, std::floor(std::log10(target)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= target * 0.75) return m * p;
  return 10 * p;
}

// Decimals needed to show the step: 0.5 gives floor(-0.30) = -1, so one decimal; 5 gives zero. The
// 1e-9 keeps a log10 that comes out a hair below a whole number, as for 0.1, from adding a
// decimal.
int decimals_of(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

// Colour stops from the peak down: yellow through green and blue to dark violet.
constexpr double stops[5][3] = {{253, 231, 37}, {94, 201, 98}, {33, 145, 140}, {59, 82, 139}, {68, 1, 84}};

// The colour of a level from 0 (peak) down to -floor_dB.
std::string colour(double level_dB, double floor_dB) {
  // t runs from 0 at the peak to 4 at the floor, across four segments between the five stops; i is
  // capped at 3 so that the floor itself takes the last stop (i 3, f 1). With floor 20, level -10
  // gives t 2, i 2, f 0, hence #21918c. The buffer holds '#', six hex digits and the terminator.
  const double t = std::clamp(-level_dB / floor_dB, 0.0, 1.0) * 4;
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x",
                static_cast<int>(stops[i][0] + f * (stops[i + 1][0] - stops[i][0])),
                static_cast<int>(stops[i][1] + f * (stops[i + 1][1] - stops[i][1])),
                static_cast<int>(stops[i][2] + f * (stops[i + 1][2] - stops[i][2])));
  return buf;
}

}  // namespace

// One row per theta sample: the angle in degrees with six decimals, both levels with four.
std::string cut_csv(const reflsyn::model::Cut& cut) {
  std::string out = "angle_deg,co_dB,cross_dB\n";
  for (std::size_t i = 0; i < cut.theta.size(); ++i)
    out += fixed(cut.theta[i] / kDegree, 6) + "," + fixed(cut.co_dB[i], 4) + "," + fixed(cut.cross_dB[i], 4) +
           "\n";
  return out;
}

std::string cuts_svg(const reflsyn::model::Analysis& a, std::string_view title, const EnvelopeMark* mark,
                     const ChartLabels& labels) {
  // Each plane gets a panel 380 wide (left + chart + right); the page is 366 high. With no cuts
  // the page is still one panel wide.
  const double chart_w = 300, chart_h = 200, left = 62, right = 18, top = 34, bottom = 58, head = 74;
  const int n = static_cast<int>(a.cuts.size());
  Page svg(std::max(1, n) * (left + chart_w + right), head + top + chart_h + bottom);
  svg.title(std::string(title) + ": far-field cuts");
  svg.text(12, 22, std::string(title) + ": far-field cuts by " + labels.method, "font-size=\"14\"");
  svg.text(12, 42,
           "co-polar (blue) and cross-polar (red, Ludwig 3), dB below the co-polar peak; directivity " +
               fixed(a.directivity_dBi, 2) + " dBi",
           "fill=\"#555\"");
  svg.text(12, 60,
           "aperture efficiency " + fixed(a.efficiencies.aperture, 4) + ", peak cross-polar level " +
               fixed(a.pattern.xpol_peak_dB, 1) + " dB",
           "fill=\"#555\"");
  // The chart shows 0 down to -60 dB; PY maps 0 to the top edge and -60 to the bottom, so -30
  // lands 100 below the top, and anything lower is held at the bottom edge.
  const double floor_dB = -60;
  for (int c = 0; c < n; ++c) {
    const reflsyn::model::Cut& cut = a.cuts[c];
    const double ox = c * (left + chart_w + right) + left, oy = head + top;
    // An empty cut leaves its panel blank while keeping the later panels in their places.
    if (cut.theta.empty()) continue;
    const double x0 = cut.theta.front() / kDegree, x1 = cut.theta.back() / kDegree;
    const auto PX = [&](double x) { return ox + (x - x0) / (x1 - x0) * chart_w; };
    const auto PY = [&](double y) { return oy + std::max(y, floor_dB) / floor_dB * chart_h; };
    svg.text(ox, oy - 10, "plane phi = " + fixed(cut.phi / kDegree, 0) + " degrees", "font-weight=\"bold\"");
    svg.rect(ox, oy, chart_w, chart_h, "fill=\"none\" stroke=\"#444\"");
    const double step = round_step(x1 - x0);
    // Ticks start at the first multiple of the step at or above x0; the 1e-9 tolerances keep
    // rounding from dropping either end. For -20 to 20 with step 10 the ticks are -20, -10, 0, 10,
    // 20.
    for (double v = std::ceil(x0 / step - 1e-9) * step; v <= x1 + 1e-9 * step; v += step) {
      svg.line(PX(v), oy, PX(v), oy + chart_h, "stroke=\"#e4e4e4\"");
      svg.line(PX(v), oy + chart_h, PX(v), oy + chart_h + 5, "stroke=\"#444\"");
      // A tick summed to a tiny residue near zero is printed as 0 rather than as a signed
      // fraction.
      svg.text(PX(v), oy + chart_h + 18, fixed(std::abs(v) < 1e-9 * step ? 0 : v, decimals_of(step)),
               "text-anchor=\"middle\" font-size=\"10\"");
    }
    // Seven dB grid lines, 0 to -60 in steps of 10.
    for (double v = 0; v >= floor_dB; v -= 10) {
      svg.line(ox, PY(v), ox + chart_w, PY(v), "stroke=\"#e4e4e4\"");
      svg.line(ox - 5, PY(v), ox, PY(v), "stroke=\"#444\"");
      svg.text(ox - 8, PY(v) + 4, fixed(v, 0), "text-anchor=\"end\" font-size=\"10\"");
    }
    svg.text(ox + chart_w / 2, oy + chart_h + 36, "angle from the beam axis (degrees)",
             "text-anchor=\"middle\" font-size=\"11\"");
    std::vector<std::pair<double, double>> co, cross;
    for (std::size_t i = 0; i < cut.theta.size(); ++i) {
      co.push_back({PX(cut.theta[i] / kDegree), PY(cut.co_dB[i])});
      cross.push_back({PX(cut.theta[i] / kDegree), PY(cut.cross_dB[i])});
    }
    svg.polyline(co, "stroke=\"#1f4e9c\" stroke-width=\"1.2\"");
    svg.polyline(cross, "stroke=\"#b0281e\" stroke-width=\"1\"");
    // The envelope is read at |x| in degrees, so the same ceiling appears on both sides of the
    // axis; subtracting the directivity makes it a level below the peak like the plotted curves.
    // Where it is not finite the dashed line breaks into separate stretches.
    if (mark) {
      // The ceiling, in stretches where the envelope covers the angle.
      std::vector<std::pair<double, double>> line;
      const int points = 400;
      for (int i = 0; i <= points; ++i) {
        const double x = x0 + (x1 - x0) * i / points;
        const double level = mark->envelope.co.at(std::abs(x)) - a.directivity_dBi;
        if (std::isfinite(level)) line.push_back({PX(x), PY(level)});
        // A stretch is drawn when a gap begins or at the last sample, whichever comes first.
        if ((!std::isfinite(level) || i == points) && !line.empty()) {
          svg.polyline(line, "stroke=\"#222\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
          line.clear();
        }
      }
      // The worst direction, on the plane nearest its azimuth (the plane's negative angles are phi + 180).
      double nearest = 1e9;
      // The azimuth distance from the worst direction to each plane, taken modulo 180 degrees
      // because a plane covers phi and phi + 180; remainder returns a value in [-90, 90] degrees.
      for (const reflsyn::model::Cut& other : a.cuts)
        nearest = std::min(nearest, std::abs(std::remainder(mark->worst_phi - other.phi, kDegree * 180)));
      // Taken modulo 360 degrees: within 90 degrees of the plane's phi the worst direction lies on
      // the positive side, otherwise on the negative side. Worst phi 200 against a plane at 0
      // gives -160, so negative theta, with an azimuth distance of 20.
      const double off = std::remainder(mark->worst_phi - cut.phi, 2 * kDegree * 180);
      const double theta = (std::abs(off) <= kDegree * 90 ? 1 : -1) * mark->worst_theta / kDegree;
      // The same expression as in the minimum search, so exact equality picks out the nearest
      // plane; planes that tie are all marked. The mark needs its angle inside the plotted range.
      if (std::abs(std::remainder(mark->worst_phi - cut.phi, kDegree * 180)) == nearest && theta >= x0 &&
          theta <= x1) {
        // The ceiling less the margin is the pattern's own level in that direction, so the circle
        // sits on the curve.
        const double level =
            mark->envelope.co.at(mark->worst_theta / kDegree) - mark->margin_dB - a.directivity_dBi;
        if (std::isfinite(level))
          svg.circle(PX(theta), PY(level), 4, "fill=\"none\" stroke=\"#e08a00\" stroke-width=\"1.5\"");
      }
    }
  }
  if (mark)
    svg.text(12, head + top + chart_h + bottom - 4,
             "dashed: envelope " + mark->envelope.name + " below the peak; margin " +
                 fixed(mark->margin_dB, 2) + " dB, worst at theta " + fixed(mark->worst_theta / kDegree, 2) +
                 ", phi " + fixed(mark->worst_phi / kDegree, 1) + " degrees (circled when in a plane drawn)",
             "font-size=\"11\" fill=\"#555\"");
  return svg.finish();
}

std::string aperture_svg(const reflsyn::model::Analysis& a, std::string_view title, const Shadow& shadowed,
                         const ChartLabels& labels) {
  // A 420-square map with 40 of padding on each side, a 64-high heading and a 70-wide legend
  // column to the right.
  const double size = 420, pad = 40, head = 64, legend = 70;
  Page svg(size + 2 * pad + legend, head + size + 2 * pad);
  svg.title(std::string(title) + ": aperture illumination");
  svg.text(12, 22, std::string(title) + ": aperture illumination by geometric optics", "font-size=\"14\"");
  svg.text(12, 42, "power density in dB below its peak; height above the axis up, y to the right",
           "fill=\"#555\"");
  svg.text(12, 58,
           "the subreflector's shadow in red; blockage efficiency " + fixed(a.efficiencies.blockage, 4),
           "fill=\"#555\"");
  const reflsyn::model::ApertureField& f = a.field;
  // The radius of a circle with the field's area, which sets the map's extent and scale.
  const double radius = std::sqrt(f.area / std::numbers::pi);
  // With no area or no unblocked samples, only the headings are returned.
  if (!(radius > 0) || f.unblocked == 0) return svg.finish();
  const double cx = pad + size / 2, cy = head + pad + size / 2, scale = size / 2 / radius;
  // Only the first f.unblocked samples are read; their largest total power is the 0 dB reference,
  // so every mapped level is at or below 0.
  double peak = 0;
  for (std::size_t i = 0; i < f.unblocked; ++i)
    peak = std::max(peak, std::norm(f.samples[i].co) + std::norm(f.samples[i].cross));
  // Colours span 0 to -20 dB; anything lower takes the darkest stop.
  const double floor_dB = 20;

  // The map on square cells, each the level of its nearest ray (found through buckets of the aperture),
  // written row by row with runs of one colour merged.
  constexpr int cells = 90, buckets = 30;
  // Samples go into a 30 by 30 grid over the aperture's bounding square. A cell's nearest ray is
  // sought only in its own bucket and the eight around it, so a cell whose neighbourhood holds no
  // ray stays uncoloured. bucket_of clamps points at or past the edge into the border buckets.
  std::vector<std::vector<std::size_t>> bucket(buckets * buckets);
  const auto bucket_of = [&](double v) {
    return std::clamp(static_cast<int>((v + radius) / (2 * radius) * buckets), 0, buckets - 1);
  };
  for (std::size_t i = 0; i < f.unblocked; ++i)
    bucket[bucket_of(f.samples[i].x) * buckets + bucket_of(f.samples[i].y)].push_back(i);
  const double cell = 2 * radius / cells;
  for (int row = 0; row < cells; ++row) {
    // Rows run from the top (largest x) down, each 2r/90 high.
    const double x = radius - (row + 0.5) * cell;  // height, top row first
    std::string run_colour;
    double run_start = 0;
    // Draws the run from run_start to end_y; the extra 0.3 overlaps neighbouring rectangles so
    // that no hairline seams show between them. An empty colour, outside the circle or with no ray
    // nearby, draws nothing.
    const auto flush = [&](double end_y) {
      if (!run_colour.empty())
        svg.rect(cx + run_start * scale, cy - (x + cell / 2) * scale, (end_y - run_start) * scale + 0.3,
                 cell * scale + 0.3, "fill=\"" + run_colour + "\"");
      run_colour.clear();
    };
    for (int col = 0; col < cells; ++col) {
      const double y = -radius + (col + 0.5) * cell, y0 = -radius + col * cell;
      std::string c;
      if (std::hypot(x, y) <= radius) {
        if (shadowed && shadowed(x, y)) {
          c = "#b0281e";
        } else {
          double best = HUGE_VAL;
          std::size_t nearest = 0;
          const int bx = bucket_of(x), by = bucket_of(y);
          for (int i = std::max(0, bx - 1); i <= std::min(buckets - 1, bx + 1); ++i)
            for (int j = std::max(0, by - 1); j <= std::min(buckets - 1, by + 1); ++j)
              for (std::size_t k : bucket[i * buckets + j]) {
                const double d = std::hypot(f.samples[k].x - x, f.samples[k].y - y);
                if (d < best) best = d, nearest = k;
              }
          if (best < HUGE_VAL) {
            const reflsyn::model::ApertureSample& s = f.samples[nearest];
            const double level = 10 * std::log10((std::norm(s.co) + std::norm(s.cross)) / peak);
            // Rounding to half decibels lets neighbouring cells share a colour and merge into
            // longer runs: -3.26 dB becomes round(-6.52) / 2 = -3.5.
            c = colour(std::round(level * 2) / 2, floor_dB);  // half-decibel steps
          }
        }
      }
      // A change of colour closes the previous run at this cell's left edge and opens a new one
      // there.
      if (c != run_colour) {
        flush(y0);
        run_colour = c;
        run_start = y0;
      }
    }
    // Closes the row's last run at the map's right edge.
    flush(radius);
  }
  svg.circle(cx, cy, radius * scale, "fill=\"none\" stroke=\"#444\"");
  svg.text(cx, cy + radius * scale + 24,
           "aperture diameter " + fixed(2 * radius, 3) +
               (labels.unit.empty() ? " (length unit)" : " " + labels.unit),
           "text-anchor=\"middle\" font-size=\"11\"");
  // The colour scale.
  const double lx = size + 2 * pad + 10, ly = head + pad;
  // Twenty-one swatches 12 high, 0 to -20 dB in 1 dB steps, labelled every 5 dB; the shadow swatch
  // sits below them.
  for (int k = 0; k <= 20; ++k)
    svg.rect(lx, ly + k * 12, 16, 12, "fill=\"" + colour(-k * floor_dB / 20, floor_dB) + "\"");
  for (int k = 0; k <= 20; k += 5)
    svg.text(lx + 22, ly + k * 12 + 10, fixed(-k * floor_dB / 20, 0) + " dB", "font-size=\"10\"");
  svg.rect(lx, ly + 270, 16, 12, "fill=\"#b0281e\"");
  svg.text(lx + 22, ly + 280, "shadow", "font-size=\"10\"");
  return svg.finish();
}

namespace {

// A number as the analysis suites write it: sign or blank, "0.", ten digits, "E", a signed exponent of at
// least two digits (-0.5 -> "-0.5000000000E+00", 23.26 -> " 0.2326000000E+02").
std::string fortran_e(double v) {
  // Non-finite values have no E form and are written as words instead.
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? " Infinity" : "-Infinity");
  if (v == 0) return " 0.0000000000E+00";
  char buffer[40];
  // Ten significant digits in d.dddddddddE+xx form; the output moves the point one place left and
  // raises the exponent by one. 23.26 gives "2.326000000E+01", so " 0.2326000000E+02". Rounding
  // happens only here, so 9.99999999996 becomes "1.000000000E+01" and then " 0.1000000000E+02".
  std::snprintf(buffer, sizeof buffer, "%.9E", std::abs(v));  // d.dddddddddE+xx, rounded once
  const std::string text(buffer);
  const std::size_t e = text.find('E');
  const int exponent = std::atoi(text.c_str() + e + 1) + 1;
  std::string out = v < 0 ? "-0." : " 0.";
  out += text[0];
  // The nine digits after the point, placed after the leading digit.
  out += text.substr(2, e - 2);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + tail;
}

// An angle in degrees for a title: six decimals at the most, trailing zeros dropped.
//   45 -> "45"   7.5 -> "7.5"   0.0000001 -> "0"
std::string degrees_label(double degrees) {
  std::string text = fixed(degrees, 6);
  if (text.find('.') != std::string::npos) {
    // Trailing zeros go, then a bare point: "7.500000" becomes "7.5" and "45.000000" becomes "45".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

// An amplitude for CSV: eleven significant digits.   -0.5 -> "-5.0000000000e-01"
std::string amplitude(double v) {
  if (std::isnan(v)) return "NaN";
  char buf[64];
  // Ten digits after the point in scientific form give eleven significant digits; NaN is written
  // by hand as in fixed().
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 10);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string ticra_cut(const std::vector<reflsyn::model::PoCut>& cuts, std::string_view title) {
  std::string out;
  for (const reflsyn::model::PoCut& c : cuts) {
    const std::size_t n = c.theta.size();
    // A cut with no angles or with amplitude lists of another length is left out without a
    // message.
    if (n == 0 || c.co.size() != n || c.cross.size() != n) continue;
    const double start = c.theta.front() / kDegree;
    // The step assumes even spacing and is derived from the end angles: 361 samples from 0 to 180
    // degrees give 0.5; a single sample gives 0.
    const double step = n > 1 ? (c.theta.back() - c.theta.front()) / (n - 1) / kDegree : 0;
    const auto put = [&out](double v) {
      out += ' ';
      out += fortran_e(v);
    };
    out += title;
    out += ", phi = ";
    out += degrees_label(c.phi / kDegree);
    out += " deg\n";
    put(start);
    put(step);
    out += ' ';
    // The count is written as a plain integer, not in E form.
    out += std::to_string(n);
    put(c.phi / kDegree);
    out += "    3    1    2\n";
    for (std::size_t i = 0; i < n; ++i) {
      put(c.co[i].real());
      put(c.co[i].imag());
      put(c.cross[i].real());
      put(c.cross[i].imag());
      out += '\n';
    }
  }
  return out;
}

std::string feed_cut(const reflsyn::model::FeedField& feed, std::string_view title) {
  // Scaling by sqrt(4 pi / total power) makes the squared magnitude equal the feed's directivity.
  const double scale = std::sqrt(4 * std::numbers::pi / feed.total_power());
  std::vector<reflsyn::model::PoCut> cuts;
  for (int phi : {0, 45, 90, 135}) {
    reflsyn::model::PoCut c;
    c.phi = phi * kDegree;
    // 361 angles per plane, 0 to 180 degrees in 0.5-degree steps.
    for (int i = 0; i <= 360; ++i) {
      const double theta = 0.5 * i * kDegree;
      const reflsyn::model::FeedComponents v = feed.at(theta, c.phi);
      c.theta.push_back(theta);
      c.co.push_back(scale * v.x);
      c.cross.push_back(scale * v.y);
    }
    cuts.push_back(std::move(c));
  }
  return ticra_cut(cuts, title);
}

std::string grid_csv(const reflsyn::model::FieldGrid& g, double peak) {
  std::string out = "theta_deg,phi_deg,co_dB,cross_dB,co_re,co_im,cross_re,cross_im\n";
  const std::size_t n_phi = g.phi.size();
  // Amplitudes are stored theta-major (index i * n_phi + j); if the sizes do not fit that shape,
  // only the header is returned.
  if (g.co.size() != g.theta.size() * n_phi || g.cross.size() != g.co.size()) return out;
  const auto level = [peak](std::complex<double> v) {
    const double ratio = std::norm(v) / peak;
    // NaN stays NaN; power ratios at or below 1e-30, zero included, are written as -300 dB instead
    // of a logarithm that could be infinite. A co amplitude of 3 + 4j against a peak of 100 gives
    // 25 / 100, so -6.0206 dB.
    return std::isnan(ratio) ? NAN : ratio > 1e-30 ? 10 * std::log10(ratio) : -300;
  };
  // Azimuth in the outer loop, so each azimuth's rows are consecutive with theta rising.
  for (std::size_t j = 0; j < n_phi; ++j)
    for (std::size_t i = 0; i < g.theta.size(); ++i) {
      const std::complex<double> co = g.co[i * n_phi + j], cross = g.cross[i * n_phi + j];
      out += fixed(g.theta[i] / kDegree, 6) + "," + fixed(g.phi[j] / kDegree, 6) + "," + fixed(level(co), 4) +
             "," + fixed(level(cross), 4) + "," + amplitude(co.real()) + "," + amplitude(co.imag()) + "," +
             amplitude(cross.real()) + "," + amplitude(cross.imag()) + "\n";
    }
  return out;
}

std::string grid_cut(const reflsyn::model::FieldGrid& g, std::string_view title) {
  const std::size_t n_phi = g.phi.size();
  if (g.co.size() != g.theta.size() * n_phi || g.cross.size() != g.co.size()) return {};
  // One cut is refilled for each azimuth and written on its own, so every azimuth gets its own
  // title line and header.
  std::vector<reflsyn::model::PoCut> cuts(1);
  std::string out;
  for (std::size_t j = 0; j < n_phi; ++j) {
    reflsyn::model::PoCut& c = cuts[0];
    c.phi = g.phi[j];
    c.theta = g.theta;
    c.co.clear();
    c.cross.clear();
    for (std::size_t i = 0; i < g.theta.size(); ++i) {
      c.co.push_back(g.co[i * n_phi + j]);
      c.cross.push_back(g.cross[i * n_phi + j]);
    }
    out += ticra_cut(cuts, title);
  }
  return out;
}

std::string write_patterns(reflsyn::FileSet& files, const std::string& dir, const std::string& stem,
                           const reflsyn::model::Analysis& a, std::string_view title, const Shadow& shadowed,
                           const std::vector<reflsyn::model::PoCut>& complex_cuts,
                           const reflsyn::model::FieldGrid* grid, const EnvelopeMark* mark,
                           const ChartLabels& labels) {
  // Each file is attempted only while no earlier one has failed; the first reason is returned
  // unchanged.
  std::string why;
  for (const reflsyn::model::Cut& cut : a.cuts)
    if (why.empty())
      why = files.add(dir, stem + "-cut-" + fixed(cut.phi / kDegree, 0) + ".csv", cut_csv(cut));
  if (why.empty()) why = files.add(dir, stem + "-cuts.svg", cuts_svg(a, title, mark, labels));
  if (why.empty() && a.field.valid)
    why = files.add(dir, stem + "-aperture.svg", aperture_svg(a, title, shadowed, labels));
  if (why.empty() && !complex_cuts.empty())
    why = files.add(dir, stem + ".cut", ticra_cut(complex_cuts, title));
  if (grid && !grid->co.empty()) {
    if (why.empty())
      why = files.add(dir, stem + "-grid.csv", grid_csv(*grid, std::pow(10.0, a.directivity_dBi / 10)));
    if (why.empty()) why = files.add(dir, stem + "-grid.cut", grid_cut(*grid, std::string(title) + ", grid"));
  }
  return why;
}

}  // namespace reflsyn::solve
