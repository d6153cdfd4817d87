// Requirements on the fields of a design, finding codes wanted or not, and the N best designs by a field.
#include "solve/choose.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "model/findings.hpp"
#include "model/model.hpp"
#include "solve/reading.hpp"

namespace reflsyn::solve {
namespace {

// Characters that may start a field name; an underscore counts as a letter, and digits may follow
// only after the first character.
bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the requirement's text left to right; `at` is the offset of the next character.
class Reader {
 public:
  // The reader works on the copy made by parse_requirement, so its offsets match the caller's
  // original text character for character.
  explicit Reader(std::string_view text) : text_(text) {}

  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool done() const { return at_ == text_.size(); }
  // Positions are reported 1-based, so an error at offset 0 reads "at character 1".
  std::string where() const { return "at character " + std::to_string(at_ + 1) + ": "; }

  // A field is read as a run of letters and digits and looked up by name. On an unknown name or a
  // non-numeric field, at_ goes back to the start of the name so the message points at it.
  // Otherwise a number is read with from_chars and must be finite.
  std::string operand(Operand& out) {
    blanks();
    if (done()) return where() + "a field or a number is missing";
    const size_t start = at_;
    if (letter(text_[at_])) {
      while (at_ < text_.size() && (letter(text_[at_]) || digit(text_[at_]))) ++at_;
      const std::string_view name = text_.substr(start, at_ - start);
      const Column* c = column_named(name);
      if (!c) {
        at_ = start;
        return where() + "no field is named " + quoted(name);
      }
      if (name == "findings" || name == "kind") {
        at_ = start;
        return where() + std::string(name) + " is not a number (for findings use --with or --without)";
      }
      out.field = c;
      return {};
    }
    double v = 0;
    const char* begin = text_.data() + at_;
    const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), v);
    // Text that does not start with a digit, '-' or '.' is refused here even if from_chars
    // accepted it.
    if (ec != std::errc() || !std::isfinite(v) || (!digit(*begin) && *begin != '-' && *begin != '.'))
      return where() + "expected a field or a number";
    at_ = static_cast<size_t>(end - text_.data());
    out.number = v;
    // "20lambda" reads as number 20 with lambda set; operand_value later multiplies it by the
    // design's wavelength.
    if (text_.substr(at_, 6) == "lambda") {
      out.lambda = true;
      at_ += 6;
    }
    // Any other letter or digit stuck to a number, as in "20mm", is refused rather than left for
    // the comparison to reject.
    if (at_ < text_.size() && (letter(text_[at_]) || digit(text_[at_])))
      return where() + "a number's only suffix is lambda";
    return {};
  }

  std::string comparison(Compare& out) {
    blanks();
    // Two-character operators come first so "<=" is not taken as "<" followed by a stray "=".
    static constexpr std::pair<std::string_view, Compare> kOps[] = {
        {"<=", Compare::less_equal}, {">=", Compare::greater_equal}, {"==", Compare::equal},
        {"!=", Compare::not_equal},  {"<", Compare::less},           {">", Compare::greater}};
    for (const auto& [text, op] : kOps)
      if (text_.substr(at_, text.size()) == text) {
        at_ += text.size();
        out = op;
        return {};
      }
    return where() +
           (done() ? "a comparison (< <= > >= == !=) is missing" : "expected a comparison (< <= > >= == !=)");
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// Every comparison with a NaN is false except not_equal, so callers check finiteness before
// calling this.
bool holds(Compare c, double a, double b) {
  switch (c) {
    case Compare::less:
      return a < b;
    case Compare::less_equal:
      return a <= b;
    case Compare::greater:
      return a > b;
    case Compare::greater_equal:
      return a >= b;
    case Compare::equal:
      return a == b;
    case Compare::not_equal:
      return a != b;
  }
  return false;
}

bool has_finding(const Result& r, std::string_view code) {
  return std::any_of(r.findings.begin(), r.findings.end(),
                     [&](const reflsyn::model::Finding& f) { return f.code == code; });
}

// Rounding to float first keeps the values quoted in failure messages short.
std::string shown(double v) {
  std::string s;
  append_shortest(s, static_cast<float>(v));
  return s;
}

std::string operand_text(const Operand& o) {
  if (o.field) return std::string(o.field->name);
  std::string s;
  append_shortest(s, o.number);
  return o.lambda ? s + "lambda" : s;
}

}  // namespace

// Returns an empty string on success and a message otherwise. out.text keeps the text as given,
// for messages.
std::string parse_requirement(std::string_view text, Requirement& out) {
  out = Requirement{};
  out.text = std::string(text);
  // A leading '+' on a number is skipped over by the reader's position but not by from_chars.
  std::string copy(text);
  // A '+' before a digit or '.' at the start or after a space, '=', '<' or '>' becomes a space,
  // because from_chars rejects it. "sub_size>=+20" becomes "sub_size>= 20", and the length stays
  // the same so error offsets are unchanged.
  for (size_t k = 0; k < copy.size(); ++k)
    if (copy[k] == '+' && k + 1 < copy.size() && (digit(copy[k + 1]) || copy[k + 1] == '.') &&
        (k == 0 || copy[k - 1] == ' ' || copy[k - 1] == '=' || copy[k - 1] == '<' || copy[k - 1] == '>'))
      copy[k] = ' ';
  Reader reader(copy);
  if (std::string why = reader.operand(out.left); !why.empty()) return why;
  if (std::string why = reader.comparison(out.compare); !why.empty()) return why;
  if (std::string why = reader.operand(out.right); !why.empty()) return why;
  reader.blanks();
  if (!reader.done()) return reader.where() + "unexpected text after the comparison";
  // At least one side must be a field, otherwise the outcome would not depend on the design.
  if (!out.left.field && !out.right.field) return "compares two numbers: name a field";
  return {};
}

// An unknown code gets a message that lists every known code, separated by spaces.
std::string check_finding_code(std::string_view code) {
  if (reflsyn::model::finding_code(code)) return {};
  std::string list;
  for (const reflsyn::model::FindingCode& c : reflsyn::model::kEveryFindingCode)
    list.append(list.empty() ? "" : " ").append(c.code);
  return quoted(code) + " is no finding code (" + list + ")";
}

// Keeps only the requirements whose operands are plain numbers or fields outside the analysis,
// size_lambda, mask and noise groups, with no lambda suffix. Finding codes are kept only when
// flagged before_analysis; the rest are dropped.
Limits known_before_analysis(const Limits& limits) {
  const auto before = [](const Operand& o) {
    return !o.lambda &&
           (!o.field || (o.field->group != Group::analysis && o.field->group != Group::size_lambda &&
                         o.field->group != Group::mask && o.field->group != Group::noise));
  };
  const auto model_code = [](const std::string& code) {
    const reflsyn::model::FindingCode* c = reflsyn::model::finding_code(code);
    return c && c->before_analysis;
  };
  Limits out;
  for (const Requirement& q : limits.require)
    if (before(q.left) && before(q.right)) out.require.push_back(q);
  for (const std::string& code : limits.with)
    if (model_code(code)) out.with.push_back(code);
  for (const std::string& code : limits.without)
    if (model_code(code)) out.without.push_back(code);
  return out;
}

// A lambda operand scales by the result's wavelength: 20lambda at wavelength 2 gives 40.
double operand_value(const Operand& o, const Result& r) {
  if (o.field) return number_of(o.field->get(r));
  return o.lambda ? o.number * r.wavelength : o.number;
}

// Returns a relative distance that is positive when violated and zero or below when met. For a=30,
// b=20 under "<", d = (30-20)/30 ≈ 0.33. An unknown side counts as 1, and two zeros give 0.
double margin(const Requirement& q, const Result& r) {
  const double a = operand_value(q.left, r), b = operand_value(q.right, r);
  if (!std::isfinite(a) || !std::isfinite(b)) return 1;
  const double scale = std::max(std::abs(a), std::abs(b));
  const double d = scale > 0 ? (a - b) / scale : 0;
  switch (q.compare) {
    case Compare::less:
    case Compare::less_equal:
      return d;
    case Compare::greater:
    case Compare::greater_equal:
      return -d;
    case Compare::equal:
      return std::abs(d);
    case Compare::not_equal:
      return -std::abs(d);
  }
  return 1;
}

// Builds one clause per failed requirement, unwanted finding or missing finding, joined by "; ";
// the result is empty when everything is met.
std::string failures(const Limits& limits, const Result& r) {
  std::string out;
  auto add = [&](const std::string& clause) { out.append(out.empty() ? "" : "; ").append(clause); };
  for (const Requirement& q : limits.require) {
    const double a = operand_value(q.left, r), b = operand_value(q.right, r);
    if (std::isfinite(a) && std::isfinite(b) && holds(q.compare, a, b)) continue;
    std::string clause = q.text + " (";
    clause += operand_text(q.left) + " = " + (std::isfinite(a) ? shown(a) : "not known");
    // A plain number on the right already shows in q.text, so its value is added only for a field
    // or a lambda operand.
    if (q.right.field || q.right.lambda)
      clause += ", " + operand_text(q.right) + " = " + (std::isfinite(b) ? shown(b) : "not known");
    add(clause + ")");
  }
  for (const std::string& code : limits.without)
    if (has_finding(r, code)) add("has the finding " + code);
  for (const std::string& code : limits.with)
    if (!has_finding(r, code)) add("lacks the finding " + code);
  return out;
}

// Sums to zero only when every limit holds. Each missing or unwanted finding adds 1.
double violation(const Limits& limits, const Result& r) {
  double v = 0;
  for (const Requirement& q : limits.require) {
    const double a = operand_value(q.left, r), b = operand_value(q.right, r);
    if (std::isfinite(a) && std::isfinite(b) && holds(q.compare, a, b)) continue;
    // The 1e-9 floor keeps a failure with zero margin, such as a == b under "<", from adding
    // nothing.
    v += std::max(margin(q, r), 1e-9);
  }
  for (const std::string& code : limits.without) v += has_finding(r, code) ? 1 : 0;
  for (const std::string& code : limits.with) v += has_finding(r, code) ? 0 : 1;
  return v;
}

// Accepts FIELD, FIELD:asc or FIELD:desc; ascending is the default.
std::string parse_sort(std::string_view text, SortKey& out) {
  std::string_view name = text;
  out.descending = false;
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(0, colon);
    const std::string_view way = text.substr(colon + 1);
    if (way == "desc")
      out.descending = true;
    else if (way != "asc")
      return "needs FIELD, FIELD:asc or FIELD:desc, not " + quoted(text);
  }
  out.field = column_named(name);
  if (!out.field) return "no field is named " + quoted(name);
  if (name == "findings" || name == "kind") return std::string(name) + " is not a number";
  return {};
}

// Ranks met entries first, then finite values before NaN, then by value in the key's direction,
// then by lower index and solution. This gives a strict order, so ties break the same way every
// time.
bool Best::better(const Entry& a, const Entry& b) const {
  if (a.met != b.met) return a.met;
  const bool an = std::isnan(a.value), bn = std::isnan(b.value);
  if (an != bn) return bn;
  if (!an && a.value != b.value) return key_.descending ? a.value > b.value : a.value < b.value;
  if (a.index != b.index) return a.index < b.index;
  return a.solution < b.solution;
}

// Using better as the heap's less-than puts the worst kept entry at the front. A new entry
// replaces that one only when it beats it.
void Best::push(Entry&& e) {
  auto worse = [this](const Entry& a, const Entry& b) { return better(a, b); };
  if (kept_.size() < n_) {
    kept_.push_back(std::move(e));
    std::push_heap(kept_.begin(), kept_.end(), worse);
    return;
  }
  // With n_ zero nothing is ever kept.
  if (n_ == 0 || !better(e, kept_.front())) return;
  std::pop_heap(kept_.begin(), kept_.end(), worse);
  kept_.back() = std::move(e);
  std::push_heap(kept_.begin(), kept_.end(), worse);
}

// Non-finite values become NaN so better ranks them after finite ones. The result is stored only
// once the entry is known to enter the kept set.
void Best::offer(const Result& r, bool met) {
  ++offered_;
  double value = number_of(key_.field->get(r));
  if (!std::isfinite(value)) value = NAN;
  Entry e{met, value, r.index, r.solution, {}};
  if (kept_.size() >= n_ && (n_ == 0 || !better(e, kept_.front()))) return;
  e.result = r;
  push(std::move(e));
}

// Adds the other's offered count and re-pushes its entries, so the kept set stays capped at n_.
// The other is left empty.
void Best::merge(Best&& other) {
  offered_ += other.offered_;
  for (Entry& e : other.kept_) push(std::move(e));
  other.kept_.clear();
}

// Sorts best first and numbers order from 1. It empties the kept set, so a second call returns
// nothing.
std::vector<Result> Best::take() {
  std::sort(kept_.begin(), kept_.end(), [this](const Entry& a, const Entry& b) { return better(a, b); });
  std::vector<Result> out;
  out.reserve(kept_.size());
  for (Entry& e : kept_) {
    out.push_back(std::move(e.result));
    out.back().order = static_cast<int64_t>(out.size());
  }
  kept_.clear();
  return out;
}

}  // namespace reflsyn::solve
