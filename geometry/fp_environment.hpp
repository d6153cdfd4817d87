// The processor's floating-point environment of the reference build.
#pragma once

namespace geometry {

// Reference arithmetic: results too small for a normal single-precision number become zero (a typed
// subnormal operand keeps its value), exceptions stay masked, rounding to nearest. The extended build does
// not call this and keeps subnormal numbers. Applies to the calling thread.
void use_reference_arithmetic();

// Keeps subnormal numbers again, as the extended build does (for tests that run both builds).
void use_default_arithmetic();

}  // namespace geometry
