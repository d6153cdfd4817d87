// The model tests' antennas: a design of the console program's formulas (single precision, as it reports
// them) widened into the exact model's record. Angles in degrees as typed.
#pragma once

#include <numbers>

#include "geometry/geometry.hpp"
#include "model/model.hpp"

namespace reflsyn::model::tests {

inline Record solved(int option, double Dm, double F, double Lm, double Ls, double Te, double To, double Tp) {
  constexpr double deg = std::numbers::pi / 180;
  reflsyn::geometry::Design d;
  d.Dm = Dm, d.F = F, d.Lm = Lm, d.Ls = Ls;
  d.Te = Te * deg, d.To = To * deg, d.Tp = Tp * deg;
  reflsyn::geometry::solve<float>(option, d);
  return record_of(d);
}

}  // namespace reflsyn::model::tests
