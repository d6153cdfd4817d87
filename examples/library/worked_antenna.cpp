// The README's worked antenna (option 1: Dm 100, Lm 60, Te 15, To -50, Tp -100) designed exactly, and its
// aperture efficiency by geometric optics at a wavelength of 1, so that Dm = 100 wavelengths.
#include <cstdio>
#include <reflsyn/reflsyn.hpp>
#include <string>

int main() {
  reflsyn::Prescription p;
  p.option = 1;
  p.values[reflsyn::Dm] = 100;
  p.values[reflsyn::Lm] = 60;
  p.values[reflsyn::Te] = 15;
  p.values[reflsyn::To] = -50;
  p.values[reflsyn::Tp] = -100;
  reflsyn::DesignSettings settings;
  settings.engine = reflsyn::Engine::exact;
  for (reflsyn::Design& d : reflsyn::design(p, settings)) {
    if (!d.solved) {
      for (const auto& f : d.findings) std::printf("warning (%s): %s\n", f.code.c_str(), f.message.c_str());
      return 1;
    }
    reflsyn::AnalysisSettings analysis;
    analysis.wavelength = 1;
    reflsyn::analyse(d, analysis);
    std::printf("reflsyn %s: solution %d (%s), F = %.6f, aperture efficiency %.6f\n",
                std::string(reflsyn::version()).c_str(), d.solution,
                std::string(reflsyn::model::kind_text(d.kind)).c_str(), d.record.F, d.efficiencies.aperture);
  }
  return 0;
}
