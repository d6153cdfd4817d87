// The extremum search: a Fibonacci search with a final halving step, and the subreflector rim objective
// it maximises for every design.
//
// Both are templates on the working type W: float in the reference build, double in the
// extended-precision build. Every named quantity is held in single precision either way; W is the
// precision of the intermediate results inside one formula.
//
// No shared state: a search's result depends only on its arguments and its objective, so searches may run
// on several threads at once. The only thing kept between calls is a table, per thread, of the sines and
// cosines of rim angles already met, which never changes a result. Nothing allocates.
#pragma once

namespace reflsyn::search {

// The function searched: receives the location of the abscissa cell X (so it can read data stored
// beside it) and returns a single-precision value.
using Objective = float (*)(float* X);

// FIBON: maximum (SGN = +1) or minimum (SGN = -1) of FN over [A, B].
//  - R = 1/TOL; R < 2: returns at once (XA = A, XB = B; FA, FB, X untouched; FN not called).
//  - 2 <= R < 3: only the final halving step (3 evaluations).
//  - otherwise the table length N is the first k in 3..25 with FIB(k) >= R (25 at most), and FN is
//    evaluated N + 2 times: 27 times for TOL = 1.0E-5.
//  - Ties in the reduction drop the left part; a NaN comparison drops the right part. Ties at the final
//    probes keep the left half; a NaN keeps the right half.
//  - On return [XA, XB] brackets the extremum; one of FA, FB is a fresh evaluation at its end, the other
//    the mean of the two final probes. X holds the last abscissa evaluated.
// A, B, TOL and SGN are read once, at entry; FN must not change XA or XB (it sees X). The Fibonacci
// table 1, 2, 3, 5, ... 121393 is a constant. Re-entrant: FN may itself search.
template <class W>
void FIBON(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB, Objective FN,
           float& SGN);

// SUMDIA: twice the signed distance from the plane of symmetry of the point where the feed-cone edge ray
// at azimuth phi meets the subreflector. RIMPAR points at five reals: phi, e, a, Te, Ts.
//   SUMDIA = 2 a (e^2 - 1) sin Te sin phi / (1 + e (cos Te cos Ts - sin Te sin Ts cos phi))
// Zero at phi = 0, pi, 2 pi. The quotient is unguarded: infinities and NaNs flow out. Reads the block
// only.
template <class W>
float SUMDIA(float* RIMPAR);

// FIBON(X, A, B, TOL, XA, XB, FA, FB, &SUMDIA<W>, SGN) with X the first element of a rim block: the same
// evaluations, decisions and results bit for bit, with the objective's terms that do not depend on the
// rim angle (the sines and cosines of Te and Ts) formed once per search instead of once per evaluation.
// Elements 2 to 5 of the block must not change during the call (nothing but the search runs).
template <class W>
void FIBON_SUMDIA(float& X, float& A, float& B, float& TOL, float& XA, float& XB, float& FA, float& FB,
                  float& SGN);

}  // namespace reflsyn::search
