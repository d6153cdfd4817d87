// reflsyn: designs offset Dragonian dual-reflector antennas from the console.
// The same source builds the reference program (single-precision arithmetic throughout) and, with
// REFLSYN_EXTENDED, the extended-precision program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

namespace {

// The process-wide set-up a run relies on, made before anything is opened. Returns false when a
// standard channel cannot be made usable.
bool prepare_process() {
  // A closed standard channel is opened on /dev/null, so the output file can never take descriptor 0, 1
  // or 2 and receive console lines or diagnostics.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) return false;  // descriptors below fd are open, so /dev/null takes fd itself
  }
  // A console that has gone away, or a file that has reached the file-size limit, must end the run with
  // diagnostic 38 and the file cut back to its last whole line, not kill the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!prepare_process()) return textio::kOpenFailure;
  if constexpr (std::is_same_v<Work, float>) geometry::use_reference_arithmetic();
  std::string image = argc > 0 && argv[0] ? argv[0] : "reflsyn";
  image.erase(0, image.find_last_of('/') + 1);
  textio::FdLineSource console_in(0);
  textio::FdSink console_out(1), error_out(2);
  return dialogue::REFLSYN<Work>(console_in, console_out, error_out, image);
}
