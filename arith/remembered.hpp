// Sines and cosines remembered by the bits of their argument, in a small direct-mapped table. The rim
// search probes the same rim angles design after design (all of them while a sweep leaves the shape of
// the objective alone), so most of its arguments repeat those of the design before. A value read from the
// table is the value the library gave for that very argument, so every result is bit for bit what direct
// calls give.
//
// A table belongs to one thread: declare it thread_local, and call follow(reflsyn::arith::mode()) before a
// run of look-ups, so that values computed in another arithmetic are dropped. It carries nothing a caller
// could observe. Every slot starts as the argument +0, whose sine 0 and cosine 1 are exact.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace reflsyn::arith {

template <class W>
struct SinCos {
  W sin = 0, cos = 1;
};

// The library's sine and cosine of x, computed afresh.
struct SineAndCosine {
  template <class W>
  SinCos<W> operator()(W x) const {
    return {std::sin(x), std::cos(x)};
  }
};

// N slots (a power of two) of sines and cosines.
template <class W, size_t N>
class SinCosTable {
  static_assert(std::has_single_bit(N));
  using Bits = std::conditional_t<sizeof(W) == 4, uint32_t, uint64_t>;

 public:
  constexpr SinCosTable() = default;

  // Empties the table when the arithmetic is not the one its values were computed in.
  void follow(unsigned mode) {
    if (mode != mode_) *this = SinCosTable(mode);
  }

  const SinCos<W>& operator()(W x) {
    const Bits bits = std::bit_cast<Bits>(x);
    Slot* slot = &slots_[index(bits)];
    if (slot->bits != bits) [[unlikely]]
      slot = fill(slot, bits, x);  // the slot comes back, so its place needs no recomputing after the call
    return slot->value;
  }

 private:
  // A power-of-two size, so a slot's place is the hash shifted.
  struct alignas(4 * sizeof(W)) Slot {
    Bits bits = 0;
    SinCos<W> value{};
  };

  explicit SinCosTable(unsigned mode) : mode_(mode) {}

  [[gnu::noinline, gnu::cold]] static Slot* fill(Slot* slot, Bits bits, W x) {
    *slot = {bits, SineAndCosine{}(x)};
    return slot;
  }

  // Fibonacci hashing: the top bits of the argument's bits times 2^w / golden ratio.
  static size_t index(Bits bits) {
    constexpr int kShift = 8 * sizeof(Bits) - std::countr_zero(N);
    if constexpr (sizeof(Bits) == 4)
      return static_cast<size_t>(static_cast<uint32_t>(bits * 2654435761u) >> kShift);
    else
      return static_cast<size_t>((bits * 0x9E3779B97F4A7C15u) >> kShift);
  }

  std::array<Slot, N> slots_{};
  unsigned mode_ = 0;
};

}  // namespace reflsyn::arith
