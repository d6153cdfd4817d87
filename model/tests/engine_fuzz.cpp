// libFuzzer target: any bytes as an option, a family and the seven values the options prescribe from. Nothing
// may crash or hang; the engine returns designs or findings, every design finite with positive lengths, a
// negative offset angle (zero on the axis) and a feed cone below 90 degrees, of a kind the family admits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "model/engine.hpp"
#include "model/tests/fuzz_bytes.hpp"

using model_fuzz::take;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int option = take<uint8_t>(data, size) % 7;  // 0 and 6 are bad options
  const auto family = reflsyn::model::Family(take<uint8_t>(data, size) % 3);
  reflsyn::model::Record v;
  for (double* x : {&v.Dm, &v.F, &v.Lm, &v.Ls, &v.Te, &v.To, &v.Tp}) *x = take<double>(data, size);
  const reflsyn::model::ExactDesigns x = reflsyn::model::exact_designs(option, v, family);
  if (x.designs.empty() && x.findings.empty()) std::abort();
  for (const reflsyn::model::ExactDesign& d : x.designs) {
    const reflsyn::model::Record& g = d.record;
    for (double q : {g.Dm, g.F, g.Lm, g.Ls, g.Te, g.To, g.Tp, g.H, g.e, g.a, g.C, g.Beta})
      if (!std::isfinite(q)) std::abort();
    if (!(g.F > 0 && g.Lm > 0 && g.Ls > 0 && g.C > 0)) std::abort();
    // An on-axis antenna (the feed axis along the paraboloid's, options 2 and 3) has To = Beta = H = 0.
    const bool on_axis = std::sin(0.5 * g.Tp) == 0;
    if (!(g.Te > 0 && g.Te < std::numbers::pi / 2 &&
          (on_axis ? g.To == 0 && g.H == 0 && g.Beta == 0 : g.To < 0)))
      std::abort();
    if (!reflsyn::model::admits(family, d.kind)) std::abort();
  }
  return 0;
}
