#include "geometry/fp_environment.hpp"

#include <cfenv>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define REFLSYN_HAVE_MXCSR 1
#endif

namespace geometry {

#ifdef REFLSYN_HAVE_MXCSR
namespace {
// Results below the normal range become zero. Operands are taken as they are: a subnormal can only
// come from a typed answer, and it keeps its value (2E-38 / 1E-38 is 2, not infinity).
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
}  // namespace
#endif

void use_reference_arithmetic() {
  std::fesetround(FE_TONEAREST);
#ifdef REFLSYN_HAVE_MXCSR
  _mm_setcsr(((_mm_getcsr() | kFlushToZero) & ~kDenormalsAreZero) | _MM_MASK_MASK);
#endif
}

void use_default_arithmetic() {
  std::fesetround(FE_TONEAREST);
#ifdef REFLSYN_HAVE_MXCSR
  _mm_setcsr((_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero)) | _MM_MASK_MASK);
#endif
}

}  // namespace geometry
