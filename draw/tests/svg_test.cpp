// The SVG documents: well-formed XML for every kind of block the dialogue writes, captions that carry
// the design's values beside the traced ones and say what could not be drawn, notes on skipped rows.
#include "draw/svg.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "draw/tests/support.hpp"

namespace reflsyn::draw {
namespace {

using testing::reflsyn_file;
using testing::xml_problem;

// A coordinate or size attribute that is not a finite number.
const std::regex kBadCoordinate(R"( (x|y|x1|y1|x2|y2|cx|cy|r|width|height|points)="[^"]*[A-Za-z])");

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(XmlChecker, RejectsMalformedDocuments) {
  EXPECT_EQ(xml_problem("<?xml version=\"1.0\"?>\n<svg a=\"1\"><g/><text>a &amp; b</text></svg>\n"), "");
  for (const char* bad :
       {"<svg><g></svg>", "<svg a=1/>", "<svg>a & b</svg>", "<svg a=\"<\"/>", "<svg/><svg/>",
        "<svg a=\"1\" a=\"2\"/>", "<svg>", "text", "<svg><text>x</txt></svg>"}) {
    EXPECT_NE(xml_problem(bad), "") << bad;
  }
}

// Every report layout in both builds, sweeps with non-finite and no rows, degenerate and overflowing
// designs: every document written is well-formed and has finite coordinates.
TEST(Svg, EveryDocumentIsWellFormed) {
  std::string answers;
  answers += "1\n100\n-100\n60\n15\n-50\ny\n4\n-10,10,10\n-50\ny\n1\n0,1,0\n100\nn\n";
  answers += "2\n100\n-100\n300\n60\n15\ny\n1\n90,110,10\n100\nn\n";
  answers += "3\n100\n-100\n300\n160\n15\nn\n";
  answers += "4\n100\n-100\n160\n15\n-50\nn\n";
  answers += "5\n100\n-100\n60\n160\n-50\nn\n";
  answers += "1\n100\n-100\n60\n15\n0\nn\n";          // To = 0: degenerate
  answers += "1\n9000\n-100\n5400\n15\n-50\nn\n";     // fields all asterisks
  answers += "1\n100000\n-100\n60000\n15\n-50\nn\n";  // asterisks that cannot be recomputed
  answers += "1\n100\n10\n60\n15\n-50\nn\n0\n";       // rays that miss the subreflector
  for (const std::string& file : {reflsyn_file<float>(answers), reflsyn_file<double>(answers)}) {
    const OutputFile f = parse(file, "out.txt");
    ASSERT_EQ(f.designs.size(), 12u);
    ASSERT_EQ(f.sweeps.size(), 3u);
    for (size_t i = 0; i < f.designs.size(); ++i) {
      const std::string svg = design_svg(f.designs[i], "out.txt", static_cast<int>(i + 1));
      EXPECT_EQ(xml_problem(svg), "") << "design " << i + 1;
      EXPECT_FALSE(std::regex_search(svg, kBadCoordinate)) << "design " << i + 1;
    }
    for (size_t i = 0; i < f.sweeps.size(); ++i) {
      const std::string svg = sweep_svg(f.sweeps[i], "out.txt", static_cast<int>(i + 1));
      EXPECT_EQ(xml_problem(svg), "") << "sweep " << i + 1;
      EXPECT_FALSE(std::regex_search(svg, kBadCoordinate)) << "sweep " << i + 1;
    }
  }
}

TEST(Svg, DrawingCarriesTheVerdictTheShadowAndTheReportBesideTheExactValues) {
  const OutputFile f = parse(reflsyn_file<float>(testing::kWorkedAnswers), "out.txt");
  const std::string svg = design_svg(f.designs.at(0), "out.txt", 1);
  for (const char* part :
       {"Blocked: the subreflector shadows 9.3% of the aperture area", "option 1, prescribed Dm Lm Te To Tp",
        "Dm 100.000 (traced aperture 100.000)", "F 311.955", "Beta -66.165\u00b0",
        "subreflector hyperboloid, branch nearer the feed, e 2.752, a 79.947",
        "Tu -57.31\u00b0 (report -54.44\u00b0)", "Df-mr 61.502 (report 81.502)",
        "Dsr-mr -16.299 (report 3.701)", "feed to Po 159.894 (Ls 159.894)", "Po to Qo 60.000 (Lm 60.000)",
        "shadowed: 9.3% of the aperture area", "<polygon", "stroke-dasharray=\"5 4\""}) {
    EXPECT_TRUE(contains(svg, part)) << part;
  }
  EXPECT_FALSE(contains(svg, "not drawn"));
}

TEST(Svg, DegenerateAndOverflowingDesignsSayWhatTheyLack) {
  const OutputFile f = parse(
      reflsyn_file<float>("1\n100\n-100\n60\n15\n0\nn\n1\n9000\n-100\n5400\n15\n-50\nn\n0\n"), "out.txt");
  const std::string flat = design_svg(f.designs.at(0), "out.txt", 1);
  EXPECT_TRUE(contains(flat, "No verdict")) << flat;
  EXPECT_TRUE(contains(flat, "not drawn: subreflector, feed and rays")) << flat;
  EXPECT_TRUE(contains(flat, "e -Inf"));
  EXPECT_TRUE(contains(flat, "<polyline"));  // the paraboloid is still drawn over its rim

  const std::string big = design_svg(f.designs.at(1), "out.txt", 2);
  EXPECT_TRUE(contains(big, "recomputed from the prescribed parameters")) << big;
  EXPECT_TRUE(contains(big, "traced aperture 9000.0")) << big;
}

TEST(Svg, PlotCountsTheRowsItSkips) {
  // The To sweep through 0 has one row of infinities and NaNs; a zero step gives no row.
  const OutputFile f =
      parse(reflsyn_file<float>("1\n100\n-100\n60\n15\n-50\ny\n4\n-10,10,10\n-50\ny\n1\n0,1,0\n100\nn\n0\n"),
            "out.txt");
  const std::string plot = sweep_svg(f.sweeps.at(0), "out.txt", 1);
  EXPECT_TRUE(contains(plot, "Main Offset, To (degrees)"));
  EXPECT_TRUE(contains(plot, "Focal Length (F)"));
  EXPECT_TRUE(contains(plot, "Subref 2*C (2 e a)"));
  EXPECT_TRUE(contains(plot, "1 of 3 rows skipped"));
  EXPECT_EQ(xml_problem(plot), "");

  const std::string empty = sweep_svg(f.sweeps.at(1), "out.txt", 2);
  EXPECT_TRUE(contains(empty, "the sweep produced no row"));
  EXPECT_TRUE(contains(empty, "Main Dia., Dm (length unit)"));
}

// A sweep whose DSY column only wobbles in its last printed digit, and whose F column has values of
// nine characters.
std::string noisy_sweep() {
  auto lines = testing::lines_of(reflsyn_file<float>(testing::kWorkedAnswers));
  const char* dsy[] = {"   82.276", "   82.277", "   82.279"};
  const char* f[] = {"-9273.389", "-9273.379", "-9273.369"};
  for (int r = 0; r < 3; ++r) {
    lines[29 + r].replace(54, 9, dsy[r]);
    lines[29 + r].replace(9, 9, f[r]);
  }
  return testing::joined(lines);
}

TEST(Svg, SweepChartsShowNoiseFlatZeroLinesAndWholeTickLabels) {
  const OutputFile f = parse(noisy_sweep(), "out.txt");
  const std::string plot = sweep_svg(f.sweeps.at(0), "out.txt", 1);
  EXPECT_EQ(xml_problem(plot), "");
  // Guards against stretching single-precision noise into a trend: DSY varies by 0.003 only.
  EXPECT_TRUE(contains(plot, "drawn flat: varies by less than 0.004 about 82.277")) << plot;
  EXPECT_EQ(plot.find("drawn flat", plot.find("drawn flat") + 1), std::string::npos);  // only that chart
  // The two clearance charts have a zero line.
  size_t zero_lines = 0;
  for (size_t at = plot.find("stroke=\"#888888\""); at != std::string::npos;
       at = plot.find("stroke=\"#888888\"", at + 1))
    ++zero_lines;
  EXPECT_EQ(zero_lines, 2u);
  // Every right-aligned tick label ("-9273.385") fits on the page, at the width of DejaVu Sans digits.
  const std::regex end_text(
      R"re(<text x="([0-9.-]+)" y="[0-9.-]+" text-anchor="end" font-size="10">([^<]*)</text>)re");
  size_t labels = 0;
  for (auto it = std::sregex_iterator(plot.begin(), plot.end(), end_text); it != std::sregex_iterator();
       ++it) {
    ++labels;
    EXPECT_GE(std::stod((*it)[1]) - 0.64 * 10 * (*it)[2].length(), 0) << (*it)[2];
  }
  EXPECT_GT(labels, 20u);
  // The three charts of values the report gets wrong (Df-mr, Dsr-mr, DSX) carry the exact trace beside it.
  size_t exact = 0;
  for (size_t at = plot.find("dashed green: exact trace"); at != std::string::npos;
       at = plot.find("dashed green: exact trace", at + 1))
    ++exact;
  EXPECT_EQ(exact, 3u);
}

TEST(Svg, LongSweepsStaySmall) {
  // Guards against one polyline point and one marker per row: 20000 rows would make megabytes.
  const OutputFile f =
      parse(reflsyn_file<float>("1\n100\n-100\n60\n15\n-50\ny\n1\n1,20000,1\n100\nn\n0\n"), "out.txt");
  ASSERT_EQ(f.sweeps.at(0).rows.count(), 20000u);
  const std::string plot = sweep_svg(f.sweeps.at(0), "out.txt", 1);
  EXPECT_LT(plot.size(), 150000u);
  EXPECT_EQ(plot.find("<circle"), std::string::npos);
  EXPECT_EQ(xml_problem(plot), "");
}

TEST(Svg, EscapesTheFileName) {
  const OutputFile f = parse(reflsyn_file<float>(testing::kWorkedAnswers), "out.txt");
  const std::string svg = design_svg(f.designs.at(0), "a&b<c>\"d\".txt", 1);
  EXPECT_EQ(xml_problem(svg), "");
  EXPECT_TRUE(contains(svg, "a&amp;b&lt;c&gt;&quot;d&quot;.txt"));
  EXPECT_EQ(xml_problem(sweep_svg(f.sweeps.at(0), "x&y.txt", 1)), "");

  // Names are bytes: one in Latin-1 shows its odd byte as the replacement character, and a long name
  // wrapped across caption lines is not cut inside a character.
  const std::string latin1 = design_svg(f.designs.at(0), "r\xe9sultat.txt", 1);
  EXPECT_EQ(xml_problem(latin1), "");
  EXPECT_TRUE(contains(latin1, "r\uFFFDsultat.txt"));
  const std::string long_name = std::string(119, 'a') + "\u00e9b.txt";
  EXPECT_EQ(xml_problem(design_svg(f.designs.at(0), long_name, 1)), "");
  EXPECT_EQ(xml_problem(sweep_svg(f.sweeps.at(0), long_name, 1)), "");
}

}  // namespace
}  // namespace reflsyn::draw
