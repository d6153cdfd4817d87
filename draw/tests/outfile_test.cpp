// Reading output files: every report layout and both table widths written by the dialogue in both
// precisions read back to the values the solvers computed; fixed-form fields; each kind of bad file.
#include "draw/outfile.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "draw/tests/support.hpp"

namespace reflsyn::draw {
namespace {

using testing::joined;
using testing::lines_of;
using testing::reflsyn_file;

// The typed values of the seven parameters, and how each option's answers and sweeps are typed.
struct Typed {
  const char* text;   // as typed
  const char* range;  // start,stop,step of a sweep: three rows
  float start, step;
};
const Typed kTyped[7] = {
    {"100", "90,110,10", 90, 10},        // Dm
    {"311.955", "300,320,10", 300, 10},  // F
    {"60", "50,70,10", 50, 10},          // Lm
    {"159.894", "150,170,10", 150, 10},  // Ls
    {"15", "10,20,5", 10, 5},            // Te
    {"-50", "-55,-45,5", -55, 5},        // To
    {"-100", "-105,-95,5", -105, 5},     // Tp
};

// One design of `option`, then a sweep of each of its five parameters in turn, each re-entered as typed.
std::string session_answers(int option) {
  std::string a = std::to_string(option) + "\n" + kTyped[kDm].text + "\n" + kTyped[kTp].text + "\n";
  for (Quantity q : {kF, kLm, kLs, kTe, kTo})
    for (Quantity p : kPrescribed[option - 1])
      if (p == q) a += std::string(kTyped[q].text) + "\n";
  for (int choice = 1; choice <= 5; ++choice) {
    const Quantity q = kPrescribed[option - 1][choice - 1];
    a += "y\n" + std::to_string(choice) + "\n" + kTyped[q].range + "\n" + kTyped[q].text + "\n";
  }
  return a + "n\n0\n";
}

reflsyn::geometry::Design typed_record(int option) {
  reflsyn::geometry::Design d;
  for (Quantity q : kPrescribed[option - 1]) {
    const float v = std::stof(kTyped[q].text);
    reflsyn::dialogue::field(d, q) = is_angle(q) ? v * kDegree : v;
  }
  return d;
}

// A quantity of a record as the file prints it (angles in degrees).
float printed(const reflsyn::geometry::Design& d, Quantity q) {
  return is_angle(q) ? reflsyn::dialogue::field(d, q) / kDegree : reflsyn::dialogue::field(d, q);
}

void expect_printed(const Value& got, float want, int decimals, const std::string& what) {
  ASSERT_EQ(got.kind, Field::kNumber) << what;
  EXPECT_NEAR(got.v, want, 0.5 * std::pow(10.0, -decimals) * 1.001 + 1e-7 * std::abs(want)) << what;
}

template <class W>
void round_trip(int option) {
  const OutputFile f = parse(reflsyn_file<W>(session_answers(option)), "out.txt");
  const std::string where = "option " + std::to_string(option);

  // The first report and the five after the sweeps, all of this option and all the same design.
  ASSERT_EQ(f.designs.size(), 6u) << where;
  reflsyn::geometry::Design want = typed_record(option);
  reflsyn::geometry::solve<W>(option, want);
  for (const DesignBlock& d : f.designs) {
    EXPECT_EQ(d.option, option) << where;
    for (int q = 0; q < kQuantityCount; ++q)
      expect_printed(d[Quantity(q)], printed(want, Quantity(q)), decimals(Quantity(q)),
                     where + " " + std::string(symbol(Quantity(q))));
  }

  // One table per parameter: its header names it, 8 columns with F, 7 without; the rows match the solver.
  ASSERT_EQ(f.sweeps.size(), 5u) << where;
  for (int k = 0; k < 5; ++k) {
    const SweepBlock& s = f.sweeps[k];
    const Quantity varied = kPrescribed[option - 1][k];
    const std::string table = where + " sweep of " + std::string(symbol(varied));
    EXPECT_EQ(s.varied, varied) << table;
    EXPECT_EQ(s.columns.size(), option == 2 || option == 3 ? 7u : 8u) << table;
    ASSERT_EQ(s.rows.count(), 3u) << table;
    for (size_t c = 0; c < s.results.size(); ++c) {
      const std::string column = table + " column " + s.columns[c + 1].title();
      const auto series = s.rows.series(c);
      ASSERT_EQ(series.pieces.size(), 1u) << column;
      ASSERT_EQ(series.pieces[0].size(), 3u) << column;
      for (size_t r = 0; r < 3; ++r) {
        const float value = kTyped[varied].start + r * kTyped[varied].step;
        const Sample& p = series.pieces[0][r];
        EXPECT_NEAR(p.x, value, 0.0005 + 1e-7 * std::abs(value)) << column;
        reflsyn::geometry::Design d = typed_record(option);
        reflsyn::dialogue::field(d, varied) = is_angle(varied) ? value * kDegree : value;
        reflsyn::geometry::solve<W>(option, d);
        const float v = s.results[c] == kC ? (d.e + d.e) * d.a : printed(d, s.results[c]);
        EXPECT_NEAR(p.y, v, 0.0005 * 1.001 + 1e-7 * std::abs(v)) << column;
      }
    }
  }
}

TEST(OutputFileRead, EveryReportLayoutAndTableRoundTripsInBothBuilds) {
  for (int option = 1; option <= 5; ++option) {
    round_trip<float>(option);
    round_trip<double>(option);
  }
}

TEST(OutputFileRead, SkipsOptionsAboveFiveAndAbandonedSweeps) {
  // Option 6 echoes Dm and Tp only and its sweep writes nothing; a vary choice of 9 goes back to the menu.
  const OutputFile f = parse(
      reflsyn_file<float>("6\n100\n-100\ny\n1\n1,2,1\nn\n1\n100\n-100\n60\n15\n-50\ny\n9\n0\n"), "out.txt");
  ASSERT_EQ(f.designs.size(), 1u);
  EXPECT_EQ(f.designs[0].option, 1);
  EXPECT_EQ(f.designs[0].echo_line, 10);
  EXPECT_TRUE(f.sweeps.empty());
}

TEST(OutputFileRead, AcceptsRunsThatEndedThroughAFailure) {
  // The answers run out after Lm (no report), then after a table before the re-entry value: reflsyn
  // keeps what it wrote, and such files are read without complaint.
  const int end_of_input = reflsyn::textio::kEndOfFile;
  const OutputFile mid_prompts = parse(reflsyn_file<float>("1\n100\n-100\n60\n", end_of_input), "out.txt");
  EXPECT_TRUE(mid_prompts.designs.empty());
  const OutputFile mid_sweep =
      parse(reflsyn_file<float>("1\n100\n-100\n60\n15\n-50\ny\n4\n-40,-30,5\n", end_of_input), "out.txt");
  EXPECT_EQ(mid_sweep.designs.size(), 1u);
  ASSERT_EQ(mid_sweep.sweeps.size(), 1u);
  EXPECT_EQ(mid_sweep.sweeps[0].rows.count(), 3u);
}

TEST(OutputFileRead, ReadsSpecialWordsAndEmptyTables) {
  // To = 0 makes the design degenerate; the To sweep through 0 has a non-finite row; a zero step no row.
  const OutputFile f =
      parse(reflsyn_file<float>("1\n100\n-100\n60\n15\n0\ny\n4\n-10,10,10\n-50\ny\n1\n0,1,0\n100\nn\n0\n"),
            "out.txt");
  ASSERT_EQ(f.designs.size(), 3u);
  EXPECT_TRUE(std::isinf(f.designs[0][kE].v)) << "e";
  EXPECT_EQ(f.designs[0][kA].kind, Field::kNaN);
  ASSERT_EQ(f.sweeps.size(), 2u);
  ASSERT_EQ(f.sweeps[0].rows.count(), 3u);
  EXPECT_EQ(f.sweeps[0].rows.series(0).points(), 3u);  // F
  EXPECT_EQ(f.sweeps[0].rows.series(2).skipped, 1u);   // Df-mr at To = 0
  EXPECT_EQ(f.sweeps[1].rows.count(), 0u);
}

TEST(OutputFileRead, FillsOverflowedFieldsFromThePrescribedParameters) {
  // Ninety times the worked design: F and H no longer fit F8.3.
  DesignBlock d = parse(reflsyn_file<float>("1\n9000\n-100\n5400\n15\n-50\nn\n0\n"), "out.txt").designs.at(0);
  EXPECT_EQ(d[kF].kind, Field::kOverflow);
  EXPECT_EQ(d[kH].kind, Field::kOverflow);
  const auto recomputed = recompute_overflow(d);
  EXPECT_EQ(recomputed, (std::vector<Quantity>{kF, kLs, kH, kC, kXc, kZc}));
  EXPECT_NEAR(d[kF].v, 90 * 311.955, 0.5);
  EXPECT_NEAR(d[kH].v, 90 * 290.934, 0.5);

  // Nothing to recompute from when a prescribed parameter overflowed too.
  DesignBlock big =
      parse(reflsyn_file<float>("1\n100000\n-100\n60000\n15\n-50\nn\n0\n"), "out.txt").designs.at(0);
  EXPECT_EQ(big[kDm].kind, Field::kOverflow);
  EXPECT_TRUE(recompute_overflow(big).empty());
}

TEST(OutputFileRead, AcceptsBareLineFeedsAndAMissingFinalLineEnd) {
  const std::string crlf = reflsyn_file<float>(testing::kWorkedAnswers);
  std::string lf = crlf;
  std::erase(lf, '\r');
  lf.pop_back();
  const OutputFile a = parse(crlf, "a"), b = parse(lf, "b");
  ASSERT_EQ(b.designs.size(), a.designs.size());
  ASSERT_EQ(b.sweeps.size(), a.sweeps.size());
  EXPECT_EQ(b.designs.back()[kDsrMr].v, a.designs.back()[kDsrMr].v);
}

// A long sweep is kept in bounded memory, yet every chart keeps its envelope: the lowest and highest
// value of each stretch of rows, and the rows that were not numbers.
TEST(OutputFileRead, KeepsLongSweepsCompactly) {
  auto lines = lines_of(reflsyn_file<float>(testing::kWorkedAnswers));
  const std::string row = lines[29];  // To = -40
  const size_t rows = 3 * SweepRows::kRuns + 17;
  std::vector<std::string> body(lines.begin(), lines.begin() + 29);
  for (size_t r = 0; r < rows; ++r) {
    std::string l = row;
    if (r == rows / 2) l.replace(9, 9, "  999.000");  // a spike in F
    if (r == rows / 3) l.replace(9, 9, "*********");  // an overflow
    body.push_back(l);
  }
  body.insert(body.end(), lines.begin() + 32, lines.end());
  const OutputFile f = parse(joined(body), "long.txt");
  ASSERT_EQ(f.sweeps.size(), 1u);
  const SweepRows& kept = f.sweeps[0].rows;
  EXPECT_EQ(kept.count(), rows);
  EXPECT_FALSE(kept.exact());
  const auto F = kept.series(0);
  EXPECT_LE(F.points(), 4 * SweepRows::kRuns);
  EXPECT_EQ(F.skipped, 1u);
  EXPECT_EQ(F.pieces.size(), 2u);
  float highest = 0;
  for (const auto& piece : F.pieces)
    for (const Sample& p : piece) highest = std::max(highest, p.y);
  EXPECT_EQ(highest, 999.0f);
  EXPECT_EQ(F.pieces.back().back().row, rows - 1);
  EXPECT_EQ(kept.series(1).skipped, 0u);
}

TEST(FixedFormField, ReadsWhatFwdWrites) {
  struct Case {
    const char* field;
    int decimals;
    Field kind;
    float value;
  };
  const Case cases[] = {
      {"   2.000", 3, Field::kNumber, 2},
      {"  -0.500", 3, Field::kNumber, -0.5},
      {"-1000.00", 2, Field::kNumber, -1000},
      {" 1234.568", 3, Field::kNumber, 1234.568f},
      {"********", 3, Field::kOverflow, NAN},
      {"Infinity", 3, Field::kInfinity, INFINITY},
      {" Infinity", 3, Field::kInfinity, INFINITY},
      {"    -Inf", 2, Field::kMinusInfinity, -INFINITY},
      {"-Infinity", 3, Field::kMinusInfinity, -INFINITY},
      {"     NaN", 3, Field::kNaN, NAN},
  };
  for (const Case& c : cases) {
    Value v;
    ASSERT_TRUE(read_field(c.field, c.decimals, v)) << c.field;
    EXPECT_EQ(v.kind, c.kind) << c.field;
    if (c.kind == Field::kNumber) {
      EXPECT_EQ(v.v, c.value) << c.field;
    }
  }
  for (const char* bad : {"        ", "   2.00", "  2.0000", "   2,000", "  12x.00", "2.000   ", "  --2.000",
                          " ****** ", "    inf", "   1.2.3", "    .   "}) {
    Value v;
    EXPECT_FALSE(read_field(bad, 3, v)) << '"' << bad << '"';
  }
}

// Each kind of bad file fails at the line that shows it. Lines of the worked file: banner 1-4, design
// 5-6, echoes 7-11, report 12-26, table 27-32 (header 28-29), re-entry echo 33, second report 34-48.
TEST(OutputFileRead, RejectsBadFilesNamingTheLine) {
  const auto worked = lines_of(reflsyn_file<float>(testing::kWorkedAnswers));
  ASSERT_EQ(worked.size(), 48u);
  auto edit = [&](int line, const std::string& text) {
    auto l = worked;
    l[line - 1] = text;
    return joined(l);
  };
  auto first = [&](int n) { return joined({worked.begin(), worked.begin() + n}); };
  auto without = [&](int line) {
    auto l = worked;
    l.erase(l.begin() + (line - 1));
    return joined(l);
  };
  auto replaced = [&](int line, const std::string& from, const std::string& to) {
    std::string s = worked[line - 1];
    s.replace(s.find(from), from.size(), to);
    return edit(line, s);
  };
  struct Case {
    std::string name, text;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"empty file", "", 1, "not a reflsyn output file"},
      {"other text", "hello\r\nworld\r\n", 1, "not a reflsyn output file"},
      {"second banner line", edit(2, " Antennas"), 2, "not a reflsyn output file"},
      {"banner only in part", first(3), 3, "truncated banner"},
      {"first banner line alone", first(1), 1, "truncated banner"},
      {"report cut short", first(20), 20, "the file ends after 8 of its 14 value lines"},
      {"report line missing", without(17), 17, "value line 5 of 14 expected"},
      {"number in a report", replaced(13, "311.955", "31x.955"), 13, "unreadable number \"31x.955\" for F"},
      {"number in an echo", replaced(7, "100.000", "1OO.000"), 7, "unreadable number"},
      {"number in a row", replaced(31, "-35.000", "-35.0-0"), 31, "unreadable number"},
      {"report line too long", edit(14, worked[13] + "0"), 14, "H line has 45 characters"},
      {"row too short", edit(30, worked[29].substr(5)), 30, "row has 67 characters, expected 72"},
      {"header words", replaced(28, "Focal", "Foxal"), 28, "sweep table column 2"},
      {"lower header words", replaced(29, "t Main", "t Mxin"), 29, "sweep table column 5"},
      {"header of a 7-column table",
       edit(28, "   Main     Main    Feed to  Subref   Subref   Subref   Subref"), 28, "8 columns expected"},
      {"table header cut", first(28), 28, "truncated sweep table header"},
      {"ends with an empty line", first(27), 27, "ends with an empty line"},
      {"echo before the design", joined({worked[0], worked[1], worked[2], worked[3], worked[6]}), 5,
       "echo line before"},
      {"report of another option",
       replaced(24, " Ls  feed to subreflector:          ", " Lm Distance from SR Po to MR Qo:   "), 12,
       "design report of option 4 follows an echo of Lm"},
      {"re-entry echo missing", without(33), 33, "without the re-entry echo of To"},
      {"stray line", edit(27, "garbage"), 27, "unexpected line \"garbage\""},
      // A crafted file must not reach the terminal with its escape sequences.
      {"control bytes", edit(27, "\x1b[2J\x9b\xc2\x9b\x7f\u00e9"), 27,
       "unexpected line \"\\x1B[2J\\x9B\\xC2\\x9B\\x7F\u00e9\""},
      {"no line end", std::string(kMaxLine + 1, '\0'), 1, "not a reflsyn output file"},
      {"overlong line", edit(27, std::string(kMaxLine + 1, ' ') + "x"), 27, "a line of more than 4096"},
  };
  for (const Case& c : cases) {
    try {
      parse(c.text, "bad.txt");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ParseError& e) {
      EXPECT_EQ(e.line(), c.line) << c.name << ": " << e.what();
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("bad.txt:" + std::to_string(c.line) + ": ", 0), 0u) << c.name << ": " << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace reflsyn::draw
