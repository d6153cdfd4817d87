// The real program under hostile conditions of its process: a file-size limit reached in the middle of a
// line, standard channels closed at start, a console whose reader has gone. The answers and the expected
// output file are the transcripts of sessions.list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kSessions = REFLSYN_SESSIONS_DIR;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find("\r\n"));
}

struct Outcome {
  int status;  // the exit status, or minus the signal that ended the process
  std::string err;
};

// A fresh directory the program runs in, removed afterwards.
class SessionsUnderFaults : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "reflsyn-faults-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    fs::create_directory(run_dir());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path run_dir() const { return root_ / "run"; }

  // Runs the reference program in run_dir() on the answers of session `name`, standard output to
  // /dev/null and standard error captured; `set_up` runs in the child just before the program starts.
  Outcome run(const std::string& name, const std::function<void()>& set_up) {
    const fs::path answers = kSessions / (name + ".in"), err = root_ / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      const int in_fd = open(answers.c_str(), O_RDONLY);
      const int out_fd = open("/dev/null", O_WRONLY);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(run_dir().c_str()) != 0) _exit(126);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      set_up();
      alarm(30);
      execl(REFLSYN_EXE, REFLSYN_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus), slurp(err)};
  }

  fs::path root_;
};

// Guards against a run killed by SIGXFSZ, and against a file ending in half a line when the disk or the
// file-size limit stops a write midway: the run ends with diagnostic 38 and the file holds whole lines.
TEST_F(SessionsUnderFaults, FileSizeLimitEndsWith38AndWholeLines) {
  const std::string full = slurp(kSessions / "option1_sweeps_then_option2.out");
  const size_t at_line_end = full.find("\r\n", full.size() / 2) + 2;
  for (const size_t limit : {size_t{1000}, at_line_end, full.size() - 3}) {
    SCOPED_TRACE(limit);
    fs::remove_all(run_dir());
    fs::create_directory(run_dir());
    const Outcome o = run("option1_sweeps_then_option2", [limit] {
      const rlimit r{limit, limit};
      setrlimit(RLIMIT_FSIZE, &r);
    });
    EXPECT_EQ(o.status, 38);
    EXPECT_EQ(first_line(o.err), "txtlyr: severe (38): error during write, unit 66, file " +
                                     (fs::canonical(run_dir()) / "out.txt").string());
    const size_t whole = full.rfind("\r\n", limit - 2) + 2;  // the end of the last line that fits
    EXPECT_EQ(slurp(run_dir() / "out.txt"), full.substr(0, whole));
  }
}

// Guards against the output file taking the number of a closed standard channel: a closed standard
// error once received the diagnostic inside the output file. A closed channel behaves as /dev/null.
TEST_F(SessionsUnderFaults, ClosedStandardChannelsAreNotTakenByTheFile) {
  struct Case {
    int closed;
    const char* session;
    int status;
  } cases[] = {
      {2, "abc_at_diameter", 59},  // the diagnostic is lost, the file keeps the banner only
      {1, "readme_session", 0},    // the console is lost, the file is whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    fs::remove_all(run_dir());
    fs::create_directory(run_dir());
    const int closed = c.closed;
    const Outcome o = run(c.session, [closed] { close(closed); });
    EXPECT_EQ(o.status, c.status);
    std::string name = "out.txt";
    for (const auto& entry : fs::directory_iterator(run_dir())) name = entry.path().filename().string();
    EXPECT_EQ(slurp(run_dir() / name), slurp(kSessions / (std::string(c.session) + ".out")));
  }
}

// Guards against the program dying of SIGPIPE when the console's reader has gone: the first write, the
// banner, fails and the run ends with diagnostic 38 on unit 6 before any file is opened.
TEST_F(SessionsUnderFaults, ConsoleReaderGoneEndsWith38) {
  const Outcome o = run("readme_session", [] {
    int fds[2];
    if (pipe(fds) != 0) _exit(125);
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
  });
  EXPECT_EQ(o.status, 38);
  EXPECT_EQ(first_line(o.err), "txtlyr: severe (38): error during write, unit 6, file CONOUT$");
  EXPECT_FALSE(fs::exists(run_dir() / "design.txt"));
}

}  // namespace
