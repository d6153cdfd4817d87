// Shared helpers of the reflsyn-draw tests: output files made by the dialogue itself, scratch
// directories, line edits of a file's text, and a small XML well-formedness checker.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/dialogue.hpp"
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
// on the answers that follow the output-file name, and returns the output file it wrote.
template <class W>
std::string reflsyn_file(const std::string& answers) {
  ScratchDir dir;
  const std::filesystem::path out = dir.path() / "out.txt";
  textio::StringLineSource in(out.string() + "\n" + answers);
  textio::StringSink console, errors;
  const int status = dialogue::REFLSYN<W>(in, console, errors);
  EXPECT_EQ(status, 0) << errors.text;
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

// Checks that a document is well-formed XML: one root element, properly nested and closed tags,
// quoted attributes without '<', no duplicate attribute, only the five predefined entities or character
// references, and no bare '&' or '<' in text. Returns an empty string or the first problem.
inline std::string xml_problem(const std::string& doc) {
  std::vector<std::string> open;
  size_t i = 0, roots = 0;
  auto name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
  };
  auto entity_ok = [&](size_t at) {
    const size_t end = doc.find(';', at);
    if (end == std::string::npos) return false;
    const std::string e = doc.substr(at + 1, end - at - 1);
    if (e == "amp" || e == "lt" || e == "gt" || e == "quot" || e == "apos") return true;
    if (e.size() > 1 && e[0] == '#') {
      for (size_t k = (e[1] == 'x' ? 2 : 1); k < e.size(); ++k)
        if (!std::isxdigit(static_cast<unsigned char>(e[k]))) return false;
      return e.size() > (e[1] == 'x' ? 2u : 1u);
    }
    return false;
  };
  if (doc.rfind("<?xml", 0) == 0) {
    i = doc.find("?>");
    if (i == std::string::npos) return "unterminated XML declaration";
    i += 2;
  }
  while (i < doc.size()) {
    const char c = doc[i];
    if (c == '&') {
      if (!entity_ok(i)) return "bad entity at " + std::to_string(i);
      ++i;
    } else if (c != '<') {
      if (open.empty() && !std::isspace(static_cast<unsigned char>(c))) return "text outside the root";
      ++i;
    } else if (doc.compare(i, 4, "<!--") == 0) {
      const size_t end = doc.find("-->", i);
      if (end == std::string::npos) return "unterminated comment";
      i = end + 3;
    } else if (doc.compare(i, 2, "</") == 0) {
      size_t j = i + 2;
      while (j < doc.size() && name_char(doc[j])) ++j;
      const std::string name = doc.substr(i + 2, j - i - 2);
      while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
      if (j >= doc.size() || doc[j] != '>') return "bad end tag " + name;
      if (open.empty() || open.back() != name) return "mismatched end tag " + name;
      open.pop_back();
      i = j + 1;
    } else {
      size_t j = i + 1;
      while (j < doc.size() && name_char(doc[j])) ++j;
      const std::string name = doc.substr(i + 1, j - i - 1);
      if (name.empty()) return "bad start tag at " + std::to_string(i);
      std::vector<std::string> attrs;
      for (;;) {
        while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
        if (j >= doc.size()) return "unterminated tag " + name;
        if (doc[j] == '>' || doc.compare(j, 2, "/>") == 0) break;
        size_t k = j;
        while (k < doc.size() && name_char(doc[k])) ++k;
        const std::string attr = doc.substr(j, k - j);
        if (attr.empty() || k >= doc.size() || doc[k] != '=') return "bad attribute in " + name;
        if (std::find(attrs.begin(), attrs.end(), attr) != attrs.end()) return "duplicate attribute " + attr;
        attrs.push_back(attr);
        const char q = doc[k + 1];
        if (q != '"' && q != '\'') return "unquoted attribute " + attr;
        const size_t end = doc.find(q, k + 2);
        if (end == std::string::npos) return "unterminated attribute " + attr;
        for (size_t m = k + 2; m < end; ++m) {
          if (doc[m] == '<') return "'<' in attribute " + attr;
          if (doc[m] == '&' && !entity_ok(m)) return "bad entity in attribute " + attr;
        }
        j = end + 1;
      }
      if (open.empty() && roots++ > 0) return "second root element " + name;
      if (doc[j] == '>') {
        open.push_back(name);
        i = j + 1;
      } else {
        i = j + 2;
      }
    }
  }
  if (!open.empty()) return "unclosed element " + open.back();
  if (roots != 1) return "no root element";
  return {};
}

}  // namespace draw::testing
