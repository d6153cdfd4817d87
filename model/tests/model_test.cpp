#include "model/model.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>

namespace model {
namespace {
constexpr float kDegree = 0.017453292f;
double deg(double r) { return r * 180 / std::numbers::pi; }

geometry::Design solved(int option, float Dm, float F, float Lm, float Ls, float Te, float To, float Tp) {
  geometry::Design d;
  d.Dm = Dm, d.F = F, d.Lm = Lm, d.Ls = Ls;
  d.Te = Te * kDegree, d.To = To * kDegree, d.Tp = Tp * kDegree;
  geometry::solve<float>(option, d);
  return d;
}

TEST(ModelScratch, Print) {
  for (auto d : {solved(1, 100, 0, 60, 0, 15, -50, -100), solved(1, 100, 0, 107.772f, 0, 11.8767f, -40.608f, 33.2295f)}) {
    const Measures m = measure(record_of(d));
    std::printf("kind %s e %.3f a %.3f Tu %.2f Tl %.2f Csr %.3f %.3f DSX %.6f DSY %.3f Df %.3f Dsr %.3f ap %.3f c %.3f bl %.4f\n",
                std::string(kind_text(m.kind)).c_str(), m.e, m.a, deg(m.Tu), deg(m.Tl), m.Csr_x, m.Csr_z, m.DSX, m.DSY,
                m.Df_mr, m.Dsr_mr, m.aperture, m.aperture_centre, 100 * m.blocked_fraction);
    for (auto& f : m.findings) std::printf("  %s: %s\n", f.code.c_str(), f.message.c_str());
  }
}
}  // namespace
}  // namespace model
