// reflsyn-solve --analyze: its options and their errors, the fields it adds, and the pattern files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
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
      {{"--analyze", "--wavelength", "1", "--feed", "horn"},
       "--feed: needs cosq, gaussian, gaussian-beam or corrugated, not \"horn\""},
      {{"--analyze", "--wavelength", "1", "--polarisation", "z"},
       "--polarisation: needs x, y, rhc or lhc, not \"z\""},
      {{"--analyze", "--frequency", "1e10", "--unit", "km"}, "--unit: needs m, cm, mm, in or ft, not \"km\""},
      {{"--analyze", "--frequency", "1e10"}, "--frequency needs --unit (m, cm, mm, in or ft)"},
      {{"--analyze", "--wavelength", "1", "--frequency", "1e10", "--unit", "m"},
       "--wavelength and --frequency cannot both be given"},
      {{"--analyze"}, "--analyze needs --wavelength L or --frequency HZ with --unit"},
      {{"--wavelength", "1"}, "--wavelength needs --analyze"},
      {{"--taper", "-10"}, "--taper needs --analyze"},
      {{"--analyze", "--wavelength", "1", "--method", "mom"},
       "--method: needs go, po or po+ptd, not \"mom\""},
      {{"--analyze", "--wavelength", "1", "--feed-diameter", "-1"},
       "--feed-diameter: needs a diameter of 0 or more, not \"-1\""},
      {{"--analyze", "--wavelength", "1", "--po-sampling", "100"},
       "--po-sampling: needs a factor from 0.25 to 8 (finer grids do not fit in memory), not \"100\""},
      {{"--method", "po"}, "--method needs --analyze"},
      {{"--feed-diameter", "0"}, "--feed-diameter needs --analyze"},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid", "91"},
       "--grid: needs NTHETA,NPHI, not \"91\""},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid", "1,72"},
       "--grid: NTHETA needs a whole number from 2 to 10001, not \"1\""},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid", "91,0"},
       "--grid: NPHI needs a whole number from 1 to 1440, not \"0\""},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid", "10001,1440"},
       "--grid: 10001 x 1440 directions, more than the 1000000 of one design's grid"},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid", "91,72", "--grid-width", "0"},
       "--grid-width: needs an angle above 0 and up to 180 degrees, not \"0\""},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid", "91,72", "--grid-width", "181"},
       "--grid-width: needs an angle above 0 and up to 180 degrees, not \"181\""},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid", "91,72", "--grid-width", "120"},
       "--grid-width: geometric optics' aperture integration reaches 90 degrees from the axis; wider grids "
       "need --method po"},
      {{"--analyze", "--wavelength", "1", "--patterns", "p", "--grid-width", "10"},
       "--grid-width needs --grid NTHETA,NPHI"},
      {{"--analyze", "--wavelength", "1", "--grid", "91,72"},
       "--grid needs --patterns DIR (and --analyze): the grid is written there"},
      {{"--analyze", "--wavelength", "1", "--cut-width", "0"},
       "--cut-width: needs an angle above 0 and up to 180 degrees, not \"0\""},
      {{"--analyze", "--wavelength", "1", "--cut-width", "180.5"},
       "--cut-width: needs an angle above 0 and up to 180 degrees, not \"180.5\""},
      {{"--analyze", "--wavelength", "1", "--cut-width", "120"},
       "--cut-width: geometric optics' aperture integration reaches 90 degrees from the axis; wider cuts "
       "need --method po"},
      {{"--analyze", "--wavelength", "1", "--cut-points", "2"},
       "--cut-points: needs a whole number from 3 to 100001, not \"2\""},
      {{"--analyze", "--wavelength", "1", "--cut-points", "1e9"},
       "--cut-points: needs a whole number from 3 to 100001, not \"1e9\""},
      {{"--analyze", "--wavelength", "1", "--cut-phi", ""}, "--cut-phi: \"\" is not a number"},
      {{"--analyze", "--wavelength", "1", "--cut-phi", "0,x"}, "--cut-phi: \"x\" is not a number"},
      {{"--analyze", "--wavelength", "1", "--cut-phi", "0,,90"}, "--cut-phi: \"\" is not a number"},
      {{"--analyze", "--wavelength", "1", "--po-accuracy", "0"},
       "--po-accuracy: needs a level below 0 dB and down to -200, not \"0\""},
      {{"--analyze", "--wavelength", "1", "--po-accuracy", "10"},
       "--po-accuracy: needs a level below 0 dB and down to -200, not \"10\""},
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
      a.out.find(
          ",blocked_fraction,spillover_eff,taper_eff,polarisation_eff,blockage_eff,aperture_eff,"
          "directivity_dBi,hpbw_0_deg,hpbw_90_deg,sidelobe_dB,sidelobe_deg,xpol_peak_dB,spillover_sub_eff,"
          "spillover_main_eff,feed_blockage_eff,beam_deg,po_sub_samples,po_main_samples,po_convergence_dB,"
          "feed_taper_dB,feed_xpol_dB,feed_phase_centre,"
          "findings\r\n"),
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
  // Geometric optics: the subreflector stops the whole spillover, the main reflector all it scatters, the
  // feed stands clear of the beam and the beam lies on the axis.
  EXPECT_EQ(number(rows[0], "spillover_sub_eff"), number(rows[0], "spillover_eff"));
  EXPECT_EQ(number(rows[0], "spillover_main_eff"), 1);
  EXPECT_EQ(number(rows[0], "feed_blockage_eff"), 1);
  EXPECT_EQ(number(rows[0], "beam_deg"), 0);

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
// One aperture area in both analyses: geometric optics refers its efficiencies and directivity to
// pi Dm^2 / 4 of the design's Dm, as physical optics does, also where rays miss a reflector and the traced
// aperture is smaller, so that the directivity is 10 log10(aperture_eff (pi Dm / lambda)^2) on every row.
TEST(AnalysisSolve, EfficienciesReferToTheDesignsAperture) {
  const Outcome o =
      run_on({"--option", "1", "--Dm", "100", "--Te", "15", "--Tp", "-100", "--vary", "Lm=10:100:10",
              "--vary", "To=-80:-20:10", "--analyze", "--wavelength", "1", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  int missing = 0;
  for (const auto& row : csv_rows(o.out)) {
    const double eff = number(row, "aperture_eff"), dBi = number(row, "directivity_dBi");
    if (!std::isfinite(eff)) continue;
    missing += row.at("findings").find("ray-misses") != std::string::npos;
    // The traced aperture of a design whose rays all arrive is that circle to the quadrature's accuracy.
    EXPECT_NEAR(dBi, 10 * std::log10(eff * std::pow(std::numbers::pi * 100, 2)), 1e-4)
        << "Lm " << row.at("Lm") << " To " << row.at("To");
    EXPECT_LE(eff, 1);
  }
  EXPECT_GT(missing, 5);
}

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

// The real feeds on the command line: their flags' errors, one line and status 2 with nothing written;
// a bad file named with its line.
TEST(AnalysisSolve, RealFeedsFlagsAndBadFiles) {
  const ScratchDir dir;
  const std::string good = (dir.path() / "good.cut").string(), bad = (dir.path() / "bad.cut").string(),
                    short_file = (dir.path() / "short.cut").string();
  std::string text = "t\n 0 1 181 0 3 1 2\n", shorter = "t\n 0 1 11 0 3 1 2\n";
  for (int i = 0; i <= 180; ++i) text += " 1 0 0 0\n";
  for (int i = 0; i <= 10; ++i) shorter += " 1 0 0 0\n";
  reflsyn_test::write_file(good, text);
  reflsyn_test::write_file(short_file, shorter);
  reflsyn_test::write_file(bad, "t\n 0 1 3 0 3 1 2\n 1 0 0 0\n 1 0 zero 0\n 1 0 0 0\n");
  // A gigabyte, sparse: refused by its size before a byte is read.
  const std::string huge = (dir.path() / "huge.cut").string(), none = (dir.path() / "none.cut").string();
  reflsyn_test::write_file(huge, "");
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
  struct Case {
    Args more;
    std::string error;
  };
  const Case cases[] = {
      {{"--feed-pattern", bad}, "--feed-pattern: " + bad + ":4: \"zero\" is not a number"},
      {{"--feed-pattern", short_file},
       short_file + ":2: the cut reaches theta = 10 deg, short of Te = 15 deg"},
      {{"--feed-pattern", huge},
       "--feed-pattern: " + huge + ": 1073741824 bytes, more than the 64 MB a feed pattern may have"},
      {{"--feed-pattern", none}, "--feed-pattern: " + none + ": cannot read it: No such file or directory"},
      {{"--feed-pattern", good, "--polarisation", "y"},
       "--feed-pattern and --polarisation cannot both be given: the file's pattern carries its own shape and "
       "polarisation"},
      {{"--feed-pattern", good, "--taper", "-10"},
       "--feed-pattern and --taper cannot both be given: the file's pattern carries its own shape and "
       "polarisation"},
      {{"--feed-phase-centre", "1"}, "--feed-phase-centre needs --feed-pattern"},
      {{"--feed", "gaussian-beam"}, "--feed gaussian-beam needs --waist W"},
      {{"--waist", "2"}, "--waist needs --feed gaussian-beam"},
      {{"--feed", "gaussian-beam", "--waist", "0"}, "--waist: needs a positive length, not \"0\""},
      {{"--feed", "gaussian-beam", "--waist", "2", "--taper", "-10"},
       "--taper does not apply to --feed gaussian-beam: its shape gives its taper"},
      {{"--feed", "corrugated"}, "--feed corrugated needs --horn-radius A"},
      {{"--horn-radius", "2"}, "--horn-radius needs --feed corrugated"},
      {{"--horn-slant-length", "20"}, "--horn-slant-length needs --feed corrugated"},
  };
  for (const Case& c : cases) {
    Args args = {"--analyze", "--wavelength", "1", "--patterns", (dir.path() / "out").string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome o = run_on(worked_with(args));
    EXPECT_EQ(o.status, 2) << c.error;
    EXPECT_EQ(o.err, "reflsyn-solve: " + c.error + "\n");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
  }
}

// The feed each run wrote as STEM-feed.cut, read back with --feed-pattern, lights the antenna as the feed
// that wrote it: the analytic feeds, the corrugated horn with its phase error (its phase centre found
// again at the feed point) and a file's feed.
TEST(AnalysisSolve, TheFeedWrittenOutReadsBackTheSame) {
  const ScratchDir dir;
  const std::vector<Args> feeds = {
      {"--feed", "gaussian", "--taper", "-12"},
      {"--feed", "cosq", "--polarisation", "rhc"},
      {"--feed", "corrugated", "--horn-radius", "2", "--horn-slant-length", "20", "--polarisation", "y"},
      {"--feed-pattern", (dir.path() / "1" / "worked-feed.cut").string()}};
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    SCOPED_TRACE(i);
    const std::filesystem::path out = dir.path() / std::to_string(i), back = dir.path() / "back";
    std::filesystem::create_directory(out);
    Args args = {"--analyze", "--wavelength", "1",          "--format",  "csv",
                 "--name",    "worked",       "--patterns", out.string()};
    args.insert(args.end(), feeds[i].begin(), feeds[i].end());
    const Outcome a = run_on(worked_with(args));
    ASSERT_EQ(a.status, 0) << a.err;
    const Outcome b = run_on(worked_with({"--analyze", "--wavelength", "1", "--format", "csv",
                                          "--feed-pattern", (out / "worked-feed.cut").string()}));
    ASSERT_EQ(b.status, 0) << b.err;
    const auto x = csv_rows(a.out), y = csv_rows(b.out);
    ASSERT_EQ(x.size(), 1u);
    ASSERT_EQ(y.size(), 1u);
    EXPECT_NEAR(number(y[0], "directivity_dBi"), number(x[0], "directivity_dBi"), 1e-6);
    EXPECT_NEAR(number(y[0], "sidelobe_dB"), number(x[0], "sidelobe_dB"), 1e-5);
    EXPECT_NEAR(number(y[0], "feed_taper_dB"), number(x[0], "feed_taper_dB"), 1e-6);
    EXPECT_NEAR(number(y[0], "feed_phase_centre"), 0, 1e-6);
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
  // Each chart says the method that made it, and the unit it measures in when the designs' is named.
  EXPECT_NE(slurp(dir.path() / "worked-cuts.svg").find("cuts by geometric optics' aperture integration"),
            std::string::npos);
  EXPECT_NE(slurp(dir.path() / "worked-aperture.svg").find(" (length unit)</text>"), std::string::npos);
  const ScratchDir metres;
  ASSERT_EQ(run_on({"--option",
                    "1",
                    "--Dm",
                    "1.8",
                    "--Lm",
                    "1.2",
                    "--Te",
                    "15",
                    "--To",
                    "-50",
                    "--Tp",
                    "-100",
                    "--analyze",
                    "--frequency",
                    "3e9",
                    "--unit",
                    "m",
                    "--patterns",
                    metres.path().string(),
                    "--name",
                    "m"})
                .status,
            0);
  const std::string aperture = slurp(metres.path() / "m-aperture.svg");
  const size_t diameter = aperture.find("aperture diameter 1.");
  ASSERT_NE(diameter, std::string::npos);
  EXPECT_EQ(aperture.substr(diameter + 23, 9), " m</text>");
}

}  // namespace
}  // namespace reflsyn::solve::testing

namespace reflsyn::solve::testing {
namespace {

// Physical optics on the worked design at 20 wavelengths: the same columns, filled by PO (the subreflector
// stops what GO says it stops, some of what it scatters misses the main reflector, diffraction costs
// aperture efficiency); its .cut file holds the three cuts, its amplitudes read as directivity; a design
// beyond the bounds of one analysis is not analysed.
TEST(AnalysisSolve, PhysicalOpticsFillsTheSameColumnsAndWritesACutFile) {
  const ScratchDir dir;
  const Outcome go = run_on(worked_with({"--analyze", "--wavelength", "5", "--format", "csv"}));
  const Outcome po = run_on(worked_with({"--analyze", "--wavelength", "5", "--method", "po", "--patterns",
                                         dir.path().string(), "--name", "worked", "--format", "csv"}));
  ASSERT_EQ(go.status, 0) << go.err;
  ASSERT_EQ(po.status, 0) << po.err;
  const auto g = csv_rows(go.out), p = csv_rows(po.out);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NEAR(number(p[0], "spillover_sub_eff"), number(g[0], "spillover_eff"), 1e-4);
  EXPECT_GT(number(p[0], "spillover_main_eff"), 0.95);
  EXPECT_LT(number(p[0], "spillover_main_eff"), 1);
  EXPECT_LT(number(p[0], "aperture_eff"), number(g[0], "aperture_eff"));
  EXPECT_GT(number(p[0], "aperture_eff"), 0.6);
  EXPECT_LT(number(p[0], "beam_deg"), 0.2);
  EXPECT_LT(number(p[0], "xpol_peak_dB"), -30);

  EXPECT_NE(slurp(dir.path() / "worked-cuts.svg").find("far-field cuts by physical optics</text>"),
            std::string::npos);
  const std::string cut = slurp(dir.path() / "worked.cut");
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; (next = cut.find('\n', at)) != std::string::npos; at = next + 1)
    lines.push_back(cut.substr(at, next - at));
  ASSERT_EQ(lines.size(), 3u * 1003);
  for (int k = 0; k < 3; ++k) {
    const std::string& head = lines[k * 1003 + 1];
    EXPECT_NE(head.find(" 1001 "), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("    3    1    2")) << head;
  }
  EXPECT_EQ(lines[1].substr(0, 2), " -");
  // The middle line of the first cut is the axis: |co|^2 + |cross|^2 there is the directivity on the axis.
  double re = 0, im = 0, xre = 0, xim = 0;
  ASSERT_EQ(std::sscanf(lines[2 + 500].c_str(), "%lf %lf %lf %lf", &re, &im, &xre, &xim), 4);
  EXPECT_NEAR(10 * std::log10(re * re + im * im + xre * xre + xim * xim), number(p[0], "directivity_dBi"),
              0.01);
  EXPECT_NE(lines[2].find("E"), std::string::npos);

  const Outcome huge =
      run_on(worked_with({"--analyze", "--wavelength", "0.001", "--method", "po", "--format", "csv"}));
  ASSERT_EQ(huge.status, 0) << huge.err;
  const auto h = csv_rows(huge.out);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_NE(h[0].at("findings").find("not-analysed"), std::string::npos);
  EXPECT_EQ(h[0].at("aperture_eff"), "");
}

// The output window as asked for, by both methods: the cuts' planes, points and width reach the files;
// physical optics reports the samples it used and how far its output moved at the last doubling.
TEST(AnalysisSolve, TheCutsWindowIsTheOneAskedFor) {
  for (const char* method : {"go", "po"}) {
    SCOPED_TRACE(method);
    const ScratchDir dir;
    const Outcome o = run_on(worked_with({"--analyze", "--wavelength", "5", "--method", method, "--patterns",
                                          dir.path().string(), "--name", "w", "--cut-width", "10",
                                          "--cut-points", "21", "--cut-phi", "30,120", "--format", "csv"}));
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* plane : {"30", "120"}) {
      const std::string csv = slurp(dir.path() / (std::string("w-cut-") + plane + ".csv"));
      EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 22) << plane;
      EXPECT_NE(csv.find("\n-10.000000,"), std::string::npos) << plane;
      EXPECT_NE(csv.find("\n10.000000,"), std::string::npos) << plane;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "w-cut-45.csv"));
    const auto rows = csv_rows(o.out);
    ASSERT_EQ(rows.size(), 1u);
    if (std::string(method) == "po") {
      EXPECT_GT(number(rows[0], "po_sub_samples"), 0);
      EXPECT_GT(number(rows[0], "po_main_samples"), 0);
      EXPECT_LE(number(rows[0], "po_convergence_dB"), -80);
    } else {
      EXPECT_EQ(rows[0].at("po_convergence_dB"), "");
    }
  }
}

// Where physical optics does not apply (a main reflector of half a wavelength, a subreflector a few
// wavelengths across), the design is not analysed and says why, instead of an efficiency of hundreds.
TEST(AnalysisSolve, PhysicalOpticsRefusesAntennasAFewWavelengthsAcross) {
  for (const char* wavelength : {"200", "40", "30"}) {
    const Outcome o =
        run_on(worked_with({"--analyze", "--wavelength", wavelength, "--method", "po", "--format", "json"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\"code\": \"not-analysed\""), std::string::npos) << wavelength;
    EXPECT_NE(o.out.find("wavelengths across; physical optics needs at least 4"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"aperture_eff\": null"), std::string::npos) << wavelength;
  }
}

// The feed in the beam (the 1.2 m antenna with Lm 1.6 and To -50 at 5 GHz): its default disc blocks part
// of the aperture by either method; --feed-diameter 0 takes it away.
TEST(AnalysisSolve, TheFeedsDiscBlocksTheBeamItStandsIn) {
  const Args design = {"--option", "1",      "--Dm", "1.2",      "--Lm", "1.6",       "--Te",
                       "15",       "--To",   "-50",  "--Tp",     "-100", "--analyze", "--frequency",
                       "5e9",      "--unit", "m",    "--format", "csv"};
  const auto with = [&](Args more) {
    Args a = design;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  for (const char* method : {"go", "po"}) {
    SCOPED_TRACE(method);
    const Outcome in = run_on(with({"--method", method}));
    const Outcome out = run_on(with({"--method", method, "--feed-diameter", "0"}));
    ASSERT_EQ(in.status, 0) << in.err;
    ASSERT_EQ(out.status, 0) << out.err;
    const auto a = csv_rows(in.out), b = csv_rows(out.out);
    EXPECT_LT(number(a[0], "feed_blockage_eff"), 0.995);
    EXPECT_NEAR(number(a[0], "blockage_eff"), number(a[0], "feed_blockage_eff"), 2e-3);
    EXPECT_EQ(number(b[0], "feed_blockage_eff"), 1);
    EXPECT_EQ(number(b[0], "blockage_eff"), 1);
    EXPECT_LT(number(a[0], "aperture_eff"), number(b[0], "aperture_eff"));
  }
}

}  // namespace
}  // namespace reflsyn::solve::testing

namespace reflsyn::solve::testing {
namespace {

// A .cut file's polar cuts: the angle held, the first angle and its step (degrees), the amplitudes.
struct PolarCut {
  double phi = 0, start = 0, step = 0;
  std::vector<std::complex<double>> co, cross;
};
std::vector<PolarCut> read_cuts(const std::string& text) {
  std::vector<PolarCut> cuts;
  std::istringstream in(text);
  std::string title, line;
  while (std::getline(in, title) && std::getline(in, line)) {
    PolarCut c;
    int n = 0, icomp = 0, icut = 0, ncomp = 0;
    std::istringstream head(line);
    head >> c.start >> c.step >> n >> c.phi >> icomp >> icut >> ncomp;
    EXPECT_TRUE(head && icomp == 3 && icut == 1 && ncomp == 2) << line;
    for (int i = 0; i < n && std::getline(in, line); ++i) {
      double a = 0, b = 0, x = 0, y = 0;
      std::istringstream values(line);
      values >> a >> b >> x >> y;
      EXPECT_TRUE(values) << line;
      c.co.emplace_back(a, b);
      c.cross.emplace_back(x, y);
    }
    cuts.push_back(std::move(c));
  }
  return cuts;
}

// The rows of a pattern file's CSV (its lines end in LF alone, as the cuts').
std::vector<std::map<std::string, std::string>> file_rows(const std::filesystem::path& path) {
  std::string text;
  for (char c : slurp(path)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return csv_rows(text);
}

// --grid by either method: its planes phi = 0, 45 and 90 degrees hold the cuts' amplitudes at the same
// angles from the axis, and the planes opposite them the cuts' negative angles (501 angles out to the cuts'
// half width meet every other angle of the cuts); the CSV holds the same grid plane by plane, its levels
// relative to the peak; only the design's files are in the directory, each whole.
TEST(AnalysisSolve, TheGridsPlanesHoldTheCuts) {
  for (const char* method : {"go", "po"}) {
    SCOPED_TRACE(method);
    const ScratchDir dir;
    const Outcome o = run_on(worked_with({"--analyze", "--wavelength", "5", "--method", method, "--patterns",
                                          dir.path().string(), "--name", "w", "--grid", "501,8"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<PolarCut> cuts = read_cuts(slurp(dir.path() / "w.cut"));
    const std::vector<PolarCut> grid = read_cuts(slurp(dir.path() / "w-grid.cut"));
    ASSERT_EQ(cuts.size(), 3u);
    ASSERT_EQ(grid.size(), 8u);
    const double peak = std::abs(cuts[0].co[500]);
    for (std::size_t j = 0; j < 8; ++j) {
      const PolarCut& g = grid[j];
      EXPECT_NEAR(g.phi, 45.0 * static_cast<double>(j), 1e-9);
      EXPECT_EQ(g.start, 0);
      ASSERT_EQ(g.co.size(), 501u);
      if (j % 4 == 3) continue;  // phi = 135 and 315 degrees: no cut
      const PolarCut& c = cuts[j % 4];
      EXPECT_NEAR(g.step, -c.start / 500, 1e-9);
      for (std::size_t i = 0; i < 501; ++i) {
        const std::size_t at = j < 4 ? 500 + i : 500 - i;
        EXPECT_LT(std::abs(g.co[i] - c.co[at]), 1e-7 * peak) << g.phi << " " << i;
        EXPECT_LT(std::abs(g.cross[i] - c.cross[at]), 1e-7 * peak) << g.phi << " " << i;
      }
    }
    const auto rows = file_rows(dir.path() / "w-grid.csv");
    ASSERT_EQ(rows.size(), 8u * 501);
    double highest = -HUGE_VAL;
    for (std::size_t j = 0; j < 8; ++j)
      for (std::size_t i = 0; i < 501; i += 50) {
        const auto& row = rows[j * 501 + i];
        const std::complex<double> co(number(row, "co_re"), number(row, "co_im"));
        EXPECT_LT(std::abs(co - grid[j].co[i]), 1e-9 * peak);
        EXPECT_NEAR(number(row, "phi_deg"), 45.0 * static_cast<double>(j), 1e-6);
        highest = std::max(highest, number(row, "co_dB"));
      }
    EXPECT_NEAR(highest, 0, 0.05);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"w-cut-0.csv", "w-cut-45.csv", "w-cut-90.csv", "w-cuts.svg",
                                         "w-feed.cut",  "w-grid.csv",   "w-grid.cut",   "w.cut"};
    if (std::string(method) == "go") expected.insert(expected.begin(), "w-aperture.svg");
    EXPECT_EQ(names, expected);
  }
}

// A physical-optics grid over the whole sphere: finite to the back pole, where the Ludwig-3 vectors are
// the azimuth's; geometric optics' aperture integration stops at 90 degrees.
TEST(AnalysisSolve, APhysicalOpticsGridReachesTheBackPole) {
  const ScratchDir dir;
  const Outcome o =
      run_on(worked_with({"--analyze", "--wavelength", "8", "--method", "po", "--patterns",
                          dir.path().string(), "--name", "w", "--grid", "19,8", "--grid-width", "180"}));
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = file_rows(dir.path() / "w-grid.csv");
  ASSERT_EQ(rows.size(), 19u * 8);
  for (const auto& row : rows)
    for (const char* key : {"co_dB", "cross_dB", "co_re", "co_im", "cross_re", "cross_im"})
      EXPECT_TRUE(std::isfinite(number(row, key))) << row.at("theta_deg") << " " << row.at("phi_deg") << key;
  EXPECT_EQ(rows.back().at("theta_deg"), "180.000000");
}

}  // namespace
}  // namespace reflsyn::solve::testing
