// The fuzz targets' reading of their input: values taken from the front of the bytes, zero-filled when
// the bytes run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace model_fuzz {

template <class T>
T take(const uint8_t*& data, size_t& size) {
  T v{};
  const size_t n = size < sizeof v ? size : sizeof v;
  std::memcpy(&v, data, n);
  data += n, size -= n;
  return v;
}

}  // namespace model_fuzz
