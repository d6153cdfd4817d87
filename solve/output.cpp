// Results written record by record to a stream or a descriptor, and input lines read once, bounded.
#include "solve/output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <istream>
#include <new>
#include <ostream>
#include <system_error>

namespace reflsyn::solve {

// Flushes after each record so that a reader sees it at once. The result is the full size when the
// stream is still good and 0 otherwise, so a failed write never reports partial success.
size_t StreamOutput::write(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_.flush();
  return out_ ? bytes.size() : 0;
}

// Only for a regular file is start_ set to the offset where this output begins: the file's size
// when opened for appending, since writes then go to the end, or else the current offset. For a
// pipe, a terminal, or a failing fstat, start_ is not set here.
FdOutput::FdOutput(int fd) : fd_(fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_APPEND)) {
    start_ = st.st_size;
  } else if (const off_t at = ::lseek(fd, 0, SEEK_CUR); at >= 0) {
    start_ = at;
  }
}

// Loops until every byte is written, resuming after a partial write. EINTR retries, and on a
// non-blocking descriptor EAGAIN waits, with no timeout, until the descriptor can be written. Any
// other error stores its text in reason_ and returns the count written so far, which the caller
// can compare with the size.
size_t FdOutput::write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      reason_ = std::strerror(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

// Truncates the file to start_ + size, dropping whatever this output wrote after its first size
// bytes. For example, with start_ = 100 and size = 40, the file becomes 140 bytes long. The call
// is retried on EINTR.
bool FdOutput::cut_back(uint64_t size) {
  if (start_ < 0) return false;
  const off_t at = static_cast<off_t>(start_ + static_cast<int64_t>(size));
  int r;
  while ((r = ::ftruncate(fd_, at)) != 0 && errno == EINTR) {
  }
  if (r != 0) return false;
  // Later bytes (the closing of a JSON array) follow the cut; appending goes to the end in any case.
  return ::lseek(fd_, at, SEEK_SET) == at;
}

// Replaces the block's contents, whose bytes the caller has already consumed; the 64 KiB buffer is
// allocated on first use. It returns true only when new bytes arrived. Once the input has ended or
// failed, every later call returns false without reading.
bool InputLines::fill() {
  pos_ = end_ = 0;
  if (ended_ || failed_) return false;
  try {
    if (block_.empty()) block_.resize(65536);
    if (fd_ >= 0) {
      for (;;) {
        const ssize_t n = ::read(fd_, block_.data(), block_.size());
        if (n > 0) {
          end_ = static_cast<size_t>(n);
          return true;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          pollfd p{fd_, POLLIN, 0};
          if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        failed_ = true;
        reason_ = std::strerror(errno);
        return false;
      }
    } else if (std::streambuf* buffer = in_->rdbuf()) {
      // What the stream holds already, or else one character waited for: a program that feeds lines one
      // at a time gets each line's result before it sends the next.
      std::streamsize ready = buffer->in_avail();
      if (ready <= 0) {
        const int c = buffer->sbumpc();
        if (c != std::char_traits<char>::eof()) {
          // end_ was reset to 0 above, so this character takes the block's first byte.
          block_[end_++] = static_cast<char>(c);
          ready = buffer->in_avail();
        }
      }
      // Takes only what the stream already holds, capped by the room left in the block, so this
      // read does not wait.
      if (ready > 0)
        end_ += static_cast<size_t>(buffer->sgetn(
            block_.data() + end_,
            std::min<std::streamsize>(ready, static_cast<std::streamsize>(block_.size() - end_))));
      if (end_ > 0) return true;
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
    reason_ = "out of memory";
    return false;
  } catch (const std::ios_base::failure& e) {
    failed_ = true;
    // An iostream-category error gets a fixed message; any other error keeps its own text.
    reason_ = e.code().category() == std::iostream_category() ? "read error" : e.code().message();
    return false;
  } catch (...) {
    failed_ = true;
    reason_ = "read error";
    return false;
  }
  // Reached at end of input on either path, and also when the stream has no buffer.
  ended_ = true;
  return false;
}

// True when buffered bytes remain or the stream can give more without waiting. For a descriptor
// source, only the buffered bytes count.
bool InputLines::pending() const {
  if (pos_ < end_) return true;
  if (in_ == nullptr || in_->rdbuf() == nullptr || ended_ || failed_) return false;
  return in_->rdbuf()->in_avail() > 0;
}

// Builds one line across as many refills as it needs; the '\n' is not kept. A final line without a
// newline is still returned as a line, and end comes only when no byte was read. A line over
// kMaxLine returns too_long and abandons the rest of the input.
InputLines::Status InputLines::next(std::string& text) {
  text.clear();
  bool any = false;
  for (;;) {
    if (pos_ < end_) {
      any = true;
      const char* from = block_.data() + pos_;
      const size_t left = end_ - pos_;
      const void* nl = std::memchr(from, '\n', left);
      const size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - from) : left;
      // The check comes before the append, so text never grows past kMaxLine.
      if (text.size() + take > kMaxLine) {
        ended_ = true;
        pos_ = end_ = 0;
        return too_long;
      }
      try {
        text.append(from, take);
      } catch (const std::bad_alloc&) {
        failed_ = true;
        reason_ = "out of memory";
        return failed;
      }
      pos_ += take;
      if (nl) {
        ++pos_;
        break;
      }
    }
    if (!fill()) {
      if (failed_) return failed;
      // any records that some byte was seen in this call, so a last line without a newline is
      // still returned.
      if (!any) return end;
      break;
    }
  }
  // Drops the '\r' of a CRLF line ending.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return line;
}

}  // namespace reflsyn::solve
