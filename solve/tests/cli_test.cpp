// reflsyn-solve run on strings: command lines and inputs with the output, or the error line and status,
// they must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reflsyn/version.hpp"
#include "solve/columns.hpp"
#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
namespace {

// Runs reflsyn-solve through run_on, which takes an argument list and optional standard-input text
// and returns an Outcome with exit status, standard output and standard error, then compares those
// with exact strings or parsed rows. Usage tests expect a single prefixed error line with status
// 2; input tests feed designs on stdin through "--input -" and expect "stdin:LINE:" errors with
// status 1. Grid tests check parse_range counts and the order in which varied values run. Output
// tests cover CSV, JSON, JSONL and the text block. Cases built with worked_with add to the worked
// design's arguments, as the "--Dm is given twice" case shows.
const std::string kHeader =
    "option,Dm,F,Lm,Ls,Te,To,Tp,H,Tu,Tl,e,a,C,Csr_x,Csr_z,DSX,DSY,Beta,Df_mr,Dsr_mr,findings\r\n";
// The worked option-1 design (Dm 100, Lm 60, Te 15, To -50, Tp -100) without trace columns. Its
// findings field is empty, so the row ends in a comma before CRLF. The literal is split only to
// keep lines short.
const std::string kWorkedRow =
    "1,100,311.9553,60,159.8939,15,-50,-100,290.9343,-54.44181,-45.39169,2.751572,79.94692,219.9797,244."
    "44664,"
    "-207.52579,68.55933,85.43189,-66.16489,81.50192,3.700821,\r\n";

// Bad usage: one line on standard error, status 2, nothing on standard output.
TEST(SolveUsage, EachBadArgumentGivesOneLineAndStatusTwo) {
  // Every usage error starts with this prefix; the loop adds it and the newline so the table holds
  // only the message.
  const std::string P = "reflsyn-solve: ";
  struct Case {
    // Passed to the program exactly as written, including empty strings and control bytes.
    Args args;
    std::string error;
  };
  // In echoed arguments, single control bytes (newline, tab, 0x7f, 0x01) print as '?', while bytes
  // from 0x80 up print as \xHH escapes. Grid sizes multiply the range counts: To=-60:-40:1e-5 has
  // 2000001 values and Dm=1:10:1 has 10, giving 20000010, above the default 10000000.
  // To=-60:-40:10 times Dm=100:101:1 gives 3 × 2 = 6, above 5. The resolution cases hold because
  // 100 + 1e-6 rounds to 100 in float, 1e7 + 0.5 rounds to 1e7 in float, and --exact moves the
  // check to double, where 100 + 1e-15 is still 100.
  const Case cases[] = {
      {{}, "--option is missing (1 to 5)"},
      {{"--option", "6"}, "--option: needs a whole number from 1 to 5, not \"6\""},
      {{"--option", "1.5"}, "--option: needs a whole number from 1 to 5, not \"1.5\""},
      {{"--option", "1", "--Dm", "100", "--Tp", "-100", "--Lm", "60", "--To", "-50"},
       "--Te is missing (option 1 prescribes Dm Lm Te To Tp)"},
      {worked_with({"--F", "300"}), "--F: option 1 does not prescribe it (it prescribes Dm Lm Te To Tp)"},
      {worked_with({"--Dm", "100"}), "--Dm is given twice"},
      {{"--option", "1", "--Dm", "1x"}, "--Dm: \"1x\" is not a number"},
      {{"--option", "1", "--Te", "inf"}, "--Te: \"inf\" is not finite"},
      {{"--option", "1", "--Te", "nan"}, "--Te: \"nan\" is not finite"},
      {{"--option", "1", "--Dm", "1e39"}, "--Dm: \"1e39\" is beyond the single-precision range"},
      {{"--option", "1", "--Dm", ""}, "--Dm: \"\" is empty"},
      {{"--option", "1", "--Dm"}, "--Dm needs a value X"},
      {{"--option", "1", "--foo"}, "unknown option \"--foo\" (see --help)"},
      {{"--option", "1", "--fo\no"}, "unknown option \"--fo?o\" (see --help)"},
      {{"--option", "1", "100"}, "unexpected argument \"100\" (see --help)"},
      {worked_with({"--no-trace=1"}), "--no-trace takes no value"},
      {worked_with({"--vary", "To=0:1:0"}), "--vary: To has a zero STEP"},
      {worked_with({"--vary", "Dm=10:1:1"}),
       "--vary: Dm has a STEP of the wrong sign (it never reaches STOP)"},
      {worked_with({"--vary", "Dm=1:2"}), "--vary: Dm needs START:STOP:STEP"},
      {worked_with({"--vary", "Dm=1:2:3:4"}), "--vary: Dm needs START:STOP:STEP"},
      {worked_with({"--vary", "Dm=1:x:1"}), "--vary: Dm STOP \"x\" is not a number"},
      {worked_with({"--vary", "Dm"}), "--vary: needs NAME=START:STOP:STEP"},
      {worked_with({"--vary", "Xy=1:2:1"}), "--vary: \"Xy\" is none of Dm F Lm Ls Te To Tp"},
      {worked_with({"--vary", "To=-60:-40:10"}), "--To is given both as a value and in --vary"},
      {worked_with({"--vary", "F=1:2:1"}),
       "--vary F: option 1 does not prescribe it (it prescribes Dm Lm Te To Tp)"},
      {{"--option", "1", "--Dm", "100", "--Tp", "-100", "--Lm", "60", "--Te", "15", "--vary", "To=-60:-40:10",
        "--vary", "To=-60:-40:10"},
       "--vary: To is varied twice"},
      {{"--option", "1", "--Tp", "-100", "--Lm", "60", "--Te", "15", "--vary", "To=-60:-40:1e-5", "--vary",
        "Dm=1:10:1"},
       "--vary: the grid has 20000010 designs, more than --max-designs allows (10000000)"},
      {{"--option", "1", "--Tp", "-100", "--Lm", "60", "--Te", "15", "--vary", "To=-60:-40:10", "--vary",
        "Dm=100:101:1", "--max-designs", "5"},
       "--vary: the grid has 6 designs, more than --max-designs allows (5)"},
      {worked_with({"--format", "xml"}), "--format: needs csv, json, jsonl or text, not \"xml\""},
      {worked_with({"--arithmetic", "double"}), "--arithmetic: needs reference or extended, not \"double\""},
      {worked_with({"--columns", "Dm,Lm,Te,To,Tp"}), "--columns needs --input"},
      {{"--option", "1", "--input", "-", "--Dm", "100"},
       "--Dm cannot be given with --input: the input lines hold the values"},
      {{"--option", "1", "--input", "-", "--columns", "Dm,Lm,Te,To"},
       "--columns must name the five values of option 1 (Dm Lm Te To Tp)"},
      {{"--option", "1", "--input", "-", "--columns", "Dm,Lm,Te,To,F"},
       "--columns: option 1 does not prescribe F (it prescribes Dm Lm Te To Tp)"},
      {{"--option", "1", "--input", "-", "--columns", "Dm,Lm,Dm,To,Tp"}, "--columns: Dm is named twice"},
      {{"--option", "1", "--input", "/nonexistent/designs.txt"},
       "--input: cannot read /nonexistent/designs.txt: No such file or directory"},
      {{"--option", "1", "--input", "/"}, "--input: cannot read /: it is a directory"},
      {worked_with({"--name", "a/b"}), "--name: needs a file name without '/'"},
      {worked_with({"--name", "a\\b"}), "--name: needs a file name without '/'"},
      // A line break in a name added a vertex line to the OBJ file and shifted every face.
      {worked_with({"--name", "w\nv 0 0 0"}),
       "--name: needs a file name of printable characters, not \"w?v 0 0 0\""},
      {worked_with({"--name", "a\tb"}), "--name: needs a file name of printable characters, not \"a?b\""},
      {worked_with({"--name", "a\x7f"}), "--name: needs a file name of printable characters, not \"a?\""},
      {worked_with({"--name", "a\xC2\x85"}),
       "--name: needs a file name of printable characters, not \"a\\xC2\\x85\""},
      {worked_with({"--name", "a\xFF"}), "--name: needs a file name of printable characters, not \"a\\xFF\""},
      {worked_with({"--mesh", "2"}), "--mesh: needs a whole number from 8 to 512, not \"2\""},
      // One design's export stays modest: 4096 points a rim took 3 GB and 55 s.
      {worked_with({"--mesh", "4096"}), "--mesh: needs a whole number from 8 to 512, not \"4096\""},
      // Whole numbers as typed: digits only.
      {worked_with({"--mesh", "1e2"}), "--mesh: needs a whole number from 8 to 512, not \"1e2\""},
      {worked_with({"--threads", "2.0"}), "--threads: needs a whole number from 1 to 64, not \"2.0\""},
      {{"--option", "+1"}, "--option: needs a whole number from 1 to 5, not \"+1\""},
      {{"--option", "1e0"}, "--option: needs a whole number from 1 to 5, not \"1e0\""},
      // A step below the values' resolution repeated rows.
      {{"--option", "1", "--Tp", "-100", "--Lm", "60", "--Te", "15", "--To", "-50", "--vary",
        "Dm=100:100.0001:1e-6"},
       "--vary: Dm STEP 1e-06 is below the resolution of single precision: values 1 and 2 are both 100"},
      {{"--option", "1", "--Tp", "-100", "--Lm", "60", "--Te", "15", "--To", "-50", "--vary",
        "Dm=10000000:10000002:0.5"},
       "--vary: Dm STEP 0.5 is below the resolution of single precision: values 1 and 2 are both 1e+07"},
      {{"--exact", "--option", "1", "--Tp", "-100", "--Lm", "60", "--Te", "15", "--To", "-50", "--vary",
        "Dm=100:100.0000000000001:1e-15"},
       "--vary: Dm STEP 1e-15 is below the resolution of double precision: values 1 and 2 are both 100"},
  };
  // Each case runs as its own process-like call, so one failing case does not hide the rest.
  for (const Case& c : cases) {
    const Outcome o = run_on(c.args);
    std::string line;
    // The arguments joined with spaces label each failure, because the messages alone do not say
    // which of the many cases failed.
    for (const std::string& a : c.args) line += a + " ";
    // Bad usage must never produce partial output, so standard output is checked to be empty as
    // well.
    EXPECT_EQ(o.status, 2) << line;
    EXPECT_EQ(o.out, "") << line;
    EXPECT_EQ(o.err, P + c.error + "\n") << line;
  }
}

// One habit across the programs: --version, and both spellings of --analyze and --polarisation.
TEST(SolveUsage, VersionAndSpellings) {
  // --version needs no --option and succeeds on its own.
  const Outcome version = run_on({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "reflsyn-solve " + std::string(reflsyn::version()) + "\n");
  // Each run mixes one British and one American spelling, so across the two runs every spelling of
  // both options is used once.
  const Outcome british =
      run_on(worked_with({"--analyse", "--wavelength", "1", "--polarization", "rhc", "--format", "csv"}));
  const Outcome american =
      run_on(worked_with({"--analyze", "--wavelength", "1", "--polarisation", "rhc", "--format", "csv"}));
  EXPECT_EQ(british.status, 0) << british.err;
  // The spellings must act identically: the analysed CSV bytes are compared whole.
  EXPECT_EQ(british.out, american.out);
}

// Help output goes to standard output with status 0.
TEST(SolveUsage, HelpListsEveryOption) {
  const Outcome o = run_on({"--help"});
  EXPECT_EQ(o.status, 0);
  // Each flag must appear after two spaces and before a space, as an entry in the option list
  // rather than a passing mention in prose.
  for (std::string_view flag :
       {"--option",     "--Dm",       "--F",           "--Lm",    "--Ls",      "--Te",         "--To",
        "--Tp",         "--vary",     "--max-designs", "--input", "--columns", "--keep-going", "--format",
        "--arithmetic", "--no-trace", "--export",      "--name",  "--mesh",    "--threads"})
    EXPECT_NE(o.out.find(std::string("  ") + std::string(flag) + " "), std::string::npos) << flag;
}

// Values given as --NAME=VALUE and --NAME VALUE are the same; the result is the worked design.
TEST(SolveOutput, OneDesignAsCsv) {
  // Mixes --NAME=VALUE with --NAME VALUE for the same option set, and puts the values in an order
  // different from the header's.
  const Outcome o = run_on({"--option=1", "--Dm=100", "--Tp", "-100", "--Lm", "60", "--Te=15", "--To", "-50",
                            "--no-trace", "--format", "csv"});
  EXPECT_EQ(o.status, 0) << o.err;
  // CSV is the default-style format here: header plus one row, both with CRLF line ends.
  EXPECT_EQ(o.out, kHeader + kWorkedRow);
  EXPECT_EQ(o.err, "");
}

// Range counts in double: a decimal step that does not divide exactly still ends on STOP.
TEST(SolveGrid, RangeCountsAreRobust) {
  // count is a double and last a float because Range counts in double but yields single-precision
  // values.
  struct Case {
    std::string text;
    double count;
    float last;
  };
  // 0:2.6:0.1 gives 27 values ending exactly on 2.6, where a count that truncates a quotient
  // slightly below 26 would drop STOP. 0:1:0.3 stops at 0.9 because 1 is not on the step. With
  // START equal to STOP, a step of either sign gives one value. Ranges accept "+1" and "1e1",
  // unlike whole-number options.
  const Case cases[] = {{"0:2.6:0.1", 27, 2.6f},   {"0:0.3:0.1", 4, 0.3f}, {"10:0:-2.5", 5, 0.0f},
                        {"5:5:1", 1, 5.0f},        {"5:5:-1", 1, 5.0f},    {"0:1:0.3", 4, 0.9f},
                        {"-60:-30:10", 4, -30.0f}, {"+1:1e1:3", 4, 10.0f}, {"0:1e-5:1e-6", 11, 1e-5f}};
  for (const Case& c : cases) {
    Range r;
    // parse_range reports success with an empty string, so an error's text shows up directly in
    // the failure message.
    ASSERT_EQ(parse_range(c.text, r), "") << c.text;
    EXPECT_EQ(r.count, c.count) << c.text;
    // value takes a zero-based index, so count - 1 is the last design.
    EXPECT_EQ(r.value(static_cast<int64_t>(r.count) - 1), c.last) << c.text;
  }
  // The whole run: 27 designs, the last at 2.6 exactly.
  const Outcome o = run_on({"--option", "1", "--vary", "Dm=0:2.6:0.1", "--Tp", "-100", "--Lm", "60", "--Te",
                            "15", "--To", "-50", "--no-trace"});
  EXPECT_EQ(o.status, 0) << o.err;
  // csv_rows gives each data row as a map from header name to field, so at() fails loudly when a
  // column is missing.
  const auto rows = csv_rows(o.out);
  ASSERT_EQ(rows.size(), 27u);
  // The printed Dm values are the shortest decimals of their floats, "0.1" and "2.6", not
  // accumulated sums such as 0.30000001.
  EXPECT_EQ(rows.front().at("Dm"), "0");
  EXPECT_EQ(rows[1].at("Dm"), "0.1");
  EXPECT_EQ(rows.back().at("Dm"), "2.6");
}

// Several ranges make a grid, the first varying slowest; every other value fixed.
TEST(SolveGrid, FirstRangeVariesSlowest) {
  // Option 4 prescribes Dm Ls Te To Tp; Dm is varied first and To second, with Ls, Te and Tp
  // fixed.
  const Outcome o = run_on({"--option", "4", "--vary", "Dm=100:200:100", "--Ls", "159.894", "--Te", "15",
                            "--vary", "To=-50:-30:10", "--Tp", "-100", "--no-trace"});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto rows = csv_rows(o.out);
  // Dm, the first range, changes slowest: all three To values run before Dm moves from 100 to 200.
  const std::pair<std::string, std::string> expected[] = {{"100", "-50"}, {"100", "-40"}, {"100", "-30"},
                                                          {"200", "-50"}, {"200", "-40"}, {"200", "-30"}};
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].at("Dm"), expected[k].first);
    EXPECT_EQ(rows[k].at("To"), expected[k].second);
    // Fixed values repeat on every row as given, so Ls prints as its shortest float form,
    // "159.894".
    EXPECT_EQ(rows[k].at("Ls"), "159.894");
    EXPECT_EQ(rows[k].at("option"), "4");
  }
  // The grid at its limit runs.
  EXPECT_EQ(run_on({"--option", "4", "--vary", "Dm=100:200:100", "--Ls", "159.894", "--Te", "15", "--vary",
                    "To=-50:-30:10", "--Tp", "-100", "--no-trace", "--max-designs", "6"})
                .out,
            o.out);
}

// Spread over threads, the results come out in input order with the same bytes as on one thread.
// Guards against state shared between threads (rim extents of another design, found with the solvers'
// static blocks).
TEST(SolveGrid, ThreadsKeepTheOrderAndTheValues) {
  // To=-60:-40.2:0.2 has 100 values and Dm=100:299:1 has 200, so the grid is 20000 designs.
  const Args grid = {"--option", "1",           "--Lm", "60",     "--Te",
                     "15",       "--Tp",        "-100", "--vary", "To=-60:-40.2:0.2",
                     "--vary",   "Dm=100:299:1"};
  // One pass is CSV without trace; the other is traced JSONL with --max-designs equal to the grid
  // size, so the limit is reached but not exceeded.
  for (const Args& more : {Args{"--no-trace"}, Args{"--format", "jsonl", "--max-designs", "20000"}}) {
    Args one = grid, four = grid;
    one.insert(one.end(), more.begin(), more.end());
    four.insert(four.end(), more.begin(), more.end());
    // The two argument lists differ only in thread count, so any difference in output comes from
    // threading.
    one.insert(one.end(), {"--threads", "1"});
    four.insert(four.end(), {"--threads", "4"});
    const Outcome a = run_on(one), b = run_on(four);
    EXPECT_EQ(a.status, 0);
    // At least 100 bytes per design shows that all 20000 designs were written rather than a short
    // or empty output.
    EXPECT_GT(a.out.size(), 20000u * 100);
    // EXPECT_TRUE on == keeps a failure from printing both multi-megabyte outputs.
    EXPECT_TRUE(a.out == b.out);
  }
}

TEST(SolveInput, LinesInAnyColumnOrderGiveTheSameDesigns) {
  // Three data lines in three spellings (spaces; commas with stray spaces, a trailing comment and
  // CRLF; tabs), around a header comment, a blank line and an indented comment. Comments and blank
  // lines give no rows.
  const std::string lines =
      "# Dm Lm Te To Tp\n"
      "100 60 15 -50 -100\n"
      "\n"
      "   # a comment line\n"
      "100, 60,15 ,-50,-100   # worked design\r\n"
      "\t100\t60\t15\t-50\t-100\n";
  const Outcome o = run_on({"--option", "1", "--input", "-", "--no-trace"}, lines);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kHeader + kWorkedRow + kWorkedRow + kWorkedRow);
  const Outcome reordered = run_on(
      {"--option", "1", "--input", "-", "--no-trace", "--columns", "Tp,To,Te,Lm,Dm"}, "-100 -50 15 60 100\n");
  EXPECT_EQ(reordered.out, kHeader + kWorkedRow);
  // Only comments: the header alone.
  EXPECT_EQ(run_on({"--option", "1", "--input", "-", "--no-trace"}, "# nothing\n").out, kHeader);
}

// A bad line stops the run with status 1, after every earlier result; --keep-going writes a bad-input
// record and goes on.
TEST(SolveInput, BadLines) {
  struct Case {
    std::string line, error;
  };
  // Control bytes in a quoted value print as '?', as in usage errors. Comma rules differ from
  // whitespace: an empty field between commas or before the first comma is an error, and so is a
  // trailing comma.
  const Case cases[] = {
      {"100 60 15 -50", "4 values, expected 5 (Dm Lm Te To Tp)"},
      {"100 60 15 -50 -100 7", "6 values, expected 5 (Dm Lm Te To Tp)"},
      {"100 60 15 -50 x", "Tp \"x\" is not a number"},
      {"100 60 1e40 -50 -100", "Te \"1e40\" is beyond the single-precision range"},
      {"100 60 15 -inf -100", "To \"-inf\" is not finite"},
      {"100 60 15 nan -100", "To \"nan\" is not finite"},
      {"100,,60 15 -50", "empty value 2 (two commas, or a comma first)"},
      {",100 60 15 -50 -100", "empty value 1 (two commas, or a comma first)"},
      {"100 60 15 -50 -100,", "the line ends with a comma"},
      {"100 60 15 -50 -1\x01", "Tp \"-1?\" is not a number"},
  };
  for (const Case& c : cases) {
    const std::string input = "100 60 15 -50 -100\n\n" + c.line + "\n100 60 15 -50 -100\n";
    const Outcome o = run_on({"--option", "1", "--input", "-", "--no-trace"}, input);
    EXPECT_EQ(o.status, 1) << c.line;
    // Without --keep-going, the first row is written and the fourth line never runs.
    EXPECT_EQ(o.out, kHeader + kWorkedRow) << c.line;
    EXPECT_EQ(o.err, "stdin:3: " + c.error + "\n") << c.line;

    const Outcome k = run_on({"--option", "1", "--input", "-", "--no-trace", "--keep-going"}, input);
    EXPECT_EQ(k.status, 1) << c.line;
    EXPECT_EQ(k.err, "stdin:3: " + c.error + "\n") << c.line;
    // With --keep-going, the bad line becomes a record with option 1, every value empty and
    // finding bad-input, and the last line still runs. The status stays 1 because a line was bad.
    EXPECT_EQ(k.out, kHeader + kWorkedRow + "1,,,,,,,,,,,,,,,,,,,,,bad-input\r\n" + kWorkedRow) << c.line;
  }
}

// JSON stays valid when a bad line ends the run, with bad-input records, and with non-finite values
// (To = 0 makes e infinite and Ls, a, C not numbers), which are null with the finding not-finite.
TEST(SolveOutput, JsonIsValidWhateverHappens) {
  const std::string input = "100 60 15 -50 -100\n100 60 15 0 -100\n1 2 3\n100 60 15 -50 -100\n";
  for (std::string format : {"json", "jsonl"})
    for (bool keep_going : {false, true})
      for (bool trace : {false, true}) {
        Args args = {"--option", "1", "--input", "-", "--format", format};
        if (keep_going) args.push_back("--keep-going");
        if (!trace) args.push_back("--no-trace");
        const Outcome o = run_on(args, input);
        EXPECT_EQ(o.status, 1);
        const std::string what = format + (keep_going ? " keep-going" : "") + (trace ? " traced" : "");
        // The single JSON document must close properly even when the run stops early at the bad
        // line.
        if (format == "json") {
          EXPECT_EQ(json_problem(o.out), "") << what << "\n" << o.out;
        } else {
          size_t lines = 0;
          // In JSONL, each newline-ended line must parse as a JSON value on its own.
          for (size_t start = 0, end; (end = o.out.find('\n', start)) != std::string::npos;
               start = end + 1, ++lines)
            EXPECT_EQ(json_problem(o.out.substr(start, end - start)), "") << what;
          EXPECT_EQ(lines, keep_going ? 4u : 2u) << what;
        }
        // The non-finite design comes before the bad line, so it is present in all eight
        // combinations, with Ls written as null.
        EXPECT_NE(o.out.find("\"Ls\": null"), std::string::npos) << what;
        EXPECT_NE(o.out.find("{\"code\": \"not-finite\", \"message\": \""), std::string::npos) << what;
        EXPECT_NE(o.out.find("reported values not finite: Ls, e, a, C"), std::string::npos) << what;
        EXPECT_EQ(o.out.find("bad-input") != std::string::npos, keep_going) << what;
      }
}

TEST(SolveOutput, CsvKeepsItsColumnsWithFindingsAndNonFiniteValues) {
  // Same input as the JSON test, but --keep-going is always on, so four CSV rows come back with an
  // unchanged header.
  const std::string input = "100 60 15 -50 -100\n100 60 15 0 -100\n1 2 3\n100 60 15 -50 -100\n";
  for (bool trace : {false, true}) {
    Args args = {"--option", "1", "--input", "-", "--keep-going"};
    if (!trace) args.push_back("--no-trace");
    const Outcome o = run_on(args, input);
    const auto rows = csv_rows(o.out);
    ASSERT_EQ(rows.size(), 4u);
    // CSV writes non-finite values as nan and -inf where JSON writes null, and the finding still
    // names not-finite.
    EXPECT_EQ(rows[1].at("Ls"), "nan");
    EXPECT_EQ(rows[1].at("e"), "-inf");
    EXPECT_NE(rows[1].at("findings").find("not-finite"), std::string::npos);
    EXPECT_EQ(rows[2].at("findings"), "bad-input");
    // The traced_aperture column appears only when tracing is on; the other columns do not depend
    // on it.
    EXPECT_EQ(rows[0].count("traced_aperture"), trace ? 1u : 0u);
  }
}

// The text block: prescribed values first, the report's values with the report's decimals (no asterisks
// for large lengths), findings as warnings.
TEST(SolveOutput, TextBlockReadsLikeTheReport) {
  // Prescribed values have three decimals for lengths and two for angles; outputs use per-line
  // decimals.
  const Outcome o = run_on(worked_with({"--no-trace"}));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            " Design 1, option 1, reference arithmetic\n"
            " Main Reflector Diameter:                100.000\n"
            " Lm Distance from SR Po to MR Qo:         60.000\n"
            " Feed half subtended angle:                15.00\n"
            " Offset angle of main reflector:          -50.00\n"
            " Feed rotation from Z-axis:              -100.00\n"
            " Outputs:\n"
            " Main Reflector focal length:            311.955\n"
            " Ls  feed to subreflector:               159.894\n"
            " Main Reflector Center Offset:           290.934\n"
            " MR top edge offset angle:                -54.44\n"
            " MR bottom edge offset angle:             -45.39\n"
            " Subreflector eccentricity:                2.752\n"
            " Subreflector parameter a:                79.947\n"
            " SR half interfocal distance:            219.980\n"
            " Center of approx. SR ellipse Xc:        244.447\n"
            " Center of approx. SR ellipse Zc:       -207.526\n"
            " Major axis of SR ellipse DSX:            68.559\n"
            " Minor axis of SR ellipse DSY:            85.432\n"
            " Beta Tilt between SR and MR coord:      -66.165\n"
            " Df-mr  Fo and upper point:               81.502\n"
            " Dsr-mr  Fo to lower point:                3.701\n");
  // With Dm 100000 and To 0, the focal length still fits its field, and e prints as -Infinity
  // while a not-finite warning lists Ls, e, a and C.
  const Outcome big = run_on({"--option", "1", "--Dm", "100000", "--Tp", "-100", "--Lm", "60", "--Te", "15",
                              "--To", "0", "--no-trace"});
  EXPECT_NE(big.out.find(" Main Reflector focal length:         189893.844\n"), std::string::npos) << big.out;
  EXPECT_NE(big.out.find(" warning (not-finite): reported values not finite: Ls, e, a, C"), std::string::npos)
      << big.out;
  EXPECT_NE(big.out.find(" Subreflector eccentricity:            -Infinity\n"), std::string::npos);
  // With the model, the traced value stands beside the reported one.
  const Outcome traced = run_on(kWorked);
  // A traced run adds a second value column, headed by reported and traced labels.
  EXPECT_NE(traced.out.find(" Outputs:                               reported      traced\n"),
            std::string::npos);
  // Values wider than their field stay apart ("2821263360.0002821263458.058" was two values).
  for (const Args& wide :
       {Args{"--option", "1", "--Dm", "1e10", "--Tp", "-100", "--Lm", "6e9", "--Te", "15", "--To", "-50"},
        Args{"--option", "1", "--Dm", "1e11", "--Tp", "-100", "--Lm", "6e10", "--Te", "15", "--To", "-50",
             "--exact"}}) {
    // Values of about 1e10 and, under --exact, 1e11 are wider than their fields.
    const Outcome w = run_on(wide);
    ASSERT_EQ(w.status, 0) << w.err;
    std::istringstream lines(w.out);
    int values = 0;
    for (std::string line; std::getline(lines, line);) {
      // Skips lines that carry no value columns: short ones, warnings, the subreflector kind, the
      // design heading and the Outputs heading.
      if (line.size() <= 36 || line.rfind(" warning", 0) == 0 || line.rfind(" Subreflector kind", 0) == 0 ||
          line.rfind(" Design ", 0) == 0 || line.rfind(" Outputs:", 0) == 0)
        continue;
      // Values start at column 36 in every value line, after the label.
      std::istringstream fields(line.substr(36));
      // Each whitespace-separated field must parse as one whole number, so two values run together
      // leave unused characters and fail.
      for (std::string field; fields >> field; ++values) {
        size_t used = 0;
        EXPECT_NO_THROW(std::stod(field, &used)) << line;
        EXPECT_EQ(used, field.size()) << line;
      }
    }
    // More than 25 values shows that the value lines were actually found and checked.
    EXPECT_GT(values, 25) << w.out;
  }
}

TEST(SolveOutput, ShortestDecimalsReadBack) {
  // Includes the largest finite float (3.4028235e38) and the smallest denormal (1.4e-45), besides
  // values from the worked design.
  for (float v : {311.95468f, 1e20f, 1e-30f, 0.1f, -66.16489f, 3.4028235e38f, 1.4e-45f}) {
    std::string s;
    append_shortest(s, v);
    // append_shortest must give a decimal that strtof reads back to the same float, bit for bit.
    EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
  }
}

}  // namespace
}  // namespace reflsyn::solve::testing
