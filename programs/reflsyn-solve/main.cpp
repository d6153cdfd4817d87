// reflsyn-solve: designs, sweeps and grids of offset Dragonian antennas from the command line, as CSV, JSON
// or text, and the antenna's surfaces as STL, OBJ and rim lists.
#include <iostream>
#include <string>
#include <vector>

#include "solve/solve.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return solve::run(args, std::cin, std::cout, std::cerr);
}
