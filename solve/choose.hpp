// Choosing designs: the limits a design must meet (--require, --with, --without) and the order of merit
// that ranks them (--sort, --best), over the fields of the result record (columns.hpp).
//
// A requirement compares two operands, each a field or a number:
//   FIELD OP NUMBER[lambda] | FIELD OP FIELD | NUMBER[lambda] OP FIELD,   OP one of < <= > >= == !=
// A number with the suffix `lambda` is that many wavelengths (it needs the wavelength of --analyze). A
// field that holds no number for a design (not known, not finite) meets no requirement. Nothing here keeps
// state: every check is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solve/columns.hpp"

namespace reflsyn::solve {

enum class Compare : uint8_t { less, less_equal, greater, greater_equal, equal, not_equal };

struct Operand {
  const Column* field = nullptr;  // the field, or nullptr for a number
  double number = 0;              // the number as written (in wavelengths when `lambda`)
  bool lambda = false;
};

struct Requirement {
  std::string text;  // as written
  Operand left, right;
  Compare compare = Compare::less;
  bool uses_lambda() const { return left.lambda || right.lambda; }
};

// Reads a requirement. Returns what is wrong, naming the character where reading stopped (1-based), or an
// empty string.   "sub_size >= 10lambda" -> sub_size, >=, 10 wavelengths
//   "sub_size >= " -> "at character 13: a field or a number is missing"
std::string parse_requirement(std::string_view text, Requirement& out);

// A finding code a design may or may not have (--with, --without): the model's codes and those of the
// program (not-finite, not-analysed, not-exported, bad-input, constraint). Returns what is wrong, or "".
std::string check_finding_code(std::string_view code);

// Everything a design must meet.
struct Limits {
  std::vector<Requirement> require;
  std::vector<std::string> with, without;  // finding codes
  bool empty() const { return require.empty() && with.empty() && without.empty(); }
};

// The part of the limits a design's analysis cannot change: requirements on the design's own fields (no
// analysis field, no number in wavelengths) and the model's findings but not-finite. A design that fails
// them fails the whole limits, so it need not be analysed.
Limits known_before_analysis(const Limits& limits);

// The value of an operand for a result: the field's number, or the number times the result's wavelength.
double operand_value(const Operand& operand, const Result& result);

// What the result fails of the limits, one clause per failure ("sub_size >= 10lambda (sub_size = 7.3,
// 10lambda = 0.15)", "has the finding blocked", "lacks the finding ray-misses"); empty when it meets them
// all.
std::string failures(const Limits& limits, const Result& result);

// How far the result is from meeting the limits, for an optimiser: each requirement's shortfall over the
// size of the values compared (0 when met, 1 and more when a value is missing), plus 1 for each finding
// wanted or not wanted that is not so. 0 exactly when failures() is empty.
double violation(const Limits& limits, const Result& result);
// A requirement's signed margin over the size of the values compared: negative when met with room, 0 on
// the boundary, positive when failed (1 when a value is missing). For an optimiser's constraints.
double margin(const Requirement& requirement, const Result& result);

// The order of merit: a field, smallest first (asc) or largest first (desc).
struct SortKey {
  const Column* field = nullptr;
  bool descending = false;
};
// FIELD, FIELD:asc or FIELD:desc. Returns what is wrong, or an empty string.
std::string parse_sort(std::string_view text, SortKey& out);

// The N best results in bounded memory: at most N kept, whatever the number offered. Results that met the
// limits come before those that did not (kept under --keep-going), then by the key (a result with no
// number for it after those with one), then in input order.
class Best {
 public:
  Best(SortKey key, size_t n) : key_(key), n_(n) {}
  void offer(const Result& result, bool met);
  void merge(Best&& other);  // another's results offered to this one
  // The results kept, best first; `order` set to 1, 2, ... The collection is left empty.
  std::vector<Result> take();
  size_t size() const { return kept_.size(); }
  int64_t offered() const { return offered_; }  // every result offered, here and to the ones merged

 private:
  struct Entry {
    bool met;
    double value;
    int64_t index;
    int solution;
    Result result;
  };
  bool better(const Entry& a, const Entry& b) const;
  void push(Entry&& e);

  SortKey key_;
  size_t n_;
  std::vector<Entry> kept_;  // a heap, the worst kept at the front
  int64_t offered_ = 0;
};

}  // namespace reflsyn::solve
