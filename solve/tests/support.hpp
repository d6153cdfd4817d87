// Shared helpers of the reflsyn-solve tests: the program run on strings, a JSON checker, an RFC 4180 CSV
// reader and a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "solve/solve.hpp"
#include "solve/tests/formats_check.hpp"
#include "tests/support/support.hpp"

namespace reflsyn::solve::testing {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// reflsyn-solve run in this process on `args`, with `input` as standard input.
inline Outcome run_on(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Outcome o;
  o.status = reflsyn::solve::run(args, in, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// The CSV of a run as rows of named fields; checks the column count is the header's on every row.
inline std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
  std::string problem;
  const auto records = csv_records(text, problem);
  EXPECT_EQ(problem, "");
  std::vector<std::map<std::string, std::string>> rows;
  if (records.empty()) return rows;
  for (size_t r = 1; r < records.size(); ++r) {
    EXPECT_EQ(records[r].size(), records[0].size()) << "row " << r;
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < records[r].size() && k < records[0].size(); ++k)
      row[records[0][k]] = records[r][k];
    rows.push_back(std::move(row));
  }
  return rows;
}

// A fresh directory for a test's files, removed with everything in it, and a file's bytes.
using ScratchDir = reflsyn_test::TempDir;
inline std::string slurp(const std::filesystem::path& p) {
  return reflsyn_test::read_file(p);
}

// Command lines: the worked design of option 1, alone or with more arguments.
using Args = std::vector<std::string>;
inline const Args kWorked = {"--option", "1",  "--Dm", "100", "--Tp", "-100",
                             "--Lm",     "60", "--Te", "15",  "--To", "-50"};
inline Args worked_with(const Args& more) {
  Args a = kWorked;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace reflsyn::solve::testing
