// Fuzzes the free-form reader: the fuzzed bytes are the console lines, read over and over as one
// integer, one real and three reals (the three shapes of the dialogue) until the input runs dry or an
// answer is refused. Every run must end through a diagnostic of the reader: 24, 59 or 64, with its
// first line on the error channel and nothing on the console.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "textio/textio.hpp"

namespace {

[[noreturn]] void fault(const char* what, int status) {
  std::fprintf(stderr, "free-form reader fault: %s (status %d)\n", what, status);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  textio::StringLineSource in(std::string(reinterpret_cast<const char*>(data), size));
  textio::StringSink out, err;
  textio::TextLayer io(in, out, err, /*extended=*/false);
  int32_t option = 0;
  float value = 0, start = 0, stop = 0, step = 0;
  int status = -1;
  try {
    // Each read takes at least one line, so the input always runs dry in the end.
    for (;;) {
      io.read(option);
      io.read(value);
      io.read(start, stop, step);
    }
  } catch (const textio::RunEnded& ended) {
    status = ended.status;
  }
  if (status != textio::kEndOfFile && status != textio::kSyntaxError && status != textio::kConversionError)
    fault("the run ended with a status the reader cannot raise", status);
  const std::string first = textio::diagnostic_line(status, textio::kConsoleIn, "CONIN$") + "\r\n";
  if (err.text.compare(0, first.size(), first) != 0)
    fault("the diagnostic does not match the status", status);
  if (!out.text.empty()) fault("reading wrote to the console", status);
  return 0;
}
