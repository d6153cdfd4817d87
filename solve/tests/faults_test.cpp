// reflsyn-solve under hostile input and faults: inputs that never end, cannot be read or can be opened only
// once; closed standard channels; a file-size limit on the output and on the exported files; planted
// links; bytes that are not UTF-8. The program itself is run wherever the fault lies in the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reflsyn/files.hpp"
#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out, err;
};

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  q += '\'';
  return q;
}

// reflsyn-solve run by the shell in `dir`: `before` the program (prlimit, timeout), then its arguments, then
// `redirections`. Standard output goes to out.txt and standard error to err.txt unless redirected.
Ran shell(const fs::path& dir, const Args& args, const std::string& redirections = "",
          const std::string& before = "") {
  std::string command = "cd ";
  command += shell_quoted(dir.string());
  command += " && ";
  command += before;
  command += " " REFLSYN_SOLVE_EXE;
  for (const std::string& a : args) {
    command += ' ';
    command += shell_quoted(a);
  }
  command += " > out.txt 2> err.txt ";
  command += redirections;
  const int status = std::system(command.c_str());
  Ran r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  r.out = slurp(dir / "out.txt");
  r.err = slurp(dir / "err.txt");
  return r;
}

const std::string kWorkedLine = "100 60 15 -50 -100\n";
// A grid of 105 designs around the worked design.
const Args kGrid = {"--option", "1",  "--Tp",   "-100",         "--Lm",   "60",
                    "--Te",     "15", "--vary", "To=-60:-40:1", "--vary", "Dm=100:104:1"};
Args grid_with(const Args& more) {
  Args a = kGrid;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// A FIFO gives its data to one open only: opened twice (a check, then the read), the data went to the check
// and the read waited for a writer that never came.
TEST(SolveFaults, AFifoIsReadOnce) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "designs").c_str(), 0600), 0);
  const Ran r = shell(dir.path(), {"--option", "1", "--input", "designs", "--no-trace"}, "",
                      "(printf '" + std::string("100 60 15 -50 -100\\n") + "' > designs &); timeout 20");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(csv_rows(r.out).size(), 1u) << r.out;
}

// An input that cannot be read, or a line without end, ends the run with one line naming the input and
// status 1, after the results of the lines before; memory stays bounded (/dev/zero grew to 11 GB).
TEST(SolveFaults, InputsThatCannotBeReadEndTheRun) {
  struct Case {
    std::string input, redirection, error;
  };
  const Case cases[] = {
      {"/dev/zero", "",
       "reflsyn-solve: /dev/zero:1: a line longer than 1048576 bytes; the input is not read further\n"},
      {"-", "< /", "reflsyn-solve: cannot read stdin: Is a directory\n"},
      {"/proc/self/mem", "", "reflsyn-solve: cannot read /proc/self/mem: Input/output error\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const Ran r = shell(dir.path(), {"--option", "1", "--input", c.input, "--format", "json"}, c.redirection,
                        "timeout 20");
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, c.error) << c.input;
    EXPECT_EQ(r.out, "[\n]\n") << c.input;
  }
  // The same through a stream: the first line's result, then the overlong line's diagnostic.
  const Outcome o = run_on({"--option", "1", "--input", "-", "--no-trace"},
                           kWorkedLine + std::string(1 << 20, '1') + "1\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(csv_rows(o.out).size(), 1u);
  EXPECT_EQ(o.err,
            "reflsyn-solve: stdin:2: a line longer than 1048576 bytes; the input is not read further\n");
}

// A byte-order mark, as some editors begin a file with, does not spoil the first value.
TEST(SolveFaults, AByteOrderMarkIsNotAValue) {
  const Outcome plain = run_on({"--option", "1", "--input", "-"}, kWorkedLine);
  const Outcome marked = run_on({"--option", "1", "--input", "-"}, "\xEF\xBB\xBF" + kWorkedLine);
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_EQ(marked.out, plain.out);
  // Elsewhere it is no number, and the diagnostic shows it.
  const Outcome later = run_on({"--option", "1", "--input", "-"}, kWorkedLine + "\xEF\xBB\xBF" + kWorkedLine);
  EXPECT_EQ(later.status, 1);
  EXPECT_EQ(later.err, "stdin:2: Dm \"\\xEF\\xBB\\xBF100\" is not a number\n");
}

// Help that cannot be written is a failure that says so, not a silent status 1.
TEST(SolveFaults, HelpThatCannotBeWrittenSaysSo) {
  ScratchDir dir;
  const Ran r = shell(dir.path(), {"--help"}, "> /dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "reflsyn-solve: cannot write the help text: No space left on device\n");
}

// A closed standard channel is opened on /dev/null before anything else, so no exported file takes its
// number: the results of a closed standard output went into an STL file.
TEST(SolveFaults, ClosedStandardChannelsReceiveNothingOfTheRun) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(1);
    ::close(2);
    const int closed = reflsyn::open_closed_standard_channels();
    struct stat st {};
    const bool null =
        ::fstat(1, &st) == 0 && S_ISCHR(st.st_mode) && ::fstat(2, &st) == 0 && S_ISCHR(st.st_mode);
    ::_exit(closed == 6 && null && reflsyn::open_closed_standard_channels() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Without standard output the results have nowhere to go: the run says so, and the designs' files go too.
  ScratchDir dir;
  const Ran r = shell(dir.path(), grid_with({"--export", "x", "--threads", "4", "--no-trace"}), ">&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "reflsyn-solve: cannot write the output\n");
  EXPECT_TRUE(fs::is_empty(dir.path() / "x"));
  // Without standard error the diagnostics go nowhere, and never into a file.
  ScratchDir dir2;
  reflsyn_test::write_file(dir2.path() / "in.txt", kWorkedLine + "1 2 3\n" + kWorkedLine);
  const Ran quiet =
      shell(dir2.path(), {"--option", "1", "--input", "in.txt", "--keep-going", "--export", "x"}, "2>&-");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(csv_rows(quiet.out).size(), 3u);
  for (const auto& entry : fs::directory_iterator(dir2.path() / "x"))
    EXPECT_EQ(slurp(entry.path()).find("expected 5"), std::string::npos) << entry.path();
}

// A file-size limit on the results: the output ends with its last whole record, a JSON array still closed;
// the file is cut back, never left in the middle of a field, and the run says why (status 1). The process
// is not killed by SIGXFSZ.
TEST(SolveFaults, AFileSizeLimitLeavesWholeRecords) {
  for (const std::string format : {"csv", "json", "jsonl", "text"}) {
    ScratchDir dir;
    const Ran full = shell(dir.path(), grid_with({"--format", format}));
    ASSERT_EQ(full.status, 0) << full.err;
    for (const size_t limit : {size_t{100}, size_t{700}, size_t{5000}, full.out.size() - 1}) {
      const std::string what = format + " at " + std::to_string(limit) + " bytes";
      const Ran cut =
          shell(dir.path(), grid_with({"--format", format}), "", "prlimit --fsize=" + std::to_string(limit));
      EXPECT_EQ(cut.status, 1) << what;
      EXPECT_EQ(cut.err, "reflsyn-solve: cannot write the output: File too large\n") << what;
      EXPECT_LE(cut.out.size(), limit) << what;
      if (format == "json") {
        EXPECT_EQ(JsonChecker(cut.out).problem(), "") << what;
        const size_t kept = cut.out.size() >= 4 ? cut.out.size() - 3 : 0;
        EXPECT_EQ(full.out.substr(0, kept), cut.out.substr(0, kept)) << what;
        continue;
      }
      EXPECT_EQ(full.out.substr(0, cut.out.size()), cut.out) << what;
      if (cut.out.empty()) continue;
      if (format == "text")  // each block but the first begins with a blank line
        EXPECT_EQ(full.out.substr(cut.out.size(), 2), "\n ") << what;
      else
        EXPECT_EQ(cut.out.back(), '\n') << what;
    }
  }
}

// A file that cannot be written takes the rest of its design's files with it: no half file, no
// temporary, no file of a design whose record was never written; the run names the file and the reason.
TEST(SolveFaults, AFailedFileLeavesNoFileOfItsDesign) {
  ScratchDir dir;
  const Args args = {"--option",   "1",         "--input",      "-", "--export",   "x",
                     "--no-trace", "--analyze", "--wavelength", "2", "--patterns", "x"};
  const Ran full =
      shell(dir.path(), args, "< in.txt",
            "printf '" + std::string("100 60 15 -50 -100\\n") + "100 60 15 -45 -100\\n' > in.txt;");
  ASSERT_EQ(full.status, 0) << full.err;
  std::map<std::string, uintmax_t> sizes;
  for (const auto& entry : fs::directory_iterator(dir.path() / "x"))
    sizes[entry.path().filename().string()] = entry.file_size();
  // A limit the STL files (written first) pass and the OBJ file does not.
  const uintmax_t limit = std::max(sizes["design-1-main.stl"], sizes["design-1-sub.stl"]) + 1;
  ASSERT_GT(sizes["design-1.obj"], limit);
  fs::remove_all(dir.path() / "x");
  const Ran cut = shell(dir.path(), args, "< in.txt", "prlimit --fsize=" + std::to_string(limit));
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "reflsyn-solve: cannot write x/design-1.obj: File too large\n");
  EXPECT_EQ(csv_rows(cut.out).size(), 0u);
  EXPECT_TRUE(fs::is_empty(dir.path() / "x"));
}

// A set of files appears together or not at all: a rename that fails takes back the files renamed before
// it, and leaves no temporary.
TEST(SolveFaults, AFileSetAppearsWholeOrNotAtAll) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "b");  // a directory at the second file's name: its rename fails
  reflsyn::FileSet set;
  EXPECT_EQ(set.add(dir.path(), "a", "first"), "");
  EXPECT_EQ(set.add(dir.path(), "b", "second"), "");
  EXPECT_EQ(dir.files().size(), 3u);  // two temporaries beside b
  EXPECT_EQ(set.commit(), "cannot write " + (dir.path() / "b").string() + ": Is a directory");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"b"});
  // A set committed, then withdrawn for a record that never got out.
  reflsyn::FileSet kept;
  EXPECT_EQ(kept.add(dir.path(), "c", "third"), "");
  EXPECT_EQ(kept.commit(), "");
  EXPECT_EQ(slurp(dir.path() / "c"), "third");
  kept.withdraw();
  EXPECT_EQ(dir.files(), std::vector<std::string>{"b"});
  // A set dropped before its commit leaves nothing.
  {
    reflsyn::FileSet dropped;
    EXPECT_EQ(dropped.add(dir.path(), "d", "fourth"), "");
  }
  EXPECT_EQ(dir.files(), std::vector<std::string>{"b"});
}

// Files are never written through a link, nor is a link replaced: a link planted at a file's name is
// refused with a sentence naming it, the file it points to is left as it was, and a dangling link's target
// is not created.
TEST(SolveFaults, PlantedLinksAreRefusedNotFollowed) {
  struct Case {
    Args more;
    std::string planted;
  };
  const Case cases[] = {
      {{"--export", "x"}, "w-main.stl"},
      {{"--export", "x"}, "w.obj"},
      {{"--analyze", "--wavelength", "2", "--patterns", "x"}, "w-cut-0.csv"},
      {{"--analyze", "--wavelength", "2", "--patterns", "x"}, "w-aperture.svg"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "x");
    reflsyn_test::write_file(dir.path() / "victim", "keep");
    fs::create_symlink(dir.path() / "victim", dir.path() / "x" / c.planted);
    fs::create_symlink(dir.path() / "created", dir.path() / "x" / ("dangling-" + c.planted));
    // A link to a file, at the name of design w's file.
    Args args = worked_with({"--name", "w"});
    args.insert(args.end(), c.more.begin(), c.more.end());
    Ran r = shell(dir.path(), args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("x/" + c.planted + ": it is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir.path() / "victim"), "keep") << c.planted;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "x" / c.planted))) << c.planted;
    // A dangling link, at the name of design dangling-w's file.
    args = worked_with({"--name", "dangling-w"});
    args.insert(args.end(), c.more.begin(), c.more.end());
    r = shell(dir.path(), args);
    EXPECT_EQ(r.status, 1) << c.planted;
    EXPECT_FALSE(fs::exists(dir.path() / "created")) << c.planted;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "x" / ("dangling-" + c.planted))));
  }
}

// A FIFO read by this test: every byte written to it until the last writer closes it.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    read_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    hold_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // no end of file before the program's
    thread_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        pollfd p{read_, POLLIN, 0};
        ::poll(&p, 1, 100);
        const ssize_t n = ::read(read_, buffer, sizeof buffer);
        if (n > 0) got_.append(buffer, static_cast<size_t>(n));
        if (n == 0) break;
      }
    });
  }
  // What was read, once the program is done with the FIFO.
  std::string finish() {
    ::close(hold_);
    thread_.join();
    ::close(read_);
    return got_;
  }

 private:
  int read_ = -1, hold_ = -1;
  std::thread thread_;
  std::string got_;
};

// An output whose name holds a device or a FIFO is written through, never replaced; "-" for the optimiser's
// trace is standard output, and for a directory of files it is refused.
TEST(SolveFaults, DevicesAndFifosAreWrittenThroughNotReplaced) {
  const Args optimise = {"--option",
                         "1",
                         "--Dm",
                         "100",
                         "--Te",
                         "15",
                         "--Tp",
                         "-100",
                         "--vary",
                         "Lm=40:80:10",
                         "--vary",
                         "To=-60:-40:5",
                         "--optimize",
                         "blocked_fraction:min",
                         "--max-evaluations",
                         "20"};
  struct Case {
    Args args;         // DIR stands for a scratch directory
    std::string at;    // the FIFO's name in DIR (empty: the trace's FIFO is DIR/trace)
    std::string text;  // found in what the FIFO's reader gets
  };
  Args trace = optimise;
  trace.insert(trace.end(), {"--trace-optimizer", "DIR/trace"});
  Args map = optimise;
  map.insert(map.end(), {"--map", "DIR", "--map-fields", "envelope_height"});
  const Case cases[] = {
      {trace, "trace", "evaluation"},
      {map, "envelope_height.svg", "<svg"},
      {worked_with({"--name", "w", "--export", "DIR"}), "w.obj", "\nv "},
      {worked_with({"--name", "w", "--export", "DIR"}), "w-main.stl", "main reflector"},
      {worked_with({"--name", "w", "--analyze", "--wavelength", "2", "--patterns", "DIR"}), "w-cut-0.csv",
       "angle"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Args args = c.args;
    for (std::string& a : args)
      if (a.rfind("DIR", 0) == 0) a = dir.path().string() + a.substr(3);
    FifoReader fifo(dir.path() / c.at);
    const Outcome o = run_on(args);
    const std::string got = fifo.finish();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.path() / c.at))) << c.at;
    EXPECT_NE(got.find(c.text), std::string::npos) << c.at << ": " << got.substr(0, 200);
  }
  // A device: /dev/null stays a device.
  Args null = optimise;
  null.insert(null.end(), {"--trace-optimizer", "/dev/null"});
  Outcome o = run_on(null);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
  // "-": the trace on standard output, before the record; no file named "-".
  ScratchDir dir;
  Args dash = optimise;
  dash.insert(dash.end(), {"--trace-optimizer", "-"});
  const Ran r = shell(dir.path(), dash);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("evaluation"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir.path() / "-"));
  for (const char* flag : {"--export", "--patterns", "--map"}) {
    Args a = flag == std::string("--map") ? optimise : worked_with({"--analyze", "--wavelength", "2"});
    a.insert(a.end(), {flag, "-"});
    const Ran d = shell(dir.path(), a);
    EXPECT_EQ(d.status, 2) << flag;
    EXPECT_NE(d.err.find(std::string(flag) + ": needs a directory"), std::string::npos) << d.err;
    EXPECT_FALSE(fs::exists(dir.path() / "-")) << flag;
  }
}

// JSON is valid UTF-8 whatever the input lines hold: a byte that is no character is replaced, a quoted
// value is cut between characters. The diagnostics are UTF-8 too.
TEST(SolveFaults, JsonIsValidUtf8WhateverTheInputHolds) {
  std::string accents;
  for (int k = 0; k < 50; ++k) accents += "\xC3\xA9";  // 50 two-byte characters: cut at 40 characters
  const std::string input = kWorkedLine + "100 60 15 -50 \xFF\n" + "100 60 15 -50 x" + accents + "\n" +
                            "100 60 15 -50 \xE2\x82\n" + "100 60 \xC2\x85 -50 -100\n";
  for (const std::string format : {"json", "jsonl"}) {
    const Outcome o = run_on({"--option", "1", "--input", "-", "--keep-going", "--format", format}, input);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(utf8_problem(o.err), "") << o.err;
    if (format == "json") {
      EXPECT_EQ(JsonChecker(o.out).problem(), "") << o.out;
    }
    size_t start = 0, records = 0;
    for (size_t end; format == "jsonl" && (end = o.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_EQ(JsonChecker(std::string_view(o.out).substr(start, end - start)).problem(), "");
      ++records;
    }
    if (format == "jsonl") {
      EXPECT_EQ(records, 5u);
    }
  }
  const Outcome o = run_on({"--option", "1", "--input", "-", "--keep-going"}, input);
  EXPECT_NE(o.err.find("stdin:2: Tp \"\\xFF\" is not a number"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("stdin:5: Te \"\\xC2\\x85\" is not a number"), std::string::npos) << o.err;
  std::string cut = "\"x";
  cut.append(accents, 0, 78);
  cut += "...\"";
  EXPECT_NE(o.err.find(cut), std::string::npos) << o.err;
}

}  // namespace
}  // namespace reflsyn::solve::testing
