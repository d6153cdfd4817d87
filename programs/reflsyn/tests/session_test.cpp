// Runs the real programs on scripted console sessions and compares what they write, byte for byte, with
// the transcripts kept next to this file.
//
// Each line of sessions.list names one session:
//   name  build  status  output-file  before-the-run  [first line of standard error]
// - name: the files name.in (the answers typed, standard input), name.console (standard output) and, when
//   an output file is expected, name.out (its contents);
// - build: ref (build/reflsyn) or ext (build/reflsyn-extended), followed by +ARG to run it with the
//   argument ARG (ref+--check);
// - status: the exit status;
// - output-file: the name of the one regular file the run leaves in its directory, or - for none;
// - before-the-run: - , dir:NAME (a directory of that name exists) or file:NAME (an older, longer file of
//   that name exists, which the run must replace);
// - the rest of the line, when given: standard error's first line, @DIR@ standing for the full path of
//   the directory the program runs in. Standard error must be empty when it is not given.
// A line that starts with "!" is a session held back by a known fault of the program: it is reported as
// skipped, and the comment above it says what is wrong.
// Each session runs in a fresh temporary directory with the answers as standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kSessions = REFLSYN_SESSIONS_DIR;

struct Session {
  std::string name, build, output_file, before;
  int status = 0;
  std::string stderr_first;  // empty: standard error must stay empty
  bool held_back = false;
};

void PrintTo(const Session& s, std::ostream* os) {
  *os << s.name;
}

std::vector<Session> read_manifest() {
  std::vector<Session> sessions;
  std::ifstream list(kSessions / "sessions.list");
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    Session s;
    if (line[0] == '!') {
      s.held_back = true;
      line.erase(0, 1);
    }
    std::istringstream fields(line);
    fields >> s.name >> s.build >> s.status >> s.output_file >> s.before;
    std::getline(fields >> std::ws, s.stderr_first);
    sessions.push_back(s);
  }
  return sessions;
}

using reflsyn_test::read_file;

std::string visible(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// Reports the first line that differs, with CR and TAB made visible.
void expect_same(const std::string& expected, const std::string& actual, const char* what) {
  if (expected == actual) return;
  size_t line_start = 0, line_no = 1;
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
    if (expected[i] == '\n') {
      line_start = i + 1;
      ++line_no;
    }
    ++i;
  }
  auto line_at = [&](const std::string& s) {
    if (line_start >= s.size()) return std::string("<end>");
    const size_t end = s.find('\n', line_start);
    return visible(s.substr(line_start, end == std::string::npos ? std::string::npos : end - line_start));
  };
  ADD_FAILURE() << what << ", line " << line_no << " differs\n  expected: [" << line_at(expected)
                << "]\n  actual:   [" << line_at(actual) << "]\n  (" << expected.size() << " bytes expected, "
                << actual.size() << " written)";
}

std::string line_of(const std::string& text, int n) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i <= n; ++i)
    if (!std::getline(in, line)) return "<none>";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs the program in `dir` with `answers` as standard input. A session that hangs is killed after a
// while, so a fault shows as a failed test rather than a stuck suite.
Outcome run_program(const std::string& exe, const char* option, const fs::path& dir, const fs::path& answers,
                    const fs::path& captures) {
  const fs::path out = captures / "stdout", err = captures / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(answers.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    alarm(30);
    execl(exe.c_str(), exe.c_str(), option, static_cast<char*>(nullptr));
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  return {status, read_file(out), read_file(err)};
}

class ScriptedSession : public testing::TestWithParam<Session> {
 protected:
  void SetUp() override { fs::create_directories(root_ / "run"); }
  reflsyn_test::TempDir temp_{"reflsyn-session"};
  fs::path root_ = temp_.path();
};

TEST_P(ScriptedSession, WritesTheTranscript) {
  const Session& s = GetParam();
  if (s.held_back) GTEST_SKIP() << "held back by a known fault, see sessions.list";
  const fs::path dir = root_ / "run";
  std::string stale;
  if (s.before.starts_with("dir:")) {
    fs::create_directory(dir / s.before.substr(4));
  } else if (s.before.starts_with("file:")) {
    for (int i = 0; i < 100; ++i) stale += "a line left by an earlier run, longer than this run's output\r\n";
    std::ofstream(dir / s.before.substr(5), std::ios::binary) << stale;
  } else {
    ASSERT_EQ(s.before, "-") << "unknown set-up " << s.before;
  }

  const size_t plus = s.build.find('+');
  const std::string build = s.build.substr(0, plus);
  const std::string argument = plus == std::string::npos ? "" : s.build.substr(plus + 1);
  ASSERT_TRUE(build == "ref" || build == "ext") << s.build;
  const std::string exe = build == "ref" ? REFLSYN_EXE : REFLSYN_EXTENDED_EXE;
  const Outcome run = run_program(exe, argument.empty() ? nullptr : argument.c_str(), dir,
                                  kSessions / (s.name + ".in"), root_);

  EXPECT_EQ(run.status, s.status);
  expect_same(read_file(kSessions / (s.name + ".console")), run.out, "standard output");

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  if (s.output_file == "-") {
    EXPECT_TRUE(files.empty()) << "unexpected file " << files.front();
  } else {
    ASSERT_EQ(files, std::vector<std::string>{s.output_file});
    expect_same(read_file(kSessions / (s.name + ".out")), read_file(dir / s.output_file), "output file");
  }

  if (s.stderr_first.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    std::string want = s.stderr_first;
    const size_t at = want.find("@DIR@");
    if (at != std::string::npos) want.replace(at, 5, fs::canonical(dir).string());
    EXPECT_EQ(line_of(run.err, 0), want);
    EXPECT_EQ(line_of(run.err, 1),
              "Image              PC        Routine            Line        Source             ");
  }
}

// The command line: --help prints the usage and ends at once; anything else is bad usage (status 2, the
// usage on standard error) and no output file is asked for.
TEST(SessionArguments, HelpAndUnknownArgument) {
  struct Case {
    const char* argument;
    int status;
    const char *out_first, *err_first;
  } cases[] = {
      {"--help", 0, "usage: reflsyn [--check] [--help]", "<none>"},
      {"--frobnicate", 2, "<none>", "reflsyn: unknown argument \"--frobnicate\""},
      {"check", 2, "<none>", "reflsyn: unknown argument \"check\""},
  };
  std::string templ = (fs::temp_directory_path() / "reflsyn-args-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const fs::path root = templ;
  std::ofstream(root / "answers") << "out.txt\n0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const Outcome run = run_program(REFLSYN_EXE, c.argument, root, root / "answers", root);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(line_of(run.out, 0), c.out_first);
    EXPECT_EQ(line_of(run.err, 0), c.err_first);
    EXPECT_FALSE(fs::exists(root / "out.txt"));
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ScriptedSession, testing::ValuesIn(read_manifest()),
                         [](const testing::TestParamInfo<Session>& info) { return info.param.name; });

}  // namespace
