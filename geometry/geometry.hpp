// Offset Dragonian dual-reflector geometry: the design record and the five solvers DRAGEO1..DRAGEO5.
//
// Frame: origin at the main-reflector focus Fo, plane of symmetry y = 0, the direction at angle t is
// (-sin t, 0, -cos t). The main reflector is a paraboloid of focal length F; Qo, its central point, lies at
// the offset angle To (negative) and height H = 2 F tan(-To/2). The subreflector is a conic of
// eccentricity e and parameter a with foci Fo and the feed point, which lies at 2 C = 2 e a from Fo along
// the angle Beta. Angles are radians, lengths in the unit the user typed.
//
// The solvers test nothing: degenerate designs give infinities and NaNs in the results, and the call
// returns normally. Every solver writes every one of its outputs on every call; Csr[1] is always 0.
//
// A design is a pure function of its inputs and of the calling thread's arithmetic (arith/arith.hpp):
// designs may be solved on several threads at once, each thread holding its own
// reflsyn::arith::ScopedArithmetic. Each thread keeps the library values of the angles of its last design,
// reused when the next design has the same angles bit for bit (a sweep of a length); they never change a
// result. Nothing allocates.
//
// W is the working precision: float in the reference build (every operation rounded to single
// precision), double in the extended build (each formula evaluated in double, each named quantity
// rounded to single precision when stored). The record itself is single precision in both.
#pragma once

namespace reflsyn::geometry {

// The design record: the seven parameters and the thirteen results. Zero at start.
struct Design {
  float Dm = 0, F = 0, Lm = 0, Ls = 0, Te = 0, To = 0, Tp = 0;
  float H = 0, Tu = 0, Tl = 0, e = 0, a = 0, C = 0;
  float Csr[3] = {0, 0, 0};
  float DSX = 0, DSY = 0, Beta = 0, Df_mr = 0, Dsr_mr = 0;
};

// Option 1: prescribed Dm, To, Lm, Te, Tp; derives F and Ls.
template <class W>
void DRAGEO1(float& Dm, float& To, float& Lm, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr);

// Option 2: prescribed Dm, F, Lm, Te, Tp; derives To and Ls.
template <class W>
void DRAGEO2(float& Dm, float& F, float& Lm, float& Te, float& Tp, float& To, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr);

// Option 3: prescribed Dm, F, Ls, Te, Tp; derives To and Lm.
template <class W>
void DRAGEO3(float& Dm, float& F, float& Ls, float& Te, float& Tp, float& To, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Lm,
             float& Df_mr, float& Dsr_mr);

// Option 4: prescribed Dm, To, Ls, Te, Tp; derives F and Lm.
template <class W>
void DRAGEO4(float& Dm, float& To, float& Ls, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Lm,
             float& Df_mr, float& Dsr_mr);

// Option 5: prescribed Dm, To, Lm, Tp and Ls (position 17); derives Te (position 4) and F.
template <class W>
void DRAGEO5(float& Dm, float& To, float& Lm, float& Te, float& Tp, float& F, float& H, float& Tu, float& Tl,
             float& e, float& a, float& C, float (&Csr)[3], float& DSX, float& DSY, float& Beta, float& Ls,
             float& Df_mr, float& Dsr_mr);

// Calls the solver of `option` (1 to 5) with the record's own variables in its argument positions.
// Any other option solves nothing.
template <class W>
void solve(int option, Design& d);

}  // namespace reflsyn::geometry
