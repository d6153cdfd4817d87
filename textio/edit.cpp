// Fixed-form editing of single-precision reals (Fw.d).
#include <algorithm>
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
constexpr uint64_t kAsciiZeros = 0x3030303030303030u;

// The eight decimal digits of x < 10^8 as ASCII, most significant first in memory (little-endian): the
// two halves of four digits, then of two, then single digits, split in parallel lanes of one word.
uint64_t eight_digits(uint64_t x) {
  const uint64_t merged = x / 10000 | (x % 10000) << 32;
  const uint64_t hundreds_high = ((merged * 10486) >> 20) & ((uint64_t{0x7F} << 32) | 0x7F);  // lanes / 100
  const uint64_t hundreds = ((merged - 100 * hundreds_high) << 16) + hundreds_high;
  uint64_t tens = ((hundreds * 103) >> 10) & 0x000F000F000F000Fu;  // lanes / 10
  tens += (hundreds - 10 * tens) << 8;
  return tens | kAsciiZeros;
}

// Writes the 24 decimal digits of x (zero-padded on the left) to `digits` and returns how many of them
// are significant (0 for x = 0). Values below 10^8 (every field of nine characters) take one word.
int decimal_digits(uint64_t x, char (&digits)[24]) {
  if constexpr (std::endian::native == std::endian::little) {
    if (x < 100000000) {
      const uint64_t low = eight_digits(x);
      std::memset(digits, '0', 16);
      std::memcpy(digits + 16, &low, 8);
      // The first significant digit is the lowest byte that is not '0' (each byte ^ '0' is its digit).
      const uint64_t values = low ^ kAsciiZeros;
      return values == 0 ? 0 : 8 - std::countr_zero(values) / 8;
    }
  }
  int count = 0;
  for (int i = 23; i >= 0; --i, x /= 10) {
    digits[i] = static_cast<char>('0' + x % 10);
    if (x != 0) count = 24 - i;
  }
  return count;
}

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

  // Round m * 10^d * 2^q to an integer, ties to even: the value in units of the last decimal. The
  // product is below 2^44 and the result below 2^60, exact in 64 bits.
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

  char digits[24];
  const int significant = decimal_digits(units, digits);
  const int int_digits = std::max(significant - d, 0);
  const bool sign = negative && units != 0;
  const int needed = (sign ? 1 : 0) + int_digits + 1 + d;
  if (needed > w) return append_stars(line, w);
  // A zero integer part shows as 0 when there is room for it.
  const int len = needed + (int_digits == 0 && needed < w ? 1 : 0);

  // The field is built right-aligned against `end` with fixed-size copies, the decimal point spliced
  // between the integer digits and the d decimals; the zeros the copies bring in left of the text are
  // then blanked (a zero integer part keeps its one 0 when len counts it).
  if (w > 32) {
    line.append(static_cast<size_t>(w - 32), ' ');
    w = 32;
  }
  char field[64];
  char* const end = field + sizeof field;
  std::memset(end - 32, ' ', 32);
  std::memcpy(end - 8, digits + 16, 8);               // the last eight digits, decimals among them
  std::memcpy(end - 1 - d - 16, digits + 8 - d, 16);  // the integer digits, one place to the left
  end[-1 - d] = '.';
  std::memset(end - len - 16, ' ', 16);
  if (sign) end[-len] = '-';
  line.append(end - w, static_cast<size_t>(w));
}

}  // namespace textio
