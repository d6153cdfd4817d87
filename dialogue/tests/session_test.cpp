// Whole dialogues run in memory: what the driver asks for, in which order, what it echoes into the
// output file, where the run ends and with which status, in both builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arith/arith.hpp"
#include "dialogue/dialogue.hpp"
#include "tests/support/support.hpp"
#include "textio/textio.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kMenu =
    " Dragonian dual reflector\r\n"
    " Input Options\r\n"
    "  No  Main  Main  Sub t  Feed   Feed  Offset  Feed A\r\n"
    "      Dia.  Focal Main   t Sub  Subt  Angle   Offset\r\n"
    "  1    Dm          Lm            Te    To       Tp\r\n"
    "  2    Dm     F    Lm            Te             Tp\r\n"
    "  3    Dm     F           Ls     Te             Tp\r\n"
    "  4    Dm                 Ls     Te    To       Tp\r\n"
    "  5    Dm          Lm     Ls           To       Tp\r\n"
    " Enter option ";
const std::string kVary = " Vary one parameter? ";

struct Outcome {
  int status;
  std::string console, error, file;
  std::string banner;  // the console's first four lines
};

// One run of the dialogue on `answers`, the output file's name typed first. The reference build runs
// with its flush-to-zero arithmetic, as the real program does.
template <class W>
Outcome run(const std::string& answers, const std::string& file_name = "out.txt") {
  reflsyn_test::TempDir dir("reflsyn-dialogue");
  const fs::path file = dir.path() / file_name;
  reflsyn::textio::StringLineSource in(file.string() + "\n" + answers);
  reflsyn::textio::StringSink out, err;
  Outcome o;
  {
    const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::build_of<W>);
    o.status = reflsyn::dialogue::REFLSYN<W>(in, out, err);
  }
  o.console = out.text;
  o.error = err.text;
  o.file = fs::exists(file) ? reflsyn_test::read_file(file) : "(no file)";
  size_t end = 0;
  for (int i = 0; i < 4 && end != std::string::npos; ++i) {
    end = out.text.find("\r\n", end);
    if (end != std::string::npos) end += 2;
  }
  o.banner = out.text.substr(0, end);
  return o;
}

std::string lines(const std::vector<std::string>& text) {
  std::string s;
  for (const std::string& l : text) s += l + "\r\n";
  return s;
}

// The console up to the first option prompt, the same in every run.
std::string opening(const Outcome& o) {
  return o.banner + " Enter output file " + kMenu;
}

TEST(Dialogue, BannerGoesToConsoleAndFile) {
  const Outcome o = run<float>("0\n");
  const std::string first_two =
      " Designing Dragonian Offset Dual-Reflector\r\n"
      " Antennas from Combinations of Prescribed Parameters\r\n";
  EXPECT_EQ(o.banner.substr(0, first_two.size()), first_two);
  EXPECT_GT(o.banner.size(), first_two.size() + 4);  // a citation line and a credits line follow
  EXPECT_EQ(o.file, o.banner);
}

// An option number below 1 ends the run at once: nothing after the menu, the banner alone in the file.
TEST(Dialogue, OptionBelowOneEndsTheRun) {
  for (const char* answer : {"0", "-3", "-0.5", "0.9", ",", "/"}) {
    const Outcome o = run<float>(std::string(answer) + "\n");
    EXPECT_EQ(o.status, 0) << answer;
    EXPECT_EQ(o.console, opening(o)) << answer;
    EXPECT_EQ(o.file, o.banner) << answer;
    EXPECT_EQ(o.error, "") << answer;

    const Outcome x = run<double>(std::string(answer) + "\n");
    EXPECT_EQ(x.status, 0) << answer;
    EXPECT_EQ(x.console, opening(x) + "Stop - Program terminated.\r\n") << answer;
    EXPECT_EQ(x.file, x.banner) << answer;
    EXPECT_EQ(x.error, "") << answer;
  }
}

// An option above 5 asks for Dm and Tp only, solves nothing and writes no report.
TEST(Dialogue, OptionAboveFiveAsksDiameterAndRotationOnly) {
  const Outcome o = run<float>("6\n2\n40\nn\n2147483647\n/\n-100\n\n0\n");
  EXPECT_EQ(o.status, 0);
  const std::string asks = " Enter diameter  Enter feed rotation angle from Z-axis Tp " + kVary + kMenu;
  EXPECT_EQ(o.console, opening(o) + asks + asks);
  // Two blocks after one banner; a null diameter keeps the last one.
  EXPECT_EQ(o.file,
            o.banner + lines({"", " Dragonian Reflector", " Main Reflector Diameter:              2.000",
                              " Feed rotation from Z-axis:            40.00", "", " Dragonian Reflector",
                              " Main Reflector Diameter:              2.000",
                              " Feed rotation from Z-axis:          -100.00"}));
  EXPECT_EQ(o.error, "");
}

TEST(Dialogue, NullAnswersInTheFirstDesignEchoZero) {
  const Outcome o = run<float>("7\n/\n,\nno\n0\n");
  EXPECT_EQ(o.file,
            o.banner + lines({"", " Dragonian Reflector", " Main Reflector Diameter:              0.000",
                              " Feed rotation from Z-axis:             0.00"}));
}

// A null answer at an angle prompt keeps the angle the design holds: it is echoed in degrees and not
// converted a second time (read literally, the held radians would be echoed as degrees and shrunk by the
// degree factor once more).
TEST(Dialogue, NullAnswerKeepsTheHeldAngle) {
  const std::string worked = "1\n100\n-100\n60\n15\n-50\nn\n";
  const Outcome once = run<float>(worked + "0\n");
  const Outcome again = run<float>(worked + "1\n/\n/\n/\n/\n/\nn\n0\n");
  ASSERT_EQ(again.status, 0);
  // The second design's echo lines and report repeat the first's, byte for byte.
  const std::string first_design = once.file.substr(once.banner.size());
  EXPECT_EQ(again.file, once.banner + first_design + first_design);

  // At the re-entry after a sweep a null answer keeps the last swept value: -30 degrees here.
  const Outcome swept = run<float>(worked.substr(0, worked.size() - 2) + "y\n4\n-40,-30,5\n/\nn\n0\n");
  const Outcome direct = run<float>("1\n100\n-100\n60\n15\n-30\nn\n0\n");
  const std::string echo = " Offset angle of main reflector:      -30.00\r\n";
  const size_t at = swept.file.find(echo);
  ASSERT_NE(at, std::string::npos);
  const std::string direct_report = direct.file.substr(direct.file.find(" Outputs:"));
  EXPECT_EQ(swept.file.substr(at + echo.size()), direct_report);
}

// A typed step below the normal range is still a number: only results that fall below it become zero,
// so 2E-38 / 1E-38 is 2 and the sweep has three rows in either build.
TEST(Dialogue, SubnormalStepStillCountsRows) {
  const std::string answers = "1\n100\n-100\n60\n15\n-50\ny\n1\n0,2E-38,1E-38\n100\nn\n0\n";
  for (const Outcome& o : {run<float>(answers), run<double>(answers)}) {
    int rows = 0;
    for (size_t at = o.console.find("\r\n    0.000 "); at != std::string::npos;
         at = o.console.find("\r\n    0.000 ", at + 2))
      ++rows;
    EXPECT_EQ(rows, 3) << o.console;
  }
}

// Each option asks for its parameters in the fixed order, echoes each into the file as it is read, then
// has the fifteen-line report written; a not-yes answer to the vary question writes nothing.
TEST(Dialogue, PromptsEchoesAndReportOfEachOption) {
  struct Prescribed {
    const char* prompt;
    const char* echo_label;
  };
  const Prescribed F = {" Enter main focal length ", " Main Reflector focal length:       "};
  const Prescribed Lm = {" Enter Lm Distance from SR Po to MR Qo ", " Lm Distance from SR Po to MR Qo:   "};
  const Prescribed Ls = {" Enter Ls from feed to Po of subref ", " Ls  feed to subreflector:          "};
  const Prescribed Te = {" Enter feed half subtended angle ", " Feed half subtended angle:         "};
  const Prescribed To = {" Enter main reflector offset angle (-) ", " Offset angle of main reflector:    "};
  struct Row {
    int option;
    std::vector<Prescribed> asked;  // after Dm and Tp
    std::vector<const char*> typed, echoed;
  } rows[] = {
      {1, {Lm, Te, To}, {"60", "15", "-50"}, {"  60.000", "   15.00", "  -50.00"}},
      {2, {F, Lm, Te}, {"311.955", "60", "15"}, {" 311.955", "  60.000", "   15.00"}},
      {3, {F, Ls, Te}, {"311.955", "120.5", "15"}, {" 311.955", " 120.500", "   15.00"}},
      {4, {Ls, Te, To}, {"120.5", "15", "-20"}, {" 120.500", "   15.00", "  -20.00"}},
      {5, {Lm, Ls, To}, {"60", "120.5", "-50"}, {"  60.000", " 120.500", "  -50.00"}},
  };
  for (const Row& r : rows) {
    std::string answers = std::to_string(r.option) + "\n100\n-100\n";
    std::string console = " Enter diameter  Enter feed rotation angle from Z-axis Tp ";
    std::string echoes = lines({"", " Dragonian Reflector", " Main Reflector Diameter:            100.000",
                                " Feed rotation from Z-axis:          -100.00"});
    for (size_t i = 0; i < r.asked.size(); ++i) {
      answers += std::string(r.typed[i]) + "\n";
      console += r.asked[i].prompt;
      echoes += std::string(r.asked[i].echo_label) + r.echoed[i] + "\r\n";
    }
    const Outcome o = run<float>(answers + "nein\n0\n");
    EXPECT_EQ(o.status, 0) << "option " << r.option;
    EXPECT_EQ(o.console, opening(o) + console + kVary + kMenu) << "option " << r.option;
    ASSERT_EQ(o.file.substr(0, o.banner.size() + echoes.size()), o.banner + echoes) << "option " << r.option;
    // The report follows the echoes directly: fifteen lines, " Outputs:" first, then the value lines.
    const std::string report = o.file.substr(o.banner.size() + echoes.size());
    std::vector<std::string> report_lines;
    for (size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
      report_lines.push_back(report.substr(at, end - at));
    ASSERT_EQ(report_lines.size(), 15u) << "option " << r.option;
    EXPECT_EQ(report_lines[0], " Outputs:");
    const size_t centre = r.option == 5 ? 9 : 8;  // option 5 shows its derived Te fifth
    for (size_t k = 1; k < report_lines.size(); ++k)
      EXPECT_EQ(report_lines[k].size(), k == centre ? 53u : 44u) << "option " << r.option << " line " << k;
    if (r.option == 1) {
      EXPECT_EQ(report_lines[1], " Main Reflector focal length:        311.955");
    }
  }
}

// The worked design of option 1 reaches the same first value in the extended build.
TEST(Dialogue, ExtendedBuildSolvesAndReports) {
  const Outcome x = run<double>("1\n100\n-100\n60\n15\n-50\nn\n0\n");
  EXPECT_EQ(x.status, 0);
  EXPECT_NE(x.file.find(" Outputs:\r\n Main Reflector focal length:        311.955\r\n"), std::string::npos);
  EXPECT_EQ(x.console.substr(x.console.size() - 42), " Enter option Stop - Program terminated.\r\n");
}

// Unreadable answers and the end of input end the run with the diagnostic's number (reference build)
// or status 1 (extended build); the file keeps every line written before, and no prompt follows.
TEST(Dialogue, FailuresEndTheRun) {
  struct Row {
    const char* answers;
    int number;
    const char* console_after_menu;
  } rows[] = {
      {"", 24, ""},
      {"abc\n", 59, ""},
      {"6\nabc\n", 59, " Enter diameter "},
      {"6\n1\n", 24, " Enter diameter  Enter feed rotation angle from Z-axis Tp "},
      {"3000000000\n", 64, ""},
  };
  for (const Row& r : rows) {
    const Outcome o = run<float>(r.answers);
    EXPECT_EQ(o.status, r.number) << r.answers;
    EXPECT_EQ(o.error.substr(0, o.error.find("\r\n")),
              reflsyn::textio::diagnostic_line(r.number, 5, "CONIN$"))
        << r.answers;
    EXPECT_EQ(o.console, opening(o) + r.console_after_menu) << r.answers;
    EXPECT_EQ(o.file, o.banner) << r.answers;

    const Outcome x = run<double>(r.answers);
    EXPECT_EQ(x.status, 1) << r.answers;
    EXPECT_EQ(x.error.substr(0, x.error.find("\r\n")),
              reflsyn::textio::diagnostic_line(r.number, 5, "CONIN$"))
        << r.answers;
    EXPECT_EQ(x.console, opening(x) + r.console_after_menu) << r.answers;
  }
}

// The traceback lists the routines active at the failure, innermost first, under the image's name.
TEST(Dialogue, TracebackNamesTheActiveRoutines) {
  reflsyn_test::TempDir dir("reflsyn-dialogue");
  reflsyn::textio::StringLineSource in((dir.path() / "out.txt").string() + "\n6\n1\n2\n");
  reflsyn::textio::StringSink out, err;
  EXPECT_EQ(reflsyn::dialogue::REFLSYN<float>(in, out, err, "reflsyn-test"), 24);
  std::vector<std::string> rows;
  for (size_t at = 0, end; (end = err.text.find("\r\n", at)) != std::string::npos; at = end + 2)
    rows.push_back(err.text.substr(at, end - at));
  ASSERT_EQ(rows.size(), 4u) << err.text;
  EXPECT_EQ(rows[1], "Image              PC        Routine            Line        Source             ");
  const char* routines[2] = {"NYES", "REFLSYN"};
  for (size_t k = 2; k < 4; ++k) {
    std::string routine = routines[k - 2];
    routine.resize(17, ' ');
    ASSERT_GT(rows[k].size(), 60u) << rows[k];
    EXPECT_EQ(rows[k].substr(0, 48), "reflsyn-test       Unknown   " + routine + "  ") << rows[k];
    const std::string line = rows[k].substr(48, 10);  // right-justified line number
    EXPECT_EQ(line.find_first_not_of(' '), line.find_first_of("0123456789")) << rows[k];
    EXPECT_EQ(line.find_first_not_of("0123456789", line.find_first_not_of(' ')), std::string::npos)
        << rows[k];
    EXPECT_EQ(rows[k].substr(58, 2), "  ") << rows[k];
    EXPECT_TRUE(rows[k].ends_with(".cpp")) << rows[k];
  }
}

// The vary question's answer and the echoes after a failure: the lines written before stay in the file.
TEST(Dialogue, EndOfInputAtTheVaryQuestion) {
  const Outcome o = run<float>("6\n2\n40\n");
  EXPECT_EQ(o.status, 24);
  EXPECT_EQ(o.console, opening(o) + " Enter diameter  Enter feed rotation angle from Z-axis Tp " + kVary);
  EXPECT_EQ(o.file,
            o.banner + lines({"", " Dragonian Reflector", " Main Reflector Diameter:              2.000",
                              " Feed rotation from Z-axis:            40.00"}));
}

// A file name line of 80 characters names the file by its first 70.
TEST(Dialogue, FileNameIsCutAfterSeventyCharacters) {
  reflsyn_test::TempDir dir("reflsyn-dialogue");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());  // a relative name, so that the directory's own path takes no room
  const std::string name(70, 'n');
  reflsyn::textio::StringLineSource in(name + "0123456789\n0\n");
  reflsyn::textio::StringSink out, err;
  EXPECT_EQ(reflsyn::dialogue::REFLSYN<float>(in, out, err), 0);
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / name));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A blank name is asked for again before the banner goes to the file.
TEST(Dialogue, BlankFileNameIsAskedForAgain) {
  reflsyn_test::TempDir dir("reflsyn-dialogue");
  const fs::path file = dir.path() / "out.txt";
  reflsyn::textio::StringLineSource in("   \n" + file.string() + "\n0\n");
  reflsyn::textio::StringSink out, err;
  EXPECT_EQ(reflsyn::dialogue::REFLSYN<float>(in, out, err), 0);
  const std::string banner = reflsyn_test::read_file(file);
  EXPECT_EQ(out.text, banner + " Enter output file " +
                          "File name missing or blank - please enter file name\r\nUNIT 66? " + kMenu);
}

}  // namespace
