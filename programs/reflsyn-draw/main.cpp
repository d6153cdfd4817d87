// reflsyn-draw [--out DIR] OUTPUT_FILE: SVG drawings of the designs and plots of the sweeps that reflsyn
// wrote into an output file.
#include <iostream>
#include <string>
#include <vector>

#include "draw/files.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return draw::run(args, std::cin, std::cout, std::cerr);
}
