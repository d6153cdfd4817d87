// The main dialogue: banner, output file, option menu, prompts and echoes, solve, report, vary question.
#include <cmath>
#include <limits>
#include <type_traits>

#include "arith/arith.hpp"
#include "dialogue/check.hpp"
#include "dialogue/session.hpp"

namespace reflsyn::dialogue {
namespace {

// Written to the console before the output file is named, then again to the file once it is open.
constexpr std::string_view kBanner[4] = {
    labels::kBannerTitle,
    labels::kBannerSubtitle,
    " Method: geometric optics of a paraboloid fed through a conic subreflector",
    " reflsyn - lengths in any one unit, angles in degrees",
};

// Shown before every option prompt; each numbered row marks which of Dm, F, Lm, Ls, Te, To and Tp
// that option prescribes.
constexpr std::string_view kOptionMenu[9] = {
    " Dragonian dual reflector",
    " Input Options",
    "  No  Main  Main  Sub t  Feed   Feed  Offset  Feed A",
    "      Dia.  Focal Main   t Sub  Subt  Angle   Offset",
    "  1    Dm          Lm            Te    To       Tp",
    "  2    Dm     F    Lm            Te             Tp",
    "  3    Dm     F           Ls     Te             Tp",
    "  4    Dm                 Ls     Te    To       Tp",
    "  5    Dm          Lm     Ls           To       Tp",
};

}  // namespace

// Returns the typed value; for a length, this is also the value the design now holds.
template <class W>
float Session<W>::read_value(const Parameter& p) {
  io_.prompt(p.prompt);
  // A length is read straight into the design's field, so it is stored here and echoed from there.
  if (!p.angle()) {
    float& held = field(d_, p.quantity);
    io_.read(held);
    return held;
  }
  // An angle is read into a NaN instead. echo_and_store takes a NaN that survives the read as an
  // answer with no value, and then keeps the held angle.
  float typed = std::numeric_limits<float>::quiet_NaN();
  io_.read(typed);
  return typed;
}

template <class W>
void Session<W>::echo_and_store(const Parameter& p, float typed) {
  float& held = field(d_, p.quantity);
  line_.assign(p.label());
  if (!p.angle()) {
    reflsyn::textio::edit_f(line_, held, 8, 3);
    io_.file_line(line_);
    return;
  }
  // Angles are echoed in degrees (F8.2) and held in radians. Typing 15 echoes 15.00 and stores 15
  // * kDegree; a null answer echoes held / kDegree and stores nothing.
  const bool null_answer = std::isnan(typed);
  reflsyn::textio::edit_f(line_, null_answer ? held / kDegree : typed, 8, 2);
  io_.file_line(line_);
  if (!null_answer) held = typed * kDegree;
}

template <class W>
int Session<W>::run() {
  reflsyn::textio::Routine routine("REFLSYN");
  for (std::string_view text : kBanner) io_.line(text);
  io_.prompt(" Enter output file ");
  io_.open_output_file(io_.read_a(70));
  for (std::string_view text : kBanner) io_.file_line(text);

  for (;;) {
    for (std::string_view text : kOptionMenu) io_.line(text);
    io_.prompt(" Enter option ");
    io_.read(option_);
    // Any option below 1 ends the session with status 0.
    if (option_ < 1) break;

    const float Dm = read_value(kParameters[kDm]);
    const float Tp = read_value(kParameters[kTp]);
    io_.file_line("");
    io_.file_line(labels::kDesignStart);
    echo_and_store(kParameters[kDm], Dm);
    echo_and_store(kParameters[kTp], Tp);
    // An option above 5 prompts for nothing further and is never solved, yet it still reaches the
    // vary question.
    if (option_ <= 5) {
      for (ParameterIndex p : kPrescribed[option_ - 1])
        if (p != kDm && p != kTp) ask(kParameters[p]);
    }

    // Each sweep that does not ask for the menu comes back here to solve and report again.
    for (;;) {
      if (option_ <= 5) {
        reflsyn::geometry::solve<W>(option_, d_);
        write_report(io_, option_, d_);
        if (check_) write_check_block(io_, d_);
      }
      io_.prompt(" Vary one parameter? ");
      // An undecided answer (0) counts as no.
      if (NYES(io_) != 1) break;
      if (sweep() == Next::kMenu) break;
    }
  }

  if constexpr (!std::is_same_v<W, float>) io_.line("Stop - Program terminated.");
  io_.close();
  return 0;
}

template <class W>
int REFLSYN(reflsyn::textio::LineSource& console_in, reflsyn::textio::ByteSink& console_out,
            reflsyn::textio::ByteSink& error_out, std::string image_name, bool check) {
  // The session's arithmetic is the build's, set here for the whole session and restored after it.
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::build_of<W>);
  reflsyn::textio::TextLayer io(console_in, console_out, error_out, !std::is_same_v<W, float>,
                                std::move(image_name));
  // Reads and failures deeper in the session end it by throwing RunEnded, whose status becomes the
  // return value.
  try {
    Session<W> session(io, check);
    return session.run();
  } catch (const reflsyn::textio::RunEnded& ended) {
    return ended.status;
  }
}

// Both builds are instantiated here, since the templates are defined only in this file.
template class Session<float>;
template class Session<double>;
template int REFLSYN<float>(reflsyn::textio::LineSource&, reflsyn::textio::ByteSink&,
                            reflsyn::textio::ByteSink&, std::string, bool);
template int REFLSYN<double>(reflsyn::textio::LineSource&, reflsyn::textio::ByteSink&,
                             reflsyn::textio::ByteSink&, std::string, bool);

}  // namespace reflsyn::dialogue
