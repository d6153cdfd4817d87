// libFuzzer target: any bytes as a design record, either twelve raw doubles (first byte even) or an option
// and its seven single-precision inputs solved by the design formulas (first byte odd). Nothing may crash or
// hang; a record with a non-finite value gets the one finding not-finite, any other record only the known
// codes, a blocked fraction between 0 and 1, and an antenna whose rays and rims can be asked for.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "model/model.hpp"
#include "model/tests/fuzz_bytes.hpp"

namespace {

using model_fuzz::take;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = take<uint8_t>(data, size);
  model::Record r;
  if (mode % 2 == 0) {
    for (double* v : {&r.Dm, &r.F, &r.Lm, &r.Ls, &r.Te, &r.To, &r.Tp, &r.H, &r.e, &r.a, &r.C, &r.Beta})
      *v = take<double>(data, size);
  } else {
    geometry::Design d;
    const int option = 1 + take<uint8_t>(data, size) % 5;
    for (float* v : {&d.Dm, &d.F, &d.Lm, &d.Ls, &d.Te, &d.To, &d.Tp}) *v = take<float>(data, size);
    geometry::solve<float>(option, d);
    r = model::record_of(d);
  }

  const model::Measures m = model::measure(r);
  if (!model::finite(r)) {
    if (m.findings.size() != 1 || m.findings[0].code != "not-finite") std::abort();
    return 0;
  }
  for (const model::Finding& f : m.findings) {
    bool known = false;
    for (std::string_view c : model::kFindingCodes) known = known || (f.code == c && c != "not-finite");
    if (!known || f.message.empty()) std::abort();
  }
  if (!(std::isnan(m.blocked_fraction) || (m.blocked_fraction >= 0 && m.blocked_fraction <= 1))) std::abort();

  if (const auto ant = model::Antenna::build(r)) {
    for (double phi : {0.0, 2.0, 4.0}) (void)ant->trace(ant->Te(), phi);
    (void)ant->sub_rim(8);
    (void)ant->main_rim(8);
    (void)ant->shadowed(ant->H(), 0);
  }
  return 0;
}
