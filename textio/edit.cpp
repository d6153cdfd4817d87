// Fixed-form editing of single-precision reals (Fw.d).
#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/textio.hpp"

namespace textio {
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

}  // namespace

void edit_f(std::string& line, float value, int w, int d) {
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

  // |value| = m * 2^q exactly.
  uint64_t m = biased == 0 ? fraction : (fraction | 0x800000u);
  const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  // From 2^40 on the integer part alone has 13 digits: too wide for every field this layer edits.
  if (q > 16) return append_stars(line, w);

  // Round m * 10^d * 2^q to an integer, ties to even: the value in units of the last decimal.
  const uint64_t scaled = m * kPow10[d];
  uint64_t units;
  if (q >= 0) {
    units = scaled << q;
  } else {
    const int s = -q;
    if (s >= 63) {
      units = 0;  // scaled < 2^44: far below half a unit
    } else {
      units = scaled >> s;
      const uint64_t rest = scaled & ((uint64_t{1} << s) - 1);
      const uint64_t half = uint64_t{1} << (s - 1);
      if (rest > half || (rest == half && (units & 1) != 0)) ++units;
    }
  }

  // Constant divisors for the decimals this system edits, so the split costs multiplications only.
  uint64_t int_part, frac_part;
  switch (d) {
    case 2:
      int_part = units / 100, frac_part = units % 100;
      break;
    case 3:
      int_part = units / 1000, frac_part = units % 1000;
      break;
    default:
      int_part = units / kPow10[d], frac_part = units % kPow10[d];
      break;
  }
  const bool sign = negative && units != 0;

  char text[32];
  int pos = 32;
  for (int i = 0; i < d; ++i) {
    text[--pos] = static_cast<char>('0' + frac_part % 10);
    frac_part /= 10;
  }
  text[--pos] = '.';
  int int_digits = 0;
  for (uint64_t ip = int_part; ip != 0; ip /= 10) {
    text[--pos] = static_cast<char>('0' + ip % 10);
    ++int_digits;
  }
  const int needed = (sign ? 1 : 0) + int_digits + 1 + d;
  if (needed > w) return append_stars(line, w);
  if (int_digits == 0 && needed < w) text[--pos] = '0';
  if (sign) text[--pos] = '-';
  append_field(line, w, text + pos, 32 - pos);
}

}  // namespace textio
