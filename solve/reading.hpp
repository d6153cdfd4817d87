// Reading what a user types: numbers as reflsyn reads them, the lines of an input file, --vary ranges, and
// a typed text quoted in a one-line diagnostic. Pure functions, no state; shared by the records' writers,
// the chooser and every front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace reflsyn::solve {

// A decimal number as reflsyn reads it: rounded once to the nearest single-precision number; a value
// below the single-precision range reads as zero. Returns what is wrong, or an empty string.
//   "60" -> 60   "+1.5e2" -> 150   "1e-50" -> 0   "1e39" -> out of range   "inf", "nan", "1x" -> refused
std::string parse_number(std::string_view text, float& value);
// The same in double precision, for the exact engine: "1e39" -> 1e39, "1e-400" -> 0, "1e400" -> refused.
std::string parse_number(std::string_view text, double& value);

// One line of an input file: `values.size()` numbers separated by blanks or by one comma between blanks.
// Returns what is wrong (naming the column from `names`), or an empty string; `blank` is set when the line
// holds nothing but blanks or a comment (from # to the end of the line), and then no value is read.
//   "100 60 15 -50 -100" and "100, 60,15 ,-50,-100 # worked" -> five values
//   "100,,60 ..." -> an empty value       "100 60 15" -> 3 values where 5 are needed
std::string parse_line(std::string_view line, std::span<const std::string_view> names,
                       std::span<float> values, bool& blank);
std::string parse_line(std::string_view line, std::span<const std::string_view> names,
                       std::span<double> values, bool& blank);

// A text quoted in a diagnostic: control characters shown as '?', bytes that are not UTF-8 and the
// invisible byte-order mark as \xNN, more than 40 characters cut (between two characters), so the
// diagnostic stays one line of valid UTF-8.   abc -> "abc"   "a\nb" -> "a?b"   "\xff1" -> "\xFF1"
std::string quoted(std::string_view text);

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when its first bytes
// are none (a stray continuation byte, an overlong form, a surrogate, a cut sequence); 0 for empty text.
size_t utf8_sequence(std::string_view text);

// A --vary range START:STOP:STEP, in the unit its parameter is typed in. The count of values is computed
// in double and robust to the rounding of the step: 0:2.6:0.1 has 27 values, the last exactly 2.6.
struct Range {
  double start = 0, stop = 0, step = 1;
  double count = 1;  // number of values (double: a huge range is refused, not wrapped)
  bool ends_at_stop = false;
  // Value i (0-based), rounded to single precision; the last is STOP itself when STOP is on the grid.
  float value(int64_t i) const;
  double exact_value(int64_t i) const;  // the same in double precision, for the exact engine
};
// Returns what is wrong (a zero step, a step of the wrong sign, an unreadable or non-finite number), or
// an empty string.
std::string parse_range(std::string_view text, Range& range);

}  // namespace reflsyn::solve
