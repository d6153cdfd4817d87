// reflsyn-solve: designs of offset Dragonian antennas from the command line, one result per design, as CSV,
// JSON, JSON lines or a readable text block, and the antenna's surfaces as STL, OBJ and rim lists.
//
// A design is the option (1 to 5) and its five prescribed values, angles in degrees, lengths in any one
// unit. The designs come from the command line (one design, or a grid of --vary ranges) or from an input
// file, one design a line. Each is solved by the same solvers as reflsyn, in its reference (single
// precision, subnormal results flushed to zero) or extended arithmetic, and measured by the exact model.
//
// Output is streamed: memory stays flat however many designs. Nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solve/reading.hpp"

namespace reflsyn {
class KeptFiles;
}

namespace reflsyn::solve {

// The program. `args` are the arguments without the program name; `in` is read for --input -. Results go
// to `out` as they are made; a diagnostic is one line on `err`. Returns the exit status: 0 done, 1 a bad
// input line (every earlier result written in full) or a failed write, 2 bad usage (nothing written).
//
// Every design's files (--export, --patterns) exist before its record is written, or none of them does;
// a record that does not get out leaves no file behind. An output file that cannot take a record whole (a
// full disk, a file-size limit) is cut back to the last whole record, a JSON array still closed. An input
// line longer than 1 MiB, or an input that cannot be read, ends the run with status 1.
//
// `fds` names the descriptors behind `in` and `out` when they are the process's own standard channels:
// they are then read and written directly (a read error is told with the system's reason; a regular
// output file can be cut back). -1: the streams are used.
//
// `interrupted`, when set, is asked between designs and inside the long loops of a geometric-optics
// analysis (reflsyn::model::Interrupted); once it answers true the run stops with status 1 and the diagnostic
// "interrupted" (a client that went away, an interrupt in the Python module).
//
// `kept`, when set, keeps the files of --export and --patterns in memory instead of writing them
// (reflsyn/files.hpp): their directories are neither made nor looked at, and no file is created.
struct Descriptors {
  int in = -1, out = -1;
  int err = -1;  // standard error: a progress line goes there by default when it is a terminal
  std::function<bool()> interrupted{};
  reflsyn::KeptFiles* kept = nullptr;
};
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
        Descriptors fds = {});

}  // namespace reflsyn::solve
