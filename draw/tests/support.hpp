// Shared helpers of the reflsyn-draw tests: output files made by the dialogue itself, scratch
// directories and line edits of a file's text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/dialogue.hpp"
#include "draw/tests/xml_check.hpp"
#include "textio/textio.hpp"

namespace draw::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    static const unsigned run = std::random_device{}();
    path_ = std::filesystem::temp_directory_path() /
            ("rd-" + std::to_string(run % 100000) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Runs a whole reflsyn session in the given precision (float: reference build, double: extended build)
// on the answers that follow the output-file name, and returns the output file it wrote. A run that
// ends through a diagnostic (answers running out) gives its non-zero `status`.
template <class W>
std::string reflsyn_file(const std::string& answers, int status_expected = 0) {
  ScratchDir dir;
  const std::filesystem::path out = dir.path() / "out.txt";
  textio::StringLineSource in(out.string() + "\n" + answers);
  textio::StringSink console, errors;
  const int status = dialogue::REFLSYN<W>(in, console, errors);
  EXPECT_EQ(status, status_expected) << errors.text;
  return read_file(out);
}

// The worked design: option 1 with Dm 100, Tp -100, Lm 60, Te 15, To -50; then a sweep of To from -40 to
// -30 in steps of 5, To re-entered as -50, and the end of the run.
inline const std::string kWorkedAnswers = "1\n100\n-100\n60\n15\n-50\ny\n4\n-40,-30,5\n-50\nn\n0\n";

// Splits a file's text into lines without their CR LF, and joins them back.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}
inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace draw::testing
