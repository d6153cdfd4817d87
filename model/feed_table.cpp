// The .cut file of a feed: read, checked, turned into Ludwig-3 components and interpolated.
#include "model/feed_table.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

#include "model/quadrature.hpp"

namespace reflsyn::model {

namespace {

// Angles in the file are in degrees; multiplying by degree turns them into the radians every Line
// stores.
constexpr double pi = std::numbers::pi, degree = pi / 180;
using cd = std::complex<double>;

// The blank-separated words of a line.
std::vector<std::string_view> words(std::string_view line) {
  // Only space, tab and carriage return separate words, so a line ending in "\r\n" splits the same
  // as one ending in "\n"; a line of blanks gives an empty list.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Runs of separators produce no empty words: only a nonempty span between them is kept.
    if (i > b) out.push_back(line.substr(b, i - b));
  }
  return out;
}

// A line holding only spaces, tabs or a carriage return counts as blank, as does an empty one.
bool blank(std::string_view line) {
  return words(line).empty();
}

// A number as the suites write it (E or D exponent, optional sign); "" when it is one, else why not.
std::string number(std::string_view w, double& v) {
  // The copy drops one leading '+', which std::from_chars does not accept, and turns a D or d
  // exponent into E, so "1.5D+02" is read as 1.5E+02.
  std::string s;
  s.reserve(w.size());
  for (std::size_t i = !w.empty() && w[0] == '+' ? 1 : 0; i < w.size(); ++i)
    s.push_back(w[i] == 'D' || w[i] == 'd' ? 'E' : w[i]);
  // from_chars also accepts "inf" and "nan" and reports out-of-range values through ec, so both
  // the whole-word check below and the finiteness check are needed.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  std::ostringstream why;
  // The word must be consumed to its end: "1.0x" parses 1.0 but leaves "x", and is refused; the
  // message quotes at most 40 characters of the word.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    why << '"' << w.substr(0, 40) << "\" is not a number";
  else if (!std::isfinite(v))
    why << "a value that is not finite (" << w.substr(0, 40) << ")";
  return why.str();
}

// Six significant digits, for the values quoted in error messages.
std::string figure(double v) {
  std::ostringstream o;
  o.precision(6);
  o << v;
  return o.str();
}

// Lagrange weights of the 6 nodes base .. base+5 at the fractional index t.
void lagrange6(double t, std::ptrdiff_t base, double (&w)[6]) {
  // w[j] is the product over m != j of (t - (base + m)) / (j - m), so at t = base + 2 exactly w[2]
  // = 1 and the other five are 0.
  for (int j = 0; j < 6; ++j) {
    double p = 1;
    for (int m = 0; m < 6; ++m)
      if (m != j) p *= (t - static_cast<double>(base + m)) / static_cast<double>(j - m);
    w[j] = p;
  }
}

}  // namespace

std::optional<std::vector<CutRecord>> read_cut_file(const std::string& path, std::string& error) {
  struct stat st {};
  // stat runs before opening so a directory or an oversized regular file is refused without
  // reading it.
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": cannot read it: " + std::strerror(errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": cannot read it: it is a directory";
    return std::nullopt;
  }
  // Only a regular file's st_size is a length; for anything else the size is checked while
  // reading, below.
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > FeedTable::max_bytes) {
    error = path + ": " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, more than the " +
            std::to_string(FeedTable::max_bytes >> 20) + " MB a feed pattern may have";
    return std::nullopt;
  }
  // Binary mode keeps any carriage returns in the text; words() and parse_cuts() deal with them.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read it: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  // The last, partial chunk makes read() fail while gcount() is still positive, so the second test
  // keeps it.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > FeedTable::max_bytes) {  // a pipe or a device that does not say its size
      error = path + ": more than the " + std::to_string(FeedTable::max_bytes >> 20) +
              " MB a feed pattern may have";
      return std::nullopt;
    }
  }
  // End of file sets only eof and fail; bad means a real read error.
  if (in.bad()) {
    error = path + ": cannot read it: " + std::strerror(errno);
    return std::nullopt;
  }
  return parse_cuts(text, path, error);
}

// Reading is the file's records checked and converted by of_cuts(), exactly as parse() does for
// text.
std::optional<FeedTable> FeedTable::read(const std::string& path, std::string& error) {
  const std::optional<std::vector<CutRecord>> cuts = read_cut_file(path, error);
  if (!cuts) return std::nullopt;
  return of_cuts(*cuts, path, error);
}

std::optional<std::vector<CutRecord>> parse_cuts(std::string_view text, const std::string& name,
                                                 std::string& error) {
  std::vector<std::string_view> lines;
  // Running up to and including text.size() gives a final line without a newline its own entry,
  // and empty text one empty line; the blank lines this leaves at the end are dropped next.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  // index is 0-based, the message's line number 1-based.
  const auto fail = [&](std::size_t index, const std::string& why) {
    error = name + ":" + std::to_string(index + 1) + ": " + why;
    return std::nullopt;
  };
  if (lines.empty()) return fail(0, "empty; a .cut file needs at least one cut");
  std::vector<CutRecord> cuts;
  std::size_t i = 0;
  // Each cut is a title line, a 7-number header and V_NUM data lines; i always points at a title.
  while (i < lines.size()) {
    // A line of numbers where a title is due: the cut before holds more lines than its header says.
    if (!cuts.empty()) {
      const std::vector<std::string_view> w = words(lines[i]);
      // A line of 4 or 6 numbers where a title is due is taken as a surplus data line, so a title
      // made only of 4 or 6 numbers is refused the same way.
      bool numbers = w.size() == 4 || w.size() == 6;
      for (std::string_view x : w) {
        double ignored = 0;
        numbers = numbers && number(x, ignored).empty();
      }
      if (numbers)
        return fail(i, "more data lines than the " + std::to_string(cuts.back().first.size()) +
                           " (V_NUM) of the cut whose header is on line " + std::to_string(cuts.back().line));
    }
    // The title, then the header.
    if (i + 1 >= lines.size()) return fail(i, "a cut's title with no header line after it");
    const std::size_t h = i + 1;
    const std::vector<std::string_view> head = words(lines[h]);
    if (head.size() != 7)
      return fail(h, "a cut's header needs 7 numbers (V_INI V_INC V_NUM C ICOMP ICUT NCOMP), not " +
                         std::to_string(head.size()));
    double v[7];
    for (int k = 0; k < 7; ++k)
      if (std::string why = number(head[k], v[k]); !why.empty()) return fail(h, why);
    for (int k : {2, 4, 5, 6})
      if (v[k] != std::floor(v[k])) return fail(h, "the header's counts must be whole numbers");
    if (!(v[2] >= 1)) return fail(h, "V_NUM " + figure(v[2]) + ": a cut needs at least 1 angle");
    if (!(v[4] >= 1 && v[4] <= 9)) return fail(h, "ICOMP " + figure(v[4]) + ": needs 1 to 9");
    if (v[5] != 1 && v[5] != 2) return fail(h, "ICUT " + figure(v[5]) + ": needs 1 (polar) or 2 (conical)");
    if (v[6] != 2 && v[6] != 3) return fail(h, "NCOMP " + figure(v[6]) + ": needs 2 or 3");
    // Example: a header at index 5 of 10 lines leaves 4 data lines, so V_NUM 5 fails on the last
    // line.
    const double count = v[2];
    if (count > static_cast<double>(lines.size() - h - 1))
      return fail(lines.size() - 1, "the file ends inside the cut whose header is on line " +
                                        std::to_string(h + 1) + " (" + std::to_string(lines.size() - 1 - h) +
                                        " of its " + figure(count) + " lines)");
    // Each data line holds NCOMP complex values as real and imaginary pairs, 4 or 6 numbers; only
    // the first two values are kept.
    const std::size_t n = static_cast<std::size_t>(count), per = 2 * static_cast<std::size_t>(v[6]);
    CutRecord cut;
    cut.title = std::string(lines[i]);
    // words() already ignored a trailing carriage return, but the title is kept whole and needs it
    // stripped here.
    if (!cut.title.empty() && cut.title.back() == '\r') cut.title.pop_back();
    cut.start = v[0], cut.step = v[1], cut.constant = v[3];
    cut.icomp = static_cast<int>(v[4]), cut.icut = static_cast<int>(v[5]), cut.ncomp = static_cast<int>(v[6]);
    // The header's 1-based line number, used by later messages about this cut.
    cut.line = static_cast<int>(h + 1);
    cut.first.reserve(n), cut.second.reserve(n);
    for (std::size_t m = 0; m < n; ++m) {
      const std::size_t at = h + 1 + m;
      const std::vector<std::string_view> w = words(lines[at]);
      if (w.size() != per)
        return fail(at, "a data line of the cut whose header is on line " + std::to_string(h + 1) +
                            " needs " + std::to_string(per) + " numbers, not " + std::to_string(w.size()));
      double d[6];
      for (std::size_t k = 0; k < per; ++k)
        if (std::string why = number(w[k], d[k]); !why.empty()) return fail(at, why);
      cut.first.emplace_back(d[0], d[1]);
      cut.second.emplace_back(d[2], d[3]);
    }
    cuts.push_back(std::move(cut));
    i = h + 1 + n;
  }
  return cuts;
}

std::optional<FeedTable> FeedTable::parse(std::string_view text, const std::string& name,
                                          std::string& error) {
  const std::optional<std::vector<CutRecord>> cuts = parse_cuts(text, name, error);
  if (!cuts) return std::nullopt;
  return of_cuts(*cuts, name, error);
}

// Turns parsed records into Lines of Ludwig-3 components in radians, splits them into half-cuts by
// azimuth, chooses the azimuth interpolation, fits the phase centre and sums the power.
std::optional<FeedTable> FeedTable::of_cuts(const std::vector<CutRecord>& cuts, const std::string& name,
                                            std::string& error) {
  const auto fail = [&](int line, const std::string& why) {
    error = name + ":" + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  if (cuts.empty()) return fail(1, "empty; a feed pattern needs at least one polar cut");
  FeedTable t;
  for (const CutRecord& c : cuts) {
    const int h = c.line;
    if (c.icut != 1)
      return fail(h, "ICUT " + figure(c.icut) + ": a feed pattern is read from polar cuts (ICUT 1)");
    if (c.icomp < 1 || c.icomp > 3)
      return fail(h, "ICOMP " + figure(c.icomp) +
                         ": a feed pattern needs field components, ICOMP 1 (E_theta, E_phi), 2 (circular) "
                         "or 3 (Ludwig 3)");
    const double count = static_cast<double>(c.first.size());
    if (!(count >= 2)) return fail(h, "V_NUM " + figure(count) + ": a cut needs at least 2 angles");
    if (!(c.step > 0)) return fail(h, "V_INC " + figure(c.step) + ": the angles must rise in positive steps");
    // Together with the next check, each cut starts on the axis or before it and ends past it, so
    // every cut holds the axis or crosses it.
    if (!(c.start <= 0))
      return fail(h, "the cut starts at theta = " + figure(c.start) +
                         " deg; a feed pattern's cuts start on the axis or at a negative angle");
    const double last = c.start + c.step * (count - 1);
    if (!(last > 0)) return fail(h, "the cut ends at theta = " + figure(last) + " deg, not past the axis");
    if (!(last <= 180 + 1e-6) || !(c.start >= -180 - 1e-6))
      return fail(h, "the cut runs past 180 deg from the axis");
    Line line;
    line.phi = c.constant * degree, line.start = c.start * degree, line.step = c.step * degree;
    line.line = h;
    line.v.reserve(c.first.size());
    const double cp = std::cos(line.phi), sp = std::sin(line.phi);
    for (std::size_t m = 0; m < c.first.size(); ++m) {
      const cd a = c.first[m], b = c.second[m];
      cd et = a, ep = b;
      // ICOMP 2 gives two circular components a and b; E_theta = (a + b)/sqrt 2 and E_phi = -j (a
      // - b)/sqrt 2 recover the spherical pair before the rotation.
      if (c.icomp == 2) et = (a + b) / std::sqrt(2.0), ep = cd(0, -1) * (a - b) / std::sqrt(2.0);
      if (c.icomp == 3)
        line.v.push_back({a, b});
      else
        line.v.push_back({cp * et - sp * ep, sp * et + cp * ep});
    }
    t.lines_.push_back(std::move(line));
  }
  // The half-cuts, by azimuth.
  for (std::size_t l = 0; l < t.lines_.size(); ++l) {
    const Line& line = t.lines_[l];
    if (line.end() > 0) t.halves_.push_back({line.phi, l, 1, line.end()});
    if (line.start < 0) t.halves_.push_back({line.phi + pi, l, -1, -line.start});
  }
  // When every half-cut's azimuth, reduced to [0, 2 pi), lies below pi, the azimuth is treated as
  // periodic over pi rather than a full turn.
  bool half_turn = true;
  for (Half& h : t.halves_) {
    h.phi = std::fmod(h.phi, 2 * pi);
    if (h.phi < 0) h.phi += 2 * pi;
    if (h.phi >= pi - 1e-12) half_turn = false;
  }
  t.period_ = half_turn ? pi : 2 * pi;
  std::stable_sort(t.halves_.begin(), t.halves_.end(),
                   [](const Half& a, const Half& b) { return a.phi < b.phi; });
  // After sorting, any two half-cuts within 1e-9 rad of each other are refused as the same azimuth
  // given twice.
  for (std::size_t k = 0; k + 1 < t.halves_.size(); ++k)
    if (t.halves_[k + 1].phi - t.halves_[k].phi < 1e-9)
      return fail(t.lines_[t.halves_[k + 1].line].line,
                  "a second cut at phi = " + figure(t.halves_[k + 1].phi / degree) +
                      " deg (a file of several frequencies holds one cut per azimuth for each)");
  // The first and last half-cut a whole period apart are the same azimuth too; the error names the
  // title line, one above that cut's header.
  if (t.halves_.size() >= 2 && t.period_ - (t.halves_.back().phi - t.halves_.front().phi) < 1e-9)
    return fail(
        t.lines_[t.halves_.back().line].line - 1,
        "a second cut at phi = " + figure(t.halves_.back().phi / degree) + " deg, a whole turn round");
  const std::size_t nh = t.halves_.size();
  // Trigonometric interpolation costs a term per half-cut: for up to 16 of them; a file of more, whose
  // cuts lie close, is interpolated locally.
  t.equal_ = nh <= 16;
  for (std::size_t k = 0; k < nh; ++k) {
    // Example: four half-cuts at 0, 90, 180 and 270 degrees over a period of 2 pi match the wanted
    // spacing, so the trigonometric form is used.
    const double want = t.halves_[0].phi + t.period_ * static_cast<double>(k) / static_cast<double>(nh);
    if (std::abs(t.halves_[k].phi - want) > 1e-6) t.equal_ = false;
  }
  // The table's reach is its shortest half-cut, since at() returns zero past it in every
  // direction; the line of that cut is kept for messages.
  t.theta_max_ = INFINITY;
  for (const Half& h : t.halves_)
    if (h.reach < t.theta_max_) t.theta_max_ = h.reach, t.theta_max_line_ = t.lines_[h.line].line;
  // The fit needs the sorted half-cuts, so it comes only after them.
  t.fit_phase_centre();
  // The totals.
  const FeedComponents axis = t.at(0, 0);
  const double axis_norm = std::sqrt(std::norm(axis.x) + std::norm(axis.y));
  for (const Line& l : t.lines_)
    for (const FeedComponents& v : l.v) {
      t.peak_ = std::max(t.peak_, std::norm(v.x) + std::norm(v.y));
      if (axis_norm > 0)
        t.co_peak_ =
            std::max(t.co_peak_, std::norm((std::conj(axis.x) * v.x + std::conj(axis.y) * v.y) / axis_norm));
    }
  // The power integral uses 16 Gauss-Legendre points on panels of about one degree up to the reach
  // (180 panels for a full 180 degrees) and 72 azimuths five degrees apart, the periodic rectangle
  // rule, weighted by sin theta.
  const QuadratureRule unit = gauss_legendre(16, 0, 1);
  const int panels = std::max(1, static_cast<int>(std::ceil(t.theta_max_ / degree - 1e-9)));
  for (int p = 0; p < panels; ++p) {
    const double a = t.theta_max_ * p / panels, b = t.theta_max_ * (p + 1) / panels;
    for (int i = 0; i < 16; ++i) {
      const double theta = a + (b - a) * unit.x[i];
      double ring = 0;
      for (int j = 0; j < 72; ++j) {
        const FeedComponents v = t.at(theta, 2 * pi * j / 72);
        ring += std::norm(v.x) + std::norm(v.y);
      }
      t.total_ += (b - a) * unit.w[i] * std::sin(theta) * ring * (2 * pi / 72);
    }
  }
  return t;
}

FeedComponents FeedTable::on_line(const Line& l, double s) const {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(l.v.size());
  // s is the signed angle along the cut, t its fractional sample index; outside [0, n-1] by more
  // than 1e-9 the field is zero.
  const double t = (s - l.start) / l.step;
  if (!(t >= -1e-9) || !(t <= static_cast<double>(n - 1) + 1e-9)) return {};
  const std::ptrdiff_t stencil = std::min<std::ptrdiff_t>(6, n);
  // The six nodes floor(t)-2 .. floor(t)+3 surround t; near an end they are shifted inwards, e.g.
  // t = 0.4 gives base 0, t = 7.3 with n = 20 gives nodes 5 to 10.
  std::ptrdiff_t base = static_cast<std::ptrdiff_t>(std::floor(t)) - (stencil / 2 - 1);
  base = std::clamp<std::ptrdiff_t>(base, 0, n - stencil);
  FeedComponents out;
  if (stencil < 6) {  // two to five angles: linear
    // Clamping to n-2 keeps t = n-1 on the last segment, with f = 1.
    const std::ptrdiff_t a = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::floor(t)), 0, n - 2);
    const double f = t - static_cast<double>(a);
    return {(1 - f) * l.v[a].x + f * l.v[a + 1].x, (1 - f) * l.v[a].y + f * l.v[a + 1].y};
  }
  double w[6];
  lagrange6(t, base, w);
  for (int j = 0; j < 6; ++j) out.x += w[j] * l.v[base + j].x, out.y += w[j] * l.v[base + j].y;
  return out;
}

FeedComponents FeedTable::on_half(const Half& h, double theta) const {
  // sign maps theta to the negative side of the cut for a half at phi + pi.
  if (theta > h.reach + 1e-12) return {};
  return on_line(lines_[h.line], h.sign * theta);
}

FeedComponents FeedTable::at(double theta, double phi) const {
  // Beyond the shortest half-cut's reach the field is zero at every azimuth, even where longer
  // cuts have data.
  if (!(theta <= theta_max_ + 1e-12)) return {};
  const std::size_t n = halves_.size();
  // A single half-cut makes the pattern independent of phi.
  if (n == 1) return on_half(halves_[0], theta);
  const double P = period_;
  double p = std::fmod(phi, P);
  if (p < 0) p += P;
  FeedComponents out;
  if (equal_) {
    // The periodic cardinal functions of n equally spaced nodes.
    for (std::size_t k = 0; k < n; ++k) {
      // With t the scaled distance to node k, the cardinal function is sin(n t/2) / (n sin(t/2)),
      // times cos(t/2) for even n: 1 at its own node, 0 at the others.
      const double t = 2 * pi * (p - halves_[k].phi) / P, s = std::sin(t / 2);
      double c = 1;
      if (std::abs(s) > 1e-14) {
        const double num = std::sin(static_cast<double>(n) * t / 2) / (static_cast<double>(n) * s);
        c = n % 2 ? num : num * std::cos(t / 2);
      }
      if (c == 0) continue;
      const FeedComponents v = on_half(halves_[k], theta);
      out.x += c * v.x, out.y += c * v.y;
    }
    return out;
  }
  // Periodic cubic Hermite with centred (three-point) slopes.
  const auto node = [&](std::ptrdiff_t k) {
    // Indices wrap modulo n and the azimuth shifts by whole periods, so with n = 5, node(-1) is
    // the last half-cut at its azimuth minus P.
    const std::ptrdiff_t m = ((k % static_cast<std::ptrdiff_t>(n)) + static_cast<std::ptrdiff_t>(n)) %
                             static_cast<std::ptrdiff_t>(n);
    const double wrap = std::floor(static_cast<double>(k) / static_cast<double>(n)) * P;
    return std::pair<double, FeedComponents>{halves_[m].phi + wrap, on_half(halves_[m], theta)};
  };
  // k is the last half-cut at or below p; when p lies below the first one, k = -1 and the interval
  // runs from the last half-cut moved back a period to the first.
  std::ptrdiff_t k = -1;
  for (std::size_t j = 0; j < n; ++j)
    if (halves_[j].phi <= p) k = static_cast<std::ptrdiff_t>(j);
  const auto [p0, v0] = node(k - 1);
  const auto [p1, v1] = node(k);
  const auto [p2, v2] = node(k + 1);
  const auto [p3, v3] = node(k + 2);
  const double h = p2 - p1, u = (p - p1) / h;
  // The slope of the parabola through three unevenly spaced nodes at the middle one; with equal
  // spacing it is (c - a) / (2h).
  const auto slope = [](double pa, cd a, double pb, cd b, double pc, cd c) {
    const double ha = pb - pa, hc = pc - pb;
    return ((b - a) / ha * hc + (c - b) / hc * ha) / (ha + hc);
  };
  const double h00 = (1 + 2 * u) * (1 - u) * (1 - u), h10 = u * (1 - u) * (1 - u), h01 = u * u * (3 - 2 * u),
               h11 = u * u * (u - 1);
  const cd mx1 = slope(p0, v0.x, p1, v1.x, p2, v2.x), mx2 = slope(p1, v1.x, p2, v2.x, p3, v3.x);
  const cd my1 = slope(p0, v0.y, p1, v1.y, p2, v2.y), my2 = slope(p1, v1.y, p2, v2.y, p3, v3.y);
  out.x = h00 * v1.x + h10 * h * mx1 + h01 * v2.x + h11 * h * mx2;
  out.y = h00 * v1.y + h10 * h * my1 + h01 * v2.y + h11 * h * my2;
  return out;
}

// The phase centre is fitted from the co-polar phase over the -10 dB beam, pooled over all
// half-cuts, and left NaN when too few samples fit.
void FeedTable::fit_phase_centre() {
  // The co-polar reference: the field on the axis, from the first half-cut.
  const FeedComponents axis = on_half(halves_[0], 0);
  const double norm = std::sqrt(std::norm(axis.x) + std::norm(axis.y));
  phase_centre_ = NAN;
  if (!(norm > 0)) return;
  const cd c1 = axis.x / norm, c2 = axis.y / norm;
  const auto co = [&](const FeedComponents& v) { return std::conj(c1) * v.x + std::conj(c2) * v.y; };
  double peak = 0;
  for (const Line& l : lines_)
    for (const FeedComponents& v : l.v) peak = std::max(peak, std::norm(co(v)));
  // Normal equations of phase = a_h + b c, c = 2 pi cos theta, one a_h per half-cut: eliminate each a_h.
  double sxx = 0, sxy = 0;
  int used = 0;
  for (const Half& h : halves_) {
    const Line& l = lines_[h.line];
    std::vector<double> c, ph;
    double prev = 0;
    bool first = true;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(l.v.size());
    // Outwards from the axis along this half.
    const double t0 = -l.start / l.step;
    const std::ptrdiff_t i0 =
        static_cast<std::ptrdiff_t>(h.sign > 0 ? std::ceil(t0 - 1e-9) : std::floor(t0 + 1e-9));
    for (std::ptrdiff_t i = i0; i >= 0 && i<n; i += h.sign> 0 ? 1 : -1) {
      const double theta = std::abs(l.start + l.step * static_cast<double>(i));
      const cd z = co(l.v[i]);
      // The walk stops at the first sample more than 10 dB below the co-polar peak; a NaN stops it
      // too.
      if (!(std::norm(z) >= 0.1 * peak)) break;  // the beam ends at -10 dB
      double a = std::arg(z);
      // Each phase is moved by whole turns to within pi of the one before, unwrapping it along the
      // cut.
      if (!first) a += 2 * pi * std::round((prev - a) / (2 * pi));
      first = false, prev = a;
      c.push_back(2 * pi * std::cos(theta)), ph.push_back(a);
    }
    // A half-cut with fewer than two points in the beam adds nothing to the slope.
    if (c.size() < 2) continue;
    double mc = 0, mp = 0;
    for (std::size_t k = 0; k < c.size(); ++k) mc += c[k], mp += ph[k];
    mc /= static_cast<double>(c.size()), mp /= static_cast<double>(c.size());
    for (std::size_t k = 0; k < c.size(); ++k)
      sxx += (c[k] - mc) * (c[k] - mc), sxy += (c[k] - mc) * (ph[k] - mp);
    used += static_cast<int>(c.size());
  }
  // At least three points in all and a spread of c are required; otherwise the phase centre stays
  // NaN.
  if (used >= 3 && sxx > 1e-20) phase_centre_ = sxy / sxx;
}

}  // namespace reflsyn::model
