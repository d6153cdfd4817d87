// Fuzzes the Fw.d editing against the C library's own exact conversion: six bytes give the value (its
// four bytes of single-precision bits), the width w (1 to 13) and the decimals d (0 to 6). printf's %.*f
// rounds the exact binary value to d decimals, ties to even, as the editing must; the rest (no sign on a
// zero, the leading 0, asterisks, the words for infinity and not-a-number) is rebuilt here.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/textio.hpp"

namespace {

std::string right_justified(const std::string& text, int w) {
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

std::string expected_field(float value, int w, int d) {
  if (std::isnan(value)) return right_justified("NaN", w);
  if (std::isinf(value)) {
    const bool negative = value < 0;
    const std::string word = negative ? "-Infinity" : "Infinity";
    if (static_cast<int>(word.size()) <= w) return right_justified(word, w);
    return right_justified(negative ? "-Inf" : "Inf", w);
  }
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.*f", d, static_cast<double>(value));
  std::string digits = buffer;
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (d == 0) digits.push_back('.');  // Fw.0 still shows the point
  const size_t point = digits.find('.');
  std::string int_part = digits.substr(0, point);
  const std::string frac_part = digits.substr(point + 1);
  const bool zero = digits.find_first_of("123456789") == std::string::npos;
  if (int_part == "0") int_part.clear();
  std::string text = (negative && !zero ? "-" : "") + int_part + "." + frac_part;
  if (int_part.empty() && static_cast<int>(text.size()) < w) text.insert(negative && !zero ? 1 : 0, "0");
  return right_justified(text, w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return -1;
  uint32_t bits;
  std::memcpy(&bits, data, sizeof bits);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  const int w = 1 + data[4] % 13;
  const int d = data[5] % 7;

  std::string line = "|";  // the field is appended to what the line already holds
  reflsyn::textio::edit_f(line, value, w, d);
  const std::string expected = "|" + expected_field(value, w, d);
  if (line != expected) {
    std::fprintf(stderr, "F%d.%d of %a (bits %08x): got \"%s\", expected \"%s\"\n", w, d,
                 static_cast<double>(value), bits, line.c_str() + 1, expected.c_str() + 1);
    std::abort();
  }
  return 0;
}
