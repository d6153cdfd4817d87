// The values reflsyn-solve writes are the ones reflsyn computes: for a table of designs of every option,
// in both arithmetics, each echo and report line of a dialogue run with the same answers equals the
// solve's field edited with the line's format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "arith/arith.hpp"
#include "dialogue/dialogue.hpp"
#include "dialogue/labels.hpp"
#include "solve/tests/support.hpp"
#include "textio/textio.hpp"

namespace reflsyn::solve::testing {
namespace {

namespace L = reflsyn::dialogue::labels;

// A report or echo line: its label, the field(s) it shows and their formats.
struct LineFormat {
  std::string_view label;
  const char* field;
  int decimals;
  const char* second = nullptr;  // the ellipse centre's Zc, in F9.3
};
const LineFormat kLines[] = {
    {L::kDiameter, "Dm", 3},         {L::kFeedRotation, "Tp", 2},
    {L::kFocalLength, "F", 3},       {L::kLmDistance, "Lm", 3},
    {L::kLsDistance, "Ls", 3},       {L::kFeedHalfAngle, "Te", 2},
    {L::kOffsetAngle, "To", 2},      {L::kCentreOffset, "H", 3},
    {L::kTopEdge, "Tu", 2},          {L::kBottomEdge, "Tl", 2},
    {L::kEccentricity, "e", 3},      {L::kParameterA, "a", 3},
    {L::kHalfInterfocal, "C", 3},    {L::kEllipseCentre, "Csr_x", 3, "Csr_z"},
    {L::kMajorAxis, "DSX", 3},       {L::kMinorAxis, "DSY", 3},
    {L::kBetaTilt, "Beta", 3},       {L::kFeedClearance, "Df_mr", 3},
    {L::kRimClearance, "Dsr_mr", 3},
};

// The output file of a dialogue that designs once with `answers` in the order the dialogue asks: Dm, Tp,
// then the option's other three in the order of its menu line.
template <class W>
std::string dialogue_file(int option, const std::vector<std::string>& answers) {
  ScratchDir dir;
  const std::filesystem::path file = dir.path() / "out.txt";
  std::string typed = file.string() + "\n" + std::to_string(option) + "\n";
  for (const std::string& a : answers) typed += a + "\n";
  typed += "n\n0\n";
  reflsyn::textio::StringLineSource in(typed);
  reflsyn::textio::StringSink console, errors;
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::build_of<W>);
  const int status = reflsyn::dialogue::REFLSYN<W>(in, console, errors);
  EXPECT_EQ(status, 0) << errors.text;
  return slurp(file);
}

float single(const std::string& text) {
  return std::strtof(text.c_str(), nullptr);
}

class Agreement : public ::testing::TestWithParam<bool> {};

TEST_P(Agreement, ReportValuesEqualReflsyns) {
  const bool reference = GetParam();
  struct Case {
    int option;
    std::vector<std::string> values;  // Dm, Tp, then the other three in menu order
  };
  const Case cases[] = {
      {1, {"100", "-100", "60", "15", "-50"}},
      {1, {"2.5", "-95.5", "1.25", "11.3", "-41"}},
      {1, {"30000", "-120", "9000", "22", "-65"}},
      {1, {"100", "-100", "60", "15", "0"}},  // To = 0: e infinite, NaN downstream
      {2, {"100", "-100", "311.955", "60", "15"}},
      {2, {"100", "100", "311.955", "60", "15"}},  // U > 0: the other branch of Beta
      {2, {"100", "0", "311.955", "60", "15"}},    // Tp = 0: every result NaN but Beta
      {3, {"100", "-100", "311.955", "159.894", "15"}},
      {3, {"7", "-80", "20", "9", "18.5"}},
      {4, {"100", "-100", "159.894", "15", "-50"}},
      {4, {"1e-3", "-105", "2e-3", "9", "-35"}},
      {5, {"100", "-100", "60", "159.894", "-50"}},
      {5, {"250", "-90", "140", "300", "-55"}},
  };
  for (const Case& c : cases) {
    const std::string file =
        reference ? dialogue_file<float>(c.option, c.values) : dialogue_file<double>(c.option, c.values);
    // The solve, its five values named by the dialogue's order of asking.
    std::vector<std::string> args = {"--option",
                                     std::to_string(c.option),
                                     "--no-trace",
                                     "--format",
                                     "csv",
                                     "--arithmetic",
                                     reference ? "reference" : "extended"};
    size_t next = 2;
    const char* names[7] = {"Dm", "F", "Lm", "Ls", "Te", "To", "Tp"};
    for (reflsyn::dialogue::ParameterIndex p : reflsyn::dialogue::kPrescribed[c.option - 1]) {
      args.push_back(std::string("--") + names[p]);
      args.push_back(p == reflsyn::dialogue::kDm   ? c.values[0]
                     : p == reflsyn::dialogue::kTp ? c.values[1]
                                                   : c.values[next++]);
    }
    const Outcome o = run_on(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = csv_rows(o.out);
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];

    // Every echo and report line of the design.
    const size_t start = file.find(std::string(L::kDesignStart));
    ASSERT_NE(start, std::string::npos);
    int compared = 0;
    for (size_t at = start; at < file.size();) {
      const size_t end = file.find("\r\n", at);
      const std::string line = file.substr(at, end - at);
      at = end + 2;
      for (const LineFormat& f : kLines) {
        if (line.compare(0, f.label.size(), f.label) != 0) continue;
        std::string edited(f.label);
        reflsyn::textio::edit_f(edited, single(row.at(f.field)), 8, f.decimals);
        if (f.second) reflsyn::textio::edit_f(edited, single(row.at(f.second)), 9, 3);
        EXPECT_EQ(edited, line) << "option " << c.option << " " << c.values[0] << " " << f.field
                                << (reference ? " reference" : " extended");
        ++compared;
      }
    }
    EXPECT_EQ(compared, 5 + 14) << "option " << c.option;  // five echo lines, fourteen report lines
  }
}

INSTANTIATE_TEST_SUITE_P(SolveBothArithmetics, Agreement, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "reference" : "extended"; });

// The two arithmetics differ where reflsyn's two builds differ: the solve is not the same numbers twice.
TEST(SolveArithmetic, ExtendedDiffersFromReferenceInTheLastBits) {
  const std::vector<std::string> worked = {"--option", "1",    "--Dm",       "100",      "--Tp",
                                           "-100",     "--Lm", "60",         "--Te",     "15",
                                           "--To",     "-50",  "--no-trace", "--format", "csv"};
  std::vector<std::string> extended = worked;
  extended.insert(extended.end(), {"--arithmetic", "extended"});
  EXPECT_NE(run_on(worked).out, run_on(extended).out);
}

}  // namespace
}  // namespace reflsyn::solve::testing
