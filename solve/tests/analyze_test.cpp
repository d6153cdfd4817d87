// reflsyn-solve --analyze: its options and their errors, the fields it adds, and the pattern files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "solve/tests/support.hpp"

namespace solve::testing {
namespace {

double number(const std::map<std::string, std::string>& row, const std::string& key) {
  const auto it = row.find(key);
  return it == row.end() || it->second.empty() ? std::nan("") : std::strtod(it->second.c_str(), nullptr);
}

TEST(AnalysisSolve, BadValuesGiveOneLineAndStatusTwo) {
  struct Case {
    Args more;
    std::string error;
  };
  const Case cases[] = {
      {{"--analyze", "--wavelength", "0"}, "--wavelength: needs a positive number, not \"0\""},
      {{"--analyze", "--wavelength", "-1"}, "--wavelength: needs a positive number, not \"-1\""},
      {{"--analyze", "--wavelength", "1cm"}, "--wavelength: \"1cm\" is not a number"},
      {{"--analyze", "--wavelength", "1", "--taper", "0"},
       "--taper: needs a negative edge taper in dB, not \"0\""},
      {{"--analyze", "--wavelength", "1", "--taper", "12"},
       "--taper: needs a negative edge taper in dB, not \"12\""},
      {{"--analyze", "--wavelength", "1", "--feed", "horn"}, "--feed: needs cosq or gaussian, not \"horn\""},
      {{"--analyze", "--wavelength", "1", "--polarisation", "z"},
       "--polarisation: needs x, y, rhc or lhc, not \"z\""},
      {{"--analyze", "--frequency", "1e10", "--unit", "km"}, "--unit: needs m, cm, mm, in or ft, not \"km\""},
      {{"--analyze", "--frequency", "1e10"}, "--frequency needs --unit (m, cm, mm, in or ft)"},
      {{"--analyze", "--wavelength", "1", "--frequency", "1e10", "--unit", "m"},
       "--wavelength and --frequency cannot both be given"},
      {{"--analyze"}, "--analyze needs --wavelength L or --frequency HZ with --unit"},
      {{"--wavelength", "1"}, "--wavelength needs --analyze"},
      {{"--taper", "-10"}, "--taper needs --analyze"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_on(worked_with(c.more));
    EXPECT_EQ(o.status, 2) << c.error;
    EXPECT_EQ(o.err, "reflsyn-solve: " + c.error + "\n");
    EXPECT_EQ(o.out, "");
  }
}

// The worked design at 100 wavelengths, by wavelength and by frequency (1 cm units at 29.9792458 GHz),
// with the figures the library gives; a grid analyses every row.
TEST(AnalysisSolve, FieldsOfTheWorkedDesignAndAGrid) {
  const Outcome a = run_on(worked_with({"--analyze", "--wavelength", "1", "--format", "csv"}));
  const Outcome b =
      run_on(worked_with({"--analyze", "--frequency", "29.9792458e9", "--unit", "cm", "--format", "csv"}));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(
      a.out.find(",blocked_fraction,spillover_eff,taper_eff,polarisation_eff,blockage_eff,aperture_eff,"
                 "directivity_dBi,hpbw_0_deg,hpbw_90_deg,sidelobe_dB,sidelobe_deg,xpol_peak_dB,findings\r\n"),
      std::string::npos);
  const auto rows = csv_rows(a.out), same = csv_rows(b.out);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_NEAR(number(rows[0], "spillover_eff"), 0.9391, 1e-4);
  EXPECT_NEAR(number(rows[0], "blockage_eff"), 0.8836, 1e-4);
  EXPECT_NEAR(number(rows[0], "aperture_eff"), 0.7166, 1e-4);
  EXPECT_NEAR(number(rows[0], "directivity_dBi"), 48.50, 0.005);
  EXPECT_NEAR(number(rows[0], "hpbw_90_deg"), 0.662, 0.001);
  EXPECT_LT(number(rows[0], "xpol_peak_dB"), -100);
  EXPECT_NEAR(number(same[0], "directivity_dBi"), number(rows[0], "directivity_dBi"), 1e-6);

  const Outcome grid =
      run_on({"--option",    "1",      "--Dm",     "100",     "--Tp", "-100",           "--vary",
              "Lm=50:70:10", "--Te",   "15",       "--To",    "-50",  "--analyze",      "--wavelength",
              "2",           "--feed", "gaussian", "--taper", "-10",  "--polarisation", "rhc"});
  ASSERT_EQ(grid.status, 0) << grid.err;
  const auto grid_rows = csv_rows(grid.out);
  ASSERT_EQ(grid_rows.size(), 3u);
  for (const auto& row : grid_rows) {
    EXPECT_GT(number(row, "aperture_eff"), 0.5);
    EXPECT_GT(number(row, "sidelobe_deg"), 0);
  }
}

// --analyze with --exact analyses each exact design from its own double-precision record: an ellipsoidal
// (Gregorian) design, and both designs that meet one set of option-3 values, each well lit and free of
// cross-polarisation; the exact worked design agrees with its single-precision twin.
TEST(AnalysisSolve, ExactDesignsOfBothKinds) {
  const Args analyse = {"--exact", "--analyze", "--wavelength", "1", "--format", "csv"};
  auto with = [&](Args a) {
    a.insert(a.end(), analyse.begin(), analyse.end());
    return a;
  };
  const Outcome gregorian = run_on(
      with({"--option", "1", "--Dm", "100", "--Lm", "109.25", "--Te", "12", "--To", "-39", "--Tp", "-10.5"}));
  const Outcome several =
      run_on(with({"--option", "3", "--Dm", "100", "--F", "200", "--Ls", "20", "--Te", "25", "--Tp", "-70"}));
  const Outcome worked = run_on(with(kWorked));
  const Outcome reference = run_on(worked_with({"--analyze", "--wavelength", "1", "--format", "csv"}));
  for (const Outcome* o : {&gregorian, &several, &worked, &reference}) ASSERT_EQ(o->status, 0) << o->err;

  const auto g = csv_rows(gregorian.out), s = csv_rows(several.out);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].at("kind"), "ellipsoid");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NE(s[0].at("kind"), s[1].at("kind"));
  for (const auto* rows : {&g, &s}) {
    for (const auto& row : *rows) {
      EXPECT_GT(number(row, "aperture_eff"), 0.5) << row.at("kind");
      EXPECT_LT(number(row, "xpol_peak_dB"), -60) << row.at("kind");
    }
  }
  const auto w = csv_rows(worked.out), r = csv_rows(reference.out);
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(number(w[0], "directivity_dBi"), number(r[0], "directivity_dBi"), 1e-3);
  EXPECT_NEAR(number(w[0], "blockage_eff"), number(r[0], "blockage_eff"), 1e-4);
}

// Hostile scales, one batch: a design beyond the analysis's bound gets not-analysed with the reason and the
// rest of the batch is written; every analysis field that is not a finite number is named in a not-finite
// finding that says why (found: NaN beamwidths at 1e3, -Infinity dBi at 1e308, a NaN sidelobe at -300 dB
// with no word; a crash at 1e-30 that lost the whole batch).
TEST(AnalysisSolve, HostileScalesAreExplainedOrRefused) {
  struct Case {
    const char* wavelength;
    const char* taper;
    std::vector<std::string> missing;  // analysis fields with no finite value
    std::string finding;               // a phrase of the finding that explains them
  };
  const Case cases[] = {
      {"1e-30",
       "-12",
       {"spillover_eff", "directivity_dBi", "hpbw_0_deg"},
       "(not-analysed): the aperture is 1e+32"},
      {"1e-12", "-12", {"taper_eff"}, "(not-analysed): the aperture is 1e+14 wavelengths across"},
      {"1e3", "-12", {"hpbw_0_deg", "hpbw_90_deg"}, "(not-finite): reported values not finite: hpbw_0_deg"},
      {"1e308", "-12", {"hpbw_0_deg", "sidelobe_dB"}, "does not fall to half power within 90 deg"},
      {"1", "-300", {"sidelobe_dB", "sidelobe_deg"}, "no sidelobe"},
  };
  const std::vector<std::string> analysis = {
      "spillover_eff", "taper_eff",   "polarisation_eff", "blockage_eff", "aperture_eff", "directivity_dBi",
      "hpbw_0_deg",    "hpbw_90_deg", "sidelobe_dB",      "sidelobe_deg", "xpol_peak_dB"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wavelength) + " " + c.taper);
    const Args args = {"--option",    "1",       "--Dm", "100",  "--Tp", "-100",      "--vary",
                       "Lm=50:70:10", "--Te",    "15",   "--To", "-50",  "--analyze", "--wavelength",
                       c.wavelength,  "--taper", c.taper};
    Args csv = args, text = args;
    csv.insert(csv.end(), {"--format", "csv"});
    text.insert(text.end(), {"--format", "text"});
    const Outcome o = run_on(csv), t = run_on(text);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(t.status, 0) << t.err;
    const auto rows = csv_rows(o.out);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
      for (const std::string& field : c.missing) EXPECT_FALSE(std::isfinite(number(row, field))) << field;
      bool missing = false;
      for (const std::string& field : analysis) {
        missing = missing || !std::isfinite(number(row, field));
        // A field left out by a refused analysis is named by not-analysed, any other by not-finite.
        const bool named = t.out.find(field) != std::string::npos;
        EXPECT_TRUE(std::isfinite(number(row, field)) || named ||
                    row.at("findings").find("not-analysed") != std::string::npos)
            << field;
      }
      EXPECT_TRUE(!missing || row.at("findings").find("not-") != std::string::npos) << row.at("findings");
      for (const char* e : {"spillover_eff", "taper_eff", "blockage_eff", "aperture_eff"})
        EXPECT_FALSE(number(row, e) > 1) << e;
    }
    std::size_t explained = 0;
    for (std::size_t at = t.out.find(c.finding); at != std::string::npos; at = t.out.find(c.finding, at + 1))
      ++explained;
    EXPECT_EQ(explained, 3u) << t.out;
  }
}

TEST(AnalysisSolve, PatternsWriteCutsAndTheApertureMap) {
  const ScratchDir dir;
  const Outcome o = run_on(worked_with({"--analyze", "--wavelength", "1", "--patterns", dir.path().string(),
                                        "--name", "worked", "--format", "json"}));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(json_problem(o.out), "");
  for (const char* plane : {"0", "45", "90"}) {
    const std::string csv = slurp(dir.path() / (std::string("worked-cut-") + plane + ".csv"));
    EXPECT_EQ(csv.rfind("angle_deg,co_dB,cross_dB\n", 0), 0u) << plane;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1002) << plane;
    EXPECT_NE(csv.find("\n0.000000,0.0000,"), std::string::npos) << plane;  // the peak on the axis
  }
  for (const char* svg : {"worked-cuts.svg", "worked-aperture.svg"}) {
    const std::string text = slurp(dir.path() / svg);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << svg;
    EXPECT_TRUE(text.ends_with("</svg>\n")) << svg;
  }
}

}  // namespace
}  // namespace solve::testing
