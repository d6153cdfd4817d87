// Fuzzes a whole session: the fuzzed bytes are the console input of both builds, after a first line
// that names the output file inside a directory of this process's own (so no input can make the
// program write anywhere else). Every run must end with a status the program documents, with the
// matching diagnostic on the error channel, and with the output file holding whole lines only,
// starting with the banner the console showed.
//
// Bounding the run: a sweep can ask for up to 2^31 rows, and the rows are the only work that does not
// consume input. Rather than guess row counts from the text (null values, repeat counts and
// continuation lines make that a second reader), the console accepts a fixed number of writes and then
// refuses them, as a console that has gone away would: the run then ends through the program's own
// write-failure path (diagnostic 38, unit 6). Every input is run; none is skipped, and the long ones
// cost at most kConsoleWrites lines.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "arith/arith.hpp"
#include "dialogue/dialogue.hpp"
#include "tests/support/support.hpp"
#include "textio/textio.hpp"

namespace {

// Enough for sweeps of a few thousand rows, small enough to keep thousands of runs a second.
constexpr int kConsoleWrites = 4096;
constexpr size_t kMaxInput = 64 * 1024;
constexpr size_t kKeptConsole = 4096;  // the start of the console text: the banner

[[noreturn]] void fault(const char* build, const char* what, int status) {
  std::fprintf(stderr, "session fault (%s build): %s (status %d)\n", build, what, status);
  std::abort();
}

// A console that takes kConsoleWrites writes and refuses every one after that.
class BudgetSink final : public reflsyn::textio::ByteSink {
 public:
  bool write(std::string_view bytes) override {
    if (writes_ == kConsoleWrites) {
      exhausted_ = true;
      return false;
    }
    ++writes_;
    if (kept_.size() < kKeptConsole) kept_.append(bytes.substr(0, kKeptConsole - kept_.size()));
    return true;
  }
  bool exhausted() const { return exhausted_; }
  const std::string& kept() const { return kept_; }

 private:
  int writes_ = 0;
  bool exhausted_ = false;
  std::string kept_;
};

struct Scratch {
  reflsyn_test::TempDir dir{"reflsyn-fuzz"};
  std::string file = (dir.path() / "out.txt").string();
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

bool is_documented_failure(int status) {
  switch (status) {
    case 9:
    case 24:
    case 29:
    case 30:
    case 38:
    case 42:
    case 43:
    case 59:
    case 64:
      return true;
    default:
      return false;
  }
}

struct Outcome {
  int status;
  bool exhausted;
};

template <class W>
Outcome run_session(const std::string& input) {
  constexpr bool reference = std::is_same_v<W, float>;
  const char* build = reference ? "reference" : "extended";
  reflsyn::textio::StringLineSource in(input);
  BudgetSink out;
  reflsyn::textio::StringSink err;
  int status;
  {
    const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::build_of<W>);
    status = reflsyn::dialogue::REFLSYN<W>(in, out, err);
  }

  if (status == 0) {
    if (!err.text.empty()) fault(build, "a normal end wrote to the error channel", status);
  } else {
    if (reference ? !is_documented_failure(status)
                  : status != reflsyn::textio::TextLayer::extended_failure_status)
      fault(build, "undocumented exit status", status);
    // Our console and our output file never fail otherwise, and the name always opens.
    const std::string expected =
        out.exhausted() ? reflsyn::textio::diagnostic_line(reflsyn::textio::kWriteError,
                                                           reflsyn::textio::kConsoleOut, "CONOUT$") +
                              "\r\n"
                        : "txtlyr: severe (";
    if (err.text.compare(0, expected.size(), expected) != 0)
      fault(build, "the diagnostic does not match the way the run ended", status);
    if (reference && !out.exhausted() && status != reflsyn::textio::kEndOfFile &&
        status != reflsyn::textio::kSyntaxError && status != reflsyn::textio::kConversionError)
      fault(build, "a failure other than a refused answer or the end of input", status);
  }

  // The output file holds whole lines, the banner first, whatever ended the run.
  const std::string text = reflsyn_test::read_file(scratch().file);
  size_t banner_end = 0;
  for (int k = 0; k < 4; ++k) banner_end = out.kept().find("\r\n", banner_end) + 2;
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
    fault(build, "the output file does not end with a whole line", status);
  if (text.compare(0, banner_end, out.kept(), 0, banner_end) != 0)
    fault(build, "the output file does not start with the banner", status);
  return {status, out.exhausted()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string input = scratch().file + "\n" + std::string(reinterpret_cast<const char*>(data), size);
  const Outcome reference = run_session<float>(input);
  const Outcome extended = run_session<double>(input);
  // Both builds read the same answers in the same order; only row counts of borderline ranges and the
  // values differ. So, unless a console budget cut one of them short, both end the same way.
  if (!reference.exhausted && !extended.exhausted && (reference.status == 0) != (extended.status == 0))
    fault("both", "the two builds end differently on the same answers", reference.status);
  return 0;
}
