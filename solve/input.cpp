// Reading numbers, input lines and --vary ranges.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "solve/reading.hpp"

namespace reflsyn::solve {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The number's text without one leading plus sign, which from_chars does not take.
std::string_view unsigned_plus(std::string_view text) {
  // Only a single plus before a digit or dot is dropped: "+-5" and "++5" keep theirs, so
  // from_chars stops at the plus and they are refused; a lone "+" is left whole and refused too.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

}  // namespace

// Returns the byte length of the well-formed UTF-8 sequence that starts the text, or 0 for empty
// text or an ill-formed start. For example, "\xC3\xA9" gives 2, while the leads 0xC0, 0xC1 and
// 0xF5 up fall to 0.
size_t utf8_sequence(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) low = 0xa0;   // no overlong form
    if (c == 0xed) high = 0x9f;  // no surrogate
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as no character, like any out-of-range
  // second byte.
  if (text.size() < n || b(1) < low || b(1) > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(k) < 0x80 || b(k) > 0xbf) return 0;
  return n;
}

// Shows at most 40 characters, each counted once whatever its byte length; control bytes become
// '?', and anything longer ends in "...".
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string q = "\"";
  size_t k = 0;
  for (int shown = 0; k < text.size() && shown < 40; ++shown) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    const size_t n = utf8_sequence(text.substr(k));
    if (n == 1) {
      q += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    } else if (n == 0 || text.substr(k, n) == "\xEF\xBB\xBF" ||
               (c == 0xc2 && n == 2 && static_cast<unsigned char>(text[k + 1]) < 0xa0)) {
      // A byte that is no character, the byte-order mark or a C1 control: each byte in hexadecimal.
      for (size_t j = 0; j < std::max<size_t>(n, 1); ++j) {
        const unsigned char x = static_cast<unsigned char>(text[k + j]);
        q += "\\x";
        q += kHex[x >> 4];
        q += kHex[x & 15];
      }
    } else {
      q.append(text.substr(k, n));
    }
    k += std::max<size_t>(n, 1);
  }
  if (k < text.size()) q += "...";
  return q + "\"";
}

// On success the reason is empty and `value` is set; on any refusal `value` keeps what it held.
std::string parse_number(std::string_view text, float& value) {
  if (text.empty()) return "is empty";
  const std::string_view digits = unsigned_plus(text);
  float v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars reports underflow and overflow alike, so strtod decides: "1e-50" gives 0.0f,
  // "-1e-50" gives -0.0f, while "1e50" and "1e400" are refused. The negated test also refuses a
  // NaN.
  if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    // Below the single-precision range the value is zero (as reflsyn reads it); above it, refused.
    const std::string copy(digits);
    const double wide = std::strtod(copy.c_str(), nullptr);
    if (!(std::fabs(wide) < 1)) return "is beyond the single-precision range";
    value = std::signbit(wide) ? -0.0f : 0.0f;
    return {};
  }
  // Trailing text such as "1.5x" makes the whole value no number, not a partial read.
  if (ec != std::errc() || end != digits.data() + digits.size()) return "is not a number";
  // from_chars takes "inf" and "nan"; they are refused here.
  if (!std::isfinite(v)) return "is not finite";
  value = v;
  return {};
}

std::string parse_number(std::string_view text, double& value) {
  if (text.empty()) return "is empty";
  const std::string_view digits = unsigned_plus(text);
  double v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    // Below the double range the value is zero; above it, refused.
    const std::string copy(digits);
    const double wide = std::strtod(copy.c_str(), nullptr);
    if (!(std::fabs(wide) < 1)) return "is beyond the double-precision range";
    value = std::signbit(wide) ? -0.0 : 0.0;
    return {};
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) return "is not a number";
  if (!std::isfinite(v)) return "is not finite";
  value = v;
  return {};
}

namespace {

template <class T>
std::string parse_values(std::string_view line, std::span<const std::string_view> names, std::span<T> values,
                         bool& blank) {
  // Everything from '#' on is a comment, so a line holding only a comment counts as blank.
  if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
  };
  skip_blanks();
  blank = pos == line.size();
  if (blank) return {};

  const size_t expected = values.size();
  std::string_view tokens[8];
  size_t count = 0;
  // Commas and blanks both separate values: "1 2,3" gives three. A comma without a value before it
  // is refused, so "1,,2" reports empty value 2 and ",1" empty value 1.
  bool need_value = true;  // at the start and after a comma
  while (true) {
    skip_blanks();
    if (pos == line.size()) {
      if (need_value && count > 0) return "the line ends with a comma";
      break;
    }
    if (line[pos] == ',') {
      if (need_value) return "empty value " + std::to_string(count + 1) + " (two commas, or a comma first)";
      need_value = true;
      ++pos;
      continue;
    }
    const size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos]) && line[pos] != ',') ++pos;
    // The count grows past eight even though no more views are kept, so an overlong line is still
    // reported by its true count.
    if (count < std::size(tokens)) tokens[count] = line.substr(start, pos - start);
    ++count;
    need_value = false;
  }
  if (count != expected) {
    std::string list;
    for (std::string_view n : names) {
      if (!list.empty()) list += ' ';
      list += n;
    }
    // For example: "2 values, expected 3 (A B C)", with the names as passed.
    return std::to_string(count) + (count == 1 ? " value" : " values") + ", expected " +
           std::to_string(expected) + " (" + list + ")";
  }
  for (size_t k = 0; k < expected; ++k) {
    // The first bad value stops the reading; the message names its field and shows its text
    // quoted.
    const std::string why = parse_number(tokens[k], values[k]);
    if (!why.empty()) return std::string(names[k]) + " " + quoted(tokens[k]) + " " + why;
  }
  return {};
}

}  // namespace

std::string parse_line(std::string_view line, std::span<const std::string_view> names,
                       std::span<float> values, bool& blank) {
  return parse_values(line, names, values, blank);
}
std::string parse_line(std::string_view line, std::span<const std::string_view> names,
                       std::span<double> values, bool& blank) {
  return parse_values(line, names, values, blank);
}

std::string parse_range(std::string_view text, Range& range) {
  std::string_view parts[3];
  size_t n = 0;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    // Checked before storing, so a fourth part, as in "1:2:3:4", is refused, as is "1:2" after the
    // loop.
    if (n == 3) return "needs START:STOP:STEP";
    parts[n++] = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (n != 3) return "needs START:STOP:STEP";
  static constexpr const char* kWhat[3] = {"START", "STOP", "STEP"};
  double v[3];
  for (size_t k = 0; k < 3; ++k) {
    const std::string_view digits = unsigned_plus(parts[k]);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v[k]);
    // An empty part, as in "1::0.5", is refused even though from_chars never runs on it
    // meaningfully.
    if (parts[k].empty() || ec != std::errc() || end != digits.data() + digits.size())
      return std::string(kWhat[k]) + " " + quoted(parts[k]) + " is not a number";
    if (!std::isfinite(v[k])) return std::string(kWhat[k]) + " " + quoted(parts[k]) + " is not finite";
    // START and STOP must fit a float because Range::value narrows each value to one; STEP need
    // only be finite.
    if (k < 2 && std::fabs(v[k]) > std::numeric_limits<float>::max())
      return std::string(kWhat[k]) + " " + quoted(parts[k]) + " is beyond the single-precision range";
  }
  const double start = v[0], stop = v[1], step = v[2];
  if (step == 0) return "has a zero STEP";
  // START equal to STOP gives a product of zero and passes, making a range of one value.
  if ((stop - start) * step < 0) return "has a STEP of the wrong sign (it never reaches STOP)";
  // The number of whole steps, allowing for the rounding of a decimal step: 2.6/0.1 is 26.000000000000004
  // and 0.3/0.1 is 2.9999999999999996, both a whole number of steps.
  const double q = (stop - start) / step;
  const double whole = std::nearbyint(q);
  range.start = start;
  range.stop = stop;
  range.step = step;
  // The tolerance is relative, 1e-9 of q. For 0:1:0.3, q is 3.33, which is not whole, so count is
  // floor(q) + 1 = 4: 0, 0.3, 0.6, 0.9.
  range.ends_at_stop = std::fabs(q - whole) <= 1e-9 * std::fmax(1.0, std::fabs(q));
  range.count = (range.ends_at_stop ? whole : std::floor(q)) + 1;
  return {};
}

float Range::value(int64_t i) const {
  return static_cast<float>(exact_value(i));
}

double Range::exact_value(int64_t i) const {
  // The last index of a range that ends at STOP returns STOP itself. Otherwise 0:0.3:0.1 would
  // give 3 × 0.1 = 0.30000000000000004 at its end.
  if (ends_at_stop && static_cast<double>(i) == count - 1) return stop;
  return start + static_cast<double>(i) * step;
}

}  // namespace reflsyn::solve
