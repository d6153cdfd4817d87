// The sweep table: header and rows, written to the console and to the output file.
#include "dialogue/dialogue.hpp"

namespace dialogue {
namespace {

struct Header {
  const char* upper;
  const char* lower;
};

// The fifteen header texts. The first column names the varied parameter; options 2 and 3 have no
// focal-length column. Header 4 starts its lower line with a TAB, as it always has.
constexpr Header kHeaders[15] = {
    {"   Main    Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "   Dia.    Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 1
    {" Subref    Focal     Main    Feed to  Subref   Subref   Subref  Subref",
     " t Main    Length   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 2
    {" Feed 1/2  Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     " Subtend.  Length    Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 3
    {"   Main    Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "\t Offset   Length   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 4
    {"  Feed A   Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Length   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 5
    {"   Main     Main    Feed to  Subref   Subref   Subref   Subref",
     "   Dia.    Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 6
    {"   Main     Main    Feed to  Subref   Subref   Subref   Subref",
     "   Focal   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 7
    {" Subref     Main    Feed to  Subref   Subref   Subref   Subref",
     " t Main    Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 8
    {" Feed 1/2   Main    Feed to  Subref   Subref   Subref   Subref",
     " Subtend.  Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 9
    {"  Feed A    Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 10
    {"  Feed t    Main    Feed to  Subref   Subref   Subref   Subref",
     "  Subref   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 11
    {"  Feed t   Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Subref   Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 12
    {" Feed 1/2  Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     " Subtend.  Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 13
    {"   Main    Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 14
    {"  Feed A   Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 15
};

// Which header an option (row) and vary choice (column) select, counting headers from 1.
constexpr int kHeaderOf[5][5] = {
    {1, 2, 3, 4, 5},      // option 1
    {6, 7, 8, 9, 10},     // option 2
    {6, 7, 11, 9, 10},    // option 3
    {1, 12, 13, 14, 15},  // option 4
    {1, 2, 12, 14, 15},   // option 5
};

}  // namespace

void write_table_header(textio::TextLayer& io, int option, int choice) {
  const Header& h = kHeaders[kHeaderOf[option - 1][choice - 1] - 1];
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

void write_table_row(textio::TextLayer& io, std::string& row, int option, float value,
                     const geometry::Design& d) {
  // Twice the half interfocal distance, computed afresh from e and a as 2 e a = (e + e) a.
  const float two_c = (d.e + d.e) * d.a;
  row.clear();
  textio::edit_f(row, value, 9, 3);
  if (has_focal_column(option)) textio::edit_f(row, d.F, 9, 3);
  for (float v : {d.H, d.Df_mr, d.Dsr_mr, d.DSX, d.DSY, two_c}) textio::edit_f(row, v, 9, 3);
  io.line(row);
  io.file_line(row);
}

}  // namespace dialogue
