// Values of the mathematical library remembered by the bits of their argument, in small direct-mapped
// tables. A sweep changes one prescribed value from row to row, and the rim search probes the same rim
// angles design after design, so most arguments a design passes to the library repeat those of the design
// before. A value read from a table is the value the library gave for that very argument, so every result
// is bit for bit what direct calls give.
//
// A table belongs to one thread: declare it thread_local. It carries nothing a caller could observe.
// Every slot starts as the argument +0, whose values are exact: sine 0, cosine 1, tangent 0, arc tangent
// 0.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace arith {

template <class W>
struct SinCos {
  W sin = 0, cos = 1;
};

struct Tangent {
  template <class W>
  SinCos<W> operator()(W x) const {
    return {std::tan(x), 0};
  }
};
struct ArcTangent {
  template <class W>
  SinCos<W> operator()(W x) const {
    return {std::atan(x), 0};
  }
};
struct SineAndCosine {
  template <class W>
  SinCos<W> operator()(W x) const {
    return {std::sin(x), std::cos(x)};
  }
};

// N slots (a power of two) of Fn's values: SinCos<W> holds the sine and cosine for SineAndCosine, the
// tangent or the arc tangent in `sin` for the others.
template <class W, class Fn, size_t N>
class Remembered {
  static_assert(std::has_single_bit(N));
  using Bits = std::conditional_t<sizeof(W) == 4, uint32_t, uint64_t>;

 public:
  const SinCos<W>& operator()(W x) {
    const Bits bits = std::bit_cast<Bits>(x);
    Slot& slot = slots_[index(bits)];
    if (slot.bits != bits) slot = {bits, Fn{}(x)};
    return slot.value;
  }

 private:
  // A power-of-two size, so a slot's place is the hash shifted.
  struct alignas(4 * sizeof(W)) Slot {
    Bits bits = 0;
    SinCos<W> value{};
  };

  // Fibonacci hashing: the top bits of the argument's bits times 2^w / golden ratio.
  static size_t index(Bits bits) {
    constexpr int kShift = 8 * sizeof(Bits) - std::countr_zero(N);
    if constexpr (sizeof(Bits) == 4)
      return static_cast<size_t>(static_cast<uint32_t>(bits * 2654435761u) >> kShift);
    else
      return static_cast<size_t>((bits * 0x9E3779B97F4A7C15u) >> kShift);
  }

  std::array<Slot, N> slots_{};
};

}  // namespace arith
