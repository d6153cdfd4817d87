// The I/O floor of a sweep: writes `rows` pairs of table-sized lines (72 characters and CR LF), each
// line with one write call, first to standard output (the console) and then to the named file, as a
// sweep writes its rows. Nothing is computed or edited; what this costs is the least any program can
// spend while handing every completed line to the operating system at once.
//   reflsyn_io_floor FILE ROWS
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE ROWS\n", argv[0]);
    return 2;
  }
  const long rows = std::strtol(argv[2], nullptr, 10);
  const int file = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    std::perror(argv[1]);
    return 1;
  }
  // A row of the option-1 diameter table (the row of Dm = 10), as long as every row of that table.
  static const char line[] = "   10.000   31.196   29.093   26.806   15.143   17.974    5.883  -30.296\r\n";
  static_assert(sizeof line - 1 == 74);
  for (long i = 0; i < rows; ++i) {
    if (!write_all(1, line, sizeof line - 1) || !write_all(file, line, sizeof line - 1)) {
      std::perror("write");
      return 1;
    }
  }
  return ::close(file) == 0 ? 0 : 1;
}
