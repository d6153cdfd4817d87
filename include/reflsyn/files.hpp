// Writing files whole or not at all.
//
// What is at an output's name decides how it is written:
//  - nothing, or a regular file: the content goes to a temporary name in the same directory, created new
//    with O_CREAT | O_EXCL (so a planted file or link at that name is never opened or followed), renamed
//    onto the target name only when every byte is written and the file is closed. On any failure the
//    temporary is removed and the target is left as it was;
//  - a device, a FIFO or a socket: written through, opened for writing as it is (never replaced, never
//    truncated), so `/dev/null` stays a device and a FIFO's reader gets the bytes;
//  - a symbolic link: refused. Nothing here makes links, so one at an output's name is someone else's; it is
//    neither followed nor replaced.
// Standard output ("-") is the caller's: these functions take only names of files.
//
// Messages name the file and give the system's reason:
//   "cannot write out/w-main.stl: No space left on device"
//   "cannot write out/w-main.stl: it is a symbolic link (name the file itself)"
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reflsyn {

// How the output at `target` is written: an empty string, with `through` true for a device, FIFO or
// socket written through and false for a name written whole by a temporary and a rename; else the
// sentence of the refusal (a symbolic link).
std::string output_target(const std::filesystem::path& target, bool& through);

// Writes all of `content` through to the device, FIFO or socket at `target` (opened without O_CREAT,
// O_TRUNC or following a link). Returns an empty string or the reason.
std::string write_through(const std::filesystem::path& target, std::string_view content);

// A complete temporary file in `dir` holding `content`, named after `name` (".NAME.XXXXXX"). Returns its
// path, or an empty path with the reason in `problem`.
std::filesystem::path write_temporary(const std::filesystem::path& dir, std::string_view name,
                                      std::string_view content, std::string& problem);

// Renames a temporary written by write_temporary onto `target`; on failure removes it. Returns an empty
// string or the reason.
std::string rename_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target);

// One output written by the rules above: a regular dir/name holds either its previous content or all of
// `content`; a device or FIFO there gets `content` written through; a link there is refused. Returns an
// empty string or the reason of the failure.
std::string write_atomically(const std::filesystem::path& dir, std::string_view name,
                             std::string_view content);

// Files kept in memory instead of written, for a caller that presents them itself (the designer's server
// answers with a file's bytes and creates none). A FileSet made with it writes nothing: its files are
// added here at its commit, each as dir/name with its content, and taken out again by its withdraw().
// FileSets on several threads may share one.
class KeptFiles {
 public:
  void add(std::filesystem::path path, std::string content);
  void remove(const std::filesystem::path& path);
  // The content of the file last kept under the file name `name` (in whichever directory), or nothing.
  std::optional<std::string> find(std::string_view name) const;
  // Every file kept, in the order kept, taken out.
  std::vector<std::pair<std::filesystem::path, std::string>> take();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, std::string>> files_;
};

// The files of one result, which appear together or not at all. Each is written to a temporary in its
// directory as it is added; commit() renames them all into place, then writes the contents meant for a
// device or FIFO through to it (kept in memory till then; never removed again). A set destroyed before its
// commit leaves no temporary behind; a failed commit removes the temporaries left and the files it had
// already renamed, so no file of the set remains. withdraw() removes committed files again, for a result that
// was never reported. Messages as above: "cannot write out/w-main.stl: No space left on device".
class FileSet {
 public:
  FileSet() = default;
  // A set kept in memory (`kept`, which outlives it) instead of written; null: written as above.
  explicit FileSet(KeptFiles* kept) : kept_(kept) {}
  ~FileSet();
  FileSet(FileSet&& other) noexcept;
  FileSet& operator=(FileSet&& other) noexcept;
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // Writes dir/name's content to a temporary. Returns an empty string or the reason.
  std::string add(const std::filesystem::path& dir, std::string_view name, std::string_view content);
  // Renames every temporary onto its name. Returns an empty string or the reason of the first failure.
  std::string commit();
  // Removes the files committed (and any temporary left).
  void withdraw();
  bool empty() const { return pending_.empty() && through_.empty() && committed_.empty() && held_.empty(); }
  const std::vector<std::filesystem::path>& committed() const { return committed_; }

 private:
  void discard();
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pending_;  // temporary, target
  std::vector<std::pair<std::filesystem::path, std::string>> through_;            // target, content
  std::vector<std::filesystem::path> committed_;
  KeptFiles* kept_ = nullptr;
  std::vector<std::pair<std::filesystem::path, std::string>> held_;  // kept: target, content
};

// The standard channels made safe at the start of a program, before any file is opened: each of the
// descriptors 0, 1 and 2 that is closed is opened on /dev/null (0 for reading, 1 and 2 for writing), so
// a file the program opens later never takes one of their numbers and receives results or diagnostics
// meant for the console. Returns the channels that were closed, bit k for descriptor k (0 when none
// was), or -1 when one could not be opened.
int open_closed_standard_channels();

}  // namespace reflsyn
