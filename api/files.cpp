// Files written whole or not at all: a temporary created new in the target's directory, then renamed.
#include "reflsyn/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

namespace reflsyn {
namespace {

// Uses the error-code overload of remove, so a file that is already gone or cannot be removed
// throws nothing and is passed over; it cleans up temporaries after a failed write or rename, and
// committed files when a set is withdrawn.
void remove_quietly(const std::filesystem::path& p) {
  std::error_code ignored;
  std::filesystem::remove(p, ignored);
}

// The shown name of a file: its path as given.
std::string shown(const std::filesystem::path& p) {
  return p.string();
}

}  // namespace

// Uses lstat so that a symbolic link is seen as itself and refused rather than followed. Character
// and block devices, FIFOs and sockets cannot be replaced by a rename, so through marks them to be
// written in place. A missing target gives an empty answer with through false, and the caller then
// writes a temporary.
std::string output_target(const std::filesystem::path& target, bool& through) {
  through = false;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return {};  // nothing there (or unreadable: the write says why)
  if (S_ISLNK(st.st_mode))
    return "cannot write " + shown(target) + ": it is a symbolic link (name the file itself)";
  through = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  return {};
}

std::string write_through(const std::filesystem::path& target, std::string_view content) {
  // Opens only an existing file: there is no O_CREAT, O_NOFOLLOW refuses a link put there since
  // the check, and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "cannot write " + shown(target) + ": " + std::strerror(errno);
  const char* p = content.data();
  size_t left = content.size();
  int error = 0;
  // A write may take fewer bytes than asked, so the loop resumes where it stopped, and a write
  // interrupted by a signal is simply tried again.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // A failure on close is reported only when no write failed first, and an interrupted close is
  // not counted as a failure.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error == 0 ? std::string() : "cannot write " + shown(target) + ": " + std::strerror(error);
}

std::filesystem::path write_temporary(const std::filesystem::path& dir, std::string_view name,
                                      std::string_view content, std::string& problem) {
  // A new file, never an existing one or a link: O_CREAT | O_EXCL, with the usual mode less the umask.
  // A name taken by another file is tried again with another suffix.
  std::random_device random;
  std::string pattern;
  int fd = -1;
  // At most 100 names are tried, and only a name already taken leads to another try; any other
  // error stops at once. For a file named a.stl one try is .a.stl.12345678.tmp, hidden by its
  // leading dot and in the target's own directory so that the rename stays within one file system.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string leaf = ".";
    leaf.append(name).append(".").append(std::to_string(random() % 100000000)).append(".tmp");
    pattern = (dir / leaf).string();
    fd = ::open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // errno is still the last open's, and the problem is told under the target's name, not the
    // temporary's.
    problem = "cannot write " + shown(dir / std::string(name)) + ": " + std::strerror(errno);
    return {};
  }
  const char* p = content.data();
  size_t left = content.size();
  int error = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Here any failure to close counts, and the partly written temporary is removed so nothing is
  // left behind.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    remove_quietly(pattern);
    problem = "cannot write " + shown(dir / std::string(name)) + ": " + std::strerror(error);
    return {};
  }
  return pattern;
}

std::string rename_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  // A rename within one directory replaces the target in a single step, so a reader sees the old
  // file or the new one whole. errno is saved before the removal, which could change it.
  if (::rename(temporary.c_str(), target.c_str()) == 0) return {};
  const int error = errno;
  remove_quietly(temporary);
  return "cannot write " + shown(target) + ": " + std::strerror(error);
}

// The order matters: refuse links first, then write devices in place, and otherwise write a
// temporary and rename it over the target.
std::string write_atomically(const std::filesystem::path& dir, std::string_view name,
                             std::string_view content) {
  bool through = false;
  if (std::string why = output_target(dir / std::string(name), through); !why.empty()) return why;
  if (through) return write_through(dir / std::string(name), content);
  std::string problem;
  const std::filesystem::path temporary = write_temporary(dir, name, content, problem);
  if (temporary.empty()) return problem;
  return rename_into_place(temporary, dir / std::string(name));
}

// Duplicates are allowed; find searches from the back, so the latest file added under a name wins.
void KeptFiles::add(std::filesystem::path path, std::string content) {
  const std::lock_guard lock(mutex_);
  files_.emplace_back(std::move(path), std::move(content));
}

void KeptFiles::remove(const std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  std::erase_if(files_, [&](const auto& file) { return file.first == path; });
}

std::optional<std::string> KeptFiles::find(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  for (auto file = files_.rbegin(); file != files_.rend(); ++file)
    if (file->first.filename() == name) return file->second;
  return std::nullopt;
}

std::vector<std::pair<std::filesystem::path, std::string>> KeptFiles::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(files_, {});
}

// Only the temporaries still pending are removed; files already committed stay.
FileSet::~FileSet() {
  discard();
}

// kept_ is shared rather than moved, and the other set's lists are cleared so that its destructor
// removes none of the temporaries now owned here.
FileSet::FileSet(FileSet&& other) noexcept
    : pending_(std::move(other.pending_)),
      through_(std::move(other.through_)),
      committed_(std::move(other.committed_)),
      kept_(other.kept_),
      held_(std::move(other.held_)) {
  other.pending_.clear();
  other.through_.clear();
  other.committed_.clear();
  other.held_.clear();
}

FileSet& FileSet::operator=(FileSet&& other) noexcept {
  if (this != &other) {
    // This set's own pending temporaries are removed before it takes over the other's.
    discard();
    pending_ = std::move(other.pending_);
    through_ = std::move(other.through_);
    committed_ = std::move(other.committed_);
    kept_ = other.kept_;
    held_ = std::move(other.held_);
    other.pending_.clear();
    other.through_.clear();
    other.committed_.clear();
    other.held_.clear();
  }
  return *this;
}

// Committed files are left untouched; withdraw removes those.
void FileSet::discard() {
  for (const auto& [temporary, target] : pending_) remove_quietly(temporary);
  pending_.clear();
  through_.clear();
  held_.clear();
}

// There are three routes: with a keeper, the content is held in memory until commit; a device or
// FIFO is queued and written at commit; any other file is written to a temporary now and renamed
// at commit. A refusal here leaves earlier additions pending.
std::string FileSet::add(const std::filesystem::path& dir, std::string_view name, std::string_view content) {
  if (kept_) {
    held_.emplace_back(dir / std::string(name), std::string(content));
    return {};
  }
  bool through = false;
  if (std::string why = output_target(dir / std::string(name), through); !why.empty()) return why;
  if (through) {
    through_.emplace_back(dir / std::string(name), std::string(content));
    return {};
  }
  std::string problem;
  std::filesystem::path temporary = write_temporary(dir, name, content, problem);
  if (temporary.empty()) return problem;
  pending_.emplace_back(std::move(temporary), dir / std::string(name));
  return {};
}

std::string FileSet::commit() {
  if (kept_) {
    // Each target is recorded as committed so that withdraw can take it back out of the keeper.
    for (auto& [target, content] : held_) {
      committed_.push_back(target);
      kept_->add(std::move(target), std::move(content));
    }
    held_.clear();
    return {};
  }
  for (size_t k = 0; k < pending_.size(); ++k) {
    const auto& [temporary, target] = pending_[k];
    if (std::string problem = rename_into_place(temporary, target); !problem.empty()) {
      // Entries 0 to k are dropped: those before k are already renamed and in committed_, and
      // rename_into_place removed the k-th's temporary. With three pending and the second rename
      // failing, k is 1, so withdraw removes the third temporary and the first target.
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      withdraw();
      return problem;
    }
    committed_.push_back(target);
  }
  pending_.clear();
  // The devices and FIFOs last: what is written through cannot be taken back.
  std::vector<std::pair<std::filesystem::path, std::string>> through = std::move(through_);
  through_.clear();
  for (const auto& [target, content] : through) {
    if (std::string problem = write_through(target, content); !problem.empty()) {
      withdraw();
      return problem;
    }
  }
  return {};
}

void FileSet::withdraw() {
  discard();
  // A committed target is removed from the keeper or from disk, whichever received it.
  for (const std::filesystem::path& p : committed_) kept_ ? kept_->remove(p) : remove_quietly(p);
  committed_.clear();
}

// A closed descriptor is one where fcntl fails with EBADF. The answer is a mask of those opened
// onto /dev/null: with 0 and 2 closed it is 1 | 4 = 5, and it is -1 when an open fails or lands
// elsewhere.
int open_closed_standard_channels() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) return -1;  // descriptors below fd are open, so /dev/null takes fd itself
    closed |= 1 << fd;
  }
  return closed;
}

}  // namespace reflsyn
