// Fuzzes the free-form reader: the fuzzed bytes are the console lines, read over and over as one
// integer, one real and three reals (the three shapes of the dialogue) until the input runs dry or an
// answer is refused. Every run must end through a diagnostic of the reader: 24, 59 or 64, with its
// first line on the error channel and nothing on the console.
//
// Values are checked too, against the C library, whenever a one-value read took exactly one line and
// that line holds a single number written as C writes numbers: an integer must be read exactly (or
// refused with 64 beyond the 32-bit range), a real must be the nearest single-precision value (or zero
// where that value would be too small for a normal number; refused with 64 beyond the range).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "textio/textio.hpp"

namespace {

[[noreturn]] void fault(const char* what, const std::string& line, int status) {
  std::fprintf(stderr, "free-form reader fault: %s (line \"%s\", status %d)\n", what, line.c_str(), status);
  std::abort();
}

// Console lines split as the program's line sources split them; counts the lines handed out.
class CountingSource final : public reflsyn::textio::LineSource {
 public:
  explicit CountingSource(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string_view::npos) nl = text.size();
      std::string line(text.substr(pos, nl - pos));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      pos = nl + 1;
    }
  }
  bool next_line(std::string& line) override {
    if (served_ == lines_.size()) return false;
    line = lines_[served_++];
    return true;
  }
  size_t served() const { return served_; }
  const std::string& line(size_t i) const { return lines_[i]; }

 private:
  std::vector<std::string> lines_;
  size_t served_ = 0;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The line without its surrounding blanks, when that is one number in C syntax: an optional sign,
// digits with at most one point (a digit on at least one side), and for a real an optional e or E
// exponent with optional sign. Empty otherwise.
std::string plain_number(const std::string& line, bool integer) {
  size_t b = 0, e = line.size();
  while (b < e && is_blank(line[b])) ++b;
  while (e > b && is_blank(line[e - 1])) --e;
  const std::string t = line.substr(b, e - b);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (!integer && i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return {};
  if (!integer && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == start) return {};
  }
  return i == t.size() ? t : std::string();
}

// Checks a one-value read that took exactly the line `line`; `status` is 0 when the read returned.
void check_int(const std::string& line, int status, int32_t value) {
  const std::string number = plain_number(line, true);
  if (number.empty()) return;
  errno = 0;
  const long long expected = std::strtoll(number.c_str(), nullptr, 10);
  const bool in_range = errno == 0 && expected >= INT32_MIN && expected <= INT32_MAX;
  if (!in_range) {
    if (status != reflsyn::textio::kConversionError)
      fault("an integer beyond 32 bits was not refused with 64", line, status);
  } else if (status != 0 || value != expected) {
    fault("an integer was not read exactly", line, status);
  }
}

void check_float(const std::string& line, int status, float value) {
  const std::string number = plain_number(line, false);
  if (number.empty()) return;
  errno = 0;
  const float expected = std::strtof(number.c_str(), nullptr);
  if (std::isinf(expected)) {
    if (status != reflsyn::textio::kConversionError)
      fault("a real beyond the range was not refused with 64", line, status);
    return;
  }
  if (status != 0) fault("a plain real was refused", line, status);
  const bool tiny = expected != 0 && std::fpclassify(expected) == FP_SUBNORMAL;
  if (value == expected && std::signbit(value) == std::signbit(expected)) return;
  if ((tiny || (errno == ERANGE && expected == 0)) && value == 0) return;  // too small: zero is allowed
  fault("a real was not rounded to the nearest single-precision value", line, status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingSource in(std::string_view(reinterpret_cast<const char*>(data), size));
  reflsyn::textio::StringSink out, err;
  reflsyn::textio::TextLayer io(in, out, err, /*extended=*/false);
  int32_t option = 0;
  float value = 0, start = 0, stop = 0, step = 0;
  int status = 0;
  // Each read takes at least one line, so the input always runs dry in the end.
  for (int shape = 0; status == 0; shape = (shape + 1) % 3) {
    const size_t first = in.served();
    try {
      if (shape == 0) io.read(option);
      if (shape == 1) io.read(value);
      if (shape == 2) io.read(start, stop, step);
    } catch (const reflsyn::textio::RunEnded& ended) {
      status = ended.status;
    }
    if (in.served() != first + 1) continue;
    if (shape == 0) check_int(in.line(first), status, option);
    if (shape == 1) check_float(in.line(first), status, value);
  }
  if (status != reflsyn::textio::kEndOfFile && status != reflsyn::textio::kSyntaxError &&
      status != reflsyn::textio::kConversionError)
    fault("the run ended with a status the reader cannot raise", "", status);
  const std::string first =
      reflsyn::textio::diagnostic_line(status, reflsyn::textio::kConsoleIn, "CONIN$") + "\r\n";
  if (err.text.compare(0, first.size(), first) != 0)
    fault("the diagnostic does not match the status", "", status);
  if (!out.text.empty()) fault("reading wrote to the console", "", status);
  return 0;
}
