// Test support shared by every test program and fuzz harness: scratch directories and whole-file reads
// and writes. Plain C++ (no test framework), so the fuzz harnesses can use it too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reflsyn_test {

// A fresh directory under the system's temporary directory (made with mkdtemp, so parallel tests never
// share one), removed with everything in it when the object goes. Throws std::runtime_error when no
// directory can be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "reflsyn-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The names of the entries in it, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// Replaces the file's content with `text`.
void write_file(const std::filesystem::path& p, std::string_view text);

}  // namespace reflsyn_test
