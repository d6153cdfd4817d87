// One request for designs, and what it gives: the typed value every front end builds from its own syntax
// (the command line's options, the Python module's keyword arguments, the server's query) and the one entry
// point that runs it.
//
//   reflsyn::Request q;
//   q.option = 1;                                         // option 1 prescribes Dm Lm Te To Tp
//   q.values[reflsyn::Dm] = 100, q.values[reflsyn::Te] = 15, q.values[reflsyn::To] = -50,
//   q.values[reflsyn::Tp] = -100;
//   reflsyn::Range lm;                                    // Lm from 60 to 140 in steps of 10
//   reflsyn::solve::parse_range("60:140:10", lm);
//   q.sweeps.push_back({reflsyn::Lm, lm});
//   q.analysis.emplace();
//   q.analysis->wavelength = 1;                           // Dm = 100 wavelengths
//   for (const reflsyn::Outcome& o : reflsyn::run(q).designs)
//     std::cout << o.design.typed[reflsyn::Lm] << " " << o.design.efficiencies.aperture << "\n";
//
// Units and frames are the design's (reflsyn/design.hpp): prescribed values in the design's length unit
// and in degrees as typed, every analysis angle in radians, lengths in the main-reflector frame.
//
// What run() guarantees:
//  - Designs come in the order of the request's points (the last sweep fastest, a study's values fastest
//    of all), each exact solution of a point in the engine's order; a ranked request gives them best first.
//  - A design that cannot be made, measured, analysed or exported is still given, with findings (a code and
//    a sentence each) that say why; findings are values, never text to search. Only the chooser leaves
//    designs out: those that fail the limits, unless `keep_going` keeps them marked.
//  - A request that cannot be run throws reflsyn::Error: Kind::usage for a malformed request (checked before
//    any work), Kind::interrupted when the caller's hook stopped it, Kind::unmet when the optimiser found
//    no design that meets the limits. Nothing is written anywhere: files come back as their contents.
//  - It keeps no state between calls and may run on many threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/analysis.hpp"
#include "model/po.hpp"
#include "reflsyn/design.hpp"
#include "reflsyn/error.hpp"
#include "reflsyn/schema.hpp"
#include "solve/choose.hpp"
#include "solve/optimize.hpp"
#include "solve/reading.hpp"

namespace reflsyn {

// A range START:STOP:STEP of values in the unit its parameter is typed in (solve/reading.hpp reads one).
using Range = reflsyn::solve::Range;
// The chooser's limits and order of merit over the fields (solve/choose.hpp).
using Limits = reflsyn::solve::Limits;
using SortKey = reflsyn::solve::SortKey;

// The most designs a ranking without a count keeps.
inline constexpr int64_t kRankedMax = 1'000'000;

// A prescribed value over a range. A stepless range (START:STOP) bounds the optimiser's search only.
struct Sweep {
  Parameter parameter{};
  Range range;
  bool stepless = false;
};

// A setting of the analysis varied over a range: each design is analysed at each value. The wavelength in
// the design's unit, the frequency in hertz (with Request::unit_metres), the feed's offset in the design's
// unit along x, y or z of the main-reflector frame, the surface errors' seed.
enum class StudySetting : uint8_t { surface_seed, wavelength, frequency, feed_dx, feed_dy, feed_dz };
struct Study {
  StudySetting setting{};
  std::string name;  // as the request names it ("wavelength", "feed_dx", ...): in the band's file names
  Range range;
};

// The optimiser's search over the request's sweeps (as bounds; a stepped range's step is its first scale):
// the design that meets the limits with the largest (descending) or smallest value of the key's field.
struct Search {
  SortKey objective;
  int max_evaluations = 400;
  uint64_t seed = 1;  // the same seed, the same search
};

struct Request {
  // The designs: an option (1 to 5) and its five prescribed values (the two it does not prescribe are
  // ignored), each in the unit it is typed in and as the engine reads it (single precision for the
  // formulas' engines), with a sweep taking the place of a fixed value. No sweep: one point.
  int option = 0;
  std::array<double, kParameterCount> values{};
  std::vector<Sweep> sweeps;  // a grid, the first sweep varying slowest
  DesignSettings design;      // engine, family of subreflectors, trace
  // The analysis of each design (its wavelength set), or none. Its `cuts` and grid counts ask for the far
  // field as data too (Outcome). Its threads apply when the request has one design; several designs are
  // analysed one per thread.
  std::optional<AnalysisSettings> analysis;
  std::optional<Study> study;
  double unit_metres = NAN;  // metres in the design's length unit, when it is named: sets frequency_Hz
  // The chooser: a design that fails the limits is left out, or kept with the finding constraint; with a
  // key the designs come best first, at most `best` of them (0: every one, up to kRankedMax). A design
  // that fails the limits its analysis cannot change is not analysed, unless `keep_going` or `analyse_all`
  // (a caller that shows every design of the grid, such as a map, whatever the limits).
  Limits limits;
  bool keep_going = false;
  bool analyse_all = false;
  std::optional<SortKey> sort;
  size_t best = 0;
  // The optimiser instead of the grid: one design, the best it found.
  std::optional<Search> search;
  // Files as data. files: each design's antenna (STL, OBJ, rims, drawing); patterns: with the analysis,
  // its far-field files (cuts as CSV, SVG and .cut, the grid's files, the aperture map, the feed's .cut).
  // They are named NAME-K (K the design's index) when `numbered`, NAME otherwise, and -S after it for an
  // exact design's solution S > 1.
  std::optional<ExportSettings> files;
  bool patterns = false;
  std::string name = "design";
  bool numbered = true;
  std::string unit_name;  // the design's length unit as said in the charts (empty: unnamed)
};

// One file of a design: its name, its content, and whether it is of the antenna (Request::files) or of
// its far field (Request::patterns).
struct FileData {
  enum class Kind : uint8_t { antenna, far_field };
  std::string name, content;
  Kind kind = Kind::antenna;
};

// One design as the request gives it: its fields and findings (design.findings), and the data asked for.
struct Outcome {
  Design design;
  // With an analysis whose settings ask for the cuts: their levels (dB relative to the beam's peak,
  // floored at -300, angles in radians from the beam axis) and their complex Ludwig-3 amplitudes, scaled
  // so that |co|^2 + |cross|^2 is the directivity. With a grid: the grid in the same units.
  std::vector<reflsyn::model::Cut> cuts;
  std::vector<reflsyn::model::PoCut> complex_cuts;
  reflsyn::model::FieldGrid grid;
  std::vector<FileData> files;
  // The value of the request's study this design was analysed at (NaN without one).
  double study = NAN;
  // Whether the design meets the request's limits (designs_at gives those that do not too).
  bool met = true;
};

// One evaluation of the optimiser: the stage that asked, the swept values (as the engine read them), the
// objective (NaN without a value), whether the design met the limits and how far it was from them.
struct Evaluation {
  reflsyn::solve::Stage stage{};
  std::vector<double> values;
  double objective = NAN;
  bool met = false;
  double violation = 0;
};

struct Result {
  std::vector<Outcome> designs;
  // With a search: every evaluation in order.
  std::vector<Evaluation> evaluations;
  // With a ranking: how many designs were offered to it (more than kRankedMax without `best`: only the
  // best kRankedMax are given, and `truncated` is set).
  int64_t ranked = 0;
  bool truncated = false;
};

// What the caller says while a request runs: `interrupted` is asked between designs and inside the long
// loops of an analysis (true stops the run with Error::Kind::interrupted; a search is told inside its
// analyses only, and ends with the designs it has evaluated).
// A search tells `evaluated` of each evaluation as it is made, with the best objective of a design that met
// the limits so far (NaN: none yet).
struct Hooks {
  std::function<bool()> interrupted{};
  std::function<void(const Evaluation&, double best)> evaluated{};
};

// The number of points a request's grid holds (its sweeps' counts multiplied, times its study's), in
// double: a huge grid is counted, never wrapped.
double points(const Request& request);

// Runs the request. Throws Error as said above.
Result run(const Request& request, const Hooks& hooks = {});

// The request's points in order (the last sweep varying fastest; one point without sweeps), each the
// prescribed values with the sweeps' values as the engine reads them (rounded to single precision unless
// the engine is exact); stops when `point` returns false.
void for_each_point(const Request& request,
                    const std::function<bool(const std::array<double, kParameterCount>&)>& point);

// One point of a request, for a caller that walks the points itself (an input file's lines, designs
// shared among threads): every design that meets the prescribed values `typed` (as in Request::values,
// the sweeps ignored), numbered `index`, at the study's value `study` (NaN: none), made, exported,
// analysed and checked against the limits (Outcome::met; one that fails with `keep_going` carries the
// finding constraint), in the engine's order; a design its analysis cannot save is left out. `single`: the
// only design of its run, whose analysis takes the request's threads (else one). Neither ranks nor
// searches; throws Error (io) when a file cannot be made.
std::vector<Outcome> designs_at(const Request& request, const std::array<double, kParameterCount>& typed,
                                double study, int64_t index, bool single, const Hooks& hooks = {});

}  // namespace reflsyn
