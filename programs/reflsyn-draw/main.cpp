// reflsyn-draw [--out DIR] OUTPUT_FILE: SVG drawings of the designs and plots of the sweeps that reflsyn
// wrote into an output file.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "draw/files.hpp"
#include "reflsyn/files.hpp"

int main(int argc, char** argv) {
  // Closed standard channels on /dev/null, so no drawing takes their numbers.
  const int closed = reflsyn::open_closed_standard_channels();
  if (closed < 0) return 1;
  std::signal(SIGXFSZ, SIG_IGN);
  // Standard input read through its own buffer, whose read errors fail the stream (through stdio they
  // looked like the end of the file). Set first: it gives the streams new buffers and clears their state.
  std::ios::sync_with_stdio(false);
  // With standard output closed the list of files has nowhere to go, and the run says so.
  if (closed & 2) std::cout.setstate(std::ios::badbit);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return reflsyn::draw::run(args, std::cin, std::cout, std::cerr);
}
