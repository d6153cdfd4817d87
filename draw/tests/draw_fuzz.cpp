// libFuzzer target: any bytes as an output file. A file is either refused with a ParseError that names
// a line inside it, or read; every design and sweep read is drawn into well-formed XML.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "draw/outfile.hpp"
#include "draw/svg.hpp"
#include "draw/tests/xml_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  reflsyn::draw::OutputFile file;
  try {
    file = reflsyn::draw::parse(text, "fuzz.txt");
  } catch (const reflsyn::draw::ParseError& e) {
    const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (e.line() < 1 || e.line() > lines) std::abort();
    return 0;
  }
  for (size_t i = 0; i < file.designs.size(); ++i)
    if (!reflsyn::draw::testing::xml_problem(reflsyn::draw::design_svg(file.designs[i], "fuzz.txt", 1))
             .empty())
      std::abort();
  for (size_t i = 0; i < file.sweeps.size(); ++i)
    if (!reflsyn::draw::testing::xml_problem(reflsyn::draw::sweep_svg(file.sweeps[i], "fuzz.txt", 1)).empty())
      std::abort();
  return 0;
}
