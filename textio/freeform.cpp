// Free-form (list-directed) reading of numbers from the console.
//
// Values are separated by commas, blanks or line ends; a line with too few values is continued on the
// next one; a null value (nothing between commas, a comma first, or r*) leaves its variable unchanged;
// a slash ends the read; r*c repeats c; the rest of the line after the last value is discarded.
#include <charconv>
#include <cstdint>
#include <limits>

#include "textio/textio.hpp"

namespace reflsyn::textio {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool ends_token(char c) {
  return is_blank(c) || c == ',' || c == '/';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_exponent_letter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != b[i]) return false;
  return true;
}

// A number split into its parts: sign, the mantissa digits with the point's position, the exponent.
struct Number {
  bool negative = false;
  std::string_view int_digits;   // digits before the point
  std::string_view frac_digits;  // digits after the point
  bool has_point = false;
  bool has_exponent = false;
  int64_t exponent = 0;  // saturated far beyond any representable magnitude
};

// The outcome of a conversion: a value, or the diagnostic that ends the run.
constexpr Diagnostic kConverted = Diagnostic{0};

// Returns kConverted when `text` is a well-formed number, else the diagnostic.
Diagnostic scan_number(std::string_view text, Number& n) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  const size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  n.int_digits = text.substr(int_start, i - int_start);
  if (i < text.size() && text[i] == '.') {
    n.has_point = true;
    const size_t frac_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    n.frac_digits = text.substr(frac_start, i - frac_start);
  }
  if (n.int_digits.empty() && n.frac_digits.empty()) {
    // Words for infinity and not-a-number are not accepted as values: a conversion failure.
    std::string_view word = text.substr(int_start);
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity") ||
        equals_ignoring_case(word, "nan"))
      return kConversionError;
    return kSyntaxError;
  }
  if (i < text.size()) {
    if (is_exponent_letter(text[i])) {
      ++i;
    } else if (text[i] != '+' && text[i] != '-') {
      return kSyntaxError;
    }
    n.has_exponent = true;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    const size_t exp_start = i;
    int64_t e = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (e < 1000000000) e = e * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_start || i != text.size()) return kSyntaxError;
    n.exponent = exp_negative ? -e : e;
  }
  return kConverted;
}

// An integer variable: integer form exactly, real forms truncated toward zero (exactly, on the decimal
// value). Returns kConverted or the diagnostic.
Diagnostic to_int32(const Number& n, int32_t& out) {
  // The digits of the integer part of the decimal value.
  std::string_view all_int = n.int_digits;
  int64_t shift = n.exponent;  // digits moved from the fraction into the integer part
  uint64_t value = 0;
  auto push = [&value](char digit) {
    if (value > (uint64_t{1} << 32)) return false;
    value = value * 10 + static_cast<uint64_t>(digit - '0');
    return true;
  };
  if (shift >= 0) {
    for (char c : all_int)
      if (!push(c)) return kConversionError;
    for (int64_t k = 0; k < shift; ++k) {
      const char c =
          k < static_cast<int64_t>(n.frac_digits.size()) ? n.frac_digits[static_cast<size_t>(k)] : '0';
      if (!push(c)) return kConversionError;
      // Zeros appended to a zero value change nothing: stop early on a huge exponent.
      if (value == 0 && k >= static_cast<int64_t>(n.frac_digits.size())) break;
    }
  } else {
    const int64_t keep = static_cast<int64_t>(all_int.size()) + shift;
    for (int64_t k = 0; k < keep; ++k)
      if (!push(all_int[static_cast<size_t>(k)])) return kConversionError;
  }
  const uint64_t limit = n.negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (value > limit) return kConversionError;
  out = n.negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
  return kConverted;
}

// A real variable: the decimal value rounded once, straight to the nearest single-precision number.
Diagnostic to_float(const Number& n, std::string& buffer, float& out) {
  buffer.clear();
  if (n.negative) buffer.push_back('-');
  buffer.append(n.int_digits.empty() ? std::string_view("0") : n.int_digits);
  if (!n.frac_digits.empty()) {
    buffer.push_back('.');
    buffer.append(n.frac_digits);
  }
  if (n.exponent != 0) {
    buffer.push_back('e');
    buffer.append(std::to_string(n.exponent));
  }
  float value = 0;
  const auto [end, ec] = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the single-precision range is a conversion failure; below it the value is zero.
    const std::string_view digits = n.int_digits;
    int64_t magnitude;  // decimal exponent of the leading significant digit
    const size_t lead = digits.find_first_not_of('0');
    if (lead != std::string_view::npos) {
      magnitude = static_cast<int64_t>(digits.size() - lead) - 1 + n.exponent;
    } else {
      const size_t f = n.frac_digits.find_first_not_of('0');
      magnitude = -static_cast<int64_t>(f == std::string_view::npos ? 0 : f) - 1 + n.exponent;
    }
    if (magnitude >= 0) return kConversionError;
    out = n.negative ? -0.0f : 0.0f;
    return kConverted;
  }
  if (ec != std::errc() || end != buffer.data() + buffer.size()) return kSyntaxError;
  out = value;
  return kConverted;
}

}  // namespace

void TextLayer::read(int32_t& v, std::source_location at) {
  Item items[1] = {{true, &v}};
  read_list(items, 1, at);
}

void TextLayer::read(float& v, std::source_location at) {
  Item items[1] = {{false, &v}};
  read_list(items, 1, at);
}

void TextLayer::read(float& v1, float& v2, float& v3, std::source_location at) {
  Item items[3] = {{false, &v1}, {false, &v2}, {false, &v3}};
  read_list(items, 3, at);
}

void TextLayer::read_list(Item* items, int count, std::source_location at) {
  Routine::at(at);
  next_console_line(input_);
  size_t pos = 0;
  int k = 0;                 // next variable to fill
  bool after_value = false;  // a value (or r*) was taken and its separator is still to come
  for (;;) {
    while (pos < input_.size() && is_blank(input_[pos])) ++pos;
    if (pos >= input_.size()) {  // the line end separates like a blank; read on
      next_console_line(input_);
      pos = 0;
      continue;
    }
    const char c = input_[pos];
    if (c == '/') return;
    if (c == ',') {
      ++pos;
      if (after_value) {
        after_value = false;
      } else if (++k == count) {  // a null value
        return;
      }
      continue;
    }

    size_t end = pos;
    while (end < input_.size() && !ends_token(input_[end])) ++end;
    std::string_view token(input_.data() + pos, end - pos);
    pos = end;

    int64_t repeat = 1;
    const size_t star = token.find('*');
    if (star != std::string_view::npos) {
      if (star == 0) fail(kSyntaxError, kConsoleIn);
      repeat = 0;
      for (size_t i = 0; i < star; ++i) {
        if (!is_digit(token[i])) fail(kSyntaxError, kConsoleIn);
        if (repeat <= count) repeat = repeat * 10 + (token[i] - '0');
      }
      if (repeat == 0) fail(kSyntaxError, kConsoleIn);
      token.remove_prefix(star + 1);
      if (token.empty()) {  // r null values
        k += static_cast<int>(std::min<int64_t>(repeat, count - k));
        if (k >= count) return;
        after_value = true;
        continue;
      }
    }

    Number number;
    if (const Diagnostic bad = scan_number(token, number)) fail(bad, kConsoleIn);
    for (; repeat > 0; --repeat) {
      Item& item = items[k];
      if (item.is_int) {
        int32_t value = 0;
        if (const Diagnostic bad = to_int32(number, value)) fail(bad, kConsoleIn);
        *static_cast<int32_t*>(item.target) = value;
      } else {
        float value = 0;
        if (const Diagnostic bad = to_float(number, token_, value)) fail(bad, kConsoleIn);
        *static_cast<float*>(item.target) = value;
      }
      if (++k == count) return;
    }
    after_value = true;
  }
}

}  // namespace reflsyn::textio
