// The state of one dialogue: the design record, the option number and the sweep state, all living for
// the whole run and zero at start. Internal to the dialogue library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue/dialogue.hpp"
#include "dialogue/labels.hpp"

namespace reflsyn::dialogue {

// One prescribable parameter: how it is asked for, echoed and swept.
struct Parameter {
  std::string_view prompt;        // at the design and at the re-entry after a sweep
  std::string_view range_prompt;  // start, stop, step of a sweep
  std::string_view vary_name;     // its line in the vary menu
  Quantity quantity;              // which it is: its echo label, and whether it is an angle (typed and
                                  // echoed in degrees, held in radians), are in kQuantities
  std::string_view label() const { return kQuantities[quantity].label; }
  bool angle() const { return kQuantities[quantity].angle; }
};

inline constexpr Parameter kParameters[7] = {
    {" Enter diameter ", " Enter diameter  start,stop,step ", "Main diameter", kDm},
    {" Enter main focal length ", " Enter focal length  start,stop,step ", "Main focal length", kF},
    {" Enter Lm Distance from SR Po to MR Qo ", " Enter Lm SR Po to MR Qo start,stop,step ",
     "Lm Distance from SR Po to MR Qo", kLm},
    {" Enter Ls from feed to Po of subref ", " Enter Ls Feed to SR Po start,stop,step ",
     "Ls from feed to Po of subref", kLs},
    {" Enter feed half subtended angle ", " Enter feed half subtended angle start,stop,step ",
     "Feed half subtended angle", kTe},
    {" Enter main reflector offset angle (-) ", " Enter main reflector offset angle start,stop,step ",
     "Main reflector offset angle", kTo},
    {" Enter feed rotation angle from Z-axis Tp ", " Enter Feed rotation from Z-axis Tp start,stop,step ",
     "Feed rotation angle from Z-axis Tp ", kTp},
};

template <class W>
class Session {
 public:
  Session(reflsyn::textio::TextLayer& io, bool check) : io_(io), check_(check) {}
  int run();

 private:
  enum class Next { kMenu, kSolve };

  // Prompts for a parameter and reads it. A length is read straight into the record; an angle is
  // returned in degrees as typed, or as NaN when the answer was a null value.
  float read_value(const Parameter& p);
  // Echoes the value into the output file and stores it into the record: an angle is converted after
  // its echo. A null answer to an angle keeps the angle the record holds, echoed in degrees.
  void echo_and_store(const Parameter& p, float typed);
  void ask(const Parameter& p) { echo_and_store(p, read_value(p)); }

  Next sweep();

  reflsyn::textio::TextLayer& io_;
  bool check_;  // --check: the traced geometry after each report, the findings after each table
  reflsyn::geometry::Design d_;
  int32_t option_ = 0;
  int32_t choice_ = 0;
  float start_ = 0, stop_ = 0, step_ = 0;
  std::string line_;
};

}  // namespace reflsyn::dialogue
