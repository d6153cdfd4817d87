// Console and output-file channels: line output, the A-format read and the opening of the output file.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "textio/textio.hpp"

namespace reflsyn::textio {

namespace {

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until a non-blocking descriptor is ready for `events`. A ready descriptor may still fail (an
// error or a hang-up is reported as ready): the next read or write tells.
bool wait_until_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// Drops the carriage return of a CR LF line end, so answer files written on any system read alike.
void strip_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

bool FdSink::write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (would_block(errno) && wait_until_ready(fd_, POLLOUT)) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool FdLineSource::fill() {
  if (eof_) return false;
  if (block_.empty()) block_.resize(65536);
  for (;;) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n > 0) {
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno) && wait_until_ready(fd_, POLLIN)) continue;
    eof_ = true;  // a failing read counts as the end of console input
    pos_ = end_ = 0;
    return false;
  }
}

bool FdLineSource::next_line(std::string& line) {
  line.clear();
  bool started = false;  // a byte of this line has been read
  for (;;) {
    if (pos_ < end_) {
      const char* from = block_.data() + pos_;
      const size_t left = end_ - pos_;
      // Only the bytes not searched before: a long line costs one pass over its bytes.
      if (const void* nl = std::memchr(from, '\n', left)) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(nl) - from);
        line.append(from, length);
        pos_ += length + 1;
        strip_cr(line);
        return true;
      }
      line.append(from, left);
      pos_ = end_;
      started = true;
    }
    if (!fill()) {
      if (!started) return false;
      strip_cr(line);  // the last line, without a line end
      return true;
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
      image_(std::move(image_name)) {}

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
  if (file_fd_ < 0) fail(kWriteError, kOutputFile);
  if (!FdSink(file_fd_).write(scratch_)) {
    // Part of the line may have reached the file: cut it back to the end of the last completed line, so
    // the file never ends in half a line. A pipe or a device cannot be cut and keeps what it took.
    while (::ftruncate(file_fd_, static_cast<off_t>(file_end_)) != 0 && errno == EINTR) {
    }
    fail(kWriteError, kOutputFile);
  }
  file_end_ += scratch_.size();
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
  if (name.find('\0') != std::string::npos) fail(kFileNameError, kOutputFile);

  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        fail(kFileNotFound, kOutputFile);
      case EISDIR:
      case EACCES:
      case EPERM:
      case EROFS:
      case ETXTBSY:
        fail(kPermissionDenied, kOutputFile);
      case ENAMETOOLONG:
      case EINVAL:
        fail(kFileNameError, kOutputFile);
      case ENXIO:
      case ENODEV:
        fail(kNoSuchDevice, kOutputFile);
      default:
        fail(kOpenFailure, kOutputFile);
    }
  }
  file_fd_ = fd;
  file_end_ = 0;
}

}  // namespace reflsyn::textio
