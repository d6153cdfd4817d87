// The envelope margins and the noise temperature of an analysed design (reflsyn::analyse's AnalysisSettings
// mask and scene): the physical-optics pass over the far field while the analysis holds it, the
// geometric-optics pass over the aperture field.
#pragma once

#include <string>

#include "model/analysis.hpp"
#include "model/model.hpp"
#include "model/po.hpp"
#include "reflsyn/design.hpp"

namespace reflsyn::detail {

// What the physical-optics pass found, kept until the analysis returns.
struct PoExtras {
  reflsyn::model::MaskMargin margin;
  reflsyn::model::AntennaNoise noise;
  bool asked_mask = false, asked_noise = false;
};

// Sets the options' visitor (and the reach it needs) when the settings ask for a margin or a temperature;
// the visitor fills `extras`, which must outlive the analysis.
void prepare_po(const AnalysisSettings&, const reflsyn::model::Antenna&, reflsyn::model::PoOptions&,
                PoExtras& extras);
// The design's fields and findings from the physical-optics pass.
void finish_po(Design&, const AnalysisSettings&, const PoExtras&);
// The geometric-optics pass: the margin within kGoMaskReach, the spillover-weighted temperature.
void finish_go(Design&, const AnalysisSettings&, const reflsyn::model::Antenna&, double disc);

}  // namespace reflsyn::detail
