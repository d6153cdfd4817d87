#include "geometry/fp_environment.hpp"

#include <cfenv>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define REFLSYN_HAVE_MXCSR 1
#endif

namespace geometry {

#ifdef REFLSYN_HAVE_MXCSR
namespace {
constexpr unsigned kFlushToZero = 0x8000;       // results below the normal range become zero
constexpr unsigned kDenormalsAreZero = 0x0040;  // subnormal operands are read as zero
}  // namespace
#endif

void use_reference_arithmetic() {
  std::fesetround(FE_TONEAREST);
#ifdef REFLSYN_HAVE_MXCSR
  _mm_setcsr((_mm_getcsr() | kFlushToZero | kDenormalsAreZero) | _MM_MASK_MASK);
#endif
}

void use_default_arithmetic() {
  std::fesetround(FE_TONEAREST);
#ifdef REFLSYN_HAVE_MXCSR
  _mm_setcsr((_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero)) | _MM_MASK_MASK);
#endif
}

}  // namespace geometry
