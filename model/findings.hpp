// Every code a finding can have, in one table: the requirement filters (--with, --without) take exactly
// these codes, their refusal lists them, and the tests check that every finding a design is given carries
// one of them. A code is stable, for scripts; a finding is `warning (CODE): sentence` on the command line.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/model.hpp"

namespace reflsyn::model {

// Who gives the finding: the model's checks of a record (kFindingCodes, in their order), the exact engine
// (model/engine.hpp), or the programs around them.
enum class FindingSource : uint8_t { model, engine, program };

struct FindingCode {
  std::string_view code;
  FindingSource source;
  // Whether a design has it, or not, before any analysis: a filter on it can skip the analysis.
  bool before_analysis;
  std::string_view meaning;  // "the design ..."
};

inline constexpr FindingCode kEveryFindingCode[] = {
    {"blocked", FindingSource::model, true, "has a subreflector that shadows part of the aperture"},
    {"feed-in-beam", FindingSource::model, true, "has its feed point inside the beam"},
    {"offset-not-negative", FindingSource::model, true, "has To >= 0"},
    {"no-hyperboloid", FindingSource::model, true, "needs an ellipsoidal subreflector"},
    {"negative-length", FindingSource::model, true, "has F, Ls or Lm not positive"},
    {"rim-formula", FindingSource::model, true, "has |Ts| < Te, where the report's rim formula fails"},
    {"ray-misses", FindingSource::model, true, "has a ray of the feed's cone that misses a reflector"},
    {"not-finite", FindingSource::model, false, "has an infinity or a NaN in its record or its figures"},
    {"aperture", FindingSource::engine, true, "has a feed cone that would vanish or reach 90 degrees"},
    {"axis-condition", FindingSource::engine, true, "has a feed axis the values cannot place"},
    {"no-ellipsoid", FindingSource::engine, true, "needs a hyperboloidal subreflector (--kind ellipsoid)"},
    {"undetermined", FindingSource::engine, true, "has values that leave the antenna undetermined"},
    {"out-of-range", FindingSource::engine, true, "has a prescribed value outside its range"},
    {"not-analysed", FindingSource::program, false, "could not be analysed (the sentence says why)"},
    {"not-exported", FindingSource::program, false, "could not be exported (the sentence says why)"},
    {"bad-input", FindingSource::program, false, "is an input line that could not be read (--keep-going)"},
    {"constraint", FindingSource::program, false, "fails a limit it was asked to meet"},
    {"under-sampled", FindingSource::program, false,
     "has a figure its fixed PO sampling (--po-sampling) left outside its physical range, emptied"},
    {"mask-partial", FindingSource::program, false,
     "has its envelope margin only over the angles geometric optics reaches (--mask)"},
    {"mask-refused", FindingSource::program, false,
     "could not be held to its envelope (the sentence says why)"},
    {"noise-estimate", FindingSource::program, false,
     "has its antenna temperature from the spillover estimate of geometric optics (--elevation)"},
    {"noise-refused", FindingSource::program, false, "has no antenna temperature (the sentence says why)"},
    {"feed-range", FindingSource::program, false,
     "is lit by a feed file that stops short of 180 degrees (the sentence gives the power inside it)"},
};

// The table's entry for `code`, or nullptr.
constexpr const FindingCode* finding_code(std::string_view code) {
  for (const FindingCode& c : kEveryFindingCode)
    if (c.code == code) return &c;
  return nullptr;
}

// The model's checks lead the table, in their order.
constexpr bool model_codes_lead() {
  for (size_t k = 0; k < std::size(kFindingCodes); ++k)
    if (kEveryFindingCode[k].code != kFindingCodes[k] || kEveryFindingCode[k].source != FindingSource::model)
      return false;
  return true;
}
static_assert(model_codes_lead());

}  // namespace reflsyn::model
