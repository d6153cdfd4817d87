// Where reflsyn-solve's results go, record by record: a stream (the tests, an embedding program) or a file
// descriptor (the program's own standard output), and its input lines, read once and bounded in length.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace reflsyn::solve {

// An output taking bytes in the order given. A write that fails part-way says how many bytes got out; an
// output that is a regular file can then be cut back to a length it had, so that it ends with the last
// whole record (a pipe or a terminal keeps what it took).
class Output {
 public:
  virtual ~Output() = default;
  // Writes `bytes`; returns how many reached the output (all of them unless the write failed, and then
  // reason() says why).
  virtual size_t write(std::string_view bytes) = 0;
  // Cuts the output back to the first `size` bytes this run wrote; false when it cannot be cut.
  virtual bool cut_back(uint64_t size) = 0;
  virtual std::string reason() const = 0;
};

// A stream: written and flushed; it cannot be cut back, and a failed write counts as nothing written.
class StreamOutput final : public Output {
 public:
  explicit StreamOutput(std::ostream& out) : out_(out) {}
  size_t write(std::string_view bytes) override;
  bool cut_back(uint64_t) override { return false; }
  std::string reason() const override { return {}; }

 private:
  std::ostream& out_;
};

// A file descriptor: each write(2) repeated until every byte is taken, a non-blocking descriptor waited
// for. A regular file is cut back with ftruncate from the offset it had when the run began (its end when
// it was opened for appending).
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd);
  size_t write(std::string_view bytes) override;
  bool cut_back(uint64_t size) override;
  std::string reason() const override { return reason_; }

 private:
  int fd_;
  int64_t start_ = -1;  // offset of the run's first byte; -1 when the output cannot be cut back
  std::string reason_;
};

// The lines of an input, without their line ends (LF, or CR LF), read once in order. A line longer than
// kMaxLine bytes, or a read that fails, ends the input with a reason: nothing after it is read, so
// memory stays bounded whatever the input (/dev/zero holds no line end at all).
class InputLines {
 public:
  static constexpr size_t kMaxLine = size_t{1} << 20;
  enum Status { line, end, too_long, failed };

  explicit InputLines(int fd) : fd_(fd) {}
  explicit InputLines(std::istream& in) : in_(&in) {}

  // The next line into `text`.
  Status next(std::string& text);
  // Whether bytes already read wait to be handed out (if not, the next line may be slow to come).
  bool pending() const;
  // Why the input failed (the system's reason).
  const std::string& reason() const { return reason_; }

 private:
  bool fill();  // the next block into block_; false at the end of the input or on a failure

  int fd_ = -1;
  std::istream* in_ = nullptr;
  std::vector<char> block_;
  size_t pos_ = 0, end_ = 0;
  bool failed_ = false, ended_ = false;
  std::string reason_;
};

}  // namespace reflsyn::solve
