// The program reflsyn-draw: arguments, reading the output file, writing the SVG files.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace draw {

// Writes `content` to dir/name through a temporary file in dir that is renamed into place, so the name
// holds either a complete file or nothing new. Returns an empty string, or the reason of the failure
// (the temporary file is then removed).
std::string write_atomically(const std::filesystem::path& dir, const std::string& name,
                             std::string_view content);

// reflsyn-draw OUTPUT_FILE [--out DIR]; `args` without the program name. One line per file written goes
// to `out`, a one-line error to `err`. Returns the exit status: 0, 1 for a bad file or a failed
// write, 2 for bad arguments.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace draw
