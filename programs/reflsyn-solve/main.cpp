// reflsyn-solve: designs, sweeps and grids of offset Dragonian antennas from the command line, as CSV, JSON
// or text, and the antenna's surfaces as STL, OBJ and rim lists.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "reflsyn/files.hpp"
#include "solve/solve.hpp"

int main(int argc, char** argv) {
  // Closed standard channels on /dev/null, so no exported file takes their numbers.
  const int closed = reflsyn::open_closed_standard_channels();
  if (closed < 0) return 1;
  // A file-size limit fails the write (the output is cut back to its last whole record), it does not kill.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // With standard output closed the results have nowhere to go, and the run says so.
  if (closed & 2) std::cout.setstate(std::ios::badbit);
  reflsyn::solve::Descriptors fds;
  fds.in = 0;
  fds.out = (closed & 2) ? -1 : 1;
  fds.err = (closed & 4) ? -1 : 2;
  return reflsyn::solve::run(args, std::cin, std::cout, std::cerr, fds);
}
