// The parameter sweep: vary menu, range, one design and one table row per step, re-entry.
#include <cstdint>
#include <limits>

#include "dialogue/check.hpp"
#include "dialogue/session.hpp"

namespace reflsyn::dialogue {

// Counts the sweep's rows as (stop - start) / step + 1.4, computed in W and truncated toward zero;
// for -40, -30, 5 that is 10 / 5 + 1.4 = 3.4, so three rows.
template <class W>
int32_t row_count(float start, float stop, float step) {
  const W n = (static_cast<W>(stop) - start) / step + 1.4f;
  // A NaN or a count outside the int32_t range gives the least int32_t, so the loop in sweep runs
  // no row.
  if (!(n > -2147483649.0 && n < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(n);  // truncation toward zero
}

// The i-th value, counting from 1, is start + (i - 1) step computed in W and rounded to float: row
// 3 of -40 by 5 is -30.
template <class W>
float sweep_value(float start, float step, int32_t i) {
  return static_cast<float>(start + static_cast<W>(i - 1) * step);
}

template <class W>
typename Session<W>::Next Session<W>::sweep() {
  // Past option 5 there is no vary menu and no table: the choice and the range are still read,
  // only choices 1 and 5 prompt, and the caller solves next.
  const bool solvable = option_ <= 5;
  if (solvable) {
    const auto& prescribed = kPrescribed[option_ - 1];
    for (int k = 0; k < 5; ++k) {
      line_.assign(k == 0 ? " Vary: " : "       ");
      line_.push_back(static_cast<char>('1' + k));
      line_.push_back(' ');
      line_.append(kParameters[prescribed[k]].vary_name);
      if (k < 4) {
        io_.line(line_);
      } else {
        io_.prompt(line_);
      }
    }
  }
  io_.read(choice_);

  // Choices 1 and 5 are the diameter and the feed rotation in every option.
  const Parameter* varied = nullptr;
  if (choice_ == 1) {
    varied = &kParameters[kDm];
  } else if (choice_ == 5) {
    varied = &kParameters[kTp];
  } else if (choice_ >= 2 && choice_ <= 4 && solvable) {
    varied = &kParameters[kPrescribed[option_ - 1][choice_ - 1]];
  }
  if (varied) io_.prompt(varied->range_prompt);
  if (choice_ < 1 || choice_ > 5) return Next::kMenu;

  io_.read(start_, stop_, step_);
  const int32_t rows = row_count<W>(start_, stop_, step_);
  if (!solvable) return Next::kSolve;

  write_table_header(io_, option_, choice_);
  float& held = field(d_, varied->quantity);
  const bool angle = varied->angle(), check = check_;
  SweepFindings findings;
  // The counter is 64-bit so that it can step past a row count equal to the int32_t maximum
  // without overflowing.
  for (int64_t i = 1; i <= rows; ++i) {
    const float value = sweep_value<W>(start_, step_, static_cast<int32_t>(i));
    held = angle ? value * kDegree : value;
    reflsyn::geometry::solve<W>(option_, d_);
    write_table_row(io_, line_, option_, value, d_);
    if (check) findings.add(value, d_);
  }
  if (check) findings.write(io_);

  // Re-entry asks for the varied parameter again, so a null answer keeps the last swept value.
  ask(*varied);
  return Next::kSolve;
}

template int32_t row_count<float>(float, float, float);
template int32_t row_count<double>(float, float, float);
template float sweep_value<float>(float, float, int32_t);
template float sweep_value<double>(float, float, int32_t);
template Session<float>::Next Session<float>::sweep();
template Session<double>::Next Session<double>::sweep();

}  // namespace reflsyn::dialogue
