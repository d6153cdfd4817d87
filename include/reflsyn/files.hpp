// Writing files whole or not at all.
//
// A file is written to a temporary name in its own directory, created new with O_CREAT | O_EXCL (so a
// planted file or link at that name is never opened or followed), and renamed onto the target name only
// when every byte is written and the file is closed. rename() replaces a link at the target name by the
// file itself; it never writes through it. On any failure the temporary is removed and the target is left
// as it was.
//
// Messages name the file and give the system's reason:
//   "cannot write out/w-main.stl: No space left on device"
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace reflsyn {

// A complete temporary file in `dir` holding `content`, named after `name` (".NAME.XXXXXX"). Returns its
// path, or an empty path with the reason in `problem`.
std::filesystem::path write_temporary(const std::filesystem::path& dir, std::string_view name,
                                      std::string_view content, std::string& problem);

// Renames a temporary written by write_temporary onto `target`; on failure removes it. Returns an empty
// string or the reason.
std::string rename_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Both: dir/name holds either its previous content or all of `content`. Returns an empty string or the
// reason of the failure.
std::string write_atomically(const std::filesystem::path& dir, std::string_view name,
                             std::string_view content);

}  // namespace reflsyn
