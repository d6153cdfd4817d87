/*
 * Checks a pattern against a gain envelope and measures the least margin, in dB, between the
 * envelope's ceiling and the pattern's co- and cross-polar levels. The envelope comes from one of
 * the named rules or from a comma-separated table. mask_margin samples a pattern function on rings
 * in theta, a step of 1/(size·density) radians apart, then refines the worst samples by compass
 * search; mask_margin_on_grid reads an already computed grid instead. An envelope line is a list
 * of pieces in degrees, logarithmic or straight, and its ceiling at an angle is the least of the
 * pieces covering it. mask_directions lets mask_margin refuse before sampling when the grid would
 * exceed max_directions.
 */
#include "model/mask.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <thread>

#include "model/parallel.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
// Envelope angles are held in degrees and the pattern's in radians; deg converts between them.
constexpr double deg = pi / 180;

// A piece whose ceiling is a - b log10(theta), theta in degrees; its value does not depend on
// from, so clipping it needs only its bounds moved.
EnvelopeLine::Piece log_law(double from, double to, double a, double b) {
  EnvelopeLine::Piece p;
  p.from = from, p.to = to, p.a = a, p.b = b, p.log = true;
  return p;
}
EnvelopeLine::Piece flat(double from, double to, double g) {
  EnvelopeLine::Piece p;
  p.from = from, p.to = to, p.g_from = p.g_to = g, p.log = false;
  return p;
}

// The pieces of `line` that lie past `lower` (a piece straddling it starts there).
EnvelopeLine from_angle(std::vector<EnvelopeLine::Piece> pieces, double lower) {
  EnvelopeLine out;
  for (EnvelopeLine::Piece p : pieces) {
    // Pieces ending at or before lower are dropped, so a limit past every piece leaves an empty
    // line: s580 at 4 wavelengths starts at 25 degrees, past its only piece's 20.
    if (!(p.to > lower)) continue;
    if (p.from < lower) {
      // A straight piece cut at lower gets its start value by interpolation, so the ceiling over
      // what remains is unchanged: 0 to 10 degrees from 10 dB to 0 dB, cut at 4, starts at 6 dB.
      if (!p.log) p.g_from += (p.g_to - p.g_from) * (lower - p.from) / (p.to - p.from);
      p.from = lower;
    }
    out.pieces.push_back(p);
  }
  return out;
}

// Powers are floored at 1e-30, so a zero power reads -300 dB rather than minus infinity.
double level_dB(double power) {
  return 10 * std::log10(std::max(power, 1e-30));
}

struct Sample {
  // The margin starts at infinity, so a line with nothing to examine sets no limit.
  double theta = 0, phi = 0, margin = INFINITY;
};

// Unit vector of (theta, phi), z along the pattern's axis, used to tell whether two samples lie on
// one lobe.
Vec3 direction(double theta, double phi) {
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The margin of one line: the grid, then the worst samples refined to their lobes' peaks.
Sample line_margin(const EnvelopeLine& line, bool cross, const PatternFunction& pattern, const MaskOptions& o,
                   double& directions, bool& partial, double& examined_to) {
  Sample worst;
  // The line's range in radians, cut at the pattern's reach; the part past the reach is not
  // examined but marks the result partial, and the factor 1 + 1e-12 stops a rounding excess from
  // doing so.
  const double lo = line.from() * deg, hi = std::min(line.to() * deg, o.reach);
  partial = partial || line.to() * deg > o.reach * (1 + 1e-12);
  // Also catches NaN bounds; the sample then returned keeps its infinite margin.
  if (!(hi >= lo)) return worst;
  // examined_to collects the farthest angle over both lines, NaN meaning none yet.
  examined_to = std::isnan(examined_to) ? hi : std::max(examined_to, hi);
  // Angular step in radians: 0.005 for 100 wavelengths at density 2.
  const double step = 1 / (o.size * o.density);
  const auto margin_at = [&](double theta, double phi) {
    const double ceiling = line.at(theta / deg);
    // Where no piece covers theta the envelope sets no ceiling, and an infinite margin never
    // becomes the worst.
    if (std::isnan(ceiling)) return static_cast<double>(INFINITY);
    const PatternPower p = pattern(theta, phi);
    return ceiling - level_dB(cross ? p.cross : p.co);
  };
  // Rings a step apart or less, on every corner of the envelope (where its lowest ceilings often lie).
  std::vector<double> corners{lo, hi}, rings;
  for (const EnvelopeLine::Piece& p : line.pieces)
    for (double c : {p.from * deg, p.to * deg})
      if (c > lo && c < hi) corners.push_back(c);
  std::sort(corners.begin(), corners.end());
  // Each span between corners is cut into n equal parts of at most a step, leaving its far end to
  // the next span: 0.025 rad at a step of 0.01 gives n = 3. hi is added once, at the end.
  for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
    const double a = corners[c], b = corners[c + 1];
    if (!(b > a)) continue;
    const int n = std::max(1, static_cast<int>(std::ceil((b - a) / step)));
    for (int i = 0; i < n; ++i) rings.push_back(a + (b - a) * i / n);
  }
  rings.push_back(hi);
  std::vector<std::size_t> offset{0};
  std::vector<int> around;
  for (double theta : rings) {
    // Each ring holds enough azimuths to keep neighbours at most a step apart along it, and at
    // least 8 even on the axis; ring r's samples run from offset[r] to offset[r+1].
    around.push_back(std::max(8, static_cast<int>(std::ceil(2 * pi * std::sin(theta) / step))));
    offset.push_back(offset.back() + around.back());
  }
  std::vector<Sample> samples(offset.back());
  parallel_for(samples.size(), o.threads, [&](std::size_t begin, std::size_t end) {
    // A chunk may start mid-ring: upper_bound finds the ring holding begin, and the while loop
    // steps into the next ring as m passes its end.
    std::size_t ring = std::upper_bound(offset.begin(), offset.end(), begin) - offset.begin() - 1;
    for (std::size_t m = begin; m < end; ++m) {
      while (m >= offset[ring + 1]) ++ring;
      Sample& s = samples[m];
      s.theta = rings[ring];
      s.phi = 2 * pi * static_cast<double>(m - offset[ring]) / around[ring];
      s.margin = margin_at(s.theta, s.phi);
    }
  });
  // directions counts every margin evaluated, on the grid and in the search.
  directions += static_cast<double>(samples.size());
  // The worst samples, no two on one lobe.
  std::vector<std::size_t> order(samples.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only the 64·refine + 64 smallest margins are sorted; they are the pool from which up to refine
  // seeds are drawn.
  const std::size_t keep = std::min<std::size_t>(order.size(), 64 * static_cast<std::size_t>(o.refine) + 64);
  std::partial_sort(order.begin(), order.begin() + keep, order.end(),
                    [&](std::size_t a, std::size_t b) { return samples[a].margin < samples[b].margin; });
  std::vector<Sample> seeds;
  // Two directions less than 2 steps apart count as one lobe, and the later one, with the larger
  // margin, is skipped.
  const double apart = std::cos(2 * step);
  for (std::size_t k = 0; k < keep && static_cast<int>(seeds.size()) < o.refine; ++k) {
    const Sample& s = samples[order[k]];
    // Infinite margins lie outside the envelope and make no seed; the loop stops at the first.
    if (!std::isfinite(s.margin)) break;
    bool near = false;
    for (const Sample& t : seeds)
      near = near || dot(direction(s.theta, s.phi), direction(t.theta, t.phi)) > apart;
    if (!near) seeds.push_back(s);
  }
  // The grid's least margin stands unless a search finds a smaller one.
  if (!samples.empty()) worst = samples[order.front()];
  // Compass search of each seed for the smallest margin near it: steps in theta and along the ring.
  std::vector<double> evaluations(seeds.size(), 0);
  parallel_for(seeds.size(), o.threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      Sample& s = seeds[k];
      // Step sizes run from step/2 down to step/32, halving only when none of the four moves
      // improves, so each seed ends at a local minimum at that resolution.
      for (double h = step / 2; h > step / 64;) {
        bool moved = false;
        // The phi move is divided by sin theta so that it spans an arc of h; the floor at h keeps
        // it finite on the axis.
        const double ring = std::max(std::sin(s.theta), h);
        for (const auto& [dt, dp] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
          // theta is held to the line's range, but phi may leave [0, 2π) and is wrapped only in
          // the result.
          const double theta = std::clamp(s.theta + dt * h, lo, hi), phi = s.phi + dp * h / ring;
          const double m = margin_at(theta, phi);
          // Each seed has its own count, so threads write only to their own entries; the counts
          // are summed after the search.
          evaluations[k] += 1;
          if (m < s.margin) s.theta = theta, s.phi = phi, s.margin = m, moved = true;
        }
        if (!moved) h /= 2;
      }
    }
  });
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    directions += evaluations[k];
    if (seeds[k].margin < worst.margin) worst = seeds[k];
  }
  // remainder puts phi in [-π, π], and adding 2π to a negative value brings it into [0, 2π).
  worst.phi = std::remainder(worst.phi, 2 * pi);
  if (worst.phi < 0) worst.phi += 2 * pi;
  return worst;
}

// from_chars takes no leading '+', so it is removed here, and the whole trimmed field must be
// consumed; 'inf' and 'nan' parse, and callers reject them with isfinite.
bool parse_number(std::string_view text, double& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Straight pieces between consecutive corners.
EnvelopeLine corners_line(const std::vector<std::pair<double, double>>& corners) {
  // Fewer than two corners give an empty line, as for a table with no cross-polar column.
  EnvelopeLine line;
  for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
    EnvelopeLine::Piece p;
    p.log = false;
    p.from = corners[i].first, p.to = corners[i + 1].first;
    p.g_from = corners[i].second, p.g_to = corners[i + 1].second;
    line.pieces.push_back(p);
  }
  return line;
}

}  // namespace

// NaN outside every piece; where pieces overlap, as at a shared corner, the lower ceiling wins:
// fcc25209 at 7 degrees gives 29 - 25 log10 7 ≈ 7.87 dB rather than the flat 8.
double EnvelopeLine::at(double theta) const {
  double out = NAN;
  for (const Piece& p : pieces) {
    if (!(theta >= p.from && theta <= p.to)) continue;
    const double g = p.log ? p.a - p.b * std::log10(theta)
                           : p.g_from + (p.g_to - p.g_from) * (theta - p.from) / (p.to - p.from);
    out = std::isnan(out) ? g : std::min(out, g);
  }
  return out;
}

// Only the three built-in rules have names; any other text gives nullopt.
std::optional<Mask::Rule> mask_rule_named(std::string_view name) {
  if (name == "s580") return Mask::Rule::s580;
  if (name == "s465") return Mask::Rule::s465;
  if (name == "fcc25209") return Mask::Rule::fcc25209;
  return std::nullopt;
}

Envelope Mask::envelope(double size) const {
  Envelope e;
  const double by_size = 100 / size;  // 100 lambda / D, in degrees as the rules write it
  switch (rule) {
    case Rule::s580:
      e.name = "s580";
      // The co-polar line starts at 100λ/D but not below 1 degree: at 2 degrees for D = 50
      // wavelengths, at 1 degree for 200.
      e.co = from_angle({log_law(0, 20, 29, 25)}, std::max(1.0, by_size));
      break;
    case Rule::s465: {
      e.name = "s465";
      // Antennas of 50 wavelengths or more start as s580 does; smaller ones start at
      // 114·size^-1.09 degrees, but not below 2.
      const double lower = size >= 50 ? std::max(1.0, by_size) : std::max(2.0, 114 * std::pow(size, -1.09));
      e.co = from_angle({log_law(0, 48, 32, 25), flat(48, 180, -10)}, lower);
      break;
    }
    case Rule::fcc25209:
      e.name = "fcc25209";
      // fcc25209 alone starts at fixed angles, whatever the size, and alone has a cross-polar
      // line.
      e.co.pieces = {log_law(1.5, 7, 29, 25), flat(7, 9.2, 8), log_law(9.2, 48, 32, 25), flat(48, 180, -10)};
      e.cross.pieces = {log_law(1.8, 7, 19, 25), flat(7, 9.2, -2)};
      break;
    case Rule::table:
      e = table;
      break;
  }
  return e;
}

std::string Mask::rule_name() const {
  switch (rule) {
    case Rule::s580:
      return "s580";
    case Rule::s465:
      return "s465";
    case Rule::fcc25209:
      return "fcc25209";
    case Rule::table:
      break;
  }
  // A table envelope takes the name that read_envelope was given.
  return table.name;
}

// Corners come one to a line as theta_deg,gain_dBi[,cross_dBi]. '#' starts a comment, and blank
// lines are skipped but counted; the errors in why name the line but not the file.
std::optional<Envelope> read_envelope(std::string_view text, const std::string& name, std::string& why) {
  std::vector<std::pair<double, double>> co, cross;
  int line_no = 0;
  bool first = true;
  double last = -1;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_no;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trimmed(line);
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
      const std::size_t comma = line.find(',', at);
      fields.push_back(trimmed(line.substr(at, comma == std::string_view::npos ? line.npos : comma - at)));
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    const std::string where = "line " + std::to_string(line_no);
    double theta = 0, gain = 0, x = 0;
    const bool numbers =
        fields.size() >= 2 && parse_number(fields[0], theta) && parse_number(fields[1], gain);
    // Only the first non-empty line may be a header, and only when its first field is not a
    // number; a lone number there is an error.
    if (first && !numbers && !parse_number(fields[0], theta)) {
      first = false;  // a header
      continue;
    }
    first = false;
    // The field count is checked before the numbers, so a line of four numbers is refused for its
    // layout.
    if (fields.size() < 2 || fields.size() > 3)
      return (why = where + ": needs theta_deg,gain_dBi[,cross_dBi]", std::nullopt);
    if (!numbers) return (why = where + ": not a number", std::nullopt);
    if (!std::isfinite(theta) || !std::isfinite(gain))
      return (why = where + ": the angle and the gain must be finite numbers", std::nullopt);
    if (theta < 0 || theta > 180)
      return (why = where + ": the angle must lie from 0 to 180 degrees", std::nullopt);
    // Angles must strictly increase, so every straight piece has a positive width; last = -1 lets
    // 0 come first.
    if (!(theta > last)) return (why = where + ": the angles must increase from line to line", std::nullopt);
    last = theta;
    co.push_back({theta, gain});
    // An empty third field leaves that angle without a cross-polar corner, and the cross line then
    // joins the nearest angles that have one.
    if (fields.size() == 3 && !fields[2].empty()) {
      if (!parse_number(fields[2], x))
        return (why = where + ": the cross-polar gain is not a number", std::nullopt);
      if (!std::isfinite(x)) return (why = where + ": the cross-polar gain must be finite", std::nullopt);
      cross.push_back({theta, x});
    }
  }
  if (co.size() < 2) return (why = "needs at least two corners", std::nullopt);
  // The cross-polar line may be absent, but it may not be a single corner.
  if (cross.size() == 1) return (why = "the cross-polar line needs at least two corners", std::nullopt);
  Envelope e;
  e.name = name;
  e.co = corners_line(co);
  e.cross = corners_line(cross);
  return e;
}

// A cheap estimate of the samples that line_margin's rings take: size 100 at density 2 over the
// whole sphere gives about 503,000 plus 5,040.
double mask_directions(const Envelope& e, const MaskOptions& o) {
  const double step = 1 / (o.size * o.density);
  double n = 0;
  for (const EnvelopeLine* line : {&e.co, &e.cross}) {
    if (line->empty()) continue;
    const double lo = line->from() * deg, hi = std::min(line->to() * deg, o.reach);
    if (!(hi >= lo)) continue;
    // The rings' samples: the band's solid angle over step^2, and at least 8 a ring.
    n += 2 * pi * (std::cos(lo) - std::cos(hi)) / (step * step) + 8 * ((hi - lo) / step + 2);
  }
  return n;
}

MaskMargin mask_margin(const Envelope& e, const PatternFunction& pattern, const MaskOptions& o) {
  MaskMargin out;
  // The density must also be positive; a NaN passes none of these tests and is refused.
  if (!(o.size > 0) || !std::isfinite(o.size) || !(o.density > 0))
    return (out.refused = "the antenna's size in wavelengths is not a positive number", out);
  if (e.co.empty()) return (out.refused = "the envelope " + e.name + " has no range for this antenna", out);
  // Refused when the co-polar line starts past the pattern's reach, so line_margin has a range to
  // examine on it.
  if (!(e.co.from() * deg <= o.reach))
    return (out.refused = "the envelope " + e.name + " starts past the pattern's reach", out);
  const double n = mask_directions(e, o);
  // Refuses before any pattern evaluation, by the estimate of mask_directions; a NaN estimate is
  // refused too.
  if (!(n <= o.max_directions))
    return (out.refused = "the envelope's grid of " + std::to_string(static_cast<long long>(n)) +
                          " directions is beyond the bound of one analysis",
            out);
  const Sample co = line_margin(e.co, false, pattern, o, out.directions, out.partial, out.examined_to);
  out.margin_dB = co.margin, out.worst_theta = co.theta, out.worst_phi = co.phi;
  if (!e.cross.empty()) {
    // partial reflects the co-polar line alone, and the cross line's share is discarded.
    bool ignored = false;
    const Sample x = line_margin(e.cross, true, pattern, o, out.directions, ignored, out.examined_to);
    // A cross-polar margin that stays infinite, with no sample in range, leaves the cross-polar
    // fields as they were.
    if (std::isfinite(x.margin))
      out.xpol_margin_dB = x.margin, out.xpol_worst_theta = x.theta, out.xpol_worst_phi = x.phi;
  }
  // ok needs only a finite co-polar margin; the cross-polar margin is optional.
  out.ok = std::isfinite(out.margin_dB);
  if (!out.ok) out.refused = "the pattern's levels are not finite";
  return out;
}

MaskMargin mask_margin_on_grid(const Envelope& e, const FieldGrid& g) {
  MaskMargin out;
  if (g.theta.empty() || g.phi.empty()) return (out.refused = "the grid is empty", out);
  // The grid's last theta is taken as its reach; g.co and g.cross are read theta-major, phi.size()
  // values to a row.
  out.examined_to = g.theta.back();
  out.partial = e.co.to() * deg > g.theta.back() * (1 + 1e-12);
  for (std::size_t i = 0; i < g.theta.size(); ++i)
    for (std::size_t j = 0; j < g.phi.size(); ++j) {
      const std::size_t m = i * g.phi.size() + j;
      // Grid angles are in radians and the envelope's in degrees.
      const double theta = g.theta[i] / deg;
      const double c = e.co.at(theta), x = e.cross.at(theta);
      if (std::isfinite(c)) {
        const double margin = c - level_dB(std::norm(g.co[m]));
        if (!(margin >= out.margin_dB))
          out.margin_dB = margin, out.worst_theta = g.theta[i], out.worst_phi = g.phi[j];
      }
      if (std::isfinite(x)) {
        const double margin = x - level_dB(std::norm(g.cross[m]));
        if (!(margin >= out.xpol_margin_dB))
          out.xpol_margin_dB = margin, out.xpol_worst_theta = g.theta[i], out.xpol_worst_phi = g.phi[j];
      }
      // Every grid direction is counted, whether it lies in the envelope's range or not.
      out.directions += 1;
    }
  out.ok = std::isfinite(out.margin_dB);
  if (!out.ok) out.refused = "no direction of the grid lies in the envelope's range";
  return out;
}

}  // namespace reflsyn::model
