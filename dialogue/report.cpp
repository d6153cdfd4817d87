// The design report: " Outputs:" and fourteen value lines, to the output file only.
#include "dialogue/dialogue.hpp"

namespace dialogue {

void write_report(textio::TextLayer& io, int option, const geometry::Design& d) {
  io.file_line(labels::kOutputs);
  std::string line;
  for (Quantity q : kReportLayouts[option - 1]) {
    const QuantityText& text = kQuantities[q];
    line.assign(text.label);
    // An angle held in radians is printed in degrees: the held value divided by the degree factor.
    const float value = field(d, q);
    textio::edit_f(line, text.angle ? value / kDegree : value, 8, text.decimals);
    if (q == kXc) textio::edit_f(line, field(d, kZc), 9, kQuantities[kZc].decimals);
    io.file_line(line);
  }
}

}  // namespace dialogue
