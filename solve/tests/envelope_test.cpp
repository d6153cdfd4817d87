// reflsyn-solve --mask and --elevation: their errors, the chooser holding designs to an envelope, and the
// far-out spillover lobe that physical optics catches and geometric optics says it cannot see.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
namespace {

double number(const std::map<std::string, std::string>& row, const std::string& key) {
  const auto it = row.find(key);
  return it == row.end() || it->second.empty() ? std::nan("") : std::strtod(it->second.c_str(), nullptr);
}

bool has_finding(const std::map<std::string, std::string>& row, const std::string& code) {
  const auto it = row.find("findings");
  return it != row.end() && (";" + it->second + ";").find(";" + code + ";") != std::string::npos;
}

// A 20-wavelength Dragonian, clear of its own beam (To -60) or not, over a grid of Lm and To.
const Args kSmall = {"--option", "1", "--Dm", "20", "--Tp", "-100", "--Te", "15"};
Args small_with(const Args& more) {
  Args a = kSmall;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(EnvelopeSolve, BadValuesGiveOneLineAndStatusTwo) {
  const ScratchDir dir;
  const auto file = [&](const std::string& name, const std::string& text) {
    const std::string path = (dir.path() / name).string();
    std::ofstream(path) << text;
    return path;
  };
  const std::string backwards = file("backwards.csv", "theta_deg,gain_dBi\n1,29\n20,-3.5\n10,0\n");
  const std::string nan = file("nan.csv", "1,29\nnan,0\n");
  const std::string negative = file("negative.csv", "-1,29\n20,0\n");
  const std::string missing = (dir.path() / "none.csv").string();
  struct Case {
    Args more;
    std::string error;
  };
  const Args go = {"--Lm", "16", "--To", "-60", "--analyze", "--wavelength", "1"};
  const Case cases[] = {
      {{"--mask", "s999"},
       "--mask: \"s999\" is neither an envelope (s580, s465, fcc25209) nor a readable file: No such file or "
       "directory"},
      {{"--mask", missing},
       "--mask: \"" + missing +
           "\" is neither an envelope (s580, s465, fcc25209) nor a readable file: No such file or directory"},
      {{"--mask", backwards},
       "--mask: " + backwards + ": line 4: the angles must increase from line to line"},
      {{"--mask", nan}, "--mask: " + nan + ": line 2: the angle and the gain must be finite numbers"},
      {{"--mask", negative}, "--mask: " + negative + ": line 1: the angle must lie from 0 to 180 degrees"},
      {{"--elevation", "-5"},
       "--elevation: needs an angle from 0 to 90 degrees above the horizon, not \"-5\""},
      {{"--elevation", "nan"}, "--elevation: \"nan\" is not a number"},
      {{"--elevation", "45", "--ground-temperature", "-1"},
       "--ground-temperature: needs a temperature in kelvin from 0 to 1e6, not \"-1\""},
      {{"--elevation", "45", "--sky-temperature", "inf"}, "--sky-temperature: \"inf\" is not a number"},
      {{"--elevation", "45"},
       "--elevation needs --sky-temperature K, or --unit for the clear sky's default at the frequency"},
      {{"--ground-temperature", "280"}, "--ground-temperature needs --elevation"},
      {{"--require", "mask_margin_dB>=0"},
       "--require \"mask_margin_dB>=0\": mask_margin_dB needs --analyze and --mask"},
      {{"--sort", "G_over_T_dBK"}, "--sort: G_over_T_dBK needs --analyze and --elevation"},
  };
  for (const Case& c : cases) {
    Args a = small_with(go);
    a.insert(a.end(), c.more.begin(), c.more.end());
    const Outcome o = run_on(a);
    EXPECT_EQ(o.status, 2) << c.error;
    EXPECT_EQ(o.err, "reflsyn-solve: " + c.error + "\n");
    EXPECT_EQ(o.out, "");
  }
  // Without --analyze, and a frequency outside the sky's table.
  for (const auto& [more, error] :
       {std::pair{Args{"--Lm", "16", "--To", "-60", "--mask", "s580"}, "--mask needs --analyze"},
        std::pair{Args{"--Lm", "16", "--To", "-60", "--elevation", "30"}, "--elevation needs --analyze"},
        std::pair{Args{"--Lm", "16", "--To", "-60", "--analyze", "--frequency", "60e9", "--unit", "cm",
                       "--elevation", "30"},
                  "--elevation: the clear sky's default runs from 1 to 50 GHz; give --sky-temperature K"}}) {
    const Outcome o = run_on(small_with(more));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, std::string("reflsyn-solve: ") + error + "\n");
  }
}

// The chooser: over a grid where blocked designs break S.580 (by geometric optics, within its reach), the
// optimiser's best efficiency and its least both pass when the margin is required (the grid's least
// efficient design fails it), and --require keeps the passing designs alone.
TEST(EnvelopeSolve, RequireAndOptimizeHoldDesignsToTheEnvelope) {
  const Args grid = {"--vary", "Lm=8:20:4", "--vary", "To=-70:-30:10", "--analyze", "--wavelength",
                     "1",      "--mask",    "s580",   "--format",      "csv"};
  const Outcome all = run_on(small_with(grid));
  ASSERT_EQ(all.status, 0) << all.err;
  const auto rows = csv_rows(all.out);
  int failing = 0;
  double best_passing = 0, least = 1, least_margin = NAN;
  for (const auto& r : rows) {
    const double m = number(r, "mask_margin_dB"), eta = number(r, "aperture_eff");
    if (m < 0) ++failing;
    if (m >= 0) best_passing = std::max(best_passing, eta);
    if (eta < least) least = eta, least_margin = m;
    EXPECT_FALSE(has_finding(r, "mask-partial"));  // S.580 ends at 20 degrees, within GO's reach
  }
  EXPECT_GE(failing, 5);
  EXPECT_LT(failing, static_cast<int>(rows.size()));
  EXPECT_LT(least_margin, 0);
  for (const char* way : {"max", "min"}) {
    const Outcome o =
        run_on(small_with({"--vary", "Lm=8:20", "--vary", "To=-70:-30", "--analyze", "--wavelength", "1",
                           "--mask", "s580", "--format", "csv", "--require", "mask_margin_dB>=0",
                           "--optimize", std::string("aperture_eff:") + way, "--max-evaluations", "40"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const auto best = csv_rows(o.out);
    ASSERT_EQ(best.size(), 1u) << way;
    EXPECT_GE(number(best[0], "mask_margin_dB"), 0) << way;
    if (std::string(way) == "max") {
      EXPECT_NEAR(number(best[0], "aperture_eff"), best_passing, 0.01);
    }
  }
}

// S.465 to 180 degrees: the feed's spillover past the subreflector breaks the -10 dBi floor far from the
// beam, which physical optics sees; geometric optics holds the pattern to 30 degrees, passes it there and
// says it saw no further. The noise figures come with it.
TEST(EnvelopeSolve, FarOutSpilloverIsCaughtByPhysicalOpticsAndOutsideGeometricOptics) {
  const Args design = {"--Lm", "16",       "--To", "-60",         "--analyze", "--wavelength",
                       "1",    "--mask",   "s465", "--elevation", "30",        "--sky-temperature",
                       "10",   "--format", "csv"};
  Args go = small_with(design);
  const Outcome g = run_on(go);
  ASSERT_EQ(g.status, 0) << g.err;
  const auto gr = csv_rows(g.out).at(0);
  EXPECT_GT(number(gr, "mask_margin_dB"), 0);
  EXPECT_LE(number(gr, "mask_worst_deg"), 30);
  EXPECT_TRUE(has_finding(gr, "mask-partial"));
  EXPECT_TRUE(has_finding(gr, "noise-estimate"));
  Args po = go;
  po.insert(po.end(), {"--method", "po"});
  const Outcome p = run_on(po);
  ASSERT_EQ(p.status, 0) << p.err;
  const auto pr = csv_rows(p.out).at(0);
  EXPECT_LT(number(pr, "mask_margin_dB"), -10);
  EXPECT_GT(number(pr, "mask_worst_deg"), 48);
  EXPECT_FALSE(has_finding(pr, "mask-partial"));
  EXPECT_FALSE(has_finding(pr, "noise-estimate"));
  const double t = number(pr, "antenna_temperature_K");
  EXPECT_GT(t, 10);
  EXPECT_LT(t, 290);
  EXPECT_NEAR(number(pr, "G_over_T_dBK"), number(pr, "directivity_dBi") - 10 * std::log10(t), 1e-9);
  EXPECT_TRUE(std::isnan(number(pr, "mask_xpol_margin_dB")));  // S.465 has no cross-polar line
}

}  // namespace
}  // namespace reflsyn::solve::testing
