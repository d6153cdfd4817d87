// reflsyn: designs offset Dragonian dual-reflector antennas from the console.
// The same source builds the reference program (single-precision arithmetic throughout) and, with
// REFLSYN_EXTENDED, the extended-precision program.
#include <csignal>
#include <string>
#include <string_view>
#include <type_traits>

#include "dialogue/dialogue.hpp"
#include "reflsyn/files.hpp"
#include "reflsyn/version.hpp"
#include "textio/textio.hpp"

#ifdef REFLSYN_EXTENDED
using Work = double;
#else
using Work = float;
#endif

namespace {

// The process-wide set-up a run relies on, made before anything is opened. Returns false when a
// standard channel cannot be made usable.
bool prepare_process() {
  // A closed standard channel is opened on /dev/null, so the output file can never take descriptor 0, 1
  // or 2 and receive console lines or diagnostics.
  if (reflsyn::open_closed_standard_channels() < 0) return false;
  // A console that has gone away, or a file that has reached the file-size limit, must end the run with
  // diagnostic 38 and the file cut back to its last whole line, not kill the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

constexpr std::string_view kUsage =
    " [--check] [--help]\n"
    "Designs offset Dragonian dual-reflector antennas: answer the prompts; every design report and sweep\n"
    "table goes to the output file named at the first prompt.\n"
    "  --check  after every design report, the exact antenna traced in double precision: the subreflector's\n"
    "           kind, the true edge angles, rim, clearances and blocked share of the aperture, and a\n"
    "           warning line for each finding; after every sweep table, the findings per code. Written to\n"
    "           the console and to the output file; the specified lines are unchanged.\n"
    "  --help   print this and exit\n"
    "  --version  print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  if (!prepare_process()) return reflsyn::textio::kOpenFailure;
  std::string image = argc > 0 && argv[0] ? argv[0] : "reflsyn";
  image.erase(0, image.find_last_of('/') + 1);
  const std::string usage = "usage: " + image + std::string(kUsage);
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (arg == "--help" || arg == "-h") {
      return reflsyn::textio::FdSink(1).write(usage) ? 0 : 1;
    } else if (arg == "--version") {
      return reflsyn::textio::FdSink(1).write(image + " " + std::string(reflsyn::version()) + "\n") ? 0 : 1;
    } else {
      reflsyn::textio::FdSink error_out(2);
      error_out.write(image + ": unknown argument \"" + std::string(arg) + "\"\n" + usage);
      return 2;
    }
  }
  reflsyn::textio::FdLineSource console_in(0);
  reflsyn::textio::FdSink console_out(1), error_out(2);
  return reflsyn::dialogue::REFLSYN<Work>(console_in, console_out, error_out, image, check);
}
