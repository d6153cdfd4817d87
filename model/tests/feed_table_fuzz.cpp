// libFuzzer target: any bytes as a .cut file read as a feed's pattern. It is read or refused with one line
// naming the file and a line; a table read gives finite components everywhere, a reach within (0, 180]
// degrees, a finite total power and a phase centre that is finite or NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/feed_table.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<reflsyn::model::FeedTable> t =
      reflsyn::model::FeedTable::parse(text, "fuzz.cut", error);
  if (!t) {
    check(error.rfind("fuzz.cut:", 0) == 0 && error.find('\n') == std::string::npos);
    return 0;
  }
  check(error.empty());
  check(t->theta_max() > 0 && t->theta_max() <= 3.1415926535897932 + 1e-6);
  check(std::isfinite(t->total_power()) && t->total_power() >= 0);
  const double z = t->phase_centre_wavelengths();
  check(std::isfinite(z) || std::isnan(z));
  for (double theta : {0.0, 0.1, 0.7, 1.5, 3.1})
    for (double phi : {0.0, 0.4, 2.0, 4.5, 6.2}) {
      const reflsyn::model::FeedComponents c = t->at(theta, phi);
      check(std::isfinite(c.x.real()) && std::isfinite(c.x.imag()) && std::isfinite(c.y.real()) &&
            std::isfinite(c.y.imag()));
    }
  return 0;
}
