// libFuzzer target: any bytes as a design record, either twelve raw doubles (first byte even) or an option
// and its seven single-precision inputs solved by the design formulas (first byte odd). Nothing may crash or
// hang; a record with a non-finite value gets the one finding not-finite, any other record only the known
// codes, a blocked fraction between 0 and 1, and an antenna whose rays and rims can be asked for. With the
// mode's second bit, the antenna is also analysed at a wavelength from the bytes (any double, or Dm times a
// power of ten from 1e-45 to 1e300) with a feed of any taper: the analysis is refused with a reason or
// gives efficiencies between 0 and 1 (the blockage alone only non-negative), and every pattern figure that
// is not a finite number is explained.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "model/analysis.hpp"
#include "model/model.hpp"
#include "model/tests/fuzz_bytes.hpp"

namespace {

using model_fuzz::take;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = take<uint8_t>(data, size);
  reflsyn::model::Record r;
  if (mode % 2 == 0) {
    for (double* v : {&r.Dm, &r.F, &r.Lm, &r.Ls, &r.Te, &r.To, &r.Tp, &r.H, &r.e, &r.a, &r.C, &r.Beta})
      *v = take<double>(data, size);
  } else {
    reflsyn::geometry::Design d;
    const int option = 1 + take<uint8_t>(data, size) % 5;
    for (float* v : {&d.Dm, &d.F, &d.Lm, &d.Ls, &d.Te, &d.To, &d.Tp}) *v = take<float>(data, size);
    reflsyn::geometry::solve<float>(option, d);
    r = reflsyn::model::record_of(d);
  }

  const reflsyn::model::Measures m = reflsyn::model::measure(r);
  if (!reflsyn::model::finite(r)) {
    if (m.findings.size() != 1 || m.findings[0].code != "not-finite") std::abort();
    return 0;
  }
  for (const reflsyn::model::Finding& f : m.findings) {
    bool known = false;
    // A finite record may still raise not-finite: a feed cone too narrow for double precision to trace.
    for (std::string_view c : reflsyn::model::kFindingCodes) known = known || f.code == c;
    if (!known || f.message.empty()) std::abort();
  }
  if (!(std::isnan(m.blocked_fraction) || (m.blocked_fraction >= 0 && m.blocked_fraction <= 1))) std::abort();

  if (const auto ant = reflsyn::model::Antenna::build(r)) {
    for (double phi : {0.0, 2.0, 4.0}) (void)ant->trace(ant->Te(), phi);
    (void)ant->sub_rim(8);
    (void)ant->main_rim(8);
    (void)ant->shadowed(ant->H(), 0);
    if (mode & 2) {
      const uint8_t scale = take<uint8_t>(data, size);
      const double raw = take<double>(data, size);
      reflsyn::model::Feed feed;
      feed.pattern = scale & 1 ? reflsyn::model::FeedPattern::gaussian : reflsyn::model::FeedPattern::cosq;
      const uint8_t mantissa = take<uint8_t>(data, size), exponent = take<uint8_t>(data, size);
      feed.taper_dB = -std::ldexp(1.0 + mantissa, exponent % 12 - 6);
      reflsyn::model::AnalysisOptions options;
      options.wavelength = scale < 128 ? raw : ant->Dm() * std::pow(10.0, -45 + (scale - 128) * 345 / 127.0);
      const reflsyn::model::Analysis a =
          reflsyn::model::analyse(reflsyn::model::DualReflector(*ant), feed, options);
      if (!a.ok) {
        if (a.refused.empty()) std::abort();
      } else {
        const reflsyn::model::Efficiencies& e = a.efficiencies;
        for (double v : {e.spillover, e.taper, e.polarisation, e.aperture})
          if (!(v >= 0 && v <= 1 + 1e-9)) std::abort();
        if (!(e.blockage >= 0)) std::abort();
        const reflsyn::model::PatternFigures& p = a.pattern;
        const bool gaps = !std::isfinite(a.directivity_dBi) || !std::isfinite(p.hpbw_0) ||
                          !std::isfinite(p.hpbw_90) || !std::isfinite(p.sidelobe_dB) ||
                          !std::isfinite(p.xpol_peak_dB);
        if (gaps && a.unfinished.empty()) std::abort();
      }
    }
  }
  return 0;
}
