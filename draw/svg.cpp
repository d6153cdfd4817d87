// Writing the design drawing and the sweep plots as SVG.
#include "draw/svg.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "draw/text.hpp"
#include "draw/trace.hpp"

namespace draw {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadian = 180 / kPi;

// Fixed-point text of a number, independent of the locale.
std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);  // no "-0.00"
  return s;
}

// Pixel coordinate.
std::string px(double v) {
  return fixed(v, 2);
}

// A value as the file shows it.
std::string shown(const Value& v, Quantity q) {
  switch (v.kind) {
    case Field::kMissing:
      return "?";
    case Field::kOverflow:
      return "****";
    case Field::kInfinity:
      return "Infinity";
    case Field::kMinusInfinity:
      return "-Inf";
    case Field::kNaN:
      return "NaN";
    case Field::kNumber:
      break;
  }
  return fixed(v.v, decimals(q)) + (is_angle(q) ? "\u00b0" : "");
}

class Svg {
 public:
  Svg(double width, double height) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" + px(height) +
            "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
            "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out_ += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  }
  void title(std::string_view text) { out_ += "<title>" + xml_escape(text) + "</title>\n"; }
  void line(double x1, double y1, double x2, double y2, std::string_view style) {
    out_ += "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" + px(y2) + "\" " +
            std::string(style) + "/>\n";
  }
  void polyline(const std::vector<std::pair<double, double>>& pts, std::string_view style) {
    if (pts.size() < 2) return;
    out_ += "<polyline fill=\"none\" points=\"";
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i) out_ += ' ';
      out_ += px(pts[i].first) + "," + px(pts[i].second);
    }
    out_ += "\" " + std::string(style) + "/>\n";
  }
  void circle(double x, double y, double r, std::string_view style) {
    out_ += "<circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"" + px(r) + "\" " + std::string(style) +
            "/>\n";
  }
  void rect(double x, double y, double w, double h, std::string_view style) {
    out_ += "<rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" + px(w) + "\" height=\"" + px(h) +
            "\" " + std::string(style) + "/>\n";
  }
  void text(double x, double y, std::string_view text, std::string_view attrs = "") {
    out_ += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"";
    if (!attrs.empty()) out_ += " " + std::string(attrs);
    out_ += ">" + xml_escape(text) + "</text>\n";
  }
  std::string finish() { return out_ + "</svg>\n"; }

 private:
  std::string out_;
};

// Bounding box of model points (z horizontal, x up).
struct Box {
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin, xmin = zmin, xmax = -zmin;
  void add(Vec2 p) {
    if (!finite(p)) return;
    zmin = std::min(zmin, p.z), zmax = std::max(zmax, p.z);
    xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
  }
  double width() const { return zmax - zmin; }
  double height() const { return xmax - xmin; }
};

// A round length near `target`: 1, 2 or 5 times a power of ten.
double round_length(double target) {
  const double p = std::pow(10.0, std::floor(std::log10(target)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= target * 0.75) return m * p;
  return 10 * p;
}

// Evenly spaced round tick values covering [lo, hi].
std::vector<double> ticks(double lo, double hi, double& step) {
  step = round_length((hi - lo) / 5);
  std::vector<double> t;
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9 && t.size() < 20; v += step)
    t.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
  return t;
}

// Rows up to which every row gets a marker.
constexpr size_t kMarkedRows = 200;

// A long sweep (up to millions of rows) drawn with no more points than the chart can show: of each run
// of points that fall on one pixel column, the first, the lowest, the highest and the last, in order.
std::vector<std::pair<double, double>> thinned(const std::vector<std::pair<double, double>>& pts) {
  if (pts.size() <= 4 * kMarkedRows) return pts;
  std::vector<std::pair<double, double>> out;
  size_t i = 0;
  while (i < pts.size()) {
    size_t j = i, lo = i, hi = i;
    while (j < pts.size() && std::floor(pts[j].first) == std::floor(pts[i].first)) {
      if (pts[j].second < pts[lo].second) lo = j;
      if (pts[j].second > pts[hi].second) hi = j;
      ++j;
    }
    size_t keep[4] = {i, std::min(lo, hi), std::max(lo, hi), j - 1};
    for (int k = 0; k < 4; ++k)
      if (k == 0 || keep[k] != keep[k - 1]) out.push_back(pts[keep[k]]);
    i = j;
  }
  return out;
}

int tick_decimals(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

// The caption: what the design is, its main values beside the traced ones, and what could not be drawn.
std::vector<std::string> caption_lines(const DesignBlock& d, const Trace& t, std::string_view source,
                                       int number, const std::vector<Quantity>& recomputed,
                                       const std::vector<std::string>& not_drawn) {
  std::vector<std::string> caption;
  std::string prescribed;
  for (Quantity q : kPrescribed[d.option - 1]) prescribed += " " + std::string(symbol(q));
  caption.push_back(std::string(source) + ", design " + std::to_string(number) + " (report at line " +
                    std::to_string(d.line) + "): option " + std::to_string(d.option) + ", prescribed" +
                    prescribed);
  std::string aperture = "not traced";
  if (t.rays[1].at_main && t.rays[2].at_main)
    aperture = fixed(std::abs(t.rays[1].main_hit.x - t.rays[2].main_hit.x), 3);
  caption.push_back("Dm " + shown(d[kDm], kDm) + " (traced aperture " + aperture + "), F " +
                    shown(d[kF], kF) + ", e " + shown(d[kE], kE) + ", Beta " + shown(d[kBeta], kBeta) +
                    ", Df-mr " + shown(d[kDfMr], kDfMr) + ", Dsr-mr " + shown(d[kDsrMr], kDsrMr));
  std::string path = "traced central ray: feed to Po ";
  path += t.rays[0].at_sub ? fixed(norm(t.rays[0].sub_hit - t.rays[0].start), 3) : std::string("not traced");
  path += " (Ls " + shown(d[kLs], kLs) + "), Po to Qo ";
  path +=
      t.rays[0].at_main ? fixed(norm(t.rays[0].main_hit - t.rays[0].sub_hit), 3) : std::string("not traced");
  path += " (Lm " + shown(d[kLm], kLm) + "), height of Qo ";
  path += t.rays[0].at_main ? fixed(t.rays[0].main_hit.x, 3) : std::string("not traced");
  path += " (H " + shown(d[kH], kH) + ")";
  caption.push_back(path);
  std::string edges = "traced edge angles ";
  edges += (t.rays[1].at_main && t.rays[2].at_main)
               ? fixed(angle_of(t.rays[1].main_hit) * kRadian, 2) + "\u00b0 / " +
                     fixed(angle_of(t.rays[2].main_hit) * kRadian, 2) + "\u00b0"
               : std::string("not traced");
  edges +=
      "; report Tu " + shown(d[kTu], kTu) + ", Tl " + shown(d[kTl], kTl) + " (green guide lines from Fo)";
  caption.push_back(edges);
  std::string rim = "traced subreflector rim ";
  if (t.rays[1].at_sub && t.rays[2].at_sub) {
    const Vec2 p = t.rays[1].sub_hit, q = t.rays[2].sub_hit, m = 0.5 * (p + q);
    rim += "chord " + fixed(norm(p - q), 3) + ", midpoint (" + fixed(m.x, 3) + ", " + fixed(m.z, 3) + ")";
  } else {
    rim += "not traced";
  }
  rim += "; report DSX " + shown(d[kDSX], kDSX) + ", Csr (" + shown(d[kXc], kXc) + ", " + shown(d[kZc], kZc) +
         ")";
  caption.push_back(rim);
  caption.push_back("rays from the feed at Tp (solid) and Tp \u00b1 Te (dashed), Tp " + shown(d[kTp], kTp) +
                    ", Te " + shown(d[kTe], kTe) + "; x (height) up, z (paraboloid axis) to the right");
  if (!recomputed.empty()) {
    std::string s = "recomputed from the prescribed parameters, the file shows asterisks:";
    for (Quantity q : recomputed) s += " " + std::string(symbol(q)) + " " + shown(d[q], q);
    caption.push_back(s);
  }
  if (!not_drawn.empty()) {
    std::string s = "not drawn:";
    for (size_t i = 0; i < not_drawn.size(); ++i) s += (i ? "; " : " ") + not_drawn[i];
    caption.push_back(s);
  }
  // Long lines continue on the next, indented.
  constexpr size_t kWidth = 120;
  std::vector<std::string> wrapped;
  for (std::string line : caption) {
    while (line.size() > kWidth) {
      size_t cut = line.rfind(' ', kWidth);
      if (cut == std::string::npos || cut < 8) {
        // No blank to break at: cut before the character that would pass the width, not inside it.
        cut = kWidth;
        while (cut > 8 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      }
      wrapped.push_back(line.substr(0, cut));
      line = "    " + line.substr(line[cut] == ' ' ? cut + 1 : cut);
    }
    wrapped.push_back(line);
  }
  return wrapped;
}

}  // namespace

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

std::string design_svg(const DesignBlock& block, std::string_view source, int number) {
  DesignBlock d = block;
  const std::vector<Quantity> recomputed = recompute_overflow(d);
  const Antenna a = antenna(to_record(d));
  const Trace t = trace(a);
  std::vector<std::string> not_drawn = t.not_drawn;

  // Surfaces over the span the rays hit, plus a margin.
  std::vector<Vec2> main_curve, sub_curve;
  if (t.main) {
    std::vector<double> heights;
    for (const Ray& r : t.rays)
      if (r.at_main) heights.push_back(r.main_hit.x);
    if (heights.empty()) {
      for (double edge : {a.Tu, a.Tl})
        if (std::isfinite(edge) && finite(t.main->at_angle(edge)))
          heights.push_back(t.main->at_angle(edge).x);
    }
    if (!heights.empty()) {
      const auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
      const double margin = std::max(0.12 * (*hi - *lo), 0.02 * std::abs(a.F));
      for (int i = 0; i <= 64; ++i)
        main_curve.push_back(t.main->at_height(*lo - margin + (*hi - *lo + 2 * margin) * i / 64));
    } else {
      not_drawn.push_back("paraboloid (no ray or edge angle locates it)");
    }
  }
  if (t.sub) {
    std::vector<double> u;
    for (const Ray& r : t.rays)
      if (r.at_sub) u.push_back(t.sub->parameter(r.sub_hit));
    if (u.empty()) {
      // No ray meets it: draw the branch around the report's rim centre (or the vertex), DSX wide.
      const Vec2 centre{a.Xc, a.Zc};
      const double u0 = finite(centre) ? t.sub->parameter(centre) : 0;
      double half = std::isfinite(a.DSX) && a.DSX != 0 ? 0.5 * std::abs(a.DSX) : std::abs(a.a);
      if (t.sub->ellipse()) half = std::min(half / std::abs(a.a), kPi / 2);
      if (std::isfinite(u0)) u = {u0 - half, u0 + half};
    }
    if (!u.empty()) {
      auto [lo, hi] = std::minmax_element(u.begin(), u.end());
      if (t.sub->ellipse() && *hi - *lo > kPi) {
        // The hits straddle the angle +-pi of the ellipse: count the negative angles a turn later.
        for (double& v : u)
          if (v < 0) v += 2 * kPi;
        std::tie(lo, hi) = std::minmax_element(u.begin(), u.end());
      }
      const double span = *hi - *lo;
      const double margin = std::max(0.12 * span, t.sub->ellipse() ? 0.02 : 0.02 * std::abs(a.C));
      for (int i = 0; i <= 64; ++i) {
        const double v = *lo - margin + (span + 2 * margin) * i / 64;
        if (t.sub->ellipse() || t.sub->at(v)) sub_curve.push_back(t.sub->at_parameter(v));
      }
    } else {
      not_drawn.push_back("subreflector outline (no ray meets it and Csr is not finite)");
    }
  }

  // The extent of the drawing: everything but the rays' parallel continuation.
  Box box;
  box.add({0, 0});
  if (t.feed) box.add(*t.feed);
  for (Vec2 p : main_curve) box.add(p);
  for (Vec2 p : sub_curve) box.add(p);
  for (const Ray& r : t.rays) {
    if (r.at_sub) box.add(r.sub_hit);
    if (r.at_main) box.add(r.main_hit);
  }
  const Vec2 csr{a.Xc, a.Zc};
  box.add(csr);
  if (!finite(csr)) not_drawn.push_back("Csr mark and guide line (Csr is not finite)");
  std::vector<std::pair<const char*, Vec2>> guides;  // Tu, Tl guide names and end points
  for (const auto& [edge, name] : {std::pair{a.Tu, "Tu"}, std::pair{a.Tl, "Tl"}}) {
    if (!std::isfinite(edge)) {
      not_drawn.push_back(std::string(name) + " guide line (" + name + " is not finite)");
      continue;
    }
    Vec2 end = t.main ? t.main->at_angle(edge) : Vec2{NAN, NAN};
    if (!finite(end) || norm(end) > 4 * std::max(box.width(), box.height()))
      end = std::max(box.width(), box.height()) * direction(edge);
    guides.push_back({name, end});
    box.add(end);
  }
  double size = std::max(box.width(), box.height());
  if (!(size > 0) || !std::isfinite(size)) size = 1;
  const double tail_z = box.zmax + 0.25 * size;
  auto tail = [&](Vec2 from, Vec2 dir) {
    const double len = dir.z > 0.1 ? (tail_z - from.z) / dir.z : 0.3 * size;
    return from + std::max(len, 0.05 * size) * dir;
  };
  std::vector<std::vector<Vec2>> ray_paths;
  for (const Ray& r : t.rays) {
    if (!t.rays_known) break;
    std::vector<Vec2> path = {r.start};
    if (!r.at_sub) {
      path.push_back(r.start + 0.3 * size * r.dir);
    } else {
      path.push_back(r.sub_hit);
      if (!r.at_main) {
        path.push_back(r.sub_hit + 0.3 * size * r.sub_out);
      } else {
        path.push_back(r.main_hit);
        path.push_back(tail(r.main_hit, r.main_out));
      }
    }
    for (Vec2 p : path) box.add(p);
    ray_paths.push_back(path);
  }
  if (box.width() <= 0 || box.height() <= 0) {
    box.add({box.xmin - 0.5 * size, box.zmin - 0.5 * size});
    box.add({box.xmax + 0.5 * size, box.zmax + 0.5 * size});
  }

  // Page: the drawing to scale above the caption.
  const double area_w = 860, area_h = 520, pad = 20;
  const double scale = std::min(area_w / box.width(), area_h / box.height());
  const double draw_w = box.width() * scale, draw_h = box.height() * scale;
  const double page_w = std::max(780.0, draw_w) + 2 * pad;
  const std::vector<std::string> caption = caption_lines(d, t, source, number, recomputed, not_drawn);
  const double page_h = draw_h + 2 * pad + 40 + 15.0 * (caption.size() + 1);
  auto X = [&](Vec2 p) { return pad + (p.z - box.zmin) * scale; };
  auto Y = [&](Vec2 p) { return pad + (box.xmax - p.x) * scale; };
  auto pts = [&](const std::vector<Vec2>& v) {
    std::vector<std::pair<double, double>> out;
    for (Vec2 p : v)
      if (finite(p)) out.push_back({X(p), Y(p)});
    return out;
  };

  Svg svg(page_w, page_h);
  svg.title(std::string(source) + ": design " + std::to_string(number) + ", option " +
            std::to_string(d.option));

  // The paraboloid's axis through Fo.
  svg.line(pad, Y({0, 0}), pad + draw_w, Y({0, 0}),
           "stroke=\"#999\" stroke-width=\"0.8\" stroke-dasharray=\"8 4 2 4\"");
  svg.text(pad + draw_w - 4, Y({0, 0}) - 4, "axis", "text-anchor=\"end\" fill=\"#777\" font-size=\"10\"");
  // Guide lines of the report's approximations.
  const char* guide_style = "stroke=\"#2a8a2a\" stroke-width=\"0.7\" stroke-dasharray=\"4 3\"";
  for (size_t i = 0; i < guides.size(); ++i) {
    const Vec2 end = guides[i].second;
    svg.line(X({0, 0}), Y({0, 0}), X(end), Y(end), guide_style);
    svg.text(X(end) + 4, Y(end) - 4, guides[i].first, "fill=\"#2a8a2a\" font-size=\"10\"");
  }
  if (finite(csr)) {
    svg.line(X({0, 0}), Y({0, 0}), X(csr), Y(csr), guide_style);
    svg.line(X(csr) - 5, Y(csr) - 5, X(csr) + 5, Y(csr) + 5, "stroke=\"#2a8a2a\" stroke-width=\"1.2\"");
    svg.line(X(csr) - 5, Y(csr) + 5, X(csr) + 5, Y(csr) - 5, "stroke=\"#2a8a2a\" stroke-width=\"1.2\"");
    svg.text(X(csr) + 6, Y(csr) + 12, "Csr", "fill=\"#2a8a2a\" font-size=\"10\"");
  }
  // Surfaces and rays.
  svg.polyline(pts(main_curve), "stroke=\"#1f4e9c\" stroke-width=\"2.5\"");
  svg.polyline(pts(sub_curve), "stroke=\"#b0281e\" stroke-width=\"2.5\"");
  for (size_t i = 0; i < ray_paths.size(); ++i) {
    svg.polyline(pts(ray_paths[i]), i == 0
                                        ? "stroke=\"#d08000\" stroke-width=\"1.2\""
                                        : "stroke=\"#d08000\" stroke-width=\"0.9\" stroke-dasharray=\"6 3\"");
  }
  // Names at one end of each surface, written towards the middle of the page.
  auto name = [&](Vec2 p, double dy, const char* text, const char* colour) {
    const bool left_half = X(p) < page_w / 2;
    svg.text(X(p) + (left_half ? 6 : -6), Y(p) + dy, text,
             std::string(left_half ? "" : "text-anchor=\"end\" ") + "fill=\"" + colour + "\"");
  };
  if (!main_curve.empty()) name(main_curve.back(), -6, "main reflector", "#1f4e9c");
  if (!sub_curve.empty()) name(sub_curve.front(), 14, "subreflector", "#b0281e");
  const Ray& central = t.rays[0];
  if (central.at_sub) svg.text(X(central.sub_hit) + 5, Y(central.sub_hit) - 5, "Po", "font-size=\"10\"");
  if (central.at_main) svg.text(X(central.main_hit) - 16, Y(central.main_hit) - 5, "Qo", "font-size=\"10\"");
  svg.circle(X({0, 0}), Y({0, 0}), 3.5, "fill=\"black\"");
  svg.text(X({0, 0}) + 6, Y({0, 0}) + 14, "Fo");
  if (t.feed) {
    svg.circle(X(*t.feed), Y(*t.feed), 4, "fill=\"#d08000\" stroke=\"black\"");
    svg.text(X(*t.feed) + 6, Y(*t.feed) - 6, "feed");
  }

  // Scale bar in the unit of the file's lengths.
  const double bar = round_length(box.width() / 5);
  const double bar_y = pad + draw_h + 24;
  svg.line(pad, bar_y, pad + bar * scale, bar_y, "stroke=\"black\" stroke-width=\"2\"");
  svg.line(pad, bar_y - 5, pad, bar_y + 5, "stroke=\"black\"");
  svg.line(pad + bar * scale, bar_y - 5, pad + bar * scale, bar_y + 5, "stroke=\"black\"");
  svg.text(pad + bar * scale + 8, bar_y + 4, fixed(bar, tick_decimals(bar)) + " (length unit of the file)");

  double y = bar_y + 30;
  bool warning = false;  // the list of what was not drawn comes last
  for (const std::string& line : caption) {
    warning = warning || line.rfind("not drawn", 0) == 0;
    svg.text(pad, y, line, warning ? "font-size=\"11\" fill=\"#b0281e\"" : "font-size=\"11\"");
    y += 15;
  }
  return svg.finish();
}

std::string sweep_svg(const SweepBlock& s, std::string_view source, int number) {
  const size_t charts = s.results.size();
  const double chart_w = 260, chart_h = 160, left = 62, right = 18, top = 34, bottom = 58;
  const int per_row = 3;
  const size_t rows_of_charts = (charts + per_row - 1) / per_row;
  const double head = 56;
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
           "fill=\"#555\"");

  for (size_t c = 0; c < charts; ++c) {
    const double ox = (c % per_row) * (left + chart_w + right) + left;
    const double oy = head + (c / per_row) * (top + chart_h + bottom) + top;
    // The plotted rows, in pieces broken where a row is skipped.
    const SweepRows::Series series = s.rows.series(c);
    const size_t skipped = series.skipped;
    svg.text(ox, oy - 10,
             s.columns[c + 1].title() +
                 (s.results[c] == kC ? " (2 e a)" : " (" + std::string(symbol(s.results[c])) + ")"),
             "font-weight=\"bold\"");
    svg.rect(ox, oy, chart_w, chart_h, "fill=\"none\" stroke=\"#444\"");
    svg.text(ox + chart_w / 2, oy + chart_h + 36, x_label, "text-anchor=\"middle\" font-size=\"11\"");
    if (skipped)
      svg.text(ox + chart_w / 2, oy + chart_h + 50,
               std::to_string(skipped) + " of " + std::to_string(s.rows.count()) +
                   " rows skipped (asterisks or not finite)",
               "text-anchor=\"middle\" fill=\"#b0281e\" font-size=\"10\"");
    if (series.pieces.empty()) {
      svg.text(ox + chart_w / 2, oy + chart_h / 2, "no value to plot",
               "text-anchor=\"middle\" fill=\"#777\"");
      continue;
    }
    double x0 = series.pieces[0][0].x, x1 = x0, y0 = series.pieces[0][0].y, y1 = y0;
    for (const auto& piece : series.pieces)
      for (const Sample& p : piece) {
        x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x);
        y0 = std::min<double>(y0, p.y), y1 = std::max<double>(y1, p.y);
      }
    auto widen = [](double& lo, double& hi) {
      if (hi - lo <= std::max(std::abs(lo), std::abs(hi)) * 1e-9) {
        const double d = lo == 0 ? 1 : std::abs(lo) * 0.1;
        lo -= d, hi += d;
      } else {
        const double d = (hi - lo) * 0.06;
        lo -= d, hi += d;
      }
    };
    widen(x0, x1);
    widen(y0, y1);
    auto PX = [&](double x) { return ox + (x - x0) / (x1 - x0) * chart_w; };
    auto PY = [&](double y) { return oy + chart_h - (y - y0) / (y1 - y0) * chart_h; };
    double step = 0;
    for (double v : ticks(x0, x1, step)) {
      svg.line(PX(v), oy + chart_h, PX(v), oy + chart_h + 5, "stroke=\"#444\"");
      svg.line(PX(v), oy, PX(v), oy + chart_h, "stroke=\"#e4e4e4\"");
      svg.text(PX(v), oy + chart_h + 18, fixed(v, tick_decimals(step)),
               "text-anchor=\"middle\" font-size=\"10\"");
    }
    for (double v : ticks(y0, y1, step)) {
      svg.line(ox - 5, PY(v), ox, PY(v), "stroke=\"#444\"");
      svg.line(ox, PY(v), ox + chart_w, PY(v), "stroke=\"#e4e4e4\"");
      svg.text(ox - 8, PY(v) + 4, fixed(v, tick_decimals(step)), "text-anchor=\"end\" font-size=\"10\"");
    }
    for (const auto& piece : series.pieces) {
      std::vector<std::pair<double, double>> line;
      for (const Sample& p : piece) line.push_back({PX(p.x), PY(p.y)});
      svg.polyline(thinned(line), "stroke=\"#1f4e9c\" stroke-width=\"1.5\"");
      if (s.rows.count() <= kMarkedRows)
        for (const auto& [x, y] : line) svg.circle(x, y, 2.5, "fill=\"#1f4e9c\"");
    }
  }
  return svg.finish();
}

}  // namespace draw
