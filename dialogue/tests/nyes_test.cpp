// The answer reader: the first deciding letter among the first twenty characters of one line.
#include <gtest/gtest.h>

#include <string>

#include "dialogue/dialogue.hpp"
#include "textio/tests/console.hpp"

namespace {

using textio_test::Console;

TEST(NYES, ClassifiesTheFirstDecidingLetter) {
  const std::string twenty(20, ' ');
  struct Row {
    std::string line;
    int result;
  } rows[] = {
      {"", 0},
      {"y", 1},
      {"Y", 1},
      {"yes", 1},
      {"  YES", 1},
      {"si", 1},
      {"Sure", 1},
      {"da", 1},
      {"ja", 1},
      {"Jawohl", 1},
      {"DONE", 1},
      {"n", -1},
      {"no", -1},
      {"No", -1},
      {"NO", -1},
      {"nein", -1},
      {"  non", -1},
      {"ok", 0},
      {"1", 0},
      {"0", 0},
      {"oui", 0},
      {"abort", 0},
      {"quit", 0},
      {"\t+-?!", 0},
      {"maybe", 1},     // its third character is y
      {"cancel", -1},   // its third character is n
      {"not yet", -1},  // the n comes first
      {"ok then yes", -1},
      {"yes, no", 1},
      {"\ty", 1},           // a TAB decides nothing
      {twenty + "yes", 0},  // the y stands in position 21
      {std::string(19, ' ') + "n", -1},
      {std::string(19, '.') + "Jn", 1},
  };
  for (const Row& r : rows) {
    Console c(r.line + "\n");
    EXPECT_EQ(reflsyn::dialogue::NYES(c.io), r.result) << '"' << r.line << '"';
    EXPECT_EQ(c.out.text, "") << '"' << r.line << '"';
  }
}

// Nothing of an earlier answer survives into the next, and a long line is consumed whole.
TEST(NYES, EachCallReadsOneWholeLine) {
  Console c(std::string(20, ' ') + "yes\n" + "yes\n" + "x\n" + "\n");
  EXPECT_EQ(reflsyn::dialogue::NYES(c.io), 0);
  EXPECT_EQ(reflsyn::dialogue::NYES(c.io), 1);
  EXPECT_EQ(reflsyn::dialogue::NYES(c.io), 0);
  EXPECT_EQ(reflsyn::dialogue::NYES(c.io), 0);
  EXPECT_EQ(textio_test::status_of([&] { reflsyn::dialogue::NYES(c.io); }), 24);
  EXPECT_EQ(c.first_error_line(), "txtlyr: severe (24): end-of-file during read, unit 5, file CONIN$");
}

}  // namespace
