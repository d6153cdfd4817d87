// The text layer: every line the program writes, every answer it reads, the output file and the
// numbered diagnostics that end a run on unreadable input or a failed open or write.
//
// Three channels exist, each known by its unit number: console input (5), console output (6) and the
// output file (66). Lines end with carriage return + line feed on the console and in the file, and
// each line is handed to the operating system in one piece as soon as it is complete.
//
// Nothing here changes the process: ignoring SIGPIPE and SIGXFSZ (so a failed write ends the run with
// diagnostic 38) and opening closed standard channels on /dev/null are the program's own start-up, done
// in main before a text layer exists. A text layer keeps no state outside itself; the traceback chain is
// per thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace reflsyn::textio {

inline constexpr int kConsoleIn = 5;
inline constexpr int kConsoleOut = 6;
inline constexpr int kOutputFile = 66;
inline constexpr std::string_view kLineEnd = "\r\n";

// ---------------------------------------------------------------------------------------------------------
// Fixed-form editing (Fw.d). Appends exactly w characters to `line`: the exact binary value rounded to d
// decimals (ties to even), right-justified; a minus sign only when the rounded value is not zero; asterisks
// when the field is too narrow; "Infinity" / "Inf" / "NaN" for the special values. Never allocates beyond
// the growth of `line`. Meant for 1 <= w <= 13 and 0 <= d <= 6.
//   F8.3:  2 -> "   2.000"   -0.0004 -> "   0.000"   0.0625 -> "   0.062"   9999.9996 -> "********"
//   F8.2:  -999.9996 -> "-1000.00"   -inf -> "    -Inf"
//   F9.3:  +inf -> " Infinity"   -inf -> "-Infinity"   NaN -> "      NaN"
void edit_f(std::string& line, float value, int w, int d);

// ---------------------------------------------------------------------------------------------------------
// Byte endpoints. A sink takes whole lines (or a prompt) in one call; a source hands out input lines
// without their line end (a carriage return before the line feed is dropped too).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Returns false when the bytes could not be written.
  virtual bool write(std::string_view bytes) = 0;
};

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Returns false at end of input (or when the input cannot be read).
  virtual bool next_line(std::string& line) = 0;
};

// A file descriptor: one write(2) call per line (repeated only for a partial write). A descriptor in
// non-blocking mode is waited for (poll) when it cannot take the bytes yet, never taken for a failure.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override;

 private:
  int fd_;
};

// A file descriptor read in blocks (standard input of the real program). Each block is searched once
// for the line end and the line is built in the caller's string, so a line of any length costs time and
// memory in proportion to its length. A non-blocking descriptor with no data yet is waited for: only a
// read returning nothing (or failing) is the end of input.
class FdLineSource final : public LineSource {
 public:
  explicit FdLineSource(int fd) : fd_(fd) {}
  bool next_line(std::string& line) override;

 private:
  // Reads the next block into block_; false at the end of input.
  bool fill();

  int fd_;
  std::vector<char> block_;  // the last block read; bytes pos_ to end_ are not yet handed out
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// In-memory endpoints for tests and fuzzing.
class StringSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

class StringLineSource final : public LineSource {
 public:
  explicit StringLineSource(std::string text) : text_(std::move(text)) {}
  bool next_line(std::string& line) override;

 private:
  std::string text_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The diagnostics that end a run, numbered as the exit status of the reference build shows them, and
// their texts (each followed by ", unit %d, file %s" in the first line of the diagnostic).
enum Diagnostic : int {
  kPermissionDenied = 9,  // the output file may not be written: a directory, a write-protected file
  kEndOfFile = 24,        // console input ended before an answer was complete
  kFileNotFound = 29,     // a directory on the output file's path does not exist
  kOpenFailure = 30,      // the output file could not be opened for another reason
  kWriteError = 38,       // a line could not be written to the console or the output file
  kNoSuchDevice = 42,     // the output file name is a device that cannot be opened as a file
  kFileNameError = 43,    // the output file name is not a valid name
  kSyntaxError = 59,      // a free-form answer is not a well-formed value
  kConversionError = 64,  // a free-form value is out of range
};

struct DiagnosticText {
  Diagnostic number;
  std::string_view text;
};
inline constexpr DiagnosticText kDiagnosticTexts[] = {
    {kPermissionDenied, "permission to access file denied"},
    {kEndOfFile, "end-of-file during read"},
    {kFileNotFound, "file not found"},
    {kOpenFailure, "open failure"},
    {kWriteError, "error during write"},
    {kNoSuchDevice, "no such device"},
    {kFileNameError, "file name specification error"},
    {kSyntaxError, "list-directed I/O syntax error"},
    {kConversionError, "input conversion error"},
};

// ---------------------------------------------------------------------------------------------------------
// The end of a run through a diagnostic. `fail` throws it after the diagnostic has been written and the
// output file closed; the driver's caller turns it into the exit status.
struct RunEnded {
  int status;
};

// The routines active at a failure, for the traceback. A routine that reads or writes opens a
// `Routine` on entry; `called_from`, when known, is the caller's statement that entered it. The active
// routines form a chain through the stack, innermost first; nothing is allocated. Each thread has its
// own chain, so dialogues run on several threads never see each other's routines.
class Routine {
 public:
  explicit Routine(const char* name, std::source_location called_from = {});
  ~Routine();
  // Records the statement now running in the innermost routine.
  static void at(std::source_location where);
  // The innermost active routine, or null.
  static const Routine* innermost();

  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;

  const char* name() const { return name_; }
  const char* source() const { return source_; }  // file of the statement running in it, or null
  unsigned line() const { return line_; }         // 0 when not known
  const Routine* caller() const { return caller_; }

 private:
  const char* name_;
  const char* source_ = nullptr;
  unsigned line_ = 0;
  Routine* caller_;
};

// ---------------------------------------------------------------------------------------------------------
// The three channels of one run. Every failure ends the run through `fail`: the diagnostic goes to the
// error sink, the output file is closed with every completed line in it, and RunEnded is thrown with the
// diagnostic's number as status (in the extended build: `extended_failure_status`).
class TextLayer {
 public:
  // The image name shows in the traceback rows.
  TextLayer(LineSource& console_in, ByteSink& console_out, ByteSink& error_out, bool extended,
            std::string image_name = "reflsyn");
  ~TextLayer();
  TextLayer(const TextLayer&) = delete;
  TextLayer& operator=(const TextLayer&) = delete;

  // Console output. `line` ends the line; `prompt` leaves the cursor after the text ($).
  void line(std::string_view text, std::source_location at = std::source_location::current());
  void prompt(std::string_view text, std::source_location at = std::source_location::current());

  // Output file. `open_output_file` takes the name as read with A70 (trailing blanks are dropped here);
  // an empty or blank name is asked for again on the console. Creates or replaces the file.
  void open_output_file(std::string name, std::source_location at = std::source_location::current());
  // A line that cannot be written whole (a full disk, a file-size limit) is cut off again, so the file
  // ends with the last completed line, and the run ends with diagnostic 38.
  void file_line(std::string_view text, std::source_location at = std::source_location::current());
  bool file_open() const { return file_fd_ >= 0; }
  const std::string& file_path() const { return file_path_; }

  // Fixed-form read with Aw items: the next whole console line, cut or blank-padded to `width`.
  std::string read_a(int width, std::source_location at = std::source_location::current());

  // Free-form reads. Each starts on a new console line; variables not given a value keep theirs.
  void read(int32_t& v, std::source_location at = std::source_location::current());
  void read(float& v, std::source_location at = std::source_location::current());
  void read(float& v1, float& v2, float& v3, std::source_location at = std::source_location::current());

  // Ends the run with diagnostic `number` for channel `unit`. Does not return.
  [[noreturn]] void fail(Diagnostic number, int unit);

  // Normal end of the run: closes the output file.
  void close();

  static constexpr int extended_failure_status = 1;

 private:
  struct Item {
    bool is_int;
    void* target;
  };
  void read_list(Item* items, int count, std::source_location at);
  void next_console_line(std::string& into);
  void write_console(std::string_view bytes);

  LineSource& in_;
  ByteSink& out_;
  ByteSink& err_;
  bool extended_;
  std::string image_;
  int file_fd_ = -1;
  uint64_t file_end_ = 0;  // bytes of the output file's completed lines
  std::string file_path_;
  std::string scratch_;  // line under construction, reused
  std::string input_;    // current console line, reused
  std::string token_;    // normalised number text, reused
};

// Free-form parsing of one console line into variables is exposed for tests and fuzzing through
// TextLayer::read: it can raise kSyntaxError and kConversionError; kEndOfFile comes from the line source
// running dry.

// The text of a diagnostic's first line, without line end, e.g.
// "txtlyr: severe (59): list-directed I/O syntax error, unit 5, file CONIN$".
std::string diagnostic_line(int number, int unit, std::string_view file_name);

}  // namespace reflsyn::textio
