// Reading a reflsyn output file into design blocks and sweep blocks.
#include "draw/outfile.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "dialogue/labels.hpp"

namespace draw {
namespace {

namespace labels = dialogue::labels;
using dialogue::has_focal_column;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using labels::kBannerTitle, labels::kBannerSubtitle, labels::kDesignStart, labels::kOutputs;
constexpr size_t kLabelWidth = 36;

struct Info {
  std::string_view symbol;
  std::string_view label;  // echo or report label; empty for Zc (it shares the centre line)
  bool angle;
  int decimals;
};

constexpr Info kInfo[kQuantityCount] = {
    {"Dm", labels::kDiameter, false, 3},
    {"F", labels::kFocalLength, false, 3},
    {"Lm", labels::kLmDistance, false, 3},
    {"Ls", labels::kLsDistance, false, 3},
    {"Te", labels::kFeedHalfAngle, true, 2},
    {"To", labels::kOffsetAngle, true, 2},
    {"Tp", labels::kFeedRotation, true, 2},
    {"H", labels::kCentreOffset, false, 3},
    {"Tu", labels::kTopEdge, true, 2},
    {"Tl", labels::kBottomEdge, true, 2},
    {"e", labels::kEccentricity, false, 3},
    {"a", labels::kParameterA, false, 3},
    {"C", labels::kHalfInterfocal, false, 3},
    {"Xc", labels::kEllipseCentre, false, 3},
    {"Zc", "", false, 3},
    {"DSX", labels::kMajorAxis, false, 3},
    {"DSY", labels::kMinorAxis, false, 3},
    {"Beta", labels::kBetaTilt, true, 3},
    {"Df-mr", labels::kFeedClearance, false, 3},
    {"Dsr-mr", labels::kRimClearance, false, 3},
};

// The parameters that can appear on an echo line.
constexpr Quantity kEchoed[7] = {kDm, kTp, kF, kLm, kLs, kTe, kTo};

// The value lines of the design report of each option, in order. kXc stands for the ellipse-centre
// line, which carries Xc and Zc.
constexpr Quantity kLayouts[5][14] = {
    {kF, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLs, kDfMr, kDsrMr},
    {kTo, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLs, kDfMr, kDsrMr},
    {kTo, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLm, kDfMr, kDsrMr},
    {kF, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLm, kDfMr, kDsrMr},
    {kF, kH, kTu, kTl, kTe, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kDfMr, kDsrMr},
};

// Sweep table header words: the first column names the swept parameter, the others the results.
struct ColumnWords {
  std::string_view upper, lower;
  Quantity q;
};
constexpr ColumnWords kSweptColumns[] = {
    {"Main", "Dia.", kDm},     {"Main", "Focal", kF},         {"Subref", "t Main", kLm},
    {"Feed t", "Subref", kLs}, {"Feed 1/2", "Subtend.", kTe}, {"Main", "Offset", kTo},
    {"Feed A", "Offset", kTp},
};
// Result columns, 2*C standing as kC.
constexpr ColumnWords kResultColumns[] = {
    {"Focal", "Length", kF},      {"Main", "Offset", kH},    {"Feed to", "Main", kDfMr},
    {"Subref", "t Main", kDsrMr}, {"Subref", "Dia X", kDSX}, {"Subref", "Dia Y", kDSY},
    {"Subref", "2*C", kC},
};

std::string quoted(std::string_view s) {
  constexpr size_t kMax = 48;
  std::string out = "\"";
  out.append(s.substr(0, kMax));
  if (s.size() > kMax) out += "...";
  out += '"';
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Header words: runs of text separated by two or more blanks (a TAB counts as a blank).
std::vector<std::string> header_words(std::string_view line) {
  std::string s(line);
  for (char& c : s)
    if (c == '\t') c = ' ';
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) break;
    size_t j = i;
    while (j < s.size() && !(s[j] == ' ' && (j + 1 == s.size() || s[j + 1] == ' '))) ++j;
    words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

class Parser {
 public:
  Parser(std::string_view text, const std::string& name) : name_(name) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      // CR LF line ends; trailing blanks added by an editor are of no consequence.
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
      lines_.push_back(line);
      pos = end + 1;
    }
  }

  OutputFile run();

 private:
  [[noreturn]] void fail(int line, const std::string& message) const {
    throw ParseError(name_, line, message);
  }
  int number(size_t i) const { return static_cast<int>(i) + 1; }

  std::optional<Quantity> echo_label(std::string_view line) const {
    for (Quantity q : kEchoed)
      if (line.substr(0, kLabelWidth) == kInfo[q].label && line.size() >= kLabelWidth) return q;
    return std::nullopt;
  }
  bool is_report_label(std::string_view line) const {
    for (const Info& info : kInfo)
      if (!info.label.empty() && line.size() >= kLabelWidth && line.substr(0, kLabelWidth) == info.label)
        return true;
    return false;
  }

  // The value of a label line of quantity q at index i; the centre line yields Xc and Zc.
  void read_value_line(size_t i, Quantity q, Value& v, Value* zc = nullptr) const;
  Value field(size_t i, std::string_view text, int decimals, Quantity q) const;

  void read_echo(size_t i, Quantity q);
  size_t read_report(size_t i);
  size_t read_table(size_t i);

  const std::string& name_;
  std::vector<std::string_view> lines_;
  OutputFile out_;

  // The record as the run held it, the echoes of the current design and its option.
  std::array<Value, kQuantityCount> record_{};
  bool in_design_ = false;
  int design_line_ = 0;
  unsigned echoed_ = 0;              // bit q: parameter q was echoed since the design began
  int option_ = 0;                   // option of the last report of the current design, 0 before it
  std::optional<Quantity> reentry_;  // parameter whose re-entry echo must follow a table
};

Value Parser::field(size_t i, std::string_view text, int decimals, Quantity q) const {
  Value v;
  if (!read_field(text, decimals, v))
    fail(number(i), "unreadable number " + quoted(trim(text)) + " for " + std::string(kInfo[q].symbol));
  v.line = number(i);
  return v;
}

void Parser::read_value_line(size_t i, Quantity q, Value& v, Value* zc) const {
  std::string_view line = lines_[i];
  const size_t width = zc ? kLabelWidth + 17 : kLabelWidth + 8;
  if (line.size() != width)
    fail(number(i), std::string(kInfo[q].symbol) + " line has " + std::to_string(line.size()) +
                        " characters, expected " + std::to_string(width));
  v = field(i, line.substr(kLabelWidth, 8), kInfo[q].decimals, q);
  if (zc) *zc = field(i, line.substr(kLabelWidth + 8, 9), 3, kZc);
}

void Parser::read_echo(size_t i, Quantity q) {
  if (!in_design_) fail(number(i), "echo line before the first \" Dragonian Reflector\" line");
  if (reentry_ && *reentry_ != q)
    fail(number(i), "the table is followed by the echo of " + std::string(kInfo[q].symbol) +
                        ", not of the swept " + std::string(kInfo[*reentry_].symbol));
  reentry_.reset();
  read_value_line(i, q, record_[q]);
  echoed_ |= 1u << q;
}

size_t Parser::read_report(size_t i) {
  const size_t start = i;
  if (!in_design_) fail(number(i), "design report before the first \" Dragonian Reflector\" line");
  if (reentry_)
    fail(number(i), "design report after a sweep table without the re-entry echo of " +
                        std::string(kInfo[*reentry_].symbol));
  bool candidate[5] = {true, true, true, true, true};
  for (int k = 0; k < 14; ++k) {
    const size_t at = start + 1 + k;
    if (at >= lines_.size())
      fail(number(lines_.size() - 1),
           "truncated design report: the file ends after " + std::to_string(k) + " of its 14 value lines");
    std::string_view line = lines_[at];
    bool any = false;
    for (int o = 0; o < 5; ++o) {
      candidate[o] = candidate[o] && line.size() >= kLabelWidth &&
                     line.substr(0, kLabelWidth) == kInfo[kLayouts[o][k]].label;
      any = any || candidate[o];
    }
    if (!any)
      fail(number(at), "truncated design report: value line " + std::to_string(k + 1) +
                           " of 14 expected, found " + quoted(line));
  }
  int option = 0;
  for (int o = 5; o >= 1; --o)
    if (candidate[o - 1]) option = o;

  // The design's echo lines must be those of this option.
  unsigned prescribed = 0;
  for (Quantity q : kPrescribed[option - 1]) prescribed |= 1u << q;
  for (Quantity q : kEchoed) {
    const unsigned bit = 1u << q;
    if ((prescribed & bit) && !(echoed_ & bit))
      fail(number(start), "design report of option " + std::to_string(option) + " without the echo of " +
                              std::string(kInfo[q].symbol));
    if (!(prescribed & bit) && (echoed_ & bit))
      fail(number(start), "design report of option " + std::to_string(option) + " follows an echo of " +
                              std::string(kInfo[q].symbol) + ", which that option does not prescribe");
  }

  for (int k = 0; k < 14; ++k) {
    const Quantity q = kLayouts[option - 1][k];
    if (q == kXc) {
      read_value_line(start + 1 + k, kXc, record_[kXc], &record_[kZc]);
    } else {
      read_value_line(start + 1 + k, q, record_[q]);
    }
  }
  DesignBlock d;
  d.option = option;
  d.line = number(start);
  d.echo_line = design_line_;
  d.values = record_;
  out_.designs.push_back(d);
  option_ = option;
  return start + 15;
}

size_t Parser::read_table(size_t i) {
  // i is the empty line before the two header lines.
  const int header = number(i + 1);
  if (!option_) fail(header, "sweep table before the design report it belongs to");
  if (i + 2 >= lines_.size()) fail(number(lines_.size() - 1), "truncated sweep table header");
  const auto upper = header_words(lines_[i + 1]);
  const auto lower = header_words(lines_[i + 2]);
  const size_t columns = has_focal_column(option_) ? 8 : 7;
  // A fault is reported at the header line that shows it: the upper one if it is there, else the lower.
  auto at_fault = [&](bool upper_fits) { return upper_fits ? header + 1 : header; };
  if (upper.size() != columns || lower.size() != columns) {
    const bool upper_fits = upper.size() == columns;
    fail(at_fault(upper_fits), "not a sweep table header of option " + std::to_string(option_) + " (" +
                                   std::to_string(columns) +
                                   " columns expected): " + quoted(lines_[upper_fits ? i + 2 : i + 1]));
  }

  SweepBlock s;
  s.option = option_;
  s.line = header;
  bool known = false;
  bool upper_known = false;
  for (const ColumnWords& c : kSweptColumns) {
    upper_known = upper_known || upper[0] == c.upper;
    if (upper[0] == c.upper && lower[0] == c.lower) {
      s.varied = c.q;
      known = true;
    }
  }
  const auto& sweepable = kPrescribed[option_ - 1];
  if (!known || std::find(std::begin(sweepable), std::end(sweepable), s.varied) == std::end(sweepable))
    fail(at_fault(upper_known && !known), "the first column " + quoted(upper[0] + " / " + lower[0]) +
                                              " is no parameter option " + std::to_string(option_) +
                                              " can sweep");
  s.columns.push_back({upper[0], lower[0]});
  const size_t first_result = has_focal_column(option_) ? 0 : 1;
  for (size_t k = 1; k < columns; ++k) {
    const ColumnWords& c = kResultColumns[first_result + k - 1];
    if (upper[k] != c.upper || lower[k] != c.lower)
      fail(at_fault(upper[k] == c.upper), "sweep table column " + std::to_string(k + 1) + " is " +
                                              quoted(upper[k] + " / " + lower[k]) + ", expected " +
                                              quoted(std::string(c.upper) + " / " + std::string(c.lower)));
    s.columns.push_back({upper[k], lower[k]});
    s.results.push_back(c.q);
  }

  size_t at = i + 3;
  for (; at < lines_.size(); ++at) {
    std::string_view line = lines_[at];
    if (line.empty() || line == kOutputs || is_report_label(line)) break;
    if (line.size() != 9 * columns)
      fail(number(at), "sweep table row has " + std::to_string(line.size()) + " characters, expected " +
                           std::to_string(9 * columns) + " (" + std::to_string(columns) + " fields of 9)");
    std::vector<Value> row;
    for (size_t k = 0; k < columns; ++k) {
      const Quantity q = k == 0 ? s.varied : s.results[k - 1];
      row.push_back(field(at, line.substr(9 * k, 9), 3, q));
    }
    s.rows.push_back(std::move(row));
  }
  out_.sweeps.push_back(std::move(s));
  reentry_ = out_.sweeps.back().varied;
  return at;
}

OutputFile Parser::run() {
  if (lines_.empty() || lines_[0] != kBannerTitle)
    fail(1, "not a reflsyn output file: the first line is not the banner " + quoted(kBannerTitle));
  if (lines_.size() < 2) fail(1, "truncated banner: it has four lines");
  if (lines_[1] != kBannerSubtitle)
    fail(2, "not a reflsyn output file: the second line is not the banner " + quoted(kBannerSubtitle));
  if (lines_.size() < 4) fail(number(lines_.size() - 1), "truncated banner: it has four lines");
  size_t i = 4;
  while (i < lines_.size()) {
    std::string_view line = lines_[i];
    if (line.empty()) {
      if (i + 1 < lines_.size() && lines_[i + 1] == kDesignStart) {
        if (reentry_) {
          // A run can end before the re-entry value is typed; a new design cannot follow without it.
          fail(number(i), "new design after a sweep table without the re-entry echo of " +
                              std::string(kInfo[*reentry_].symbol));
        }
        in_design_ = true;
        design_line_ = number(i + 1);
        echoed_ = 0;
        option_ = 0;
        i += 2;
      } else if (i + 1 == lines_.size()) {
        fail(number(i), "truncated: the file ends with an empty line");
      } else {
        if (reentry_)
          fail(number(i), "sweep table after a sweep table without the re-entry echo of " +
                              std::string(kInfo[*reentry_].symbol));
        i = read_table(i);
      }
    } else if (line == kOutputs) {
      i = read_report(i);
    } else if (auto q = echo_label(line)) {
      read_echo(i, *q);
      ++i;
    } else {
      fail(number(i), "unexpected line " + quoted(line));
    }
  }
  return std::move(out_);
}

}  // namespace

ParseError::ParseError(const std::string& name, int line, const std::string& message)
    : std::runtime_error(name + ":" + std::to_string(line) + ": " + message), line_(line) {}

std::string_view symbol(Quantity q) {
  return kInfo[q].symbol;
}
bool is_angle(Quantity q) {
  return kInfo[q].angle;
}
int decimals(Quantity q) {
  return kInfo[q].decimals;
}

bool read_field(std::string_view field, int decimals, Value& out) {
  // Right-justified: nothing but blanks before the text, nothing after it.
  std::string_view t = trim(field);
  if (t.empty() || field.back() == ' ') return false;
  if (t.find_first_not_of('*') == std::string_view::npos) {
    if (t.size() != field.size()) return false;
    out.v = kNaN;
    out.kind = Field::kOverflow;
    return true;
  }
  if (t == "Infinity" || t == "Inf") {
    out.v = kInf;
    out.kind = Field::kInfinity;
    return true;
  }
  if (t == "-Infinity" || t == "-Inf") {
    out.v = -kInf;
    out.kind = Field::kMinusInfinity;
    return true;
  }
  if (t == "NaN") {
    out.v = kNaN;
    out.kind = Field::kNaN;
    return true;
  }
  // [-]digits.d digits, the way Fw.d edits a number; only blanks before it.
  size_t k = t.front() == '-' ? 1 : 0;
  const size_t point = t.find('.');
  if (point == std::string_view::npos || t.size() - point - 1 != static_cast<size_t>(decimals)) return false;
  for (size_t j = k; j < t.size(); ++j)
    if (j != point && (t[j] < '0' || t[j] > '9')) return false;
  if (point == k && decimals == 0) return false;
  float v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  out.v = v;
  out.kind = Field::kNumber;
  return true;
}

OutputFile parse(std::string_view text, const std::string& name) {
  return Parser(text, name).run();
}

geometry::Design to_record(const DesignBlock& d) {
  auto get = [&](Quantity q) {
    const Value& v = d[q];
    if (v.kind == Field::kMissing || v.kind == Field::kOverflow) return kNaN;
    return is_angle(q) ? v.v * kDegree : v.v;
  };
  geometry::Design r;
  r.Dm = get(kDm), r.F = get(kF), r.Lm = get(kLm), r.Ls = get(kLs);
  r.Te = get(kTe), r.To = get(kTo), r.Tp = get(kTp);
  r.H = get(kH), r.Tu = get(kTu), r.Tl = get(kTl), r.e = get(kE), r.a = get(kA), r.C = get(kC);
  r.Csr[0] = get(kXc), r.Csr[1] = 0, r.Csr[2] = get(kZc);
  r.DSX = get(kDSX), r.DSY = get(kDSY), r.Beta = get(kBeta), r.Df_mr = get(kDfMr), r.Dsr_mr = get(kDsrMr);
  return r;
}

std::vector<Quantity> recompute_overflow(DesignBlock& d) {
  std::vector<Quantity> overflowed;
  for (int q = 0; q < kQuantityCount; ++q)
    if (d.values[q].kind == Field::kOverflow) overflowed.push_back(static_cast<Quantity>(q));
  if (overflowed.empty() || d.option < 1 || d.option > 5) return {};
  for (Quantity q : kPrescribed[d.option - 1])
    if (!d[q].number()) return {};

  geometry::Design r = to_record(d);
  geometry::solve<double>(d.option, r);
  const float solved[kQuantityCount] = {r.Dm,     r.F,   r.Lm,  r.Ls,   r.Te,    r.To,    r.Tp,
                                        r.H,      r.Tu,  r.Tl,  r.e,    r.a,     r.C,     r.Csr[0],
                                        r.Csr[2], r.DSX, r.DSY, r.Beta, r.Df_mr, r.Dsr_mr};
  std::vector<Quantity> done;
  for (Quantity q : overflowed) {
    float v = solved[q];
    if (is_angle(q)) v /= kDegree;
    d.values[q].v = v;
    d.values[q].kind = std::isfinite(v) ? Field::kNumber
                       : std::isnan(v)  ? Field::kNaN
                       : v > 0          ? Field::kInfinity
                                        : Field::kMinusInfinity;
    done.push_back(q);
  }
  return done;
}

}  // namespace draw
