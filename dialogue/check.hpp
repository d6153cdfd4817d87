// reflsyn --check: the exact antenna behind each design, written beside the specified report.
//
// After every design report a block headed " Traced geometry (exact):" goes to the console and to the
// output file: the subreflector's kind, e and a as the geometry's positive numbers, the true edge angles,
// the traced rim ellipse, the two clearances at the true edges of the beam, the traced aperture diameter,
// the blocked share of the aperture, then one line " warning (CODE): sentence" per finding. After a sweep
// table, one line per finding code with the number of rows that raise it and the first such sweep value.
// Labels are 36 characters and values are edited as in the report (lengths F8.3, angles F8.2), so a
// script reads both blocks alike. Nothing here changes the specified report, table or echo lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/labels.hpp"
#include "geometry/geometry.hpp"
#include "textio/textio.hpp"

namespace reflsyn::dialogue {

// Writes the traced-geometry block of the design to the console, then the same line to the output file.
void write_check_block(reflsyn::textio::TextLayer& io, const reflsyn::geometry::Design& d);

// The findings of a sweep's rows, tallied per code in the order first met.
class SweepFindings {
 public:
  // Measures the row's design and counts its findings; `value` is the sweep value as typed.
  void add(float value, const reflsyn::geometry::Design& d);
  // One line per code, to the console and the output file:
  //   " warning (blocked): 3 of 5 rows, first at -40.000"
  // or, with no finding, " Traced geometry (exact): no warning in 5 rows".
  void write(reflsyn::textio::TextLayer& io) const;

 private:
  struct Tally {
    std::string code;
    int64_t rows;
    float first;
  };
  std::vector<Tally> tallies_;
  int64_t rows_ = 0;
};

}  // namespace reflsyn::dialogue
