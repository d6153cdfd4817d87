/*
 * Scopes the floating-point environment around a design engine's work. The constructor saves the
 * caller's environment, sets rounding to nearest, clears both flags and masks every exception; the
 * reference build then flushes results to zero again. The destructor restores it all.
 */
#include "arith/arith.hpp"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define REFLSYN_HAVE_MXCSR 1
#endif

namespace reflsyn::arith {

#ifdef REFLSYN_HAVE_MXCSR
namespace {
// Results below the normal range become zero; operands are taken as they are.
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
}  // namespace
#endif

ScopedArithmetic::ScopedArithmetic(Build build) {
  std::fegetenv(&saved_);
  std::fesetround(FE_TONEAREST);
#ifdef REFLSYN_HAVE_MXCSR
  // The SSE control word is saved apart from the environment so that the destructor can restore it
  // exactly.
  saved_control_ = _mm_getcsr();
  const unsigned kept = saved_control_ & ~(kFlushToZero | kDenormalsAreZero);
  _mm_setcsr((build == Build::reference ? kept | kFlushToZero : kept) | _MM_MASK_MASK);
#else
  (void)build;
#endif
}

ScopedArithmetic::~ScopedArithmetic() {
  std::fesetenv(&saved_);
#ifdef REFLSYN_HAVE_MXCSR
  _mm_setcsr(saved_control_);
#endif
}

}  // namespace reflsyn::arith
