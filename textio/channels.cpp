// Console and output-file channels: line output, the A-format read and the opening of the output file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "textio/textio.hpp"

namespace textio {

bool FdSink::write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

namespace {
// Drops the carriage return of a CR LF line end, so answer files written on any system read alike.
void strip_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}
}  // namespace

bool FdLineSource::next_line(std::string& line) {
  for (;;) {
    const size_t nl = buf_.find('\n', pos_);
    if (nl != std::string::npos) {
      line.assign(buf_, pos_, nl - pos_);
      pos_ = nl + 1;
      strip_cr(line);
      return true;
    }
    if (eof_) {
      if (pos_ >= buf_.size()) return false;
      line.assign(buf_, pos_, std::string::npos);  // last line without a line end
      pos_ = buf_.size();
      strip_cr(line);
      return true;
    }
    buf_.erase(0, pos_);
    pos_ = 0;
    char block[65536];
    ssize_t n;
    do {
      n = ::read(fd_, block, sizeof block);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      eof_ = true;  // a failing read counts as the end of console input
    } else {
      buf_.append(block, static_cast<size_t>(n));
    }
  }
}

bool StringLineSource::next_line(std::string& line) {
  if (pos_ >= text_.size()) return false;
  size_t nl = text_.find('\n', pos_);
  if (nl == std::string::npos) nl = text_.size();
  line.assign(text_, pos_, nl - pos_);
  pos_ = nl + 1;
  strip_cr(line);
  return true;
}

TextLayer::TextLayer(LineSource& console_in, ByteSink& console_out, ByteSink& error_out, bool extended,
                     std::string image_name)
    : in_(console_in),
      out_(console_out),
      err_(error_out),
      extended_(extended),
      image_(std::move(image_name)) {
  // A console that has gone away must end the run with diagnostic 38, not kill it silently.
  std::signal(SIGPIPE, SIG_IGN);
}

TextLayer::~TextLayer() {
  close();
}

void TextLayer::close() {
  if (file_fd_ >= 0) {
    ::close(file_fd_);
    file_fd_ = -1;
  }
}

void TextLayer::write_console(std::string_view bytes) {
  if (!out_.write(bytes)) fail(kWriteError, kConsoleOut);
}

void TextLayer::line(std::string_view text, std::source_location at) {
  Routine::at(at);
  scratch_.assign(text);
  scratch_.append(kLineEnd);
  write_console(scratch_);
}

void TextLayer::prompt(std::string_view text, std::source_location at) {
  Routine::at(at);
  write_console(text);
}

void TextLayer::file_line(std::string_view text, std::source_location at) {
  Routine::at(at);
  scratch_.assign(text);
  scratch_.append(kLineEnd);
  FdSink file(file_fd_);
  if (file_fd_ < 0 || !file.write(scratch_)) fail(kWriteError, kOutputFile);
}

void TextLayer::next_console_line(std::string& into) {
  if (!in_.next_line(into)) fail(kEndOfFile, kConsoleIn);
}

std::string TextLayer::read_a(int width, std::source_location at) {
  Routine::at(at);
  next_console_line(input_);
  std::string field = input_.substr(0, static_cast<size_t>(width));
  field.resize(static_cast<size_t>(width), ' ');
  return field;
}

namespace {

std::string trim_trailing_blanks(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// The name as typed, completed against the current directory, as the diagnostics show it.
std::string full_path(const std::string& name) {
  std::error_code ec;
  std::filesystem::path p(name);
  if (p.is_relative()) {
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) p = cwd / p;
  }
  return p.lexically_normal().string();
}

}  // namespace

void TextLayer::open_output_file(std::string name, std::source_location at) {
  Routine::at(at);
  name = trim_trailing_blanks(std::move(name));
  while (name.empty()) {
    line("File name missing or blank - please enter file name");
    prompt("UNIT 66? ");
    next_console_line(input_);
    name = trim_trailing_blanks(input_);
  }
  file_path_ = full_path(name);
  if (name.find('\0') != std::string::npos) fail(43, kOutputFile);

  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        fail(29, kOutputFile);
      case EISDIR:
      case EACCES:
      case EPERM:
      case EROFS:
      case ETXTBSY:
        fail(9, kOutputFile);
      case ENAMETOOLONG:
      case EINVAL:
        fail(43, kOutputFile);
      case ENXIO:
      case ENODEV:
        fail(42, kOutputFile);
      default:
        fail(30, kOutputFile);
    }
  }
  file_fd_ = fd;
}

}  // namespace textio
