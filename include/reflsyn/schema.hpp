// The domain's schema: the seven parameters of an offset Dragonian design, which five each input option
// prescribes, the degree factors, and the length units a design may be given in.
//
// A design is prescribed by an option (1 to 5) and five of the seven parameters. Lengths are in any one unit
// (the design's length unit), angles in degrees as typed; the design works in radians.
//
//   option 1: Dm Lm Te To Tp -> F Ls      option 4: Dm Ls Te To Tp -> F Lm
//   option 2: Dm F  Lm Te Tp -> To Ls     option 5: Dm Lm Ls To Tp -> F Te
//   option 3: Dm F  Ls Te Tp -> To Lm
//
// Everything here is a compile-time constant.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string_view>

namespace reflsyn {

// The parameters, in the order of the design record.
enum Parameter : uint8_t { Dm, F, Lm, Ls, Te, To, Tp };
inline constexpr int kParameterCount = 7;

struct ParameterInfo {
  std::string_view name;     // "Dm", "F", ... as options, fields and keyword arguments name it
  bool angle;                // typed in degrees, held in radians
  std::string_view meaning;  // one line for help texts
};
inline constexpr ParameterInfo kParameters[kParameterCount] = {
    {"Dm", false, "main reflector diameter"},
    {"F", false, "main reflector focal length"},
    {"Lm", false, "distance from the subreflector point Po to the main reflector point Qo"},
    {"Ls", false, "distance from the feed to Po"},
    {"Te", true, "feed half subtended angle"},
    {"To", true, "main reflector offset angle, negative"},
    {"Tp", true, "feed rotation from the Z axis"},
};

// The parameter named `name`, or nullopt.   "Lm" -> Lm   "lm" -> nullopt
constexpr std::optional<Parameter> parameter_named(std::string_view name) {
  for (int p = 0; p < kParameterCount; ++p)
    if (kParameters[p].name == name) return static_cast<Parameter>(p);
  return std::nullopt;
}

inline constexpr int kOptionCount = 5;
// The prescribed parameters of options 1 to 5, in the column order of the console program's option menu.
inline constexpr std::array<std::array<Parameter, 5>, kOptionCount> kPrescribed = {{
    {Dm, Lm, Te, To, Tp},
    {Dm, F, Lm, Te, Tp},
    {Dm, F, Ls, Te, Tp},
    {Dm, Ls, Te, To, Tp},
    {Dm, Lm, Ls, To, Tp},
}};

// Whether `option` (1 to 5) prescribes p; false for any other option.
constexpr bool prescribes(int option, Parameter p) {
  if (option < 1 || option > kOptionCount) return false;
  for (Parameter q : kPrescribed[option - 1])
    if (q == p) return true;
  return false;
}

// Degrees to radians. The reference and extended engines convert a typed angle with the single-precision
// factor, as the console program always has; the exact engine with the double one.
inline constexpr float kDegreeSingle = 0.017453292f;
inline constexpr double kDegree = std::numbers::pi / 180;

// A design's length unit, when it is named: metres per unit. The unit changes no number of a design; it
// turns a frequency into a wavelength and is written into drawings and exported files.
struct Unit {
  std::string_view name;
  double metres;
};
inline constexpr Unit kUnits[] = {{"m", 1}, {"cm", 0.01}, {"mm", 0.001}, {"in", 0.0254}, {"ft", 0.3048}};
constexpr std::optional<Unit> unit_named(std::string_view name) {
  for (const Unit& u : kUnits)
    if (u.name == name) return u;
  return std::nullopt;
}

// The speed of light in vacuum, m/s: wavelength = c / frequency.
inline constexpr double kSpeedOfLight = 299792458.0;

}  // namespace reflsyn
