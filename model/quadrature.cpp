// Gauss-Legendre nodes by Newton's method on the Legendre polynomial's three-term recurrence.
#include "model/quadrature.hpp"

#include <cmath>
#include <numbers>

namespace reflsyn::model {

namespace {

// P_n(t) by the three-term recurrence, and its derivative P_n'(t) = n (t P_n - P_{n-1}) / (t^2 - 1).
void legendre(int n, double t, double& p, double& dp) {
  double p0 = 1, p1 = t;
  for (int k = 2; k <= n; ++k) {
    const double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  p = p1;
  dp = n * (t * p1 - p0) / (t * t - 1);
}

}  // namespace

QuadratureRule gauss_legendre(int n, double a, double b) {
  QuadratureRule rule;
  if (n < 1) return rule;
  rule.x.resize(n);
  rule.w.resize(n);
  const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
  for (int i = 0; i < (n + 1) / 2; ++i) {
    // Tricomi's estimate of the i-th largest root, then Newton on P_n; the weight from P_n' at the root.
    double t = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5)), p = 0, dp = 1;
    for (int iter = 0; iter < 100; ++iter) {
      legendre(n, t, p, dp);
      const double step = p / dp;
      t -= step;
      if (std::abs(step) < 1e-16) break;
    }
    legendre(n, t, p, dp);
    const double weight = 2 / ((1 - t * t) * dp * dp);
    rule.x[i] = mid - half * t;
    rule.x[n - 1 - i] = mid + half * t;
    rule.w[i] = rule.w[n - 1 - i] = half * weight;
  }
  return rule;
}

QuadratureRule composite_gauss_legendre(int n, int panels, double a, double b) {
  QuadratureRule rule;
  if (panels < 1) return rule;
  const double step = (b - a) / panels;
  for (int p = 0; p < panels; ++p) {
    const QuadratureRule one = gauss_legendre(n, a + p * step, p + 1 == panels ? b : a + (p + 1) * step);
    rule.x.insert(rule.x.end(), one.x.begin(), one.x.end());
    rule.w.insert(rule.w.end(), one.w.begin(), one.w.end());
  }
  return rule;
}

QuadratureRule fejer2(int N, double a, double b) {
  QuadratureRule rule;
  if (N < 2) return rule;
  const double mid = 0.5 * (a + b), half = 0.5 * (b - a), pi = std::numbers::pi;
  for (int i = 1; i < N; ++i) {
    // Weight 4 sin(t) / N sum over odd m < N of sin(m t) / m, t = i pi / N, on [-1, 1].
    const double t = i * pi / N;
    double sum = 0;
    for (int m = 1; m < N; m += 2) sum += std::sin(m * t) / m;
    rule.x.push_back(mid - half * std::cos(t));
    rule.w.push_back(half * 4 * std::sin(t) / N * sum);
  }
  return rule;
}

}  // namespace reflsyn::model
