// The reference build's arithmetic for the rest of the run, for a caller that cannot hold a scope open:
// arith::ScopedArithmetic (arith/arith.hpp) is the interface; this header only keeps main's call working.
#pragma once

#include "arith/arith.hpp"

namespace geometry {

// Sets the calling thread's arithmetic to the reference build's until the program ends. Call it at most
// from one thread: the guard it holds is one for the whole process.
inline void use_reference_arithmetic() {
  static const arith::ScopedArithmetic arithmetic(arith::Build::reference);
}

}  // namespace geometry
