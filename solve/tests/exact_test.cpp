// reflsyn-solve --exact: the exact designs of both kinds in place of reflsyn's formulas, one result per
// design that meets the values, with its kind and solution number.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "model/engine.hpp"
#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
namespace {

using Args = std::vector<std::string>;

// Each design the engine returns comes out as one record, its values those of the engine to the last digit.
TEST(SolveExact, RecordsAreTheEnginesDesigns) {
  struct Case {
    Args args;
    int option;
    reflsyn::model::Record values;
    reflsyn::model::Family family;
  };
  const double deg = std::numbers::pi / 180;
  reflsyn::model::Record worked, gregorian, several;
  worked.Dm = 100, worked.Lm = 60, worked.Te = 15 * deg, worked.To = -50 * deg, worked.Tp = -100 * deg;
  gregorian.Dm = 100, gregorian.Lm = 109.25, gregorian.Te = 12 * deg, gregorian.To = -39 * deg,
  gregorian.Tp = -10.5 * deg;
  several.Dm = 100, several.F = 200, several.Ls = 20, several.Te = 25 * deg, several.Tp = -70 * deg;
  const Case cases[] = {
      {{"--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "15", "--To", "-50", "--Tp", "-100"},
       1,
       worked,
       reflsyn::model::Family::any},
      {{"--option", "1", "--Dm", "100", "--Lm", "109.25", "--Te", "12", "--To", "-39", "--Tp", "-10.5"},
       1,
       gregorian,
       reflsyn::model::Family::ellipsoid},
      {{"--option", "3", "--Dm", "100", "--F", "200", "--Ls", "20", "--Te", "25", "--Tp", "-70"},
       3,
       several,
       reflsyn::model::Family::any},
  };
  for (const Case& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--exact", "--format", "csv"});
    if (c.family == reflsyn::model::Family::ellipsoid) args.insert(args.end(), {"--kind", "ellipsoid"});
    const Outcome o = run_on(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = csv_rows(o.out);
    const reflsyn::model::ExactDesigns x = reflsyn::model::exact_designs(c.option, c.values, c.family);
    ASSERT_EQ(rows.size(), x.designs.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      const reflsyn::model::Record& g = x.designs[k].record;
      EXPECT_EQ(rows[k].at("solution"), std::to_string(k + 1));
      EXPECT_EQ(rows[k].at("kind"), reflsyn::model::kind_text(x.designs[k].kind));
      EXPECT_EQ(std::stod(rows[k].at("H")), g.H);
      EXPECT_EQ(std::stod(rows[k].at("e")), g.e);
      EXPECT_EQ(std::stod(rows[k].at("C")), g.C);
      EXPECT_EQ(std::stod(rows[k].at("Beta")), g.Beta * (180 / std::numbers::pi));
      EXPECT_EQ(std::stod(rows[k].at("DSX")), x.designs[k].measures.DSX);
      EXPECT_EQ(rows[k].at("DSX"), rows[k].at("traced_DSX"));
    }
  }
}

TEST(SolveExact, NoDesignIsOneRecordWithTheFindingAndSeveralStayValidJson) {
  const Outcome none = run_on({"--option", "1", "--Dm", "100", "--Lm", "109.25", "--Te", "12", "--To", "-39",
                               "--Tp", "-10.5", "--exact", "--kind", "hyperboloid", "--format", "csv"});
  ASSERT_EQ(none.status, 0) << none.err;
  const auto rows = csv_rows(none.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("solution"), "0");
  EXPECT_EQ(rows[0].at("kind"), "");
  EXPECT_EQ(rows[0].at("findings"), "no-hyperboloid");
  // The prescribed values stay, so that the rows of a grid with no design can be told apart.
  EXPECT_EQ(rows[0].at("Dm"), "100");
  EXPECT_EQ(rows[0].at("Lm"), "109.25");
  EXPECT_EQ(rows[0].at("Tp"), "-10.5");
  EXPECT_EQ(rows[0].at("F"), "");
  // A prescribed value out of range is a design that cannot be, with its own finding: bad-input is an
  // unreadable input line (status 1).
  const Outcome zero = run_on({"--option", "1", "--Dm", "0", "--Lm", "60", "--Te", "15", "--To", "-50",
                               "--Tp", "-100", "--exact", "--format", "csv"});
  ASSERT_EQ(zero.status, 0) << zero.err;
  EXPECT_EQ(csv_rows(zero.out).at(0).at("findings"), "out-of-range");
  const Outcome two = run_on({"--option", "3", "--Dm", "100", "--F", "200", "--Ls", "20", "--Te", "25",
                              "--Tp", "-70", "--exact", "--format", "json"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(JsonChecker(two.out).problem(), "");
  EXPECT_NE(two.out.find("\"solution\": 2"), std::string::npos);
}

// A value given in double precision stays in double precision for the exact engine, and the formulas'
// engines read it in single precision as reflsyn does.
TEST(SolveExact, DoubleInputsStayDouble) {
  auto field = [](const Args& args, const std::string& name) {
    const Outcome o = run_on(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return csv_rows(o.out).at(0).at(name);
  };
  const Args fine = {"--option", "1",    "--Dm", "100.00000001", "--Lm", "60",       "--Te",
                     "15",       "--To", "-50",  "--Tp",         "-100", "--format", "csv"};
  Args fine_exact = fine, round_exact = fine;
  fine_exact.push_back("--exact");
  round_exact.push_back("--exact");
  round_exact[3] = "100";
  EXPECT_EQ(field(fine_exact, "Dm"), "100.00000001");
  EXPECT_NE(field(fine_exact, "F"), field(round_exact, "F"));
  EXPECT_EQ(field(fine, "Dm"), "100");
}

TEST(SolveExact, BadUsage) {
  const Args worked = {"--option", "1",  "--Dm", "100", "--Lm", "60",
                       "--Te",     "15", "--To", "-50", "--Tp", "-100"};
  struct Case {
    Args more;
    std::string error;
  };
  const Case cases[] = {
      {{"--kind", "any"}, "reflsyn-solve: --kind needs --exact\n"},
      {{"--exact", "--kind", "paraboloid"},
       "reflsyn-solve: --kind: needs hyperboloid, ellipsoid or any, not \"paraboloid\"\n"},
      {{"--exact", "--arithmetic", "extended"},
       "reflsyn-solve: --arithmetic cannot be given with --exact: the exact designs are computed in double "
       "precision\n"},
  };
  for (const Case& c : cases) {
    Args args = worked;
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome o = run_on(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.error);
  }
}

}  // namespace
}  // namespace reflsyn::solve::testing
