// The arithmetic of the two builds, shared by the search and the geometry.
//
// The reference build works in single precision throughout: W = float, results too small for a normal
// single-precision number become zero, exceptions stay masked, rounding is to nearest. The extended build
// evaluates each formula in double precision (W = double), keeps subnormal numbers, and rounds each named
// quantity to single precision when it is stored. Both hold every named quantity in single precision.
#pragma once

#include <cfenv>
#include <type_traits>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace reflsyn::arith {

// The single-precision variable a formula's result is stored in: a no-op in the reference build, the one
// rounding of the formula in the extended build.
//   stored<float>(x) == x      stored<double>(0.1) == 0.100000001490116...
template <class W>
constexpr W stored(W x) {
  return static_cast<W>(static_cast<float>(x));
}

enum class Build { reference, extended };

// The build whose arithmetic the working type W stands for.
template <class W>
inline constexpr Build build_of = std::is_same_v<W, float> ? Build::reference : Build::extended;

// The part of the calling thread's floating-point environment that can change a result: the rounding
// mode and the handling of subnormal numbers. Values remembered from one design for the next are kept
// with it, so a thread that changes its arithmetic never takes a value computed in the other.
inline unsigned mode() {
#if defined(__SSE__) || defined(__x86_64__)
  return _mm_getcsr() & 0xE040u;  // rounding, flush to zero, denormals are zero (not flags or masks)
#else
  return static_cast<unsigned>(std::fegetround());
#endif
}

// Sets the calling thread's floating-point environment to the arithmetic of `build` for the guard's
// lifetime and restores the environment it found when it goes out of scope. Applies to the calling
// thread only: each thread that solves designs holds its own guard. Reference: subnormal results flushed
// to zero (a typed subnormal operand keeps its value: 2E-38 / 1E-38 is 2), exceptions masked, rounding to
// nearest. Extended: subnormal numbers kept, exceptions masked, rounding to nearest.
class ScopedArithmetic {
 public:
  explicit ScopedArithmetic(Build build);
  ~ScopedArithmetic();
  ScopedArithmetic(const ScopedArithmetic&) = delete;
  ScopedArithmetic& operator=(const ScopedArithmetic&) = delete;

 private:
  std::fenv_t saved_;
  unsigned saved_control_ = 0;  // the SSE control and status register, where the processor has one
};

}  // namespace reflsyn::arith
