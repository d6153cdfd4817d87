/*
 * Classifies one answer line by the first deciding letter in its first twenty characters: y, s, d
 * or j in either case give 1, n or N gives -1, none gives 0.
 */
#include "dialogue/dialogue.hpp"

namespace reflsyn::dialogue {

int NYES(reflsyn::textio::TextLayer& io, std::source_location called_from) {
  reflsyn::textio::Routine routine("NYES", called_from);
  const std::string answer = io.read_a(20);  // twenty A1 items, blank-padded
  for (char c : answer) {
    switch (c) {
      case 'y':
      case 'Y':
      case 's':
      case 'S':
      case 'd':
      case 'D':
      case 'j':
      case 'J':
        return 1;
      case 'n':
      case 'N':
        return -1;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace reflsyn::dialogue
