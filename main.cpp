// reflsyn: designs offset Dragonian dual-reflector antennas from the console.
// The same source builds the reference program (single-precision arithmetic throughout) and, with
// REFLSYN_EXTENDED, the extended-precision program.
#include <string>
#include <type_traits>

#include "dialogue/dialogue.hpp"
#include "geometry/fp_environment.hpp"
#include "textio/textio.hpp"

#ifdef REFLSYN_EXTENDED
using Work = double;
#else
using Work = float;
#endif

int main(int argc, char** argv) {
  if constexpr (std::is_same_v<Work, float>) geometry::use_reference_arithmetic();
  std::string image = argc > 0 && argv[0] ? argv[0] : "reflsyn";
  image.erase(0, image.find_last_of('/') + 1);
  textio::FdLineSource console_in(0);
  textio::FdSink console_out(1), error_out(2);
  return dialogue::REFLSYN<Work>(console_in, console_out, error_out, image);
}
