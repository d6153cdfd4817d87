// The console dialogue of reflsyn: banner, output file, option menu, prompts and echoes, the solve and
// its design report, the vary question, the parameter sweep and its table.
//
// W is the working precision of the build (float: reference, double: extended); it reaches the solvers
// and the sweep's row count and sweep value.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "dialogue/labels.hpp"
#include "geometry/geometry.hpp"
#include "textio/textio.hpp"

namespace reflsyn::dialogue {

// Runs one whole session on the given console, in the arithmetic of W (set for the session and restored
// after it); returns the exit status: 0 at the normal end (an option
// number below 1), the diagnostic's number after a failure (the extended build: its own status). With
// `check`, the traced geometry follows every design report and the findings every sweep table
// (dialogue/check.hpp); without it the session is exactly the specified one.
template <class W>
int REFLSYN(reflsyn::textio::LineSource& console_in, reflsyn::textio::ByteSink& console_out,
            reflsyn::textio::ByteSink& error_out, std::string image_name = "reflsyn", bool check = false);

// Reads one answer line (20A1) and classifies it: +1 yes (first deciding letter y Y s S d D j J), -1 no
// (n N), 0 undecided (no deciding letter among the first 20 characters). Writes nothing.
int NYES(reflsyn::textio::TextLayer& io, std::source_location called_from = std::source_location::current());

// The fifteen-line design report of `option` (1 to 5), to the output file only.
void write_report(reflsyn::textio::TextLayer& io, int option, const reflsyn::geometry::Design& d);

// Sweep table. The header goes to the console first for choice 1, to the file first otherwise; each
// row (eight F9.3 fields, seven for options 2 and 3) to the console, then the same bytes to the file.
void write_table_header(reflsyn::textio::TextLayer& io, int option, int choice);
void write_table_row(reflsyn::textio::TextLayer& io, std::string& row, int option, float value,
                     const reflsyn::geometry::Design& d);

// Number of rows of a sweep: trunc((stop - start) / step + 1.4), the most negative 32-bit integer when
// that is not finite or outside the 32-bit range. Reference build: every step in single precision.
//   (10, 20, 3) -> 4   (10, 20, 4) -> 3   (10, 21, 4) -> 4   (0, 2.6, 1) -> 4 (float), 3 (double)
template <class W>
int32_t row_count(float start, float stop, float step);

// The sweep value of row i: start + (i - 1) * step, computed afresh for every row.
template <class W>
float sweep_value(float start, float step, int32_t i);

}  // namespace reflsyn::dialogue
