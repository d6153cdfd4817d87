// Drawings of .cut files: the cuts of one file, or of two over each other (a computed pattern against a
// measured one), co- and cross-polar in dB against the varying angle, one panel per cut of the first file
// (polar cuts by their azimuth C, conical ones by their polar angle), the second file's cut of the same
// kind and angle drawn over it. The components: ICOMP 1 (E_theta, E_phi) turned into Ludwig-3 co- (x) and
// cross-polar (y) parts about the file's z axis; ICOMP 2 right- as co-, left-hand circular as cross-polar;
// ICOMP 3 as written; the others as their two numbers' magnitudes. Levels in dB below each file's own
// co-polar peak (files of different scales compare by shape), the peak's level in dB said in the heading
// (dBi for a file in the suites' normalisation). At most 48 panels, the first file's first 48 cuts.
#pragma once

#include <string>
#include <vector>

#include "model/feed_table.hpp"

namespace reflsyn::draw {

struct CutFile {
  std::string name;  // as shown
  std::vector<reflsyn::model::CutRecord> cuts;
};

// The SVG document of one or two files (the first's cuts make the panels).
std::string cut_file_svg(const std::vector<CutFile>& files);

}  // namespace reflsyn::draw
