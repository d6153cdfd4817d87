// Fixed-form editing of single-precision reals (Fw.d).
//
// Two paths give the same text: the general one states the rules directly (round the exact binary
// value in integers, write the digits one by one); the short one takes the fields this system writes
// (a normal number whose rounded digits number eight or fewer, 1 to 6 decimals, 16 columns or fewer)
// and splits all eight digits at once.
#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/textio.hpp"

namespace reflsyn::textio {
namespace {

// Right-justifies `len` characters in a field of `w`, growing the line once.
void append_field(std::string& line, int w, const char* text, int len) {
  const size_t start = line.size();
  line.resize(start + static_cast<size_t>(w), ' ');
  std::memcpy(line.data() + start + (w - len), text, static_cast<size_t>(len));
}

void append_stars(std::string& line, int w) {
  line.append(static_cast<size_t>(w), '*');
}

constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// m * 10^d * 2^q rounded to an integer, ties to even: the value in units of the last decimal. The
// product m * 10^d is below 2^44 (m < 2^24, d <= 6) and, for q <= 16, the result below 2^60: exact in 64
// bits.
uint64_t rounded_units(uint64_t m, int q, int d) {
  const uint64_t scaled = m * kPow10[d];
  if (q >= 0) return scaled << q;
  const int s = -q;
  if (s >= 63) return 0;  // scaled < 2^44: far below half a unit
  // Adding half a unit less one, plus one when the truncated units are odd, carries exactly when the
  // rest is above half, or half with odd units.
  const uint64_t half = uint64_t{1} << (s - 1);
  return (scaled + (half - 1) + ((scaled >> s) & 1)) >> s;
}

// The general path: the rules as stated, for every value and field.
[[gnu::noinline]] void edit_general(std::string& line, float value, int w, int d) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const uint32_t biased = (bits >> 23) & 0xFFu;
  const uint32_t fraction = bits & 0x7FFFFFu;

  if (biased == 0xFFu) {
    if (fraction != 0) {  // not a number: never signed
      if (w < 3) return append_stars(line, w);
      return append_field(line, w, "NaN", 3);
    }
    const char* word = negative ? "-Infinity" : "Infinity";
    const int len = negative ? 9 : 8;
    if (len <= w) return append_field(line, w, word, len);
    const int short_len = negative ? 4 : 3;
    if (short_len <= w) return append_field(line, w, negative ? "-Inf" : "Inf", short_len);
    return append_stars(line, w);
  }

  // |value| = m * 2^q exactly. From 2^40 on the integer part alone has 13 digits: too wide for every
  // field this layer edits.
  const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  if (q > 16) return append_stars(line, w);
  const uint64_t units = rounded_units(biased == 0 ? fraction : (fraction | 0x800000u), q, d);
  uint64_t int_part = units / kPow10[d], frac_part = units % kPow10[d];
  const bool sign = negative && units != 0;

  char text[32];
  int pos = 32;
  for (int i = 0; i < d; ++i, frac_part /= 10) text[--pos] = static_cast<char>('0' + frac_part % 10);
  text[--pos] = '.';
  int int_digits = 0;
  for (; int_part != 0; int_part /= 10, ++int_digits) text[--pos] = static_cast<char>('0' + int_part % 10);
  const int needed = (sign ? 1 : 0) + int_digits + 1 + d;
  if (needed > w) return append_stars(line, w);
  if (int_digits == 0 && needed < w) text[--pos] = '0';
  if (sign) text[--pos] = '-';
  append_field(line, w, text + pos, 32 - pos);
}

constexpr uint64_t kAsciiZeros = 0x3030303030303030u;

// The eight decimal digits of x < 10^8 as ASCII, most significant first in memory (little-endian): the
// two halves of four digits, then of two, then single digits, split in parallel lanes of one word.
uint64_t eight_digits(uint32_t x) {
  const uint64_t merged = x / 10000 | uint64_t{x % 10000} << 32;
  const uint64_t hundreds_high = ((merged * 10486) >> 20) & ((uint64_t{0x7F} << 32) | 0x7F);  // lanes / 100
  const uint64_t hundreds = ((merged - 100 * hundreds_high) << 16) + hundreds_high;
  uint64_t tens = ((hundreds * 103) >> 10) & 0x000F000F000F000Fu;  // lanes / 10
  tens += (hundreds - 10 * tens) << 8;
  return tens | kAsciiZeros;
}

}  // namespace

void edit_f(std::string& line, float value, int w, int d) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t biased = (bits >> 23) & 0xFFu;
  // The short path: 2^-62 <= |value| < 2^27 (q from -62 to 3), 1 to 6 decimals, at most 16 columns.
  if constexpr (std::endian::native != std::endian::little) return edit_general(line, value, w, d);
  if (biased - 88 > 65 || static_cast<unsigned>(d - 1) > 5 || static_cast<unsigned>(w - 1) > 15)
    return edit_general(line, value, w, d);
  const uint64_t units = rounded_units((bits & 0x7FFFFFu) | 0x800000u, static_cast<int>(biased) - 150, d);
  if (units >= 100000000) return edit_general(line, value, w, d);

  // Eight digits, the first significant one being the lowest byte that is not '0' (each byte ^ '0' is
  // its digit; no significant digit at all gives 64 trailing zeros).
  const uint64_t digits = eight_digits(static_cast<uint32_t>(units));
  const int count = 8 - std::countr_zero(digits ^ kAsciiZeros) / 8;
  const int int_digits = count > d ? count - d : 0;
  const bool sign = (bits >> 31) != 0 && units != 0;
  const int needed = (sign ? 1 : 0) + int_digits + 1 + d;
  if (needed > w) return append_stars(line, w);
  const int len = needed + (int_digits == 0 && needed < w ? 1 : 0);  // a zero integer part shows as 0

  // The digits with the decimal point spliced in before the last d: the first eight characters in one
  // word, the ninth (the last decimal) alone; then the zeros left of the text blanked (all but the one 0
  // that len counts) and the sign put in front. The field is the last w characters before `end`.
  const uint64_t int_mask = (uint64_t{1} << (8 * (8 - d))) - 1;
  const uint64_t first8 =
      (digits & int_mask) | (uint64_t{'.'} << (8 * (8 - d))) | ((digits & ~int_mask) << 8);
  char field[32];
  char* const end = field + sizeof field;
  std::memcpy(end - 9, &first8, 8);
  end[-1] = static_cast<char>(digits >> 56);
  std::memset(end - len - 16, ' ', 16);
  if (sign) end[-len] = '-';
  // The widths this system writes copy as constants, without a call.
  if (w == 9)
    line.append(end - 9, 9);
  else if (w == 8)
    line.append(end - 8, 8);
  else
    line.append(end - w, static_cast<size_t>(w));
}

}  // namespace reflsyn::textio
