// Planning the drawing of a design from the exact model of its antenna.
#include "draw/design_plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "model/model.hpp"
#include "reflsyn/design.hpp"

namespace reflsyn::draw {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadian = 180 / kPi;
constexpr std::string_view kDeg = "\u00b0";

// The drawing's area on the page, the margins around it and the caption's measure.
constexpr double kAreaWidth = 860, kAreaHeight = 520, kPad = 28, kMinPageWidth = 820;
constexpr double kLabelFont = 11, kCaptionFont = 11, kHeadingFont = 13, kCaptionLine = 15;

Point in_plane(reflsyn::model::Vec3 v) {
  return {v.x, v.z};
}
bool finite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.z);
}
double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.z - b.z);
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
  return fixed(v.v, decimals(q)) + (is_angle(q) ? std::string(kDeg) : "");
}
std::string angle_text(double radians) {
  return std::isnan(radians) ? "not traced" : fixed(radians * kRadian, 2) + std::string(kDeg);
}
// An exact length, or why there is none.
std::string traced(double v) {
  return std::isnan(v) ? "not traced" : fixed(v, 3);
}

// Bounding box in the plane of symmetry.
struct Box {
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin, xmin = zmin, xmax = -zmin;
  void add(Point p) {
    if (!finite(p)) return;
    zmin = std::min(zmin, p.z), zmax = std::max(zmax, p.z);
    xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
  }
  bool empty() const { return !(zmax >= zmin); }
  double width() const { return zmax - zmin; }
  double height() const { return xmax - xmin; }
  bool contains(Point p) const { return p.z >= zmin && p.z <= zmax && p.x >= xmin && p.x <= xmax; }
};

// The part of the segment a-b inside the box (Liang-Barsky), if any.
std::optional<std::pair<Point, Point>> clip(Point a, Point b, const Box& box) {
  double t0 = 0, t1 = 1;
  const double dz = b.z - a.z, dx = b.x - a.x;
  const double p[4] = {-dz, dz, -dx, dx};
  const double q[4] = {a.z - box.zmin, box.zmax - a.z, a.x - box.xmin, box.xmax - a.x};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return std::nullopt;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (t0 > t1) return std::nullopt;
  return std::pair{Point{a.x + t0 * dx, a.z + t0 * dz}, Point{a.x + t1 * dx, a.z + t1 * dz}};
}

// The geometry of the design in its plane of symmetry, before it is placed on the page.
struct Scene {
  std::vector<Curve> curves;
  std::vector<MarkAt> marks;
  struct Anchor {
    std::string text;
    Point at;
    Ink ink;
  };
  std::vector<Anchor> anchors;
  std::vector<std::string> not_drawn;
};

// The paraboloid's section x^2 = 4F(z + F) between two heights.
std::vector<Point> parabola(double F, double from, double to, int n) {
  std::vector<Point> out;
  for (int i = 0; i <= n; ++i) {
    const double x = from + (to - from) * i / n;
    out.push_back({x, x * x / (4 * F) - F});
  }
  return out;
}

// The in-plane feed direction at feed rotation p (measured from +z, towards +x).
reflsyn::model::Vec3 feed_direction(double p) {
  return {std::sin(p), 0, std::cos(p)};
}

// The subreflector's section: the points the feed rays between rotations `from` and `to` meet; the
// walk stops where a ray misses the conic or runs off towards an asymptote.
std::vector<Point> conic(const reflsyn::model::Antenna& a, double from, double to, int n, double reach) {
  std::vector<Point> out;
  for (int i = 0; i <= n; ++i) {
    const auto p = a.sub_point(feed_direction(from + (to - from) * i / n));
    if (!p || reflsyn::model::norm(*p - a.feed()) > reach) break;
    out.push_back(in_plane(*p));
  }
  return out;
}

// Where the beam line at height x, leaving the main reflector along +z, first meets the drawn section.
std::optional<double> crossing(const std::vector<Point>& section, double x, double after) {
  std::optional<double> best;
  for (size_t i = 1; i < section.size(); ++i) {
    const Point a = section[i - 1], b = section[i];
    if ((a.x - x) * (b.x - x) > 0 || a.x == b.x) continue;
    const double z = a.z + (x - a.x) / (b.x - a.x) * (b.z - a.z);
    if (z > after && (!best || z < *best)) best = z;
  }
  return best;
}

}  // namespace

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);  // no "-0.00"
  return s;
}

double round_length(double target) {
  const double p = std::pow(10.0, std::floor(std::log10(target)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= target * 0.75) return m * p;
  return 10 * p;
}

double text_width(std::string_view text, double font_size) {
  // Sans-serif glyphs average about 0.6 em; a UTF-8 continuation byte adds no glyph.
  size_t glyphs = 0;
  for (char c : text) glyphs += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 0.6 * font_size * static_cast<double>(glyphs);
}

// The record the drawing traces. The file prints each value to a few decimals, so its results do not
// quite hold together (an edge ray misses Dm by the rounding of Te); the design is solved again from its
// prescribed parameters as printed, as the reference build solves it, which gives the report's own numbers
// whenever the parameters were typed to the printed digits. The file's values are kept when that fails
// or does not reproduce them.
reflsyn::geometry::Design drawn_record(const DesignBlock& d, bool* from_formulas) {
  if (from_formulas) *from_formulas = true;
  reflsyn::geometry::Design g = to_record(d);
  if (d.option < 1 || d.option > 5) return g;
  reflsyn::geometry::Design solved;
  for (Quantity q : kPrescribed[d.option - 1]) {
    if (!d[q].number()) return g;
    reflsyn::dialogue::field(solved, q) = reflsyn::dialogue::field(g, q);
  }
  reflsyn::solve_formulas(d.option, solved, reflsyn::Engine::reference);
  // A record that the formulas do not reproduce to about a per cent came from elsewhere (an exact design
  // of an ellipsoidal subreflector): it is drawn as it stands. A degenerate one is drawn as the file has it.
  bool finite = true;
  for (Quantity q : {kF, kH, kE, kA, kC, kBeta, kTo, kLm, kLs, kTe}) {
    const double v = reflsyn::dialogue::field(solved, q), file = reflsyn::dialogue::field(g, q);
    const bool same =
        std::abs(v - file) <= 0.01 * (std::abs(file) + 1) || v == file || (v != v && file != file);
    if (!same) {
      if (from_formulas) *from_formulas = false;
      return g;
    }
    finite = finite && std::isfinite(v);
  }
  return finite ? solved : g;
}

namespace {

// Lines of the caption from phrases, each line at most `width` pixels in the given font size: a line is
// broken only between phrases, so no phrase is split unless it is longer than a whole line on its own
// (a long file name), which is then cut at a blank or before a character. Continuation lines are indented.
void add_phrases(std::vector<CaptionLine>& caption, const std::vector<std::string>& phrases, bool warning,
                 double width, double font, std::string_view separator = "; ", bool heading = false) {
  std::string line;
  bool continued = false;
  auto room = [&] { return width - (continued ? kCaptionIndent : 0); };
  auto flush = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) caption.push_back({line, warning, continued, heading});
    line.clear();
    continued = true;
  };
  for (size_t i = 0; i < phrases.size(); ++i) {
    std::string phrase = phrases[i] + (i + 1 < phrases.size() ? std::string(separator) : "");
    if (!line.empty() && text_width(line + phrase, font) > room()) flush();
    while (text_width(line + phrase, font) > room()) {
      size_t n = 0;
      while (n < phrase.size() && text_width(line + phrase.substr(0, n + 1), font) <= room()) ++n;
      size_t cut = phrase.rfind(' ', n);
      if (cut == std::string::npos || cut < 8) {
        cut = std::max<size_t>(n, 1);
        while (cut > 1 && cut < phrase.size() && (static_cast<unsigned char>(phrase[cut]) & 0xC0) == 0x80)
          --cut;
      }
      line += phrase.substr(0, cut);
      flush();
      phrase = phrase.substr(cut < phrase.size() && phrase[cut] == ' ' ? cut + 1 : cut);
    }
    line += phrase;
  }
  flush();
}

// The verdict on blockage, the caption's first line, from the exact trace.
std::vector<std::string> verdict(const reflsyn::model::Measures& m) {
  auto finding = [&](std::string_view code) -> const reflsyn::model::Finding* {
    for (const auto& f : m.findings)
      if (f.code == code) return &f;
    return nullptr;
  };
  if (const auto* f = finding("not-finite")) return {"No verdict: " + f->message};
  if (std::isnan(m.blocked_fraction) || std::isnan(m.Dsr_mr)) {
    for (std::string_view code : {"ray-misses", "negative-length", "no-hyperboloid"})
      if (const auto* f = finding(code)) return {"No verdict: " + f->message};
    return {"No verdict: the feed cone's rays cannot all be traced"};
  }
  std::vector<std::string> s;
  const std::string sub_clear = "the subreflector clears the beam by " + fixed(m.Dsr_mr, 3);
  const std::string feed_in = "the feed lies " + fixed(-m.Df_mr, 3) + " inside the beam";
  // A feed below the beam's edge but behind the main reflector (a Cassegrain's behind its vertex) is clear.
  const bool feed_blocks = m.Df_mr < 0 && finding("feed-in-beam");
  const std::string feed_clear = m.Df_mr < 0 ? "the feed stands behind the main reflector"
                                             : "the feed clears the beam by " + fixed(m.Df_mr, 3);
  if (m.blocked_fraction > 0) {
    s.push_back("Blocked: the subreflector shadows " + fixed(100 * m.blocked_fraction, 1) +
                "% of the aperture area");
    if (m.Dsr_mr < 0) s.back() += " and reaches " + fixed(-m.Dsr_mr, 3) + " into the beam";
    s.push_back(feed_blocks ? feed_in : feed_clear);
  } else if (feed_blocks) {
    s.push_back("Blocked: " + feed_in);
    s.push_back(sub_clear);
  } else {
    s.push_back("Clear: " + sub_clear +
                (m.Df_mr < 0 ? "; " + feed_clear : " and the feed by " + fixed(m.Df_mr, 3)));
  }
  s.back() += " (exact trace)";
  return s;
}

Scene scene_of(const reflsyn::geometry::Design& g, const reflsyn::model::Measures& m,
               const std::optional<reflsyn::model::Antenna>& ant,
               const std::vector<reflsyn::model::Finding>& why) {
  Scene s;
  const double F = g.F, Dm = g.Dm, H = g.H;
  const bool main_known = F > 0 && Dm > 0 && std::isfinite(F) && std::isfinite(Dm) && std::isfinite(H);
  const double bottom = H - Dm / 2, top = H + Dm / 2;

  // The feed rays at Tp, Tp + Te and Tp - Te.
  reflsyn::model::RayPath rays[3];
  if (ant) {
    rays[0] = ant->trace(0, 0);
    rays[1] = ant->trace(g.Te, 0);
    rays[2] = ant->trace(g.Te, kPi);
  }

  // The main reflector: solid between its rim's heights, dashed beyond to cover every ray that lands.
  if (main_known) {
    s.curves.push_back({Stroke::kMainRimmed, parabola(F, bottom, top, 64)});
    double lo = bottom - 0.12 * Dm, hi = top + 0.12 * Dm;
    for (const auto& r : rays)
      if (r.at_main && std::isfinite(r.main_hit.x))
        lo = std::min(lo, r.main_hit.x - 0.05 * Dm), hi = std::max(hi, r.main_hit.x + 0.05 * Dm);
    s.curves.push_back({Stroke::kMainBeyond, parabola(F, lo, bottom, 16)});
    s.curves.push_back({Stroke::kMainBeyond, parabola(F, top, hi, 16)});
    s.anchors.push_back({"main reflector", {top, top * top / (4 * F) - F}, Ink::kMain});
  } else {
    s.not_drawn.push_back("main reflector (F, Dm or H is not a positive finite number)");
  }

  if (!ant) {
    // The reason is a finding of the check, shown with the others, unless the check found none.
    const bool told = !why.empty() && std::any_of(m.findings.begin(), m.findings.end(),
                                                  [&](const reflsyn::model::Finding& f) {
                                                    return f.message == why.front().message;
                                                  });
    const std::string reason = why.empty() ? std::string("it cannot be built") : why.front().message;
    s.not_drawn.push_back(told ? "subreflector, feed and rays"
                               : "subreflector, feed and rays (" + reason + ")");
    return s;
  }

  // The subreflector: solid over the feed cone, dashed a little beyond.
  const double Tp = g.Tp, Te = g.Te;
  double reach = 0;
  for (const auto& r : rays)
    if (r.at_sub) reach = std::max(reach, reflsyn::model::norm(r.sub_hit - r.feed));
  reach = reach > 0 ? 3 * reach : 4 * ant->C();
  const std::vector<Point> rimmed = conic(*ant, Tp - Te, Tp + Te, 64, reach);
  if (rimmed.size() > 1) {
    const double more = std::max(0.3 * Te, 3 / kRadian);
    s.curves.push_back({Stroke::kSubRimmed, rimmed});
    s.curves.push_back({Stroke::kSubBeyond, conic(*ant, Tp + Te, Tp + Te + more, 12, reach)});
    s.curves.push_back({Stroke::kSubBeyond, conic(*ant, Tp - Te, Tp - Te - more, 12, reach)});
    s.anchors.push_back({"subreflector", rimmed.front(), Ink::kSub});
  } else {
    s.not_drawn.push_back("subreflector (the feed cone's rays miss the conic)");
  }

  // The rays, to the main reflector; their parallel continuation is added once the view is known.
  for (int i = 0; i < 3; ++i) {
    const auto& r = rays[i];
    Curve c{i == 0 ? Stroke::kCentralRay : Stroke::kEdgeRay, {in_plane(r.feed)}};
    const double stub = 0.3 * (Dm > 0 ? Dm : ant->C());
    if (!r.at_sub) {
      c.points.push_back(in_plane(r.feed + stub * r.dir));
      s.not_drawn.push_back(std::string(i == 0   ? "ray at Tp"
                                        : i == 1 ? "ray at Tp + Te"
                                                 : "ray at Tp - Te") +
                            " beyond the subreflector (it misses it)");
    } else {
      c.points.push_back(in_plane(r.sub_hit));
      c.points.push_back(r.at_main ? in_plane(r.main_hit) : in_plane(r.sub_hit + stub * r.sub_out));
      if (!r.at_main)
        s.not_drawn.push_back(std::string(i == 0   ? "ray at Tp"
                                          : i == 1 ? "ray at Tp + Te"
                                                   : "ray at Tp - Te") +
                              " beyond the subreflector (it misses the main reflector)");
    }
    s.curves.push_back(c);
  }
  if (rays[0].at_sub) s.anchors.push_back({"Po", in_plane(rays[0].sub_hit), Ink::kText});
  if (rays[0].at_main) s.anchors.push_back({"Qo", in_plane(rays[0].main_hit), Ink::kText});

  // Guide lines from Fo to the true edges, named with the true edge angles.
  if (rays[1].at_main && rays[2].at_main) {
    const bool first_on_top = rays[1].main_hit.x >= rays[2].main_hit.x;
    const Point up = in_plane(rays[first_on_top ? 1 : 2].main_hit);
    const Point down = in_plane(rays[first_on_top ? 2 : 1].main_hit);
    s.curves.push_back({Stroke::kGuide, {{0, 0}, up}});
    s.curves.push_back({Stroke::kGuide, {{0, 0}, down}});
    s.anchors.push_back({"Tu " + angle_text(m.Tu), up, Ink::kGuide});
    s.anchors.push_back({"Tl " + angle_text(m.Tl), down, Ink::kGuide});
  }

  // The subreflector's shadow on the aperture: the beam lines it blocks, found by the model in 3-D and
  // drawn here in the plane of symmetry.
  if (main_known && rimmed.size() > 1) {
    constexpr int kSamples = 400;
    int start = -1;
    for (int i = 0; i <= kSamples + 1; ++i) {
      const bool dark = i <= kSamples && ant->shadowed(bottom + Dm * i / kSamples, 0);
      if (dark && start < 0) start = i;
      if (!dark && start >= 0) {
        Curve band{Stroke::kShadow, {}};
        const double x0 = bottom + Dm * start / kSamples, x1 = bottom + Dm * (i - 1) / kSamples;
        for (int k = 0; k <= 16; ++k) {
          const double x = x0 + (x1 - x0) * k / 16;
          const double zm = x * x / (4 * F) - F;
          band.points.push_back({x, crossing(rimmed, x, zm).value_or(zm)});
        }
        s.curves.push_back(band);  // closed on the aperture plane once it is placed
        start = -1;
      }
    }
  }

  s.marks.push_back({Mark::kFeed, in_plane(ant->feed())});
  s.anchors.push_back({"feed", in_plane(ant->feed()), Ink::kText});
  if (std::isfinite(m.Csr_x) && std::isfinite(m.Csr_z)) {
    s.marks.push_back({Mark::kCsr, {m.Csr_x, m.Csr_z}});
    s.anchors.push_back({"Csr", {m.Csr_x, m.Csr_z}, Ink::kGuide});
  }
  return s;
}

// Places labels next to their anchors where they cross the fewest lines and no other label.
class LabelPlacer {
 public:
  LabelPlacer(double width, double height) : width_(width), height_(height) {}
  void add_segment(double x1, double y1, double x2, double y2) { segments_.push_back({x1, y1, x2, y2}); }
  void keep_clear(double x, double y, double w, double h) { boxes_.push_back({x, y - h, x + w, y}); }

  // Candidates around the anchor: the text's nearest corner or edge midpoint at growing distances in
  // sixteen directions; the cheapest wins, nearer ones breaking ties.
  Label place(const std::string& text, double ax, double ay, Ink ink) {
    const double w = text_width(text, kLabelFont), h = kLabelFont;
    Label best{text, ax, ay, w, h, ink};
    double best_score = std::numeric_limits<double>::infinity();
    for (double reach : {6.0, 10.0, 16.0, 24.0, 36.0, 52.0}) {
      for (int k = 0; k < 16; ++k) {
        const double angle = 2 * kPi * k / 16, cx = std::cos(angle), cy = -std::sin(angle);
        // The box touches the circle of radius `reach` on the side facing the anchor.
        const double x = ax + reach * cx - (cx < -0.3 ? w : cx > 0.3 ? 0 : w / 2);
        const double y = ay + reach * cy + (cy > 0.3 ? h : cy < -0.3 ? 0 : h / 2 - 1);
        const double score = cost(x, y, w, h) + 0.05 * reach + 0.001 * k;
        if (score < best_score) best_score = score, best.x = x, best.y = y;
      }
      if (best_score < 0.05 * reach + 1) break;  // a free place at this distance: farther ones cost more
    }
    boxes_.push_back({best.x - 2, best.y - h - 1, best.x + w + 2, best.y + 3});
    return best;
  }

 private:
  struct Rect {
    double x0, y0, x1, y1;
  };
  struct Segment {
    double x1, y1, x2, y2;
  };

  double cost(double x, double y, double w, double h) const {
    const Rect r{x - 2, y - h - 1, x + w + 2, y + 4};
    double c = 0;
    if (r.x0 < 2 || r.y0 < 2 || r.x1 > width_ - 2 || r.y1 > height_) c += 100;
    for (const Rect& b : boxes_)
      if (r.x0 < b.x1 && b.x0 < r.x1 && r.y0 < b.y1 && b.y0 < r.y1) c += 40;
    const Box box{r.x0, r.x1, r.y0, r.y1};  // z across, x down: the page's x and y
    for (const Segment& s : segments_) {
      if (std::max(s.x1, s.x2) < r.x0 || std::min(s.x1, s.x2) > r.x1 || std::max(s.y1, s.y2) < r.y0 ||
          std::min(s.y1, s.y2) > r.y1)
        continue;
      if (clip({s.y1, s.x1}, {s.y2, s.x2}, box)) c += 10;
    }
    return c;
  }

  double width_, height_;
  std::vector<Segment> segments_;
  std::vector<Rect> boxes_;
};

}  // namespace

DesignPlan plan_design(const DesignBlock& block, std::string_view source, int number) {
  DesignBlock d = block;
  const std::vector<Quantity> recomputed = recompute_overflow(d);
  bool from_formulas = true;
  const reflsyn::geometry::Design g = drawn_record(d, &from_formulas);
  if (d.exact) from_formulas = false;
  const reflsyn::model::Record record = d.exact ? *d.exact : reflsyn::model::record_of(g);
  const reflsyn::model::Measures m = reflsyn::model::measure(record, from_formulas);
  std::vector<reflsyn::model::Finding> why;
  const std::optional<reflsyn::model::Antenna> ant = reflsyn::model::Antenna::build(record, &why);
  Scene scene = scene_of(g, m, ant, why);

  DesignPlan plan;
  plan.unit = block.unit;
  plan.title =
      std::string(source) + ": design " + std::to_string(number) + ", option " + std::to_string(d.option);

  // The view: the antenna, and Fo with it unless that would squeeze the antenna into a corner.
  Box box;
  for (const Curve& c : scene.curves)
    if (c.stroke != Stroke::kGuide)
      for (Point p : c.points) box.add(p);
  for (const MarkAt& mk : scene.marks) box.add(mk.at);
  if (box.empty()) box.add({0, 0});
  Box with_fo = box;
  with_fo.add({0, 0});
  auto fit = [](const Box& b) {
    return std::min(kAreaWidth / std::max(b.width(), 1e-300), kAreaHeight / std::max(b.height(), 1e-300));
  };
  plan.fo_in_view = box.width() <= 0 || box.height() <= 0 || fit(with_fo) >= 0.35 * fit(box);
  if (plan.fo_in_view) box = with_fo;
  double size = std::max(box.width(), box.height());
  if (!(size > 0) || !std::isfinite(size)) size = 1;

  // The beam leaves along +z to the aperture plane, drawn right of the antenna.
  const bool beam = g.Dm > 0 && std::isfinite(g.Dm) && std::isfinite(g.H) && g.F > 0 && std::isfinite(g.F);
  const double z_aperture = box.zmax + 0.08 * size, z_end = z_aperture + 0.05 * size;
  std::vector<Curve> shadows;  // the shadowed stretches of the aperture
  for (Curve& c : scene.curves) {
    if (c.stroke == Stroke::kCentralRay || c.stroke == Stroke::kEdgeRay) {
      // A ray that reached the main reflector continues parallel to the axis.
      if (c.points.size() == 3 && ant) {
        const Point last = c.points.back();
        if (last.z < z_end) c.points.push_back({last.x, z_end});
      }
    } else if (c.stroke == Stroke::kShadow && !c.points.empty()) {
      // The band of blocked beam lines, closed on the aperture plane.
      const Point first = c.points.front(), last = c.points.back();
      c.points.push_back({last.x, z_aperture});
      c.points.push_back({first.x, z_aperture});
      shadows.push_back({Stroke::kApertureShadow, {{first.x, z_aperture}, {last.x, z_aperture}}});
    }
  }
  for (const Curve& c : shadows) scene.curves.push_back(c);
  if (!shadows.empty()) {
    const Point a = shadows.front().points.front(), b = shadows.front().points.back();
    // The share is not measured where rays miss a reflector (the blocked fraction is then NaN).
    const std::string share = std::isfinite(m.blocked_fraction)
                                  ? fixed(100 * m.blocked_fraction, 1) + "% of the aperture area"
                                  : "part of the aperture (rays miss a reflector: its share is not measured)";
    scene.anchors.push_back({"shadowed: " + share, {0.5 * (a.x + b.x), z_aperture}, Ink::kShadow});
  }
  if (beam) {
    scene.curves.push_back({Stroke::kAperture, {{g.H - g.Dm / 2, z_aperture}, {g.H + g.Dm / 2, z_aperture}}});
    scene.anchors.push_back({"aperture", {g.H + g.Dm / 2, z_aperture}, Ink::kText});
  }
  box.add({box.xmin, z_end});
  // A margin of a few per cent keeps the lines off the border.
  const double margin = 0.03 * size;
  box.zmin -= margin, box.zmax += margin, box.xmin -= margin, box.xmax += margin;

  // Fo: on the axis in view, or the direction to it marked at the view's border.
  if (plan.fo_in_view) {
    scene.curves.insert(scene.curves.begin(), Curve{Stroke::kAxis, {{0, box.zmin}, {0, box.zmax}}});
    scene.marks.push_back({Mark::kFo, {0, 0}});
    scene.anchors.push_back({"Fo", {0, 0}, Ink::kText});
    scene.anchors.push_back({"paraboloid axis", {0, box.zmin + 0.02 * size}, Ink::kAxis});
  } else {
    const Point centre{0.5 * (box.xmin + box.xmax), 0.5 * (box.zmin + box.zmax)};
    if (auto part = clip(centre, {0, 0}, box)) {
      const Point tip = part->second;
      const double len = distance(centre, tip);
      const Point tail{tip.x + (centre.x - tip.x) * 0.12 * size / len,
                       tip.z + (centre.z - tip.z) * 0.12 * size / len};
      scene.curves.push_back({Stroke::kToFo, {tail, tip}});
      scene.anchors.push_back({"to Fo, " + fixed(distance(tip, {0, 0}), 1) + " away", tip, Ink::kText});
    }
    // Guide lines from Fo are drawn where they cross the view.
    for (Curve& c : scene.curves)
      if (c.stroke == Stroke::kGuide)
        if (auto part = clip(c.points[0], c.points[1], box)) c.points = {part->first, part->second};
  }

  // The page.
  plan.scale = std::min(kAreaWidth / box.width(), kAreaHeight / box.height());
  plan.view_width = box.width() * plan.scale;
  plan.view_height = box.height() * plan.scale;
  plan.page_width = std::max(kMinPageWidth, plan.view_width) + 2 * kPad;
  plan.left = kPad + 0.5 * (plan.page_width - 2 * kPad - plan.view_width);
  plan.top = kPad;
  plan.z0 = box.zmin;
  plan.x0 = box.xmax;
  plan.curves = scene.curves;
  plan.marks = scene.marks;
  plan.bar = round_length(box.width() / 5);
  plan.bar_y = plan.top + plan.view_height + 24;

  // The caption.
  std::vector<CaptionLine>& caption = plan.caption;
  const double measure = plan.page_width - 2 * kCaptionLeft;
  auto add = [&](const std::vector<std::string>& phrases, bool warning, std::string_view separator = "; ") {
    add_phrases(caption, phrases, warning, measure, kCaptionFont, separator);
  };
  // A bold face is about a tenth wider.
  add_phrases(caption, verdict(m), m.blocked_fraction > 0 || m.Df_mr < 0, measure, 1.1 * kHeadingFont, "; ",
              true);
  std::string prescribed;
  for (Quantity q : kPrescribed[d.option - 1]) prescribed += " " + std::string(symbol(q));
  // A design that came from no file (reflsyn-solve's drawings) has no report line to point to.
  const std::string at = d.line > 0 ? " (report at line " + std::to_string(d.line) + ")" : "";
  add({std::string(source), "design " + std::to_string(number) + at + ": option " + std::to_string(d.option) +
                                ", prescribed" + prescribed},
      false, ", ");
  std::vector<std::string> design = {
      "Dm " + shown(d[kDm], kDm) +
          (std::isnan(m.aperture) ? std::string(" (aperture not traced)")
                                  : " (traced aperture " + fixed(m.aperture, 3) + ")"),
      "F " + shown(d[kF], kF), "Beta " + shown(d[kBeta], kBeta)};
  if (ant)
    design.push_back("subreflector " + std::string(reflsyn::model::kind_text(m.kind)) + ", e " +
                     fixed(m.e, 3) + ", a " + fixed(m.a, 3));
  else
    design.push_back("e " + shown(d[kE], kE) + ", a " + shown(d[kA], kA));
  add(design, false);
  if (d.exact)
    add({"exact design: Tu " + angle_text(m.Tu), "Tl " + angle_text(m.Tl),
         "Csr " + (std::isnan(m.Csr_x) ? std::string("not traced")
                                       : "(" + fixed(m.Csr_x, 3) + ", " + fixed(m.Csr_z, 3) + ")"),
         "DSX " + traced(m.DSX), "DSY " + traced(m.DSY), "Df-mr " + traced(m.Df_mr),
         "Dsr-mr " + traced(m.Dsr_mr)},
        false);
  else
    add({"exact beside the report: Tu " + angle_text(m.Tu) + " (report " + shown(d[kTu], kTu) + ")",
         "Tl " + angle_text(m.Tl) + " (report " + shown(d[kTl], kTl) + ")",
         "Csr " +
             (std::isnan(m.Csr_x) ? std::string("not traced")
                                  : "(" + fixed(m.Csr_x, 3) + ", " + fixed(m.Csr_z, 3) + ")") +
             " (report (" + shown(d[kXc], kXc) + ", " + shown(d[kZc], kZc) + "))",
         "DSX " + traced(m.DSX) + " (report " + shown(d[kDSX], kDSX) + ")",
         "DSY " + traced(m.DSY) + " (report " + shown(d[kDSY], kDSY) + ")",
         "Df-mr " + traced(m.Df_mr) + " (report " + shown(d[kDfMr], kDfMr) + ")",
         "Dsr-mr " + traced(m.Dsr_mr) + " (report " + shown(d[kDsrMr], kDsrMr) + ")"},
        false);
  if (ant) {
    const reflsyn::model::RayPath c = ant->trace(0, 0);
    auto length = [](bool known, double v) { return known ? fixed(v, 3) : std::string("not traced"); };
    add({"traced central ray: feed to Po " + length(c.at_sub, reflsyn::model::norm(c.sub_hit - c.feed)) +
             " (Ls " + shown(d[kLs], kLs) + ")",
         "Po to Qo " + length(c.at_main, reflsyn::model::norm(c.main_hit - c.sub_hit)) + " (Lm " +
             shown(d[kLm], kLm) + ")",
         "height of Qo " + length(c.at_main, c.main_hit.x) + " (H " + shown(d[kH], kH) + ")"},
        false, ", ");
  }
  add({"rays from the feed at Tp " + shown(d[kTp], kTp) +
           " (solid) and at the cone's edges Tp \u00b1 Te, Te " + shown(d[kTe], kTe) + " (dashed)",
       "reflectors solid within their rims, dashed beyond", "the subreflector's shadow in red",
       "x (height) up, z (paraboloid axis) to the right"},
      false);
  if (!plan.fo_in_view)
    add({"enlarged view of the antenna: Fo lies outside it, the arrow points to it"}, false);
  for (const reflsyn::model::Finding& f : m.findings)
    if (f.code != "blocked") add({"warning (" + f.code + "): " + f.message}, true);
  if (!recomputed.empty()) {
    std::string s = "recomputed from the prescribed parameters, the file shows asterisks:";
    for (Quantity q : recomputed) s += " " + std::string(symbol(q)) + " " + shown(d[q], q);
    add({s}, false);
  }
  if (!scene.not_drawn.empty()) {
    std::vector<std::string> phrases = scene.not_drawn;
    phrases.front() = "not drawn: " + phrases.front();
    add(phrases, true);
  }
  plan.page_height = plan.bar_y + 30 + kCaptionLine * static_cast<double>(caption.size()) + 10;

  // Labels off the lines: every drawn segment and mark is an obstacle.
  LabelPlacer placer(plan.page_width, plan.top + plan.view_height + 18);
  for (const Curve& c : plan.curves) {
    if (c.stroke == Stroke::kShadow) continue;
    for (size_t i = 1; i < c.points.size(); ++i)
      placer.add_segment(plan.page_x(c.points[i - 1]), plan.page_y(c.points[i - 1]), plan.page_x(c.points[i]),
                         plan.page_y(c.points[i]));
  }
  for (const MarkAt& mk : plan.marks) {
    const double x = plan.page_x(mk.at), y = plan.page_y(mk.at);
    placer.keep_clear(x - 6, y + 6, 12, 12);
  }
  for (const auto& a : scene.anchors) {
    if (!finite(a.at)) continue;
    plan.labels.push_back(placer.place(a.text, plan.page_x(a.at), plan.page_y(a.at), a.ink));
  }
  return plan;
}

}  // namespace reflsyn::draw
