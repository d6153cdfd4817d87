// reflsyn: offset Dragonian dual-reflector antennas as a library.
//
//   #include <reflsyn/reflsyn.hpp>
//
//   reflsyn::Prescription p{1, {}};                      // option 1: Dm Lm Te To Tp
//   p.values[reflsyn::Dm] = 100, p.values[reflsyn::Lm] = 60, p.values[reflsyn::Te] = 15,
//   p.values[reflsyn::To] = -50, p.values[reflsyn::Tp] = -100;
//   for (reflsyn::Design& d : reflsyn::design(p, {.engine = reflsyn::Engine::exact})) {
//     reflsyn::analyse(d, {.wavelength = 1});            // Dm = 100 wavelengths
//     std::cout << d.record.F << " " << d.efficiencies.aperture << "\n";
//   }
//
// The parts:
//   reflsyn/version.hpp  the version
//   reflsyn/schema.hpp   parameters, options, units
//   reflsyn/error.hpp    the one exception type, a kind and a sentence
//   reflsyn/design.hpp   the design entry point and the design value type; the analysis of a design
//   reflsyn/records.hpp  the fields every program writes, and the writers of the formats
//   reflsyn/request.hpp  one request (designs, analysis, chooser, optimiser, files) and its typed result
//   reflsyn/files.hpp    files written whole or not at all
// Beneath them, and installed with them, the subsystems' own headers: model/ (the exact antenna in 3-D,
// the exact engine, the analyses by geometric and by physical optics), geometry/ (the design formulas),
// draw/ (drawings), solve/ (meshes, pattern files), textio/, arith/ and dialogue/ (the console program).
#pragma once

#include "reflsyn/design.hpp"
#include "reflsyn/error.hpp"
#include "reflsyn/files.hpp"
#include "reflsyn/records.hpp"
#include "reflsyn/request.hpp"
#include "reflsyn/schema.hpp"
#include "reflsyn/version.hpp"
