// Drawings of .cut files: one panel per cut, co- and cross-polar levels, a second file over the first.
#include "draw/cut_plot.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "draw/svg_writer.hpp"

namespace reflsyn::draw {
namespace {

using cd = std::complex<double>;
// Levels below this are clipped to it, and it is also the bottom edge of every chart, so the y
// axis spans 0 to -60 dB.
constexpr double kFloor = -60;

// The co- and cross-polar levels (dB below `peak`, floored) of one cut, and its angles in degrees.
struct Levels {
  // Three parallel vectors with one entry per sample of the cut, in sample order.
  std::vector<double> angle, co, cross;
};

// Gives the powers |a|^2 and |b|^2 of sample i. For icomp 1 the pair is first rotated by phi,
// which is the cut's constant when icut is 1 and otherwise the sample's own angle. At phi = 90
// degrees, x = -b and y = a, so co becomes |b|^2. Any other icomp keeps the two numbers as they
// are.
void components(const reflsyn::model::CutRecord& c, std::size_t i, double& co, double& cross) {
  cd a = c.first[i], b = c.second[i];
  if (c.icomp == 1) {
    const double angle = c.start + c.step * static_cast<double>(i);
    const double phi = (c.icut == 1 ? c.constant : angle) * std::numbers::pi / 180;
    const cd x = std::cos(phi) * a - std::sin(phi) * b, y = std::sin(phi) * a + std::cos(phi) * b;
    a = x, b = y;
  }
  co = std::norm(a), cross = std::norm(b);
}

// Returns 0 for a file with no samples or only zero co power; the caller then draws none of that
// file's curves.
double co_peak(const CutFile& f) {
  double peak = 0;
  for (const reflsyn::model::CutRecord& c : f.cuts)
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      double co = 0, cross = 0;
      components(c, i, co, cross);
      peak = std::max(peak, co);
    }
  return peak;
}

Levels levels_of(const reflsyn::model::CutRecord& c, double peak) {
  Levels out;
  // Samples with a ratio of 1e-30 or less, zero included, go straight to the floor, so log10 never
  // sees zero. A ratio of 0.01 gives -20 dB, and 1e-8 gives -80 dB, which is floored to -60.
  const auto level = [&](double p) {
    return p / peak > 1e-30 ? std::max(10 * std::log10(p / peak), kFloor) : kFloor;
  };
  for (std::size_t i = 0; i < c.first.size(); ++i) {
    double co = 0, cross = 0;
    components(c, i, co, cross);
    out.angle.push_back(c.start + c.step * static_cast<double>(i));
    out.co.push_back(level(co));
    out.cross.push_back(level(cross));
  }
  return out;
}

// Rounds span/6 up to 1, 2 or 5 times a power of ten, which gives about six grid intervals. For a
// span of 180, raw is 30 and p is 10; 10 and 20 fall short, so the step is 50. The span must be
// positive.
double round_step(double span) {
  const double raw = span / 6, p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

}  // namespace

std::string cut_file_svg(const std::vector<CutFile>& files) {
  // With no files the result is an empty string rather than an empty SVG.
  if (files.empty()) return {};
  const CutFile& first = files.front();
  constexpr int kMostPanels = 48;
  // Only the first file's cuts make panels, at most 48 of them.
  const int all = static_cast<int>(first.cuts.size()), n = std::min(all, kMostPanels);
  // At most three columns. For n = 7 this gives 3 columns and 3 rows; with no cuts it gives 1
  // column and no rows.
  const int columns = std::max(1, std::min(n, 3));
  const int rows = (n + columns - 1) / std::max(columns, 1);
  const double chart_w = 300, chart_h = 200, left = 62, right = 18, top = 34, bottom = 58;
  // The heading grows by 16 px per file, one legend line each, placed at the same y values used
  // below.
  const double head = 58 + 16.0 * static_cast<double>(files.size());
  Svg svg(std::max(1, columns) * (left + chart_w + right), head + rows * (top + chart_h + bottom));
  std::string names = first.name;
  for (std::size_t f = 1; f < files.size(); ++f) names += " against " + files[f].name;
  svg.title(names);
  svg.text(12, 22, names + ": cuts", "font-size=\"14\"");
  svg.text(
      12, 42,
      "co-polar and cross-polar, dB below each file's co-polar peak" +
          (all > n ? "; the first " + std::to_string(n) + " of its " + std::to_string(all) + " cuts" : ""),
      "fill=\"#555\"");
  // Colours are picked with f % 2, so a third file would reuse the first file's colours.
  const char* co_colour[] = {"#1f4e9c", "#2a9d4a"};
  const char* cross_colour[] = {"#b0281e", "#d08a16"};
  std::vector<double> peaks;
  for (std::size_t f = 0; f < files.size(); ++f) {
    peaks.push_back(co_peak(files[f]));
    svg.text(12, 58 + 16.0 * static_cast<double>(f),
             files[f].name + ": co-polar " + (f ? "green" : "blue") + ", cross-polar " +
                 (f ? "orange" : "red") + (f ? " (dashed)" : "") + "; peak " +
                 (peaks[f] > 0 ? fixed(10 * std::log10(peaks[f]), 2) + " dB" : std::string("zero")),
             "fill=\"#555\"");
  }
  for (int k = 0; k < n; ++k) {
    const reflsyn::model::CutRecord& cut = first.cuts[k];
    const double ox = (k % columns) * (left + chart_w + right) + left,
                 oy = head + (k / columns) * (top + chart_h + bottom) + top;
    const bool polar = cut.icut == 1;
    const double x0 = cut.start, x1 = cut.start + cut.step * static_cast<double>(cut.first.size() - 1);
    // When the cut does not increase, for example a single sample, the span falls back to 1 so PX
    // never divides by zero.
    const double span = x1 > x0 ? x1 - x0 : 1;
    const auto PX = [&](double x) { return ox + (x - x0) / span * chart_w; };
    // 0 dB maps to the top of the chart and kFloor to the bottom; -30 dB lands halfway.
    const auto PY = [&](double y) { return oy + std::max(y, kFloor) / kFloor * chart_h; };
    svg.text(ox, oy - 10, std::string(polar ? "phi = " : "theta = ") + fixed(cut.constant, 1) + " degrees",
             "font-weight=\"bold\"");
    svg.rect(ox, oy, chart_w, chart_h, "fill=\"none\" stroke=\"#444\"");
    const double step = round_step(span);
    // Ticks start at the first multiple of step at or above x0. The 1e-9 tolerances keep ends that
    // fall on a multiple. For -90 to 90 with a step of 50 the ticks are -50, 0 and 50.
    for (double v = std::ceil(x0 / step - 1e-9) * step; v <= x1 + 1e-9 * step; v += step) {
      svg.line(PX(v), oy, PX(v), oy + chart_h, "stroke=\"#e4e4e4\"");
      svg.text(PX(v), oy + chart_h + 18, fixed(std::abs(v) < 1e-9 * step ? 0 : v, step < 1 ? 1 : 0),
               "text-anchor=\"middle\" font-size=\"10\"");
    }
    for (double v = 0; v >= kFloor; v -= 10) {
      svg.line(ox, PY(v), ox + chart_w, PY(v), "stroke=\"#e4e4e4\"");
      svg.text(ox - 8, PY(v) + 4, fixed(v, 0), "text-anchor=\"end\" font-size=\"10\"");
    }
    svg.text(ox + chart_w / 2, oy + chart_h + 36, polar ? "theta (degrees)" : "phi (degrees)",
             "text-anchor=\"middle\" font-size=\"11\"");
    for (std::size_t f = 0; f < files.size(); ++f) {
      // The first file's own cut, or the other file's cut of the same kind and angle.
      const reflsyn::model::CutRecord* match = f == 0 ? &cut : nullptr;
      for (const reflsyn::model::CutRecord& c : files[f].cuts)
        if (!match && c.icut == cut.icut && std::abs(c.constant - cut.constant) < 1e-6) match = &c;
      if (!match || !(peaks[f] > 0)) continue;
      const Levels c = levels_of(*match, peaks[f]);
      std::vector<std::pair<double, double>> co, cross;
      for (std::size_t i = 0; i < c.angle.size(); ++i) {
        // Samples outside the first file's angle range are dropped so they stay inside the panel.
        if (c.angle[i] < x0 - 1e-9 || c.angle[i] > x1 + 1e-9) continue;
        co.push_back({PX(c.angle[i]), PY(c.co[i])});
        cross.push_back({PX(c.angle[i]), PY(c.cross[i])});
      }
      const std::string dash = f ? " stroke-dasharray=\"4 3\"" : "";
      svg.polyline(co, "stroke=\"" + std::string(co_colour[f % 2]) + "\" stroke-width=\"1.2\"" + dash);
      svg.polyline(cross, "stroke=\"" + std::string(cross_colour[f % 2]) + "\" stroke-width=\"1\"" + dash);
    }
  }
  return svg.finish();
}

}  // namespace reflsyn::draw
