// Standalone SVG documents: the drawing of a design and the plots of a sweep table.
#pragma once

#include <string>
#include <string_view>

#include "draw/outfile.hpp"

namespace draw {

// The cross-section of one design, to scale, with the traced rays, the guide lines of the report's Csr,
// Tu and Tl, a scale bar and a caption. `source` is the output file's name, `number` the report's
// order in it. What cannot be drawn (degenerate designs) is named in the caption.
std::string design_svg(const DesignBlock& design, std::string_view source, int number);

// One chart per result column of a sweep table against the swept parameter. Rows whose value in a
// chart is not a number (asterisks, infinities, NaN) are left out of that chart and counted in its note.
std::string sweep_svg(const SweepBlock& sweep, std::string_view source, int number);

// Text with the XML special characters replaced by entities.
std::string xml_escape(std::string_view text);

}  // namespace draw
