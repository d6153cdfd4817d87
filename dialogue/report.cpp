// The design report: " Outputs:" and fourteen value lines, to the output file only.
#include "dialogue/dialogue.hpp"

namespace reflsyn::dialogue {

void write_report(reflsyn::textio::TextLayer& io, int option, const reflsyn::geometry::Design& d) {
  io.file_line(labels::kOutputs);
  std::string line;
  for (Quantity q : kReportLayouts[option - 1]) {
    const QuantityText& text = kQuantities[q];
    line.assign(text.label);
    // An angle held in radians is printed in degrees: the held value divided by the degree factor.
    const float value = field(d, q);
    reflsyn::textio::edit_f(line, text.angle ? value / kDegree : value, 8, text.decimals);
    if (q == kXc) reflsyn::textio::edit_f(line, field(d, kZc), 9, kQuantities[kZc].decimals);
    io.file_line(line);
  }
}

}  // namespace reflsyn::dialogue
