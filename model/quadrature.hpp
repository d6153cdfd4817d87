// Quadrature rules, the integration schemes of the feed, aperture and far-field sums.
//
// Gauss-Legendre: a rule of n nodes integrates polynomials of degree 2n - 1 exactly; on smooth integrands
// it converges geometrically. Fejer's second rule: the interior Chebyshev extrema, nested (the rule of
// 2n + 1 nodes keeps every node of the rule of n), so a sum refined by doubling reuses every sample it has
// and carries the coarser rule's sum with it for free; on smooth and oscillatory integrands it converges
// about as fast as Gauss-Legendre of the same size. Nodes come in increasing order. Pure functions:
// nothing is cached between calls.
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

// Fejer's second rule of n = N - 1 nodes on [a, b], N a power of two (N >= 2): the nodes
// (a + b)/2 - (b - a)/2 cos(i pi / N), i = 1 .. N - 1, at index i - 1. Node i of the rule of N is node 2i of
// the rule of 2N. It integrates polynomials of degree n (n odd) exactly.
QuadratureRule fejer2(int N, double a, double b);

}  // namespace reflsyn::model
