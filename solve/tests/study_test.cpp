// reflsyn-solve's studies of one design: a Monte-Carlo over its surfaces' seeds (--vary surface_seed with
// --surface-rms) and a band (--vary wavelength or frequency): the records each study adds, the physics they
// must show, the parts of a study joined equal to the whole, and the bad values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
namespace {

double number(const std::map<std::string, std::string>& row, const std::string& key) {
  const auto it = row.find(key);
  return it == row.end() || it->second.empty() ? std::nan("") : std::strtod(it->second.c_str(), nullptr);
}

const Args kDesign = {"--option", "1",  "--Dm", "100", "--Lm", "60",
                      "--Te",     "15", "--To", "-50", "--Tp", "-100"};

Args with(const Args& more) {
  Args a = kDesign;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Physical optics over four seeds at rms lambda/40 on a 24-wavelength design: every seed loses directivity,
// their mean loss lies near Ruze's estimate, and a record says its seed; the same seed alone gives the
// same record.
TEST(SolveStudy, SurfaceSeedsLoseRuzesShareOnAverage) {
  const Args po = {"--analyze",     "--method", "po",       "--wavelength", "4.1666667",
                   "--po-accuracy", "-50",      "--format", "csv"};
  Args perfect_args = with(po);
  const Outcome perfect = run_on(perfect_args);
  ASSERT_EQ(perfect.status, 0) << perfect.err;
  const double D0 = number(csv_rows(perfect.out).at(0), "directivity_dBi");
  Args study_args = with(po);
  study_args.insert(study_args.end(), {"--surface-rms", "0.1041667", "--vary", "surface_seed=1:4:1"});
  const Outcome study = run_on(study_args);
  ASSERT_EQ(study.status, 0) << study.err;
  const auto rows = csv_rows(study.out);
  ASSERT_EQ(rows.size(), 4u);
  double mean = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(number(rows[i], "surface_seed"), i + 1);
    EXPECT_LT(number(rows[i], "directivity_dBi"), D0);
    mean += (D0 - number(rows[i], "directivity_dBi")) / 4;
  }
  const double ruze = -10 * std::log10(number(rows[0], "ruze_eff"));
  EXPECT_NEAR(mean, ruze, 0.15 * ruze);
  Args one = with(po);
  one.insert(one.end(), {"--surface-rms", "0.1041667", "--surface-seed", "3"});
  const Outcome third = run_on(one);
  EXPECT_EQ(number(csv_rows(third.out).at(0), "directivity_dBi"), number(rows[2], "directivity_dBi"));
}

// A band by geometric optics: the directivity grows as 20 log10 of the frequency (the efficiencies of a
// large antenna hardly move), the beamwidth shrinks in proportion, and each record carries its frequency and
// wavelength; wavelength and frequency studies are the same analyses. Their shards joined are the whole.
TEST(SolveStudy, BandScalesTheDirectivityAndBeamwidthWithFrequency) {
  Args a = kDesign;
  a.insert(a.end(), {"--analyze", "--unit", "m", "--vary", "frequency=10e9:40e9:10e9", "--format", "csv"});
  a[3] = "1.2", a[5] = "0.72";
  const Outcome o = run_on(a);
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = csv_rows(o.out);
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double f = 10e9 * (i + 1);
    EXPECT_DOUBLE_EQ(number(rows[i], "frequency_Hz"), f);
    EXPECT_NEAR(number(rows[i], "wavelength"), 299792458.0 / f, 1e-15);
    EXPECT_NEAR(number(rows[i], "directivity_dBi") - number(rows[0], "directivity_dBi"),
                20 * std::log10(i + 1.0), 0.05);
    EXPECT_NEAR(number(rows[i], "hpbw_0_deg") * (i + 1), number(rows[0], "hpbw_0_deg"), 0.01);
  }
  Args w = kDesign;
  w.insert(w.end(),
           {"--analyze", "--vary", "wavelength=0.0299792458:0.0149896229:-0.0149896229", "--format", "csv"});
  w[3] = "1.2", w[5] = "0.72";
  const auto by_wavelength = csv_rows(run_on(w).out);
  ASSERT_EQ(by_wavelength.size(), 2u);
  EXPECT_EQ(by_wavelength[1].at("directivity_dBi"), rows[1].at("directivity_dBi"));
  std::string joined;
  for (int k = 1; k <= 3; ++k) {
    Args part = a;
    part.insert(part.end(), {"--shard", std::to_string(k) + "/3"});
    joined += run_on(part).out;
  }
  EXPECT_EQ(joined, o.out);
}

// The feed moved across the plane of symmetry by a wavelength, by PO and by GO: the beam leaves the axis
// away from the move (phi near -90 degrees for +y) and its peak drops; unmoved, the record is the plain
// analysis's with a scan loss of 0.
TEST(SolveStudy, FeedOffsetScansTheBeamAwayFromTheMove) {
  const Args po = {"--analyze",     "--method", "po",       "--wavelength", "4.1666667",
                   "--po-accuracy", "-50",      "--format", "csv"};
  Args plain_args = with(po);
  const Outcome plain = run_on(plain_args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  Args study_args = with(po);
  study_args.insert(study_args.end(), {"--vary", "feed_dy=0:4.1666667:4.1666667"});
  const Outcome study = run_on(study_args);
  ASSERT_EQ(study.status, 0) << study.err;
  const auto rows = csv_rows(study.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("directivity_dBi"), csv_rows(plain.out).at(0).at("directivity_dBi"));
  EXPECT_EQ(number(rows[0], "scan_loss_dB"), 0);
  EXPECT_GT(number(rows[1], "beam_deg"), 0.5);
  EXPECT_NEAR(number(rows[1], "beam_phi_deg"), -90, 10);
  EXPECT_GT(number(rows[1], "scan_loss_dB"), 0);
  EXPECT_LT(number(rows[1], "scan_loss_dB"), 0.5);
  // Geometric optics traces the same move: the same record unmoved, and the beam scanned by the same
  // angle to a few per cent, the same way.
  Args go_args = kDesign;
  go_args.insert(go_args.end(), {"--analyze", "--wavelength", "4.1666667", "--format", "csv"});
  const Outcome go_plain = run_on(go_args);
  go_args.insert(go_args.end(), {"--vary", "feed_dy=0:4.1666667:4.1666667"});
  const Outcome go = run_on(go_args);
  ASSERT_EQ(go.status, 0) << go.err;
  const auto go_rows = csv_rows(go.out);
  ASSERT_EQ(go_rows.size(), 2u);
  EXPECT_EQ(go_rows[0].at("directivity_dBi"), csv_rows(go_plain.out).at(0).at("directivity_dBi"));
  EXPECT_EQ(number(go_rows[0], "scan_loss_dB"), 0);
  EXPECT_NEAR(number(go_rows[1], "beam_deg"), number(rows[1], "beam_deg"),
              0.05 * number(rows[1], "beam_deg"));
  EXPECT_NEAR(number(go_rows[1], "beam_phi_deg"), -90, 1);
  EXPECT_GT(number(go_rows[1], "scan_loss_dB"), 0);
}

TEST(SolveStudy, BadValuesGetOneLineAndStatusTwo) {
  struct Case {
    Args more;
    std::string error;
  };
  const Case cases[] = {
      {{"--analyze", "--wavelength", "1", "--surface-rms", "-1"}, "--surface-rms"},
      {{"--analyze", "--wavelength", "1", "--surface-rms", "1", "--surface-correlation", "0"},
       "--surface-correlation"},
      {{"--analyze", "--wavelength", "1", "--surface-rms", "1", "--surface", "feed"}, "--surface"},
      {{"--surface-rms", "1"}, "--surface-rms needs --analyze"},
      {{"--analyze", "--wavelength", "1", "--vary", "surface_seed=1:4:1"}, "needs --surface-rms"},
      {{"--analyze", "--wavelength", "1", "--surface-rms", "1", "--vary", "surface_seed=0.5:4:1"},
       "whole numbers"},
      {{"--analyze", "--wavelength", "1", "--surface-rms", "1", "--vary", "surface_seed=1:4"},
       "START:STOP:STEP"},
      {{"--analyze", "--vary", "frequency=1e9:2e9:1e9"}, "needs --unit"},
      {{"--analyze", "--wavelength", "1", "--vary", "wavelength=1:2:1"}, "cannot be given with --wavelength"},
      {{"--analyze", "--vary", "wavelength=-1:2:1"}, "positive"},
      {{"--vary", "wavelength=1:2:1"}, "needs --analyze"},
      {{"--analyze", "--vary", "wavelength=1:2:1", "--vary", "frequency=1:2:1", "--unit", "m"}, "only one"},
      {{"--analyze", "--wavelength", "1", "--method", "po", "--feed-offset", "1,2"}, "DX,DY,DZ"},
      {{"--analyze", "--wavelength", "1", "--feed-offset", "1,0,nan"}, "DX,DY,DZ"},
      {{"--analyze", "--wavelength", "1", "--vary", "feed_dx=0:1"}, "START:STOP:STEP"},
      {{"--feed-offset", "1,0,0"}, "--feed-offset needs --analyze"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_on(with(c.more));
    std::string shown;
    for (const std::string& s : c.more) shown += s + " ";
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.out, "") << shown;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << shown << o.err;
    EXPECT_NE(o.err.find(c.error), std::string::npos) << shown << o.err;
  }
}

}  // namespace
}  // namespace reflsyn::solve::testing
