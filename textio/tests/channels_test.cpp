// The console and file channels: line ends, prompts, A reads, the output file and its opening failures,
// the diagnostic's first line, the traceback and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.hpp"
#include "textio/tests/console.hpp"
#include "textio/textio.hpp"

namespace {

namespace fs = std::filesystem;
using textio_test::Console;
using textio_test::status_of;

using reflsyn_test::read_file;

// A fresh directory for the output files of one test, removed afterwards.
class OutputFile : public ::testing::Test {
 protected:
  reflsyn_test::TempDir temp_{"reflsyn-textio"};
  fs::path dir_ = temp_.path();
};

// A sink that records each write call separately, to see how lines are handed over.
class CallSink final : public reflsyn::textio::ByteSink {
 public:
  bool write(std::string_view bytes) override {
    calls.emplace_back(bytes);
    return true;
  }
  std::vector<std::string> calls;
};

class BrokenSink final : public reflsyn::textio::ByteSink {
 public:
  bool write(std::string_view) override { return false; }
};

TEST(Console, LinesEndWithCrLfInOneWritePromptsWithout) {
  reflsyn::textio::StringLineSource in("");
  CallSink out;
  reflsyn::textio::StringSink err;
  reflsyn::textio::TextLayer io(in, out, err, false);
  io.line(" Dragonian dual reflector");
  io.line("");
  io.line("\tTAB first");
  io.prompt(" Enter option ");
  const std::vector<std::string> expected = {" Dragonian dual reflector\r\n", "\r\n", "\tTAB first\r\n",
                                             " Enter option "};
  EXPECT_EQ(out.calls, expected);
}

TEST(Console, FailingConsoleWriteIs38OnUnit6) {
  reflsyn::textio::StringLineSource in("");
  BrokenSink out;
  reflsyn::textio::StringSink err;
  reflsyn::textio::TextLayer io(in, out, err, false);
  EXPECT_EQ(status_of([&] { io.line("x"); }), 38);
  EXPECT_EQ(err.text.substr(0, err.text.find("\r\n")),
            "txtlyr: severe (38): error during write, unit 6, file CONOUT$");
}

// Standard input as the real program reads it: lines across block boundaries, CR LF or LF line ends,
// a last line without a line end.
TEST(Console, StandardInputLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string long_line(100000, 'L');
  const std::string text = "a\r\nb\n\n" + long_line + "\r\n \tlast";
  // The pipe holds less than the whole text: a child writes while this side reads.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    reflsyn::textio::FdSink sink(fds[1]);
    _exit(sink.write(text) ? 0 : 1);
  }
  close(fds[1]);
  reflsyn::textio::FdLineSource source(fds[0]);
  std::vector<std::string> got;
  std::string line;
  while (source.next_line(line)) got.push_back(line);
  close(fds[0]);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> expected = {"a", "b", "", long_line, " \tlast"};
  EXPECT_EQ(got, expected);
}

// Guards against "try again" on a non-blocking descriptor being taken for the end of input (24) or a
// failed write (38): the data come late, the reader is slow; both are waited for.
TEST(Console, NonBlockingDescriptorsAreWaitedFor) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string big(1 << 20, 'x');  // far more than a pipe holds
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(in[0]);
    close(out[1]);
    usleep(100000);
    if (::write(in[1], "12\n", 3) != 3) _exit(1);
    close(in[1]);
    std::string got, block(65536, '\0');
    ssize_t n;
    while ((n = ::read(out[0], block.data(), block.size())) > 0) {
      got.append(block, 0, static_cast<size_t>(n));
      usleep(1000);
    }
    _exit(got == big ? 0 : 2);
  }
  close(in[1]);
  close(out[0]);
  alarm(30);  // a reader or writer that hangs ends the test rather than the suite
  fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
  fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
  reflsyn::textio::FdLineSource source(in[0]);
  std::string line;
  EXPECT_TRUE(source.next_line(line));
  EXPECT_EQ(line, "12");
  EXPECT_FALSE(source.next_line(line));
  EXPECT_TRUE(reflsyn::textio::FdSink(out[1]).write(big));
  close(in[0]);
  close(out[1]);
  int status = -1;
  waitpid(child, &status, 0);
  alarm(0);
  EXPECT_EQ(status, 0);
}

TEST(ReadA, CutsAndPadsToTheWidthAndConsumesTheLine) {
  const std::string eighty = std::string(70, 'a') + "0123456789";
  Console c(eighty + "\n\n" + "ab\tc\n" + "12\n" + "x\r\n");
  EXPECT_EQ(c.io.read_a(70), std::string(70, 'a'));  // the last ten are lost
  EXPECT_EQ(c.io.read_a(20), std::string(20, ' '));  // an empty line: twenty blanks
  EXPECT_EQ(c.io.read_a(20), "ab\tc" + std::string(16, ' '));
  int32_t v = 0;
  c.io.read(v);  // a free-form read after an A read starts on the next line
  EXPECT_EQ(v, 12);
  EXPECT_EQ(c.io.read_a(3), "x  ");  // the CR of a CR LF line end is not part of the line
  EXPECT_EQ(status_of([&] { c.io.read_a(20); }), 24);
  EXPECT_EQ(c.first_error_line(), "txtlyr: severe (24): end-of-file during read, unit 5, file CONIN$");
}

TEST(Diagnostics, FirstLineTexts) {
  struct Row {
    int number, unit;
    const char* file;
    const char* line;
  } rows[] = {
      {9, 66, "/tmp/d", "txtlyr: severe (9): permission to access file denied, unit 66, file /tmp/d"},
      {24, 5, "CONIN$", "txtlyr: severe (24): end-of-file during read, unit 5, file CONIN$"},
      {29, 66, "/no/x.txt", "txtlyr: severe (29): file not found, unit 66, file /no/x.txt"},
      {30, 66, "/x", "txtlyr: severe (30): open failure, unit 66, file /x"},
      {38, 6, "CONOUT$", "txtlyr: severe (38): error during write, unit 6, file CONOUT$"},
      {42, 66, "/x", "txtlyr: severe (42): no such device, unit 66, file /x"},
      {43, 66, "/x", "txtlyr: severe (43): file name specification error, unit 66, file /x"},
      {59, 5, "CONIN$", "txtlyr: severe (59): list-directed I/O syntax error, unit 5, file CONIN$"},
      {64, 5, "CONIN$", "txtlyr: severe (64): input conversion error, unit 5, file CONIN$"},
  };
  for (const Row& r : rows) EXPECT_EQ(reflsyn::textio::diagnostic_line(r.number, r.unit, r.file), r.line);
}

std::string left(std::string s, size_t w) {
  return s.append(w > s.size() ? w - s.size() : 0, ' ');
}
std::string right(std::string s, size_t w) {
  return std::string(w > s.size() ? w - s.size() : 0, ' ') + s;
}

// The whole text on standard error: first line, header, one row per active routine, innermost first.
TEST(Diagnostics, TracebackLayout) {
  Console c("abc\n");
  reflsyn::textio::Routine outer("REFLSYN");
  const unsigned outer_line = __LINE__ + 1;
  reflsyn::textio::Routine inner("NYES", std::source_location::current());
  float v = 0;
  const unsigned read_line = __LINE__ + 1;
  EXPECT_EQ(status_of([&] { c.io.read(v); }), 59);
  auto row = [](const char* routine, unsigned line) {
    return left("reflsyn", 17) + "  " + left("Unknown", 8) + "  " + left(routine, 17) + "  " +
           right(std::to_string(line), 10) + "  channels_test.cpp\r\n";
  };
  const std::string header = left("Image", 19) + left("PC", 10) + left("Routine", 19) + left("Line", 12) +
                             left("Source", 19) + "\r\n";
  EXPECT_EQ(c.err.text, "txtlyr: severe (59): list-directed I/O syntax error, unit 5, file CONIN$\r\n" +
                            header + row("NYES", read_line) + row("REFLSYN", outer_line));
  EXPECT_EQ(c.out.text, "");
}

// Guards against one traceback chain shared by the whole process: dialogues failing on two threads at
// once each list their own routines only.
TEST(Diagnostics, ThreadsKeepTheirOwnTraceback) {
  // Counts the failures whose traceback is not: the diagnostic, the header, `inner`, `outer`.
  auto fail_often = [](const char* outer_name, const char* inner_name, int& wrong) {
    const std::string outer_row = std::string(" ") + outer_name + " ",
                      inner_row = std::string(" ") + inner_name + " ";
    for (int i = 0; i < 2000; ++i) {
      Console c("abc\n");
      reflsyn::textio::Routine outer(outer_name);
      reflsyn::textio::Routine inner(inner_name, std::source_location::current());
      float v = 0;
      status_of([&] { c.io.read(v); });
      const std::string& t = c.err.text;
      const auto rows = std::count(t.begin(), t.end(), '\n');
      const size_t at_outer = t.find(outer_row);
      if (rows != 4 || at_outer == std::string::npos || t.find(inner_row) > at_outer) ++wrong;
    }
  };
  int wrong_a = 0, wrong_b = 0;
  std::thread a(fail_often, "OUTER_A", "INNER_A", std::ref(wrong_a));
  std::thread b(fail_often, "OUTER_B", "INNER_B", std::ref(wrong_b));
  a.join();
  b.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
}

TEST(Diagnostics, ExtendedBuildEndsWithItsOwnStatus) {
  Console c("abc\n", true);
  float v = 0;
  EXPECT_EQ(status_of([&] { c.io.read(v); }), reflsyn::textio::TextLayer::extended_failure_status);
  EXPECT_EQ(reflsyn::textio::TextLayer::extended_failure_status, 1);
  EXPECT_EQ(c.first_error_line(), "txtlyr: severe (59): list-directed I/O syntax error, unit 5, file CONIN$");
}

TEST_F(OutputFile, CreatedWithCrLfLinesTrailingBlanksDropped) {
  const fs::path name = dir_ / "out.txt";
  Console c("");
  c.io.open_output_file(name.string() + "          ");
  ASSERT_TRUE(c.io.file_open());
  EXPECT_EQ(c.io.file_path(), name.string());
  c.io.file_line(" Dragonian Reflector");
  c.io.file_line("");
  // Each completed line is in the file at once, before the run ends.
  EXPECT_EQ(read_file(name), " Dragonian Reflector\r\n\r\n");
  c.io.file_line("\tlast");
  c.io.close();
  EXPECT_FALSE(c.io.file_open());
  EXPECT_EQ(read_file(name), " Dragonian Reflector\r\n\r\n\tlast\r\n");
  EXPECT_EQ(c.out.text, "");
}

TEST_F(OutputFile, ExistingLongerFileIsReplaced) {
  const fs::path name = dir_ / "out.txt";
  std::ofstream(name) << std::string(500, 'x') << "\n";
  Console c("");
  c.io.open_output_file(name.string());
  c.io.file_line("short");
  c.io.close();
  EXPECT_EQ(read_file(name), "short\r\n");
}

TEST_F(OutputFile, BlankNameIsAskedForAgain) {
  const fs::path name = dir_ / "out.txt";
  Console c("\n   \n" + name.string() + "\n");
  c.io.open_output_file(std::string(70, ' '));
  ASSERT_TRUE(c.io.file_open());
  EXPECT_TRUE(fs::exists(name));
  const std::string ask = "File name missing or blank - please enter file name\r\nUNIT 66? ";
  EXPECT_EQ(c.out.text, ask + ask + ask);  // the blank name given, then an empty line and a blank line
}

TEST_F(OutputFile, EndOfInputWhileAskingForTheName) {
  Console c("");
  EXPECT_EQ(status_of([&] { c.io.open_output_file(""); }), 24);
  EXPECT_EQ(c.first_error_line(), "txtlyr: severe (24): end-of-file during read, unit 5, file CONIN$");
}

// Guards against the path being read from a destroyed temporary: long paths came out as garbage.
TEST_F(OutputFile, OpenFailuresNameTheFullPath) {
  fs::create_directory(dir_ / "sub");
  struct Row {
    std::string name;
    int number;
    std::string path;
  } rows[] = {
      {(dir_ / "missing" / "out.txt").string(), 29, (dir_ / "missing" / "out.txt").string()},
      {(dir_ / "sub").string(), 9, (dir_ / "sub").string()},
      {"sub", 9, (dir_ / "sub").string()},
      {"missing/out.txt", 29, (dir_ / "missing" / "out.txt").string()},
  };
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);  // relative names are completed against the current directory
  for (const Row& r : rows) {
    Console c("");
    EXPECT_EQ(status_of([&] { c.io.open_output_file(r.name); }), r.number) << r.name;
    EXPECT_EQ(c.first_error_line(), reflsyn::textio::diagnostic_line(r.number, 66, r.path)) << r.name;
    EXPECT_FALSE(c.io.file_open());
  }
  fs::current_path(cwd);
}

// A name the file system cannot take ends the run before any line goes to the file.
TEST_F(OutputFile, InvalidNameIs43) {
  for (const std::string& name : {std::string("out\0.txt", 8), (dir_ / std::string(300, 'n')).string()}) {
    Console c("");
    EXPECT_EQ(status_of([&] { c.io.open_output_file(name); }), 43) << name.size();
    EXPECT_FALSE(c.io.file_open());
  }
}

TEST_F(OutputFile, WriteProtectedFileIs9AndKeepsItsContents) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write a write-protected file";
  const fs::path name = dir_ / "protected.txt";
  std::ofstream(name) << "kept\n";
  fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Console c("");
  EXPECT_EQ(status_of([&] { c.io.open_output_file(name.string()); }), 9);
  EXPECT_EQ(read_file(name), "kept\n");
}

TEST_F(OutputFile, FailureClosesTheFileWithItsCompletedLines) {
  const fs::path name = dir_ / "out.txt";
  Console c("abc\n");
  c.io.open_output_file(name.string());
  c.io.file_line(" banner");
  float v = 0;
  EXPECT_EQ(status_of([&] { c.io.read(v); }), 59);
  EXPECT_FALSE(c.io.file_open());
  EXPECT_EQ(read_file(name), " banner\r\n");
}

// Guards against a full disk leaving half a line: the write that cannot be completed is cut back, so
// the file ends with the last whole line. A file-size limit (set in a child) stops the writes midway.
TEST_F(OutputFile, FailedWriteLeavesWholeLinesOnly) {
  const fs::path name = dir_ / "out.txt";
  std::string all;
  for (int i = 0; i < 100; ++i) all += "   line " + std::to_string(i) + " of the output file\r\n";
  const size_t at_line_end = all.find("\r\n", 1000) + 2;
  for (const size_t limit : {size_t{1000}, at_line_end, size_t{1}}) {
    SCOPED_TRACE(limit);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);  // as the program's main does: the write fails instead
      const rlimit r{limit, limit};
      setrlimit(RLIMIT_FSIZE, &r);
      Console c("");
      c.io.open_output_file(name.string());
      const int status = status_of([&] {
        for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1)
          c.io.file_line(std::string_view(all).substr(at, all.find('\r', at) - at));
      });
      _exit(status);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 38) << status;
    const size_t whole = limit < 2 ? 0 : all.rfind("\r\n", limit - 2) + 2;
    EXPECT_EQ(read_file(name), all.substr(0, whole));
  }
}

TEST(OutputFileWrite, FailingFileWriteIs38OnUnit66) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  Console c("");
  c.io.open_output_file("/dev/full");
  EXPECT_EQ(status_of([&] { c.io.file_line(" banner"); }), 38);
  EXPECT_EQ(c.first_error_line(), "txtlyr: severe (38): error during write, unit 66, file /dev/full");
}

}  // namespace
