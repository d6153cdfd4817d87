// Standalone SVG documents: the drawing of a design and the plots of a sweep table.
#pragma once

#include <string>
#include <string_view>

#include "draw/outfile.hpp"

namespace reflsyn::draw {

// The cross-section of one design, to scale, as planned by plan_design (design_plan.hpp) from the exact
// model: reflectors, rays, the shadow on the aperture, guide lines, labels, a scale bar and a caption
// whose first line is the verdict. `source` is the output file's name, `number` the report's order in it.
std::string design_svg(const DesignBlock& design, std::string_view source, int number);

// One chart per result column of a sweep table against the swept parameter. Rows whose value in a
// chart is not a number (asterisks, infinities, NaN) are left out of that chart and counted in its note;
// the clearance charts have a zero line, the charts of Df-mr, Dsr-mr and DSX the exact values beside the
// report's, and a column that only wobbles in its last printed digit is drawn flat.
std::string sweep_svg(const SweepBlock& sweep, std::string_view source, int number);

// Text with the XML special characters replaced by entities.
std::string xml_escape(std::string_view text);

}  // namespace reflsyn::draw
