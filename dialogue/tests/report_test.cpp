// The design report of each option: which member stands on which line, how it is edited, and that the
// report goes to the output file only.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "dialogue/dialogue.hpp"
#include "geometry/geometry.hpp"
#include "tests/support/support.hpp"
#include "textio/tests/console.hpp"

namespace {

// A record whose every member shows a different value, so a line that prints the wrong member shows.
reflsyn::geometry::Design distinct_record() {
  reflsyn::geometry::Design d;
  d.Dm = 100;
  d.F = 11;
  d.Lm = 31;
  d.Ls = 37;
  d.Te = 0.125f;  // radians:  7.16 degrees
  d.To = -0.5f;   //          -28.65
  d.Tp = 9;
  d.H = 13;
  d.Tu = 0.5f;   //           28.65
  d.Tl = 0.25f;  //           14.32
  d.e = 0.5f;
  d.a = 17;
  d.C = 19;
  d.Csr[0] = -0.25f;
  d.Csr[1] = 99;  // never printed
  // Csr[0] and Csr[2] are the Xc and Zc that share the ellipse-centre line.
  d.Csr[2] = 1.5f;
  d.DSX = 23;
  d.DSY = 29;
  d.Beta = 0.5f;  //           28.648, three decimals
  d.Df_mr = 41;
  d.Dsr_mr = 43;
  return d;
}

// Each expected line is a 36-character label followed by the edited value: lengths in F8.3, angles
// divided by the degree factor in F8.2, Beta in F8.3.
TEST(Report, LayoutOfEachOption) {
  // The value lines of the record above, by line kind.
  const std::map<int, std::string> line = {
      {1, " Main Reflector focal length:         11.000"},
      {2, " Offset angle of main reflector:      -28.65"},
      {3, " Main Reflector Center Offset:        13.000"},
      {4, " MR top edge offset angle:             28.65"},
      {5, " MR bottom edge offset angle:          14.32"},
      {6, " Feed half subtended angle:             7.16"},
      {7, " Subreflector eccentricity:            0.500"},
      {8, " Subreflector parameter a:            17.000"},
      {9, " SR half interfocal distance:         19.000"},
      {10, " Center of approx. SR ellipse:        -0.250    1.500"},
      {11, " Major axis of SR ellipse DSX:        23.000"},
      {12, " Minor axis of SR ellipse DSY:        29.000"},
      {13, " Beta Tilt between SR and MR coord:   28.648"},
      {14, " Lm Distance from SR Po to MR Qo:     31.000"},
      {15, " Ls  feed to subreflector:            37.000"},
      {16, " Df-mr  Fo and upper point:           41.000"},
      {17, " Dsr-mr  Fo to lower point:           43.000"},
  };
  // The line kinds of each option mirror kReportLayouts: options 1 and 4 start with F, 2 and 3
  // with To; 1 and 2 carry Ls after Beta, 3 and 4 Lm; option 5 shows Te fifth and neither Lm nor
  // Ls.
  const std::vector<int> layouts[5] = {
      {1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17}, {2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17},
      {2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17}, {1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17},
      {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17},
  };
  const reflsyn::geometry::Design d = distinct_record();
  for (int option = 1; option <= 5; ++option) {
    // A fresh directory and file for each option, so that each file holds exactly one report.
    reflsyn_test::TempDir dir("reflsyn-dialogue");
    textio_test::Console c("");
    c.io.open_output_file((dir.path() / "report.txt").string());
    // A line written first shows that the report follows what the file already holds.
    c.io.file_line("before");
    reflsyn::dialogue::write_report(c.io, option, d);
    // The file is closed before it is read back; the expected text has every line ending in CR LF.
    c.io.close();
    std::string expected = "before\r\n Outputs:\r\n";
    for (int kind : layouts[option - 1]) {
      const std::string& text = line.at(kind);
      // A label plus an F8 field is 44 characters; the ellipse-centre line adds the F9 Zc field
      // for 53.
      EXPECT_EQ(text.size(), kind == 10 ? 53u : 44u) << kind;
      expected += text + "\r\n";
    }
    EXPECT_EQ(reflsyn_test::read_file(dir.path() / "report.txt"), expected) << "option " << option;
    EXPECT_EQ(c.out.text, "") << "option " << option;
  }
}

// Values too wide for their fields, infinities and NaNs keep the line lengths.
TEST(Report, UnfitValuesKeepTheLayout) {
  reflsyn::geometry::Design d = distinct_record();
  // 123456.000 needs ten characters, more than F8.3 allows, so the field fills with asterisks.
  d.F = 123456.f;
  // Infinity fills the eight-wide field exactly; NaN stands right-justified with blanks before it.
  d.H = std::numeric_limits<float>::infinity();
  d.e = std::numeric_limits<float>::quiet_NaN();
  // In the eight-wide Xc field -Infinity does not fit and shows as -Inf right-justified; the
  // nine-wide Zc field holds it whole.
  d.Csr[0] = -std::numeric_limits<float>::infinity();
  d.Csr[2] = -std::numeric_limits<float>::infinity();
  reflsyn_test::TempDir dir("reflsyn-dialogue");
  textio_test::Console c("");
  c.io.open_output_file((dir.path() / "report.txt").string());
  reflsyn::dialogue::write_report(c.io, 1, d);
  c.io.close();
  const std::string text = reflsyn_test::read_file(dir.path() / "report.txt");
  EXPECT_NE(text.find(" Main Reflector focal length:       ********\r\n"), std::string::npos);
  EXPECT_NE(text.find(" Main Reflector Center Offset:      Infinity\r\n"), std::string::npos);
  EXPECT_NE(text.find(" Subreflector eccentricity:              NaN\r\n"), std::string::npos);
  EXPECT_NE(text.find(" Center of approx. SR ellipse:          -Inf-Infinity\r\n"), std::string::npos);
}

}  // namespace
