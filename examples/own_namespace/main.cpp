// A program with its own model.hpp and namespace model, built against the installed reflsyn: the library's
// names are all under reflsyn::, and its headers under PREFIX/include/reflsyn/ alone.
#include <cstdio>
#include <reflsyn/reflsyn.hpp>

#include "model.hpp"

int main() {
  const model::Analysis mine = model::analysis_of(0.5);
  const std::string_view version = reflsyn::version();
  std::printf("reflsyn %.*s beside the program's own model (efficiency %.1f)\n",
              static_cast<int>(version.size()), version.data(), mine.efficiency);
  return 0;
}
