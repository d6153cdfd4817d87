// reflsyn-solve --shard: the parts of a grid, concatenated, are the whole run's output byte for byte.
#include "solve/tests/support.hpp"

namespace reflsyn::solve::testing {
namespace {

// A 3 by 4 grid of option 1 with the geometric-optics analysis; 12 designs in 3, 5 and 13 parts (the
// last: some parts empty), so each part starts and ends in the middle of a range.
TEST(SolveShard, PartsConcatenatedAreTheWholeRun) {
  const Args grid = {"--option",  "1",
                     "--Lm",      "60",
                     "--Te",      "15",
                     "--Tp",      "-100",
                     "--vary",    "To=-60:-40:10",
                     "--vary",    "Dm=100:130:10",
                     "--analyze", "--wavelength",
                     "1",         "--threads",
                     "2"};
  for (const Args& format : {Args{}, Args{"--format", "csv"}, Args{"--format", "jsonl"}}) {
    Args whole_args = grid;
    whole_args.insert(whole_args.end(), format.begin(), format.end());
    const Outcome whole = run_on(whole_args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 12u * 100);
    for (int parts : {3, 5, 13}) {
      std::string joined;
      for (int k = 1; k <= parts; ++k) {
        Args a = whole_args;
        a.insert(a.end(), {"--shard", std::to_string(k) + "/" + std::to_string(parts)});
        const Outcome part = run_on(a);
        EXPECT_EQ(part.status, 0) << part.err;
        EXPECT_EQ(part.err, "");
        joined += part.out;
      }
      EXPECT_TRUE(joined == whole.out) << parts << " parts\n" << joined << "\nwhole:\n" << whole.out;
    }
  }
}

TEST(SolveShard, BadValuesAndCombinationsGetOneLineAndStatusTwo) {
  const Args grid = {"--option", "1",    "--Lm", "60",  "--Te",   "15",
                     "--Tp",     "-100", "--To", "-50", "--vary", "Dm=100:130:10"};
  const Args bad[] = {
      {"--shard", "0/3"},
      {"--shard", "4/3"},
      {"--shard", "1/0"},
      {"--shard", "x"},
      {"--shard", "1/"},
      {"--shard", "/3"},
      {"--shard", "1.0/3"},
      {"--shard", "1/3", "--format", "json"},
      {"--shard", "1/3", "--format", "text"},
      {"--shard", "1/3", "--sort", "Dm"},
      {"--shard", "1/3", "--sort", "Dm", "--best", "2"},
      {"--shard", "1/3", "--optimize", "Dm:max"},
      {"--shard", "1/3", "--map", "maps"},
  };
  for (const Args& more : bad) {
    Args a = grid;
    a.insert(a.end(), more.begin(), more.end());
    const Outcome o = run_on(a);
    std::string shown;
    for (const std::string& s : more) shown += s + " ";
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.out, "") << shown;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << shown << o.err;
    EXPECT_NE(o.err.find("--shard"), std::string::npos) << shown << o.err;
  }
  // Designs from an input file are not a grid.
  const Outcome input = run_on({"--option", "1", "--input", "-", "--shard", "1/2"}, "60 15 -100 -50 100\n");
  EXPECT_EQ(input.status, 2);
  EXPECT_EQ(input.out, "");
  EXPECT_NE(input.err.find("--shard cannot be given with --input"), std::string::npos) << input.err;
}

}  // namespace
}  // namespace reflsyn::solve::testing
