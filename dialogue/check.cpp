// The traced-geometry block of reflsyn --check and its sweep summary.
#include "dialogue/check.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "model/model.hpp"

namespace reflsyn::dialogue {
namespace {

using namespace check_labels;

// The model's values are double; the block shows them to the report's decimals through the same
// single-precision editing.
void edit(std::string& line, double value, int width, int decimals) {
  reflsyn::textio::edit_f(line, static_cast<float>(value), width, decimals);
}

double degrees(double radians) {
  return radians * (180.0 / std::numbers::pi);
}

void both(reflsyn::textio::TextLayer& io, std::string_view text) {
  io.line(text);
  io.file_line(text);
}

}  // namespace

void write_check_block(reflsyn::textio::TextLayer& io, const reflsyn::geometry::Design& d) {
  const reflsyn::model::Record record = reflsyn::model::record_of(d);
  const reflsyn::model::Measures m = reflsyn::model::measure(record);
  std::string line;
  // One line: the label, then each value edited with the report's width and decimals (a second value of
  // a pair is a column wider, as the report's Csr line is).
  auto values = [&](std::string_view label, std::initializer_list<double> v, int decimals) {
    line.assign(label);
    int width = 8;
    for (double x : v) edit(line, x, width++, decimals);
    both(io, line);
  };
  both(io, kHeading);
  line.assign(kKind).push_back(' ');
  line.append(reflsyn::model::finite(record) ? reflsyn::model::kind_text(m.kind)
                                             : std::string_view("not known"));
  both(io, line);
  values(kConic, {m.e, m.a}, 3);
  values(kTopEdge, {degrees(m.Tu)}, 2);
  values(kBottomEdge, {degrees(m.Tl)}, 2);
  values(kRimCentre, {m.Csr_x, m.Csr_z}, 3);
  values(kRimX, {m.DSX}, 3);
  values(kRimY, {m.DSY}, 3);
  values(kFeedClearance, {m.Df_mr}, 3);
  values(kRimClearance, {m.Dsr_mr}, 3);
  values(kAperture, {m.aperture}, 3);
  values(kBlocked, {100 * m.blocked_fraction}, 2);
  for (const reflsyn::model::Finding& f : m.findings) {
    line.assign(" warning (").append(f.code).append("): ").append(f.message);
    both(io, line);
  }
}

void SweepFindings::add(float value, const reflsyn::geometry::Design& d) {
  ++rows_;
  const reflsyn::model::Measures m = reflsyn::model::measure(reflsyn::model::record_of(d));
  for (const reflsyn::model::Finding& f : m.findings) {
    auto it =
        std::find_if(tallies_.begin(), tallies_.end(), [&](const Tally& t) { return t.code == f.code; });
    if (it == tallies_.end()) {
      tallies_.push_back({f.code, 1, value});
    } else {
      ++it->rows;
    }
  }
}

void SweepFindings::write(reflsyn::textio::TextLayer& io) const {
  std::string line;
  if (tallies_.empty()) {
    line.assign(kHeading).append(" no warning in ").append(std::to_string(rows_)).append(" rows");
    both(io, line);
    return;
  }
  for (const Tally& t : tallies_) {
    line.assign(" warning (").append(t.code).append("): ").append(std::to_string(t.rows));
    line.append(" of ").append(std::to_string(rows_)).append(" rows, first at ");
    std::string value;
    reflsyn::textio::edit_f(value, t.first, 9, 3);
    line.append(value, value.find_first_not_of(' ') == std::string::npos ? 0 : value.find_first_not_of(' '));
    both(io, line);
  }
}

}  // namespace reflsyn::dialogue
