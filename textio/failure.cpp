// The one path that ends a run on a failed read, open or write: numbered diagnostic, traceback, the
// output file closed with every completed line, and the diagnostic's number as exit status.
#include <cstdio>
#include <string>

#include "textio/textio.hpp"

namespace reflsyn::textio {
namespace {

// The innermost active routine of this thread: each thread that runs a dialogue has its own chain.
thread_local Routine* innermost_routine = nullptr;

std::string_view base_name(const char* path) {
  std::string_view p(path);
  const size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

void pad_right(std::string& out, std::string_view text, size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

void pad_left(std::string& out, std::string_view text, size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

std::string_view diagnostic_text(int number) {
  for (const DiagnosticText& d : kDiagnosticTexts)
    if (d.number == number) return d.text;
  return "unknown failure";
}

}  // namespace

Routine::Routine(const char* name, std::source_location called_from)
    : name_(name), caller_(innermost_routine) {
  if (caller_ && called_from.line() != 0) {
    caller_->source_ = called_from.file_name();
    caller_->line_ = called_from.line();
  }
  innermost_routine = this;
}

Routine::~Routine() {
  innermost_routine = caller_;
}

void Routine::at(std::source_location where) {
  if (innermost_routine) {
    innermost_routine->source_ = where.file_name();
    innermost_routine->line_ = where.line();
  }
}

const Routine* Routine::innermost() {
  return innermost_routine;
}

std::string diagnostic_line(int number, int unit, std::string_view file_name) {
  std::string text = "txtlyr: severe (" + std::to_string(number) + "): ";
  text.append(diagnostic_text(number));
  text.append(", unit " + std::to_string(unit) + ", file ");
  text.append(file_name);
  return text;
}

void TextLayer::fail(Diagnostic number, int unit) {
  // Each branch a view: a conditional mixing a literal and the std::string would build a temporary copy
  // and leave the view dangling.
  const std::string_view file = unit == kConsoleIn    ? std::string_view("CONIN$")
                                : unit == kConsoleOut ? std::string_view("CONOUT$")
                                                      : std::string_view(file_path_);
  std::string text = diagnostic_line(number, unit, file);
  text.append(kLineEnd);
  pad_right(text, "Image", 19);
  pad_right(text, "PC", 10);
  pad_right(text, "Routine", 19);
  pad_right(text, "Line", 12);
  pad_right(text, "Source", 19);
  text.append(kLineEnd);
  for (const Routine* it = Routine::innermost(); it; it = it->caller()) {
    pad_right(text, image_, 17);
    text.append("  ");
    pad_right(text, "Unknown", 8);  // the program counter is not known to portable code
    text.append("  ");
    pad_right(text, it->name(), 17);
    text.append("  ");
    pad_left(text, it->line() ? std::to_string(it->line()) : "Unknown", 10);
    text.append("  ");
    text.append(it->source() ? base_name(it->source()) : "Unknown");
    text.append(kLineEnd);
  }
  err_.write(text);  // nothing more can be reported if standard error itself fails
  close();
  throw RunEnded{extended_ ? extended_failure_status : number};
}

}  // namespace reflsyn::textio
