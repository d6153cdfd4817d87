// Gauss-Legendre quadrature rules, the integration scheme of the feed, aperture and far-field sums.
//
// A rule of n nodes integrates polynomials of degree 2n - 1 exactly; on smooth integrands it converges
// geometrically. Nodes come in increasing order. Pure functions: nothing is cached between calls.
#pragma once

#include <vector>

namespace reflsyn::model {

struct QuadratureRule {
  std::vector<double> x;  // nodes
  std::vector<double> w;  // weights, summing to the length of the interval
};

// The n-node Gauss-Legendre rule on [a, b] (n >= 1).
QuadratureRule gauss_legendre(int n, double a, double b);

// The same rule repeated on `panels` equal panels of [a, b], for integrands with long tails or steep fronts.
QuadratureRule composite_gauss_legendre(int n, int panels, double a, double b);

}  // namespace reflsyn::model
