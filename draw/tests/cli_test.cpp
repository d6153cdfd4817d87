// The program: files named after the input and the order of the blocks, one console line per file; bad
// files and bad arguments get one error line and a non-zero status, and leave no SVG behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "draw/files.hpp"
#include "draw/tests/support.hpp"
#include "reflsyn/files.hpp"
#include "reflsyn/version.hpp"

namespace reflsyn::draw {
namespace {

using testing::ScratchDir;
using testing::xml_problem;

struct Result {
  int status;
  std::string out, err;
};

Result draw_run(const std::vector<std::string>& args, const std::string& standard_input = {}) {
  std::istringstream in(standard_input);
  std::ostringstream out, err;
  const int status = run(args, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(Program, WritesOneFilePerReportAndTable) {
  ScratchDir in, out;
  testing::write_file(in.path() / "worked.txt", testing::reflsyn_file<float>(testing::kWorkedAnswers));
  const auto dir = out.path() / "svg";  // made when missing
  const Result r = draw_run({(in.path() / "worked.txt").string(), "--out", dir.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, (dir / "worked-design-1.svg").string() + "\n" + (dir / "worked-design-2.svg").string() +
                       "\n" + (dir / "worked-sweep-1.svg").string() + "\n");
  for (const char* name : {"worked-design-1.svg", "worked-design-2.svg", "worked-sweep-1.svg"})
    EXPECT_EQ(xml_problem(testing::read_file(dir / name)), "") << name;
  // Nothing else, no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            3);
}

TEST(Program, BadFilesWriteNothing) {
  const auto worked = testing::lines_of(testing::reflsyn_file<float>(testing::kWorkedAnswers));
  // The first report is good; the fault comes later, so nothing may have been written before it is found.
  auto broken = worked;
  broken[30].replace(12, 5, "3x.00");
  // An overlong fourth line, the banner's last, was taken for the end of the file: "nothing to draw".
  auto overlong = worked;
  overlong[3] = std::string(5000, 'x');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"notes.txt", "Shopping list\r\n"},
      {"cut.txt", testing::joined({worked.begin(), worked.begin() + 40})},
      {"number.txt", testing::joined(broken)},
      {"overlong.txt", testing::joined(overlong)},
  };
  const int line[] = {1, 40, 31, 4};
  for (size_t i = 0; i < files.size(); ++i) {
    ScratchDir in, out;
    const auto path = in.path() / files[i].first;
    testing::write_file(path, files[i].second);
    const Result r = draw_run({path.string(), "--out", out.path().string()});
    EXPECT_EQ(r.status, 1) << files[i].first;
    EXPECT_EQ(r.out, "") << files[i].first;
    const std::string prefix = "reflsyn-draw: " + path.string() + ":" + std::to_string(line[i]) + ": ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(out.files().empty()) << files[i].first;
  }
}

// A drawing is never written through a link, nor does it replace one: a link planted at its name is
// refused with a sentence, the file it points to is left as it was, and a dangling link's target is not
// created.
TEST(Program, PlantedLinksAreRefusedNotFollowed) {
  ScratchDir in, out;
  testing::write_file(in.path() / "w.txt", testing::reflsyn_file<float>(testing::kWorkedAnswers));
  testing::write_file(in.path() / "victim", "keep");
  std::filesystem::create_symlink(in.path() / "victim", out.path() / "w-design-1.svg");
  std::filesystem::create_symlink(in.path() / "created", out.path() / "w-sweep-1.svg");
  const Result r = draw_run({(in.path() / "w.txt").string(), "--out", out.path().string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("w-design-1.svg: it is a symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(testing::read_file(in.path() / "victim"), "keep");
  EXPECT_FALSE(std::filesystem::exists(in.path() / "created"));
  for (const char* name : {"w-design-1.svg", "w-sweep-1.svg"})
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(out.path() / name))) << name;
}

TEST(Program, FileWithNothingToDrawSaysSo) {
  // A run ended at the first menu: the banner only.
  ScratchDir in, out;
  testing::write_file(in.path() / "empty.txt", testing::reflsyn_file<float>("0\n"));
  const Result r = draw_run({(in.path() / "empty.txt").string(), "--out", out.path().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, (in.path() / "empty.txt").string() + ": no design report or sweep table to draw\n");
  EXPECT_TRUE(out.files().empty());
}

// "-" reads the output file from standard input, as the other programs read theirs; --help lists every
// option and --version answers.
TEST(Program, ReadsStandardInputAndAnswersHelpAndVersion) {
  ScratchDir out;
  const Result r =
      draw_run({"--out", out.path().string(), "-"}, testing::reflsyn_file<float>(testing::kWorkedAnswers));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(out.path() / "stdin-design-1.svg")) << r.out;
  const Result help = draw_run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--out DIR", "--help", "--version", "Exit status"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const Result version = draw_run({"--version"});
  EXPECT_EQ(version.out, "reflsyn-draw " + std::string(reflsyn::version()) + "\n");
}

// The files reflsyn --check writes (a traced block after each report, the findings after each sweep
// table) draw as the plain ones do: the same files, the same pictures (only the line numbers the captions
// cite differ).
TEST(Program, ReadsTheFilesOfTheCheck) {
  ScratchDir plain_dir, check_dir;
  const std::string plain = testing::reflsyn_file<float>(testing::kWorkedAnswers);
  const std::string checked = testing::reflsyn_file<float>(testing::kWorkedAnswers, 0, true);
  ASSERT_NE(checked.find(" Traced geometry (exact):"), std::string::npos);
  const Result p = draw_run({"--out", plain_dir.path().string(), "-"}, plain);
  const Result c = draw_run({"--out", check_dir.path().string(), "-"}, checked);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(check_dir.files(), plain_dir.files());
  const std::string drawing = testing::read_file(check_dir.path() / "stdin-design-1.svg");
  const std::string expected = testing::read_file(plain_dir.path() / "stdin-design-1.svg");
  EXPECT_EQ(drawing.substr(0, drawing.find("<text")), expected.substr(0, expected.find("<text")));
}

TEST(Program, RejectsBadArguments) {
  const std::vector<std::vector<std::string>> bad = {
      {}, {"a.txt", "b.txt"}, {"a.txt", "--out"}, {"--bogus"}, {"a.txt", "--out", "x", "--out", "y"}};
  for (const auto& args : bad) {
    const Result r = draw_run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "reflsyn-draw: usage: reflsyn-draw [--out DIR] OUTPUT_FILE (- for standard input) | FILE.cut "
              "[FILE2.cut]\n");
  }
  ScratchDir dir;
  const Result missing = draw_run({(dir.path() / "none.txt").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.txt: cannot open the file"), std::string::npos) << missing.err;
  const Result directory = draw_run({dir.path().string()});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.err, "reflsyn-draw: " + dir.path().string() + ": is a directory, not an output file\n");
}

// .cut files: one drawing of one file's cuts, or of a second file's over the first's, one panel per cut;
// a bad file is named with its line and nothing is written.
TEST(Program, DrawsTheCutsOfOneOrTwoCutFiles) {
  ScratchDir in, out;
  std::string a, b;
  char line[120];
  for (int phi : {0, 90}) {
    std::snprintf(line, sizeof line, "computed\n 0 1 91 %d 3 1 2\n", phi);
    a += line;
    std::snprintf(line, sizeof line, "measured\n -90 2 91 %d 1 1 3\n", phi);
    b += line;
    for (int i = 0; i <= 90; ++i) {
      std::snprintf(line, sizeof line, " %.6f 0 0.001 0\n", std::cos(i * 0.01));
      a += line;
      std::snprintf(line, sizeof line, " %.6f 0 0 0.001 0 0\n", std::cos(i * 0.02));
      b += line;
    }
  }
  testing::write_file(in.path() / "horn.cut", a);
  testing::write_file(in.path() / "range.cut", b);
  testing::write_file(in.path() / "short.cut", a.substr(0, a.size() / 3));
  const Result one = draw_run({(in.path() / "horn.cut").string(), "--out", out.path().string()});
  ASSERT_EQ(one.status, 0) << one.err;
  const Result two = draw_run(
      {(in.path() / "horn.cut").string(), (in.path() / "range.cut").string(), "--out", out.path().string()});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, (out.path() / "horn-vs-range-cuts.svg").string() + "\n");
  const std::string svg = testing::read_file(out.path() / "horn-vs-range-cuts.svg");
  EXPECT_EQ(xml_problem(svg), "");
  EXPECT_NE(svg.find("phi = 90.0 degrees"), std::string::npos);
  // Two panels, each with four curves: the two files' co- and cross-polar levels.
  std::size_t curves = 0;
  for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1))
    ++curves;
  EXPECT_EQ(curves, 8u);
  ScratchDir empty;
  const Result bad = draw_run({(in.path() / "short.cut").string(), "--out", empty.path().string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("reflsyn-draw: " + (in.path() / "short.cut").string() + ":", 0), 0u) << bad.err;
  EXPECT_TRUE(empty.files().empty());
}

TEST(Program, UnwritableDirectoryFailsWithoutLeavingFiles) {
  ScratchDir in;
  testing::write_file(in.path() / "w.txt", testing::reflsyn_file<float>(testing::kWorkedAnswers));
  // --out names a regular file.
  const Result r = draw_run({(in.path() / "w.txt").string(), "--out", (in.path() / "w.txt").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a directory that can be written"), std::string::npos) << r.err;

  const std::string problem = reflsyn::write_atomically(in.path() / "gone", "x.svg", "<svg/>");
  EXPECT_NE(problem, "");
  EXPECT_EQ(in.files(), std::vector<std::string>{"w.txt"});
}

TEST(Program, RefusesAFileWithoutLineEndsAtOnce) {
  // Guards against reading everything before checking anything: /dev/zero grew past 4 GB.
  const Result r = draw_run({"/dev/zero"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("reflsyn-draw: /dev/zero:1: not a reflsyn output file", 0), 0u) << r.err;
}

TEST(Program, ListOfFilesThatCannotBeWrittenIsAnError) {
  // Standard output full or closed: the drawings are made, the list of them is lost, so the run fails.
  ScratchDir dir;
  testing::write_file(dir.path() / "w.txt", testing::reflsyn_file<float>(testing::kWorkedAnswers));
  const std::string exe = REFLSYN_DRAW_EXE;
  for (const std::string redirect : {"> /dev/full", ">&-"}) {
    const std::string command =
        "cd '" + dir.path().string() + "' && '" + exe + "' w.txt " + redirect + " 2> err.log";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << redirect;
    EXPECT_EQ(WEXITSTATUS(status), 1) << redirect;
    EXPECT_EQ(testing::read_file(dir.path() / "err.log"),
              "reflsyn-draw: cannot write the list of files to standard output\n")
        << redirect;
  }
}

// Faults of the standard channels, told as such: a read error is not the end of the file, and the help that
// cannot be written is not a list of files.
TEST(Program, ExecutableTellsFaultsOfItsChannels) {
  ScratchDir dir;
  const std::string exe = REFLSYN_DRAW_EXE;
  const std::pair<std::string, std::string> cases[] = {
      {"- < /", "reflsyn-draw: stdin:1: cannot read the file\n"},
      {"/proc/self/mem", "reflsyn-draw: /proc/self/mem:1: cannot read the file\n"},
      {"--help > /dev/full", "reflsyn-draw: cannot write the help text to standard output\n"},
  };
  for (const auto& [arguments, error] : cases) {
    const std::string command =
        "cd '" + dir.path().string() + "' && '" + exe + "' " + arguments + " 2> err.log";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << arguments;
    EXPECT_EQ(WEXITSTATUS(status), 1) << arguments;
    EXPECT_EQ(testing::read_file(dir.path() / "err.log"), error) << arguments;
  }
}

TEST(Program, ExecutableReportsOnTheConsoleAndByStatus) {
  ScratchDir dir;
  testing::write_file(dir.path() / "w.txt", testing::reflsyn_file<double>(testing::kWorkedAnswers));
  testing::write_file(dir.path() / "bad.txt", "nothing\n");
  const std::string exe = REFLSYN_DRAW_EXE;
  const std::string run_good = "cd '" + dir.path().string() + "' && '" + exe + "' w.txt > good.log 2>&1";
  const std::string run_bad = "cd '" + dir.path().string() + "' && '" + exe + "' bad.txt > bad.log 2>&1";
  int status = std::system(run_good.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::read_file(dir.path() / "good.log"), "w-design-1.svg\nw-design-2.svg\nw-sweep-1.svg\n");
  status = std::system(run_bad.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testing::read_file(dir.path() / "bad.log")
                .rfind("reflsyn-draw: bad.txt:1: not a reflsyn output file", 0),
            0u);
}

}  // namespace
}  // namespace reflsyn::draw
