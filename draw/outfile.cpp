// Reading a reflsyn output file into design blocks and sweep blocks.
#include "draw/outfile.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <istream>
#include <limits>
#include <optional>
#include <sstream>

#include "dialogue/labels.hpp"
#include "draw/text.hpp"
#include "reflsyn/design.hpp"

namespace reflsyn::draw {
namespace {

// A line of the block that reflsyn --check writes after a report or a sweep table.
bool is_check_line(std::string_view text) {
  namespace C = reflsyn::dialogue::check_labels;
  if (text.starts_with(C::kHeading) || text.starts_with(C::kWarning)) return true;
  for (std::string_view label : C::kValueLabels)
    if (text.size() > label.size() && text.starts_with(label)) return true;
  return false;
}

namespace labels = reflsyn::dialogue::labels;
using labels::kLabelWidth;
using reflsyn::dialogue::has_focal_column;
using reflsyn::dialogue::kQuantities;
using reflsyn::dialogue::kReportLayouts;
using reflsyn::dialogue::kReportLines;
using reflsyn::dialogue::kTableField;
using reflsyn::dialogue::kTableResults;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using labels::kBannerTitle, labels::kBannerSubtitle, labels::kDesignStart, labels::kOutputs;

// The parameters that can appear on an echo line.
constexpr Quantity kEchoed[7] = {kDm, kTp, kF, kLm, kLs, kTe, kTo};

std::string sym(Quantity q) {
  return std::string(kQuantities[q].symbol);
}

std::string quoted(std::string_view s) {
  constexpr size_t kMax = 48;
  std::string out = "\"";
  out.append(printable(s.substr(0, kMax)));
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

// The lines of a stream, read as the parser asks for them and forgotten once it has passed them: lines
// without their line end (LF, or CR LF), trailing blanks removed. A line longer than kMaxLine ends the
// stream there: it is kept cut, marked, and nothing after it is read (a file without line ends, such as
// /dev/zero, is refused after kMaxLine bytes).
class LineReader {
 public:
  LineReader(std::istream& in, const std::string& name) : in_(in), name_(name) {}

  // Whether line i (0-based) exists; reads up to it.
  bool has(size_t i) {
    while (i >= base_ + lines_.size() && !ended_) read_line();
    return i < base_ + lines_.size();
  }
  // Line i, which must exist and not be forgotten yet.
  std::string_view at(size_t i) const { return lines_[i - base_]; }
  bool overlong(size_t i) const { return overlong_ && i + 1 == base_ + lines_.size(); }
  // Lines before i are no longer needed.
  void forget_before(size_t i) {
    while (base_ < i && !lines_.empty()) {
      lines_.pop_front();
      ++base_;
    }
  }
  // Number of lines of the whole stream; only once has() has returned false.
  size_t count() const { return base_ + lines_.size(); }

 private:
  void read_line() {
    std::string line;
    bool any = false;
    for (;;) {
      if (next_ == buffer_.size()) {
        buffer_.resize(1 << 16);
        in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.resize(static_cast<size_t>(in_.gcount()));
        next_ = 0;
        if (in_.bad()) throw ParseError(name_, static_cast<int>(count()) + 1, "cannot read the file");
        if (buffer_.empty()) {
          ended_ = true;
          if (any) break;
          return;
        }
      }
      any = true;
      const size_t end = buffer_.find('\n', next_);
      const size_t stop = end == std::string::npos ? buffer_.size() : end;
      line.append(buffer_, next_, std::min(stop - next_, kMaxLine + 1 - std::min(line.size(), kMaxLine + 1)));
      next_ = end == std::string::npos ? buffer_.size() : end + 1;
      if (line.size() > kMaxLine) {
        overlong_ = ended_ = true;
        break;
      }
      if (end != std::string::npos) break;
    }
    // CR LF line ends; trailing blanks added by an editor are of no consequence.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines_.push_back(std::move(line));
  }

  std::istream& in_;
  const std::string& name_;
  std::string buffer_;
  size_t next_ = 0;
  std::deque<std::string> lines_;  // from line base_ on; references stay valid as lines are added
  size_t base_ = 0;
  bool ended_ = false, overlong_ = false;
};

class Parser {
 public:
  Parser(std::istream& in, const std::string& name, const BlockSink& sink)
      : name_(name), lines_(in, name), sink_(sink) {}

  void run();

 private:
  [[noreturn]] void fail(int line, const std::string& message) const {
    throw ParseError(name_, line, message);
  }
  int number(size_t i) const { return static_cast<int>(i) + 1; }
  // The number of the file's last line, once has() has said a line is beyond it.
  int last() const { return static_cast<int>(lines_.count()); }
  bool has(size_t i) { return lines_.has(i); }
  std::string_view line(size_t i) {
    if (lines_.overlong(i)) {
      if (i == 0)
        fail(1, "not a reflsyn output file: the first line is not the banner " + quoted(kBannerTitle));
      fail(number(i), "a line of more than " + std::to_string(kMaxLine) +
                          " characters: not a line of a reflsyn output file");
    }
    return lines_.at(i);
  }

  std::optional<Quantity> echo_label(std::string_view text) const {
    for (Quantity q : kEchoed)
      if (text.size() >= kLabelWidth && text.substr(0, kLabelWidth) == kQuantities[q].label) return q;
    return std::nullopt;
  }
  bool is_report_label(std::string_view text) const {
    // Every label is a blank and a letter; a row starts with blanks, digits or a sign (this test spares a
    // long sweep twenty comparisons a row).
    if (text.size() < 2 || !std::isalpha(static_cast<unsigned char>(text[1]))) return false;
    for (const auto& info : kQuantities)
      if (!info.label.empty() && text.size() >= kLabelWidth && text.substr(0, kLabelWidth) == info.label)
        return true;
    return false;
  }

  // The value of a label line of quantity q at index i; the centre line yields Xc and Zc.
  void read_value_line(size_t i, Quantity q, Value& v, Value* zc = nullptr);
  Value field(size_t i, std::string_view text, int decimals, Quantity q) const;

  void read_echo(size_t i, Quantity q);
  size_t read_report(size_t i);
  size_t read_table(size_t i);

  const std::string& name_;
  LineReader lines_;
  const BlockSink& sink_;

  // The record as the run held it, the echoes of the current design and its option.
  std::array<Value, kQuantityCount> record_{};
  bool in_design_ = false;
  int design_line_ = 0;
  unsigned echoed_ = 0;              // bit q: parameter q was echoed since the design began
  int option_ = 0;                   // option of the last report of the current design, 0 before it
  std::optional<Quantity> reentry_;  // parameter whose re-entry echo must follow a table
  std::vector<Value> row_;           // the row being read
};

Value Parser::field(size_t i, std::string_view text, int decimals, Quantity q) const {
  Value v;
  if (!read_field(text, decimals, v))
    fail(number(i), "unreadable number " + quoted(trim(text)) + " for " + sym(q));
  v.line = number(i);
  return v;
}

void Parser::read_value_line(size_t i, Quantity q, Value& v, Value* zc) {
  std::string_view text = line(i);
  const size_t width = zc ? kLabelWidth + 17 : kLabelWidth + 8;
  if (text.size() != width)
    fail(number(i), sym(q) + " line has " + std::to_string(text.size()) + " characters, expected " +
                        std::to_string(width));
  v = field(i, text.substr(kLabelWidth, 8), kQuantities[q].decimals, q);
  if (zc) *zc = field(i, text.substr(kLabelWidth + 8, 9), kQuantities[kZc].decimals, kZc);
}

void Parser::read_echo(size_t i, Quantity q) {
  if (!in_design_) fail(number(i), "echo line before the first \" Dragonian Reflector\" line");
  if (reentry_ && *reentry_ != q)
    fail(number(i),
         "the table is followed by the echo of " + sym(q) + ", not of the swept " + sym(*reentry_));
  reentry_.reset();
  read_value_line(i, q, record_[q]);
  echoed_ |= 1u << q;
}

size_t Parser::read_report(size_t i) {
  const size_t start = i;
  if (!in_design_) fail(number(i), "design report before the first \" Dragonian Reflector\" line");
  if (reentry_)
    fail(number(i), "design report after a sweep table without the re-entry echo of " + sym(*reentry_));
  bool candidate[5] = {true, true, true, true, true};
  for (int k = 0; k < kReportLines; ++k) {
    const size_t at = start + 1 + k;
    if (!has(at))
      fail(last(), "truncated design report: the file ends after " + std::to_string(k) + " of its " +
                       std::to_string(kReportLines) + " value lines");
    std::string_view text = line(at);
    bool any = false;
    for (int o = 0; o < 5; ++o) {
      candidate[o] = candidate[o] && text.size() >= kLabelWidth &&
                     text.substr(0, kLabelWidth) == kQuantities[kReportLayouts[o][k]].label;
      any = any || candidate[o];
    }
    if (!any)
      fail(number(at), "truncated design report: value line " + std::to_string(k + 1) + " of " +
                           std::to_string(kReportLines) + " expected, found " + quoted(text));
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
      fail(number(start),
           "design report of option " + std::to_string(option) + " without the echo of " + sym(q));
    if (!(prescribed & bit) && (echoed_ & bit))
      fail(number(start), "design report of option " + std::to_string(option) + " follows an echo of " +
                              sym(q) + ", which that option does not prescribe");
  }

  for (int k = 0; k < kReportLines; ++k) {
    const Quantity q = kReportLayouts[option - 1][k];
    read_value_line(start + 1 + k, q, record_[q], q == kXc ? &record_[kZc] : nullptr);
  }
  DesignBlock d;
  d.option = option;
  d.line = number(start);
  d.echo_line = design_line_;
  d.values = record_;
  if (sink_.design) sink_.design(d);
  option_ = option;
  return start + 1 + kReportLines;
}

size_t Parser::read_table(size_t i) {
  // i is the empty line before the two header lines.
  const int header = number(i + 1);
  if (!option_) fail(header, "sweep table before the design report it belongs to");
  if (!has(i + 2)) fail(last(), "truncated sweep table header");
  const auto upper = header_words(line(i + 1));
  const auto lower = header_words(line(i + 2));
  const size_t columns = has_focal_column(option_) ? 8 : 7;
  // A fault is reported at the header line that shows it: the upper one if it is there, else the lower.
  auto at_fault = [&](bool upper_fits) { return upper_fits ? header + 1 : header; };
  if (upper.size() != columns || lower.size() != columns) {
    const bool upper_fits = upper.size() == columns;
    fail(at_fault(upper_fits), "not a sweep table header of option " + std::to_string(option_) + " (" +
                                   std::to_string(columns) +
                                   " columns expected): " + quoted(line(upper_fits ? i + 2 : i + 1)));
  }

  SweepBlock s;
  s.option = option_;
  s.line = header;
  s.design.option = option_;
  s.design.line = header;
  s.design.echo_line = design_line_;
  s.design.values = record_;
  // The option's five headers, one per parameter it can sweep, name the columns.
  bool known = false;
  bool upper_known = false;
  std::vector<std::string> want_upper, want_lower;
  for (int choice = 1; choice <= 5; ++choice) {
    const auto& h = reflsyn::dialogue::table_header(option_, choice);
    want_upper = header_words(h.upper);
    want_lower = header_words(h.lower);
    upper_known = upper_known || upper[0] == want_upper[0];
    if (upper[0] == want_upper[0] && lower[0] == want_lower[0]) {
      s.varied = kPrescribed[option_ - 1][choice - 1];
      known = true;
      break;
    }
  }
  if (!known)
    fail(at_fault(upper_known), "the first column " + quoted(upper[0] + " / " + lower[0]) +
                                    " is no parameter option " + std::to_string(option_) + " can sweep");
  s.columns.push_back({upper[0], lower[0]});
  const size_t first_result = has_focal_column(option_) ? 0 : 1;
  for (size_t k = 1; k < columns; ++k) {
    if (upper[k] != want_upper[k] || lower[k] != want_lower[k])
      fail(at_fault(upper[k] == want_upper[k]), "sweep table column " + std::to_string(k + 1) + " is " +
                                                    quoted(upper[k] + " / " + lower[k]) + ", expected " +
                                                    quoted(want_upper[k] + " / " + want_lower[k]));
    s.columns.push_back({upper[k], lower[k]});
    s.results.push_back(kTableResults[first_result + k - 1]);
  }

  s.rows = SweepRows(columns);
  size_t at = i + 3;
  for (; has(at); ++at) {
    lines_.forget_before(at);
    std::string_view text = line(at);
    if (text.empty() || text == kOutputs || is_report_label(text) || is_check_line(text)) break;
    if (text.size() != kTableField * columns)
      fail(number(at), "sweep table row has " + std::to_string(text.size()) + " characters, expected " +
                           std::to_string(kTableField * columns) + " (" + std::to_string(columns) +
                           " fields of " + std::to_string(kTableField) + ")");
    row_.clear();
    for (size_t k = 0; k < columns; ++k) {
      const Quantity q = k == 0 ? s.varied : s.results[k - 1];
      row_.push_back(
          field(at, text.substr(kTableField * k, kTableField), reflsyn::dialogue::kTableDecimals, q));
    }
    s.rows.add(row_);
  }
  reentry_ = s.varied;
  if (sink_.sweep) sink_.sweep(s);
  return at;
}

void Parser::run() {
  if (!has(0) || line(0) != kBannerTitle)
    fail(1, "not a reflsyn output file: the first line is not the banner " + quoted(kBannerTitle));
  if (!has(1)) fail(1, "truncated banner: it has four lines");
  if (line(1) != kBannerSubtitle)
    fail(2, "not a reflsyn output file: the second line is not the banner " + quoted(kBannerSubtitle));
  // The banner's last two lines are read as any other: an overlong one refuses the file.
  if (has(2)) static_cast<void>(line(2));
  if (!has(3)) fail(last(), "truncated banner: it has four lines");
  static_cast<void>(line(3));
  size_t i = 4;
  while (has(i)) {
    lines_.forget_before(i);
    std::string_view text = line(i);
    if (text.empty()) {
      if (has(i + 1) && line(i + 1) == kDesignStart) {
        if (reentry_) {
          // A run can end before the re-entry value is typed; a new design cannot follow without it.
          fail(number(i), "new design after a sweep table without the re-entry echo of " + sym(*reentry_));
        }
        in_design_ = true;
        design_line_ = number(i + 1);
        echoed_ = 0;
        option_ = 0;
        i += 2;
      } else if (!has(i + 1)) {
        fail(number(i), "truncated: the file ends with an empty line");
      } else {
        if (reentry_)
          fail(number(i), "sweep table after a sweep table without the re-entry echo of " + sym(*reentry_));
        i = read_table(i);
      }
    } else if (text == kOutputs) {
      i = read_report(i);
    } else if (auto q = echo_label(text)) {
      read_echo(i, *q);
      ++i;
    } else if (is_check_line(text)) {
      // reflsyn --check: the traced block after a report, the findings after a sweep table. The drawing
      // traces the same exact antenna from the report's record, so these lines are read and checked for
      // their labels but add nothing the drawing does not compute again.
      ++i;
    } else {
      fail(number(i), "unexpected line " + quoted(text));
    }
  }
}

}  // namespace

ParseError::ParseError(const std::string& name, int line, const std::string& message)
    : std::runtime_error(printable(name) + ":" + std::to_string(line) + ": " + message), line_(line) {}

std::string_view symbol(Quantity q) {
  return kQuantities[q].symbol;
}
bool is_angle(Quantity q) {
  return kQuantities[q].angle;
}
int decimals(Quantity q) {
  return kQuantities[q].decimals;
}

std::string printable(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  while (!text.empty()) {
    const size_t n = utf8_length(text);
    const auto b = static_cast<unsigned char>(text[0]);
    // C0 and C1 control characters and DEL steer a terminal; a byte that is no UTF-8 may start one.
    const bool control = n == 0 || (n == 1 && (b < 0x20 || b == 0x7F)) ||
                         (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    if (!control) {
      s.append(text.substr(0, n));
      text.remove_prefix(n);
      continue;
    }
    for (size_t k = 0; k < std::max<size_t>(n, 1); ++k) {
      const auto c = static_cast<unsigned char>(text[k]);
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
    text.remove_prefix(std::max<size_t>(n, 1));
  }
  return s;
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

void read(std::istream& in, const std::string& name, const BlockSink& sink) {
  Parser(in, name, sink).run();
}

OutputFile parse(std::string_view text, const std::string& name) {
  OutputFile file;
  std::istringstream in{std::string(text)};
  read(in, name,
       {[&](const DesignBlock& d) { file.designs.push_back(d); },
        [&](const SweepBlock& s) { file.sweeps.push_back(s); }});
  return file;
}

void SweepRows::add(const std::vector<Value>& row) {
  if (count_ == span_ * kRuns) halve();
  const size_t results = columns_ - 1;
  if (count_ % span_ == 0) runs_.resize(runs_.size() + results);
  Run* run = &runs_[runs_.size() - results];
  const uint32_t index = static_cast<uint32_t>(std::min<size_t>(count_, UINT32_MAX));
  for (size_t c = 0; c < results; ++c, ++run) {
    if (!row[0].number() || !row[c + 1].number()) {
      ++run->skipped;
      continue;
    }
    const Sample p{row[0].v, row[c + 1].v, index};
    if (run->numbers++ == 0) run->first = run->lo = run->hi = p;
    if (p.y < run->lo.y) run->lo = p;
    if (p.y > run->hi.y) run->hi = p;
    run->last = p;
  }
  ++count_;
}

// Pairs of neighbouring runs become one run twice as long.
void SweepRows::halve() {
  const size_t results = columns_ - 1;
  const size_t runs = runs_.size() / results;
  for (size_t r = 0; r < runs / 2; ++r) {
    for (size_t c = 0; c < results; ++c) {
      const Run a = runs_[2 * r * results + c], b = runs_[(2 * r + 1) * results + c];
      Run m = a.numbers ? a : b;
      if (a.numbers && b.numbers) {
        if (b.lo.y < m.lo.y) m.lo = b.lo;
        if (b.hi.y > m.hi.y) m.hi = b.hi;
        m.last = b.last;
      }
      m.numbers = a.numbers + b.numbers;
      m.skipped = a.skipped + b.skipped;
      runs_[r * results + c] = m;
    }
  }
  runs_.resize(runs / 2 * results);
  span_ *= 2;
}

size_t SweepRows::Series::points() const {
  size_t n = 0;
  for (const auto& piece : pieces) n += piece.size();
  return n;
}

SweepRows::Series SweepRows::series(size_t c) const {
  Series s;
  const size_t results = columns_ - 1;
  std::vector<Sample> piece;
  auto close = [&] {
    if (!piece.empty()) s.pieces.push_back(std::move(piece));
    piece.clear();
  };
  for (size_t r = 0; r < (results ? runs_.size() / results : 0); ++r) {
    const Run& run = runs_[r * results + c];
    if (run.numbers) {
      const Sample& low_first = run.lo.row <= run.hi.row ? run.lo : run.hi;
      const Sample& high_first = run.lo.row <= run.hi.row ? run.hi : run.lo;
      for (const Sample& p : {run.first, low_first, high_first, run.last})
        if (piece.empty() || piece.back().row != p.row) piece.push_back(p);
    }
    if (run.skipped) {
      s.skipped += run.skipped;
      close();
    }
  }
  close();
  return s;
}

reflsyn::geometry::Design to_record(const DesignBlock& d) {
  reflsyn::geometry::Design r;
  for (int i = 0; i < kQuantityCount; ++i) {
    const Quantity q = static_cast<Quantity>(i);
    const Value& v = d[q];
    reflsyn::dialogue::field(r, q) = v.kind == Field::kMissing || v.kind == Field::kOverflow ? kNaN
                                     : is_angle(q)                                           ? v.v * kDegree
                                                                                             : v.v;
  }
  return r;
}

std::vector<Quantity> recompute_overflow(DesignBlock& d) {
  std::vector<Quantity> overflowed;
  for (int q = 0; q < kQuantityCount; ++q)
    if (d.values[q].kind == Field::kOverflow) overflowed.push_back(static_cast<Quantity>(q));
  if (overflowed.empty() || d.option < 1 || d.option > 5) return {};
  for (Quantity q : kPrescribed[d.option - 1])
    if (!d[q].number()) return {};

  reflsyn::geometry::Design r = to_record(d);
  reflsyn::solve_formulas(d.option, r, reflsyn::Engine::extended);
  std::vector<Quantity> done;
  for (Quantity q : overflowed) {
    float v = reflsyn::dialogue::field(r, q);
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

}  // namespace reflsyn::draw
