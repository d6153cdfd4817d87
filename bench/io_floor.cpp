// The I/O floor of a sweep: writes `rows` pairs of table-sized lines (72 characters and CR LF), each
// line with one write call, first to standard output (the console) and then to the named file, as a
// sweep writes its rows. Nothing is computed or edited; what this costs is the least any program can
// spend while handing every completed line to the operating system at once.
//   reflsyn_io_floor FILE ROWS
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "textio/textio.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE ROWS\n", argv[0]);
    return 2;
  }
  const long rows = std::strtol(argv[2], nullptr, 10);
  const int file = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    std::perror(argv[1]);
    return 1;
  }
  // A row of the option-1 diameter table (the row of Dm = 10), as long as every row of that table.
  // Written through the program's own sink, one write call per line.
  constexpr std::string_view line =
      "   10.000   31.196   29.093   26.806   15.143   17.974    5.883  -30.296\r\n";
  static_assert(line.size() == 74);
  reflsyn::textio::FdSink console(1), out(file);
  for (long i = 0; i < rows; ++i) {
    if (!console.write(line) || !out.write(line)) {
      std::perror("write");
      return 1;
    }
  }
  return ::close(file) == 0 ? 0 : 1;
}
