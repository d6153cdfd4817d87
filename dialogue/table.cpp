// The sweep table: header and rows, written to the console and to the output file.
#include <iterator>
#include <utility>

#include "dialogue/dialogue.hpp"

namespace reflsyn::dialogue {

void write_table_header(reflsyn::textio::TextLayer& io, int option, int choice) {
  const TableHeader& h = table_header(option, choice);
  auto to_console = [&] {
    io.line("");
    io.line(h.upper);
    io.line(h.lower);
  };
  auto to_file = [&] {
    io.file_line("");
    io.file_line(h.upper);
    io.file_line(h.lower);
  };
  if (choice == 1) {
    to_console();
    to_file();
  } else {
    to_file();
    to_console();
  }
}

void write_table_row(reflsyn::textio::TextLayer& io, std::string& row, int option, float value,
                     const reflsyn::geometry::Design& d) {
  // Twice the half interfocal distance, computed afresh from e and a as 2 e a = (e + e) a.
  const float two_c = (d.e + d.e) * d.a;
  row.clear();
  reflsyn::textio::edit_f(row, value, kTableField, kTableDecimals);
  // The columns unrolled, so that each reads its variable directly.
  const bool focal = has_focal_column(option);
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto column = [&](Quantity q) {
      if (q != kF || focal)
        reflsyn::textio::edit_f(row, q == kC ? two_c : field(d, q), kTableField, kTableDecimals);
    };
    (column(kTableResults[I]), ...);
  }
  (std::make_index_sequence<std::size(kTableResults)>{});
  io.line(row);
  io.file_line(row);
}

}  // namespace reflsyn::dialogue
