// Choosing a design: the antenna's size, limits, ranking, the optimiser and the maps.
#include "solve/choose.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "draw/tests/xml_check.hpp"
#include "model/engine.hpp"
#include "model/findings.hpp"
#include "solve/map.hpp"
#include "solve/optimize.hpp"
#include "solve/shape.hpp"
#include "solve/tests/support.hpp"

namespace {

using namespace reflsyn::solve::testing;
constexpr double kDeg = std::numbers::pi / 180;

double num(const std::map<std::string, std::string>& row, const std::string& key) {
  const auto it = row.find(key);
  if (it == row.end() || it->second.empty()) return NAN;
  return std::stod(it->second);
}

// Exact antennas of both kinds: option 1 (Dm, Lm, Te, To, Tp), angles in radians.
std::vector<reflsyn::model::Antenna> antennas() {
  std::vector<reflsyn::model::Antenna> out;
  const struct {
    double Lm, Te, To, Tp;
    reflsyn::model::Family family;
  } cases[] = {{60, 15, -50, -100, reflsyn::model::Family::hyperboloid},
               {90, 10, -60, -120, reflsyn::model::Family::hyperboloid},
               {90, 20, -60, -20, reflsyn::model::Family::ellipsoid},
               {90, 30, -60, -20, reflsyn::model::Family::ellipsoid}};
  for (const auto& c : cases) {
    reflsyn::model::Record r;
    r.Dm = 100, r.Lm = c.Lm, r.Te = c.Te * kDeg, r.To = c.To * kDeg, r.Tp = c.Tp * kDeg;
    for (const reflsyn::model::ExactDesign& d : reflsyn::model::exact_designs(1, r, c.family).designs)
      if (auto a = reflsyn::model::Antenna::build(d.record); a && a->rim_closed()) out.push_back(*a);
  }
  return out;
}

// The size of the antenna against brute force: every pair of 720 rim points for the longest chord, and
// the reflectors sampled densely (the paraboloid over its disc, the subreflector over the feed cone) for
// the envelope. The closed forms hold every sample and are no larger than the samples' box by more than
// the sampling's spacing.
TEST(Shape, AgreesWithDenseSampling) {
  const std::vector<reflsyn::model::Antenna> all = antennas();
  ASSERT_GE(all.size(), 4u);
  bool ellipsoid = false;
  for (const reflsyn::model::Antenna& a : all) {
    ellipsoid = ellipsoid || a.kind() == reflsyn::model::Kind::ellipsoid;
    const reflsyn::solve::Shape s = reflsyn::solve::shape_of(a);
    EXPECT_DOUBLE_EQ(s.F_over_D, a.F() / a.Dm());
    std::vector<reflsyn::model::Vec3> rim;
    for (int i = 0; i < 720; ++i)
      rim.push_back(*a.sub_point(a.feed_ray(a.Te(), 2 * std::numbers::pi * i / 720)));
    double chord = 0;
    for (size_t i = 0; i < rim.size(); ++i)
      for (size_t j = i + 1; j < rim.size(); ++j)
        chord = std::max(chord, reflsyn::model::norm(rim[i] - rim[j]));
    EXPECT_NEAR(s.sub_size, chord, 2e-5 * chord);
    // Length: the chord between the rim's two points in the plane of symmetry (samples 0 and 360).
    EXPECT_NEAR(s.sub_length, reflsyn::model::norm(rim[0] - rim[360]), 1e-9 * chord);
    EXPECT_LE(std::max(s.sub_length, s.sub_width), s.sub_size * (1 + 1e-12));

    double x0 = a.feed().x, x1 = x0, z0 = a.feed().z, z1 = z0, y0 = 0, y1 = 0;
    auto hold = [&](reflsyn::model::Vec3 p) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
    };
    for (int i = 0; i <= 200; ++i)
      for (int j = 0; j < 200; ++j) {
        const double r = 0.5 * a.Dm() * i / 200, phi = 2 * std::numbers::pi * j / 200;
        hold(a.main_point(a.H() + r * std::cos(phi), r * std::sin(phi)));
        if (const auto p = a.sub_point(a.feed_ray(a.Te() * i / 200, phi))) {
          hold(*p);
          y0 = std::min(y0, p->y), y1 = std::max(y1, p->y);
        }
      }
    // Width: the subreflector's extent across the plane of symmetry, no less than any sample's.
    EXPECT_GE(s.sub_width, (y1 - y0) * (1 - 1e-12));
    EXPECT_LE(s.sub_width, (y1 - y0) * (1 + 1e-3));
    EXPECT_GE(s.envelope_height, (x1 - x0) * (1 - 1e-12));
    EXPECT_LE(s.envelope_height, (x1 - x0) * (1 + 1e-3));
    EXPECT_GE(s.envelope_depth, (z1 - z0) * (1 - 1e-12));
    EXPECT_LE(s.envelope_depth, (z1 - z0) * (1 + 1e-3));
  }
  EXPECT_TRUE(ellipsoid);
}

// The sizes in records: in wavelengths with --analyze, the lambda fields the length fields over the
// wavelength.
TEST(Shape, InRecordsAndInWavelengths) {
  const Outcome o = run_on(worked_with({"--analyze", "--wavelength", "2", "--format", "csv"}));
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = csv_rows(o.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(num(rows[0], "F_over_D"), num(rows[0], "F") / 100, 1e-6);
  EXPECT_NEAR(num(rows[0], "sub_size_lambda"), num(rows[0], "sub_size") / 2, 1e-12);
  EXPECT_NEAR(num(rows[0], "traced_Df_mr_lambda"), num(rows[0], "traced_Df_mr") / 2, 1e-12);
  EXPECT_NEAR(num(rows[0], "traced_Dsr_mr_lambda"), num(rows[0], "traced_Dsr_mr") / 2, 1e-12);
  // The subreflector's rim is at least as long as its extents along and across the plane of symmetry.
  EXPECT_GE(num(rows[0], "sub_size"),
            std::max(num(rows[0], "traced_DSX"), num(rows[0], "traced_DSY")) - 1e-9);
}

TEST(Requirement, ParsesAndSaysWhereItFails) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"sub_size >= 10lambda", ""},
      {"traced_Dsr_mr>=+3.5", ""},
      {"2 < F_over_D", ""},
      {"traced_Df_mr != traced_Dsr_mr", ""},
      {"F_over_D <= 1.2e0", ""},
      {"", "at character 1: a field or a number is missing"},
      {"sub_size >= ", "at character 13: a field or a number is missing"},
      {"sub_siz >= 3", "at character 1: no field is named \"sub_siz\""},
      {"sub_size => 3", "at character 10: expected a comparison (< <= > >= == !=)"},
      {"sub_size >= -", "at character 13: expected a field or a number"},
      {"sub_size 3", "at character 10: expected a comparison (< <= > >= == !=)"},
      {"sub_size", "at character 9: a comparison (< <= > >= == !=) is missing"},
      {"sub_size >= 10lambd", "at character 15: a number's only suffix is lambda"},
      {"sub_size >= 3 4", "at character 15: unexpected text after the comparison"},
      {"findings == 0", "at character 1: findings is not a number (for findings use --with or --without)"},
      {"1 < 2", "compares two numbers: name a field"},
      {"sub_size >= nan", "at character 13: no field is named \"nan\""},
  };
  for (const Case& c : cases) {
    reflsyn::solve::Requirement q;
    EXPECT_EQ(reflsyn::solve::parse_requirement(c.text, q), c.error) << c.text;
  }
  reflsyn::solve::Requirement q;
  ASSERT_EQ(reflsyn::solve::parse_requirement("sub_size >= 10lambda", q), "");
  EXPECT_EQ(q.left.field->name, "sub_size");
  EXPECT_EQ(q.compare, reflsyn::solve::Compare::greater_equal);
  EXPECT_TRUE(q.right.lambda);
  EXPECT_EQ(q.right.number, 10);
}

// Usage errors are one line, status 2, nothing written.
TEST(Requirement, UsageErrorsAreOneLine) {
  struct Case {
    Args more;
    std::string error;
  };
  const Case cases[] = {
      {{"--require", "sub_size >="},
       "--require: \"sub_size >=\": at character 12: a field or a number is missing"},
      {{"--require", "sub_size >= 3lambda"},
       "--require \"sub_size >= 3lambda\": a length in lambda needs --analyze and its wavelength"},
      {{"--require", "aperture_eff > 0.5"}, "--require \"aperture_eff > 0.5\": aperture_eff needs --analyze"},
      {{"--no-trace", "--require", "sub_size > 1"},
       "--require \"sub_size > 1\": sub_size needs the trace (it is left out with --no-trace)"},
      {{"--without", "blockd"},
       "--without: \"blockd\" is no finding code (blocked feed-in-beam offset-not-negative no-hyperboloid "
       "negative-length rim-formula ray-misses not-finite aperture axis-condition no-ellipsoid undetermined "
       "out-of-range not-analysed not-exported bad-input constraint under-sampled mask-partial "
       "mask-refused noise-estimate noise-refused feed-range)"},
      {{"--best", "3"}, "--best needs --sort FIELD"},
      {{"--sort", "F_over_D:up"}, "--sort: needs FIELD, FIELD:asc or FIELD:desc, not \"F_over_D:up\""},
      {{"--optimize", "sub_size"}, "--optimize: needs FIELD:max or FIELD:min, not \"sub_size\""},
      {{"--optimize", "Lm:max:min"}, "--optimize: needs FIELD:max or FIELD:min, not \"Lm:max:min\""},
      {{"--optimize", "sub_size:max"}, "--optimize needs --vary ranges to search"},
      {{"--seed", "3"}, "--seed needs --optimize"},
      {{"--map", "x"}, "--map needs two --vary ranges"},
      {{"--map-fields", "sub_size"}, "--map-fields needs --map"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_on(worked_with(c.more));
    EXPECT_EQ(o.status, 2) << c.error;
    EXPECT_EQ(o.err, "reflsyn-solve: " + c.error + "\n");
    EXPECT_EQ(o.out, "");
  }
  const Outcome stepless = run_on(
      {"--option", "1", "--Dm", "100", "--Tp", "-100", "--Te", "15", "--To", "-50", "--vary", "Lm=40:80"});
  EXPECT_EQ(stepless.status, 2);
  EXPECT_EQ(stepless.err, "reflsyn-solve: --vary: Lm needs START:STOP:STEP\n");
}

// A grid of option 1 at Dm 100 over Lm and To.
Args grid(const Args& more, const char* format = "csv") {
  Args a = {"--option", "1",      "--Dm",        "100",    "--Te",           "15",       "--Tp",
            "-100",     "--vary", "Lm=30:110:5", "--vary", "To=-70:-20:2.5", "--format", format};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Every record written meets the limits, and every record of the whole grid that meets them is written;
// under --keep-going the others stay, with the finding constraint.
TEST(Limits, KeepExactlyTheDesignsThatMeetThem) {
  const Args limits = {"--require", "traced_Dsr_mr >= 2", "--require", "sub_size < 0.9 * 100", "--without",
                       "blocked"};
  const Outcome bad = run_on(grid(limits));
  EXPECT_EQ(bad.status, 2);  // "0.9 * 100" is no number
  const Args ok = {
      "--require", "traced_Dsr_mr >= 2",          "--require", "sub_size < 90", "--without", "blocked",
      "--require", "traced_Df_mr > traced_Dsr_mr"};
  const Outcome all = run_on(grid({}));
  const Outcome kept = run_on(grid(ok));
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(kept.status, 0) << kept.err;
  auto meets = [](const std::map<std::string, std::string>& r) {
    return num(r, "traced_Dsr_mr") >= 2 && num(r, "sub_size") < 90 &&
           r.at("findings").find("blocked") == std::string::npos &&
           num(r, "traced_Df_mr") > num(r, "traced_Dsr_mr");
  };
  std::vector<std::map<std::string, std::string>> expected;
  for (const auto& r : csv_rows(all.out))
    if (meets(r)) expected.push_back(r);
  const auto rows = csv_rows(kept.out);
  ASSERT_GT(rows.size(), 3u);
  ASSERT_LT(rows.size(), csv_rows(all.out).size() / 2);
  EXPECT_EQ(rows, expected);
  Args keep = grid(ok);
  keep.push_back("--keep-going");
  const auto everything = csv_rows(run_on(keep).out);
  ASSERT_EQ(everything.size(), csv_rows(all.out).size());
  for (const auto& r : everything)
    EXPECT_EQ(r.at("findings").find("constraint") == std::string::npos, meets(r))
        << r.at("Lm") << " " << r.at("To");
}

// With --analyze, designs that fail the limits their analysis cannot change are not analysed: the records
// written are still exactly those of the whole analysed grid that meet every limit.
TEST(Limits, AnalysedGridKeepsTheSameDesigns) {
  const Args analyze = {"--analyze", "--wavelength", "4", "--threads", "2"};
  Args ok = analyze;
  ok.insert(ok.end(),
            {"--without", "blocked", "--require", "sub_size < 90", "--require", "aperture_eff > 0.5",
             "--require", "sub_size > 18lambda", "--require", "sub_width >= 19lambda"});
  const Args coarse = {"--option", "1",      "--Dm",         "100",    "--Te",          "15",       "--Tp",
                       "-100",     "--vary", "Lm=30:110:10", "--vary", "To=-70:-20:10", "--format", "csv"};
  const auto on_grid = [&](const Args& more) {
    Args a = coarse;
    a.insert(a.end(), more.begin(), more.end());
    return run_on(a);
  };
  const Outcome all = on_grid(analyze);
  const Outcome kept = on_grid(ok);
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(kept.status, 0) << kept.err;
  std::vector<std::map<std::string, std::string>> expected, narrow;
  for (const auto& r : csv_rows(all.out))
    if (r.at("findings").find("blocked") == std::string::npos && num(r, "sub_size") < 90 &&
        num(r, "aperture_eff") > 0.5 && num(r, "sub_size") > 18 * 4) {
      // The width limit bites where the longest chord alone would pass: subreflectors over 19 wavelengths
      // long but narrower across the plane of symmetry.
      (num(r, "sub_width") >= 19 * 4 ? expected : narrow).push_back(r);
      EXPECT_NEAR(num(r, "sub_width_lambda"), num(r, "sub_width") / 4, 1e-12);
    }
  ASSERT_GT(expected.size(), 3u);
  ASSERT_GT(narrow.size(), 2u);
  EXPECT_EQ(csv_rows(kept.out), expected);
}

// A design the limits drop keeps none of its exported files; those written have theirs.
TEST(Limits, DroppedDesignsKeepNoFiles) {
  const ScratchDir dir;
  const Outcome o =
      run_on({"--option", "1", "--Dm", "100", "--Te", "15", "--Tp", "-100", "--To", "-50", "--vary",
              "Lm=50:70:10", "--require", "Lm > 55", "--export", dir.path().string(), "--mesh", "8"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(csv_rows(o.out).size(), 2u);
  std::set<std::string> designs;
  for (const std::string& f : dir.files()) designs.insert(f.substr(0, f.find_first_of(".-", 7)));
  EXPECT_EQ(designs, (std::set<std::string>{"design-2", "design-3"}));
  const Outcome sorted = run_on(worked_with({"--sort", "F_over_D", "--export", dir.path().string()}));
  EXPECT_EQ(sorted.status, 2);
  EXPECT_EQ(
      sorted.err,
      "reflsyn-solve: --export cannot be given with --sort (export the designs it picks in a second run)\n");
}

// --best N is the first N of the whole grid sorted (ties in input order), either way, in every format.
TEST(Ranking, BestIsTheHeadOfTheSortedGrid) {
  const auto all = csv_rows(run_on(grid({"--without", "blocked"})).out);
  for (const bool desc : {false, true}) {
    std::vector<std::map<std::string, std::string>> sorted = all;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
      return desc ? num(a, "envelope_height") > num(b, "envelope_height")
                  : num(a, "envelope_height") < num(b, "envelope_height");
    });
    sorted.resize(7);
    const Outcome o =
        run_on(grid({"--without", "blocked", "--sort", desc ? "envelope_height:desc" : "envelope_height",
                     "--best", "7", "--threads", "2"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(csv_rows(o.out), sorted);
  }
  const Outcome json = run_on(grid({"--sort", "sub_size", "--best", "3"}, "json"));
  EXPECT_EQ(json_problem(json.out), "") << json.out;
  const Outcome text = run_on(grid({"--sort", "sub_size", "--best", "2"}, "text"));
  EXPECT_EQ(text.out.rfind(" Design ", 0), 0u);
}

// The collection keeps at most N results however many are offered, and the N best of them.
TEST(Ranking, BestHoldsAtMostN) {
  reflsyn::solve::SortKey key{reflsyn::solve::column_named("option"), false};
  reflsyn::solve::Best best(key, 5);
  reflsyn::solve::Result r;
  for (int64_t i = 1; i <= 100000; ++i) {
    r.index = i;
    r.option = static_cast<int>((i * 7919) % 1000);
    best.offer(r, i % 3 != 0);
    ASSERT_LE(best.size(), 5u);
  }
  EXPECT_EQ(best.offered(), 100000);
  const std::vector<reflsyn::solve::Result> kept = best.take();
  ASSERT_EQ(kept.size(), 5u);
  for (size_t k = 0; k < kept.size(); ++k) {
    EXPECT_EQ(kept[k].order, static_cast<int64_t>(k + 1));
    EXPECT_NE(kept[k].index % 3, 0);
    if (k) {
      EXPECT_LE(kept[k - 1].option, kept[k].option);
    }
  }
  EXPECT_EQ(kept[0].option, 0);
}

// A problem whose answer is known: the nearest point to (0.3, 0.7) with x + y >= 1.2 is (0.4, 0.8), on the
// constraint's boundary. Every seed finds it; one seed repeats its evaluations exactly; the budget holds.
TEST(Optimiser, FindsAConstrainedOptimumAndRepeats) {
  const reflsyn::solve::Bound bounds[] = {{-1, 2, NAN}, {-1, 2, 0.25}};
  auto run = [&](uint64_t seed, std::vector<std::vector<double>>& seen) {
    reflsyn::solve::Settings s;
    s.max_evaluations = 200;
    s.seed = seed;
    return reflsyn::solve::optimise(bounds, s, [&](std::span<const double> x, reflsyn::solve::Stage) {
      seen.emplace_back(x.begin(), x.end());
      reflsyn::solve::Point p;
      p.objective = (x[0] - 0.3) * (x[0] - 0.3) + (x[1] - 0.7) * (x[1] - 0.7);
      const double sum = x[0] + x[1];
      p.margins = {(1.2 - sum) / std::max(1.2, std::abs(sum))};
      p.violation = sum >= 1.2 ? 0 : p.margins[0];
      return p;
    });
  };
  for (uint64_t seed : {1, 2, 3}) {
    std::vector<std::vector<double>> seen, again;
    const reflsyn::solve::Optimum o = run(seed, seen);
    ASSERT_TRUE(o.found);
    EXPECT_NEAR(o.x[0], 0.4, 1e-3);
    EXPECT_NEAR(o.x[1], 0.8, 1e-3);
    EXPECT_GE(o.x[0] + o.x[1], 1.2);
    EXPECT_EQ(static_cast<size_t>(o.evaluations), seen.size());
    EXPECT_LE(o.evaluations, 200);
    EXPECT_EQ(seen[static_cast<size_t>(o.evaluation - 1)], o.x);
    run(seed, again);
    EXPECT_EQ(seen, again);
  }
}

// The done-when problem: the smallest envelope across the axis with both clearances at least 0.05 and no
// blocked or missing rays, over Lm and To, known from a dense grid. From three seeds the optimiser ends
// within one grid step of the grid's best, no worse than it, in fewer evaluations than the grid; its record
// meets every limit; its trace has one numbered line per evaluation.
TEST(Optimiser, FindsTheGridsAnswerInFewerEvaluations) {
  const Args base = {"--option",  "1",
                     "--Dm",      "1.2",
                     "--Te",      "15",
                     "--Tp",      "-100",
                     "--without", "blocked",
                     "--without", "ray-misses",
                     "--require", "traced_Dsr_mr >= 0.05",
                     "--require", "traced_Df_mr >= 0.05",
                     "--format",  "csv"};
  Args dense = base;
  for (const char* a :
       {"--vary", "Lm=0.4:1.6:0.05", "--vary", "To=-70:-20:2", "--sort", "envelope_height", "--best", "1"})
    dense.push_back(a);
  const auto best = csv_rows(run_on(dense).out);
  ASSERT_EQ(best.size(), 1u);
  const double grid_designs = 25 * 26;
  const ScratchDir dir;
  for (const char* seed : {"1", "7", "1234"}) {
    Args opt = base;
    const std::string trace = (dir.path() / (std::string("trace-") + seed + ".csv")).string();
    for (const std::string a :
         {"--vary", "Lm=0.4:1.6", "--vary", "To=-70:-20:2", "--optimize", "envelope_height:min", "--seed",
          seed, "--max-evaluations", "400", "--trace-optimizer", trace.c_str()})
      opt.push_back(a);
    const Outcome o = run_on(opt);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = csv_rows(o.out);
    ASSERT_EQ(rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_GE(num(r, "traced_Dsr_mr"), 0.05);
    EXPECT_GE(num(r, "traced_Df_mr"), 0.05);
    EXPECT_EQ(r.at("findings").find("blocked"), std::string::npos);
    EXPECT_EQ(r.at("findings").find("ray-misses"), std::string::npos);
    EXPECT_LE(num(r, "envelope_height"), num(best[0], "envelope_height"));
    EXPECT_LE(std::abs(num(r, "Lm") - num(best[0], "Lm")), 0.05 + 1e-6) << seed;
    EXPECT_LE(std::abs(num(r, "To") - num(best[0], "To")), 2 + 1e-6) << seed;

    const std::string lines = slurp(trace);
    std::vector<std::string> each;
    for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
      each.push_back(lines.substr(at, end - at));
    ASSERT_GE(each.size(), 2u);
    EXPECT_EQ(each[0], "evaluation,stage,Lm,To,envelope_height,meets_limits,violation");
    const size_t evaluations = each.size() - 1;
    EXPECT_LT(static_cast<double>(evaluations), grid_designs);
    for (size_t k = 1; k < each.size(); ++k)
      EXPECT_EQ(each[k].substr(0, each[k].find(',')), std::to_string(k));
    // Streamed to standard output line by line, the same trace precedes the record.
    if (std::string(seed) == "7") {
      Args dash = opt;
      dash[dash.size() - 1] = "-";
      const Outcome d = run_on(dash);
      ASSERT_EQ(d.status, 0) << d.err;
      EXPECT_EQ(d.out.substr(0, lines.size()), lines);
      EXPECT_EQ(csv_rows(d.out.substr(lines.size())).size(), 1u);
    }
  }
}

// With --map, the grid is drawn and both the optimum and the grid's best design are marked; the optimum is
// no worse than the grid's best.
TEST(Optimiser, MarksItsOptimumAndTheGridsBestOnTheMap) {
  const ScratchDir dir;
  const Args limits = {"--require",         "traced_Dsr_mr >= 3", "--require",
                       "traced_Df_mr >= 3", "--without",          "blocked"};
  Args sorted = grid(limits);
  for (const char* a : {"--sort", "envelope_height", "--best", "1"}) sorted.push_back(a);
  const auto best = csv_rows(run_on(sorted).out);
  ASSERT_EQ(best.size(), 1u);
  Args opt = grid(limits);
  for (const std::string& a :
       {std::string("--optimize"), std::string("envelope_height:min"), std::string("--map"),
        dir.path().string(), std::string("--map-fields"), std::string("envelope_height")})
    opt.push_back(a);
  const Outcome o = run_on(opt);
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = csv_rows(o.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LE(num(rows[0], "envelope_height"), num(best[0], "envelope_height"));
  const std::string svg = slurp(dir.path() / "envelope_height.svg");
  EXPECT_EQ(reflsyn::draw::testing::xml_problem(svg), "");
  char label[96];
  std::snprintf(label, sizeof label, "best of the grid, %.4g: Lm = %s, To = %s",
                num(best[0], "envelope_height"), best[0].at("Lm").c_str(), best[0].at("To").c_str());
  EXPECT_NE(svg.find(label), std::string::npos) << label;
  EXPECT_NE(svg.find("optimum, envelope_height min = "), std::string::npos);
}

TEST(Optimiser, SaysWhenNothingMeetsTheLimits) {
  const Outcome o = run_on({"--option", "1", "--Dm", "100", "--Te", "15", "--Tp", "-100", "--vary",
                            "Lm=40:80", "--vary", "To=-60:-30", "--require", "F_over_D < 0.1", "--optimize",
                            "sub_size:max", "--max-evaluations", "40"});
  EXPECT_EQ(o.status, 1);
  int evaluations = 0;
  ASSERT_EQ(
      std::sscanf(o.err.c_str(), "reflsyn-solve: --optimize: no design met the limits in %d evaluations",
                  &evaluations),
      1)
      << o.err;
  EXPECT_GT(evaluations, 0);
  EXPECT_LE(evaluations, 40);
  EXPECT_EQ(o.out, "");
}

// The map: one cell per design, hatched where the grid's records are blocked, outlined where they meet the
// limits, the best record marked; a well-formed document, written whole (no temporary left beside it).
TEST(Map, DrawsTheGridTheRecordsDescribe) {
  const ScratchDir dir;
  const Outcome all = run_on(grid({}));
  const Outcome o =
      run_on(grid({"--require", "traced_Dsr_mr >= 2", "--sort", "sub_size", "--best", "1", "--map",
                   dir.path().string(), "--map-fields", "blocked_fraction,envelope_depth"}));
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = csv_rows(all.out);
  size_t blocked = 0;
  for (const auto& r : rows) blocked += r.at("findings").find("blocked") != std::string::npos;
  ASSERT_GT(blocked, 0u);
  ASSERT_LT(blocked, rows.size());
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"blocked_fraction.svg", "envelope_depth.svg"}));
  const std::string svg = slurp(dir.path() / "envelope_depth.svg");
  EXPECT_EQ(reflsyn::draw::testing::xml_problem(svg), "");
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("fill=\"url(#blocked)\" stroke=\"none\""), blocked);
  EXPECT_GT(count("stroke=\"#000000\" stroke-width=\"2.2\""), 4u);
  EXPECT_NE(svg.find("best by sub_size"), std::string::npos);
  EXPECT_NE(svg.find("envelope_depth (length unit) over Lm and To"), std::string::npos);
  // The cells: 17 x 21 designs, each one rectangle coloured from the scale.
  const size_t overlays =
      count("fill=\"url(#blocked)\" stroke=\"none\"") + count("fill=\"url(#feed-in-beam)\" stroke=\"none\"") +
      count("fill=\"url(#ray-misses)\" stroke=\"none\"") + count("fill-opacity=\"0.55\" stroke=\"none\"");
  EXPECT_EQ(count("\" stroke=\"none\"/>") - overlays - 64, 17u * 21u);
}

// A map's subtitle gives the wavelength to four figures, in the designs' unit, beside the frequency asked.
TEST(Map, SaysTheFrequencyAndTheWavelengthInTheUnit) {
  const ScratchDir dir;
  const Outcome o = run_on({"--option",
                            "1",
                            "--Dm",
                            "1.8",
                            "--Te",
                            "15",
                            "--Tp",
                            "-100",
                            "--vary",
                            "Lm=1:1.4:0.4",
                            "--vary",
                            "To=-60:-50:10",
                            "--analyze",
                            "--frequency",
                            "30e9",
                            "--unit",
                            "m",
                            "--map",
                            dir.path().string(),
                            "--format",
                            "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string svg = slurp(dir.path() / "aperture_eff.svg");
  EXPECT_NE(svg.find(", 30 GHz, wavelength 0.009993 m,"), std::string::npos);
  EXPECT_EQ(svg.find("0.0099930"), std::string::npos);
}

TEST(Map, ColourScaleRunsFromDarkToLight) {
  EXPECT_EQ(reflsyn::solve::map_colour(0), "#440154");
  EXPECT_EQ(reflsyn::solve::map_colour(1), "#fde725");
  EXPECT_EQ(reflsyn::solve::map_colour(-1), "#440154");
  EXPECT_EQ(reflsyn::solve::map_colour(NAN), "#440154");
}

// Every finding a design is given carries a code of the one table, and the filters take each code of it: the
// exact engine's codes (aperture, axis-condition, ...) filter as the model's do.
TEST(Findings, EveryCodeGivenIsOneTheFiltersTake) {
  const Args grids[] = {
      {"--exact", "--option", "2", "--Dm", "100", "--Te", "15", "--Tp", "0", "--vary", "F=1:400:21", "--vary",
       "Lm=0.5:800:42", "--format", "jsonl"},
      {"--exact", "--option", "1", "--Dm", "100", "--Te", "15", "--Tp", "-100", "--vary", "Lm=-20:80:20",
       "--vary", "To=-90:10:20", "--kind", "ellipsoid", "--format", "jsonl"},
      {"--option", "1", "--Dm", "100", "--Te", "15", "--Tp", "-100", "--vary", "Lm=-20:80:20", "--vary",
       "To=-90:10:20", "--format", "jsonl"},
      {"--exact", "--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "15", "--Tp", "0", "--To", "0",
       "--format", "jsonl"},
      {"--exact", "--option", "1", "--Dm", "100", "--Lm", "60", "--vary", "Te=-10:95:15", "--Tp", "-100",
       "--To", "-50", "--format", "jsonl"},
  };
  std::set<std::string> given;
  for (const Args& grid : grids) {
    const Outcome o = run_on(grid);
    ASSERT_EQ(o.status, 0) << o.err;
    for (size_t at = 0; (at = o.out.find("{\"code\": \"", at)) != std::string::npos;) {
      at += 10;
      given.insert(o.out.substr(at, o.out.find('"', at) - at));
    }
  }
  for (const char* code :
       {"aperture", "undetermined", "out-of-range", "no-ellipsoid", "blocked", "ray-misses"})
    EXPECT_TRUE(given.count(code)) << code;
  for (const std::string& code : given) {
    EXPECT_NE(reflsyn::model::finding_code(code), nullptr) << code;
    for (const char* filter : {"--with", "--without"}) {
      Args args = grids[0];
      args.insert(args.end(), {filter, code});
      const Outcome o = run_on(args);
      EXPECT_EQ(o.status, 0) << filter << " " << code << ": " << o.err;
    }
  }
  // --without aperture keeps exactly the rows without it.
  Args without = grids[0];
  without.insert(without.end(), {"--without", "aperture"});
  const Outcome o = run_on(without);
  EXPECT_EQ(o.out.find("\"aperture\""), std::string::npos);
  EXPECT_NE(o.out.find("\"code\""), std::string::npos);
}

}  // namespace
