// Bytes of text as reflsyn-draw shows them: UTF-8 characters recognised, so that a file name or a line of
// a file in another encoding, or with control bytes, is shown without harm.
#pragma once

#include <cstddef>
#include <string_view>

namespace reflsyn::draw {

// Length of the well-formed UTF-8 character at the start of `text`, 0 if its bytes are not one (an
// overlong form, a surrogate, beyond U+10FFFF, or cut short).
inline size_t utf8_length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < n || byte(1) < lo || byte(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace reflsyn::draw
