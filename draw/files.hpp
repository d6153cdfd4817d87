// The program reflsyn-draw: arguments, reading the output file, writing the SVG files.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace reflsyn::draw {

// reflsyn-draw [--out DIR] OUTPUT_FILE; `args` without the program name; OUTPUT_FILE "-" is `in`. One line
// per file written goes to `out`, a one-line error to `err`. Returns the exit status: 0, 1 for a bad file or
// a failed write, 2 for bad arguments.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace reflsyn::draw
