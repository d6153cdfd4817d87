// Shared helpers of the reflsyn-draw tests: output files made by the dialogue itself and line edits of a
// file's text; scratch directories and file reads from the tests' support library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/dialogue.hpp"
#include "draw/tests/xml_check.hpp"
#include "tests/support/support.hpp"
#include "textio/textio.hpp"

namespace reflsyn::draw::testing {

using ScratchDir = reflsyn_test::TempDir;
using reflsyn_test::read_file;
using reflsyn_test::write_file;

// Runs a whole reflsyn session in the given precision (float: reference build, double: extended build)
// on the answers that follow the output-file name, and returns the output file it wrote. A run that
// ends through a diagnostic (answers running out) gives its non-zero `status`.
template <class W>
std::string reflsyn_file(const std::string& answers, int status_expected = 0, bool check = false) {
  ScratchDir dir("reflsyn-draw");
  const std::filesystem::path out = dir.path() / "out.txt";
  reflsyn::textio::StringLineSource in(out.string() + "\n" + answers);
  reflsyn::textio::StringSink console, errors;
  const int status = reflsyn::dialogue::REFLSYN<W>(in, console, errors, "reflsyn", check);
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

}  // namespace reflsyn::draw::testing
