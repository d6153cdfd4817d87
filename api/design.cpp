// The design entry point: the formulas' engines under their own arithmetic, the exact engine, the model's
// measures, and the geometric-optics analysis of a design.
#include "reflsyn/design.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "api/margins.hpp"
#include "arith/arith.hpp"
#include "model/quadrature.hpp"
#include "model/surface.hpp"
#include "solve/columns.hpp"

namespace reflsyn {
namespace {

// The record's member that holds parameter p.
float reflsyn::geometry::Design::*const kMember[kParameterCount] = {
    &reflsyn::geometry::Design::Dm, &reflsyn::geometry::Design::F,  &reflsyn::geometry::Design::Lm,
    &reflsyn::geometry::Design::Ls, &reflsyn::geometry::Design::Te, &reflsyn::geometry::Design::To,
    &reflsyn::geometry::Design::Tp,
};
double reflsyn::model::Record::*const kRecordMember[kParameterCount] = {
    &reflsyn::model::Record::Dm, &reflsyn::model::Record::F,  &reflsyn::model::Record::Lm,
    &reflsyn::model::Record::Ls, &reflsyn::model::Record::Te, &reflsyn::model::Record::To,
    &reflsyn::model::Record::Tp,
};

// The report's fields that must be finite, checked on every formulas' design.
const std::vector<const reflsyn::solve::Column*>& report_fields() {
  static const std::vector<const reflsyn::solve::Column*> fields =
      reflsyn::solve::selected_columns({false, false, false});
  return fields;
}

// The antenna's size from its exact model, when it can be built.
void shape_design(Design& r) {
  const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(model_record(r));
  r.shaped = antenna.has_value();
  r.shape = antenna ? reflsyn::solve::shape_of(*antenna) : reflsyn::solve::Shape{};
}

// The analysis's fields, each of which is finite or explained.
const std::vector<const reflsyn::solve::Column*>& analysis_fields() {
  static const std::vector<const reflsyn::solve::Column*> fields =
      reflsyn::solve::selected_columns({false, true, false});
  return fields;
}

// The formulas' design in the engine's arithmetic from the typed values to the measures: the angles'
// conversion and the model's measures run in it too, as they do in the console program's session.
void formulas_design(const Prescription& p, const DesignSettings& s, Design& r) {
  const reflsyn::arith::ScopedArithmetic arithmetic(
      s.engine == Engine::reference ? reflsyn::arith::Build::reference : reflsyn::arith::Build::extended);
  r.solved = true;
  r.option = p.option;
  for (Parameter q : kPrescribed[p.option - 1]) {
    r.prescribed[q] = true;
    // Read as the console program reads a typed number: rounded once to single precision.
    const float typed = static_cast<float>(p.values[q]);
    r.typed[q] = typed;
    r.design.*kMember[q] = kParameters[q].angle ? typed * kDegreeSingle : typed;
  }
  if (s.engine == Engine::reference)
    reflsyn::geometry::solve<float>(p.option, r.design);
  else
    reflsyn::geometry::solve<double>(p.option, r.design);
  r.traced = s.trace;
  if (r.traced) {
    r.measures = reflsyn::model::measure(reflsyn::model::record_of(r.design));
    r.findings = r.measures.findings;
    shape_design(r);
  }
  reflsyn::solve::add_not_finite(r, report_fields());
}

}  // namespace

std::string_view engine_name(Engine e) {
  switch (e) {
    case Engine::reference:
      return "reference";
    case Engine::extended:
      return "extended";
    case Engine::exact:
      return "exact";
  }
  return "reference";
}

std::optional<Engine> engine_named(std::string_view name) {
  for (Engine e : {Engine::reference, Engine::extended, Engine::exact})
    if (engine_name(e) == name) return e;
  return std::nullopt;
}

void solve_formulas(int option, reflsyn::geometry::Design& record, Engine engine) {
  if (engine == Engine::exact) throw Error(Error::Kind::usage, "the exact engine has no design formulas");
  const reflsyn::arith::ScopedArithmetic arithmetic(
      engine == Engine::reference ? reflsyn::arith::Build::reference : reflsyn::arith::Build::extended);
  if (engine == Engine::reference)
    reflsyn::geometry::solve<float>(option, record);
  else
    reflsyn::geometry::solve<double>(option, record);
}

std::vector<Design> design(const Prescription& p, const DesignSettings& s) {
  if (p.option < 1 || p.option > kOptionCount)
    throw Error(Error::Kind::usage,
                "the option must be a whole number from 1 to 5, not " + std::to_string(p.option));
  if (s.engine != Engine::exact && s.family != Family::any)
    throw Error(Error::Kind::usage, "a kind of subreflector can be asked for from the exact engine only");
  std::vector<Design> out;
  if (s.engine != Engine::exact) {
    formulas_design(p, s, out.emplace_back());
    return out;
  }
  // The exact engine: double precision, angles in radians, in IEEE arithmetic whatever the caller's.
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::extended);
  reflsyn::model::Record x;
  for (int q = 0; q < kParameterCount; ++q)
    x.*kRecordMember[q] = kParameters[q].angle ? p.values[q] * kDegree : p.values[q];
  const reflsyn::model::ExactDesigns found = reflsyn::model::exact_designs(p.option, x, s.family);
  const size_t n = std::max<size_t>(found.designs.size(), 1);
  out.resize(n);
  for (size_t k = 0; k < n; ++k) {
    Design& r = out[k];
    r.option = p.option;
    r.exact = true;
    for (Parameter q : kPrescribed[p.option - 1]) {
      r.prescribed[q] = true;
      r.typed[q] = p.values[q];
    }
    if (found.designs.empty()) {
      r.findings = found.findings;
      continue;
    }
    const reflsyn::model::ExactDesign& d = found.designs[k];
    r.solved = true;
    r.solution = static_cast<int>(k + 1);
    r.record = d.record;
    r.kind = d.kind;
    r.measures = d.measures;
    r.findings = d.measures.findings;
    r.traced = s.trace;
    if (r.traced) shape_design(r);
    reflsyn::solve::add_not_finite(r, report_fields());
  }
  return out;
}

reflsyn::model::Record model_record(const Design& d) {
  return d.exact ? d.record : reflsyn::model::record_of(d.design);
}

std::string_view method_name(Method m) {
  return m == Method::po ? "po" : "go";
}

std::optional<Method> method_named(std::string_view name) {
  for (Method m : {Method::go, Method::po})
    if (method_name(m) == name) return m;
  return std::nullopt;
}

namespace {

// The GO cuts as complex amplitudes: each plane's aperture integral, scaled so that the co-polar field on
// the axis has the directivity's magnitude.
std::vector<reflsyn::model::PoCut> go_complex_cuts(const reflsyn::model::Analysis& a, double wavelength) {
  std::vector<reflsyn::model::PoCut> out;
  const double directivity = std::pow(10.0, a.directivity_dBi / 10);
  for (const reflsyn::model::Cut& c : a.cuts) {
    double reach = 0;
    for (double t : c.theta) reach = std::max(reach, std::abs(t));
    const reflsyn::model::PlaneCut plane(a.field, wavelength, c.phi,
                                         std::sin(std::min(reach, std::numbers::pi / 2)));
    const double scale = std::sqrt(directivity) / std::abs(plane.at(0).co);
    reflsyn::model::PoCut z;
    z.phi = c.phi;
    z.theta = c.theta;
    for (double t : c.theta) {
      const reflsyn::model::PlaneCut::Value v = plane.at(t);
      z.co.push_back(scale * v.co);
      z.cross.push_back(scale * v.cross);
    }
    out.push_back(std::move(z));
  }
  return out;
}

// The far field both methods are asked for: the cuts' window, and the grid when it is to be returned.
template <class Options>
void far_field_window(Options& options, const AnalysisSettings& s, bool with_grid) {
  options.cuts = s.cuts;
  options.cut_points = s.cut_points;
  options.cut_half_width = s.cut_half_width;
  options.cut_phi = s.cut_phi;
  if (with_grid) {
    options.grid_theta = s.grid_theta, options.grid_phi = s.grid_phi;
    options.grid_half_width = s.grid_half_width;
  }
}

// The physical-optics options of the settings, the far-field grid with them when it is to be returned; the
// feed's disc is the caller's.
reflsyn::model::PoOptions po_options(const AnalysisSettings& s, bool with_grid) {
  reflsyn::model::PoOptions options;
  options.wavelength = s.wavelength;
  options.automatic = !(s.po_sampling > 0);
  if (!options.automatic) options.sampling = s.po_sampling;
  options.accuracy_dB = s.po_accuracy_dB;
  options.interrupted = s.interrupted;
  options.ptd = s.ptd;
  options.threads = s.threads;
  options.surface = s.surface;
  options.feed_offset = s.feed_offset;
  far_field_window(options, s, with_grid);
  return options;
}

// Ruze's estimate of the surface errors' efficiency: exp(-(4 pi rms cos(incidence) / lambda)^2) on each
// rough reflector a ray meets, averaged over the feed's rays through the reflectors (Gauss-Legendre in theta
// over the feed cone, equal steps in phi) weighted by the power each carries.
double ruze_estimate(const reflsyn::model::Antenna& antenna, const AnalysisSettings& s) {
  const reflsyn::model::FeedField feed(s.feed, antenna.Te(), s.wavelength);
  if (!feed.refused().empty()) return NAN;
  const reflsyn::model::DualReflector optics(antenna);
  const reflsyn::model::Vec3 w = reflsyn::model::unit(antenna.feed_axis()), v{0, 1, 0},
                             u = reflsyn::model::unit(reflsyn::model::cross(v, w));
  const reflsyn::model::QuadratureRule theta =
      reflsyn::model::composite_gauss_legendre(16, 4, 0, antenna.Te());
  constexpr int n_phi = 64;
  double sum = 0, weight = 0;
  for (std::size_t i = 0; i < theta.x.size(); ++i)
    for (int j = 0; j < n_phi; ++j) {
      const double t = theta.x[i], phi = 2 * std::numbers::pi * j / n_phi;
      const reflsyn::model::Vec3 dir =
          std::sin(t) * std::cos(phi) * u + std::sin(t) * std::sin(phi) * v + std::cos(t) * w;
      reflsyn::model::OpticalRay ray;
      if (!optics.trace(dir, ray) || ray.reflections != 2) continue;
      const double p = feed.power(t, phi) * theta.w[i] * std::sin(t);
      double eff = 1;
      if (s.surface.on_sub())
        eff *= reflsyn::model::ruze_factor(s.surface.rms, std::abs(reflsyn::model::dot(dir, ray.normals[0])),
                                           s.wavelength);
      if (s.surface.on_main())
        eff *= reflsyn::model::ruze_factor(
            s.surface.rms, std::abs(reflsyn::model::dot(ray.out, ray.normals[1])), s.wavelength);
      sum += p * eff, weight += p;
    }
  return weight > 0 ? sum / weight : NAN;
}

// The geometric-optics options of the settings, the far-field grid with them when it is to be returned.
reflsyn::model::AnalysisOptions go_options(const AnalysisSettings& s, bool with_grid) {
  reflsyn::model::AnalysisOptions options;
  options.wavelength = s.wavelength;
  far_field_window(options, s, with_grid);
  options.interrupted = s.interrupted;
  return options;
}

}  // namespace

std::optional<reflsyn::model::Analysis> analyse(Design& r, const AnalysisSettings& s,
                                                std::vector<reflsyn::model::PoCut>* complex_cuts,
                                                reflsyn::model::FieldGrid* grid) {
  r.analysed = false;
  r.wavelength = s.wavelength;
  if (!r.solved) return std::nullopt;
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::extended);
  const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(model_record(r));
  if (!antenna) {
    r.findings.push_back({"not-analysed", "the antenna cannot be built from the design's values"});
    return std::nullopt;
  }
  r.ruze_eff = s.surface.rms > 0 ? ruze_estimate(*antenna, s) : 1;
  r.surface_seed = static_cast<double>(s.surface.seed);
  const double disc = std::isnan(s.feed_diameter)
                          ? reflsyn::model::horn_diameter(s.feed, antenna->Te(), s.wavelength)
                          : s.feed_diameter;
  const reflsyn::model::FeedField feed(s.feed, antenna->Te(), s.wavelength);
  const auto feed_figures = [&] {
    r.feed_taper_dB = feed.taper_dB();
    r.feed_xpol_dB = feed.xpol_dB();
    r.feed_phase_centre = feed.phase_centre();
    if (feed.reach() < std::numbers::pi - 1e-9) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "the feed's file stops at theta = %.4g deg: the power beyond is taken as zero; the file "
                    "holds at least %.6f of the feed's power (all but %.2g) if the field beyond stays below "
                    "the level of its last angles",
                    feed.reach() * 180 / std::numbers::pi, feed.share_inside(), feed.share_beyond());
      r.findings.push_back({"feed-range", text});
    }
  };
  if (s.method == Method::po) {
    reflsyn::model::PoOptions options = po_options(s, grid != nullptr);
    options.feed_diameter = std::isfinite(disc) ? disc : 0;
    detail::PoExtras extras;
    detail::prepare_po(s, *antenna, options, extras);
    reflsyn::model::PoAnalysis po = reflsyn::model::po_analyse(*antenna, s.feed, options);
    if (!po.ok) {
      r.findings.push_back({"not-analysed", "physical optics: " + po.refused});
      return std::nullopt;
    }
    r.analysed = true;
    feed_figures();
    r.efficiencies = po.efficiencies;
    r.directivity_dBi = po.directivity_dBi;
    r.pattern = po.pattern;
    r.spillover_sub_eff = po.spillover_sub;
    r.spillover_main_eff = po.spillover_main;
    r.feed_blockage_eff = po.feed_blockage;
    r.beam = po.beam;
    r.beam_phi = po.beam_phi;
    if (reflsyn::model::norm(s.feed_offset) > 0) {
      // The same antenna with its feed at the design point, for the scan loss.
      reflsyn::model::PoOptions focused = options;
      focused.feed_offset = {};
      focused.cuts = false, focused.grid_theta = focused.grid_phi = 0;
      focused.visit = nullptr;
      const reflsyn::model::PoAnalysis reference = reflsyn::model::po_analyse(*antenna, s.feed, focused);
      if (reference.ok) r.scan_loss_dB = reference.directivity_dBi - po.directivity_dBi;
    } else {
      r.scan_loss_dB = 0;
    }
    r.po_sub_samples = po.sampling.sub_samples;
    r.po_main_samples = po.sampling.main_samples;
    r.po_convergence_dB = po.sampling.convergence_dB;
    for (const std::string& figure : po.under_sampled)
      r.findings.push_back(
          {"under-sampled", "the fixed PO sampling is too coarse for " + figure + ", which is left empty"});
    reflsyn::model::Analysis a;
    a.ok = true;
    a.efficiencies = po.efficiencies;
    a.directivity_dBi = po.directivity_dBi;
    a.pattern = po.pattern;
    const double peak = std::pow(10.0, po.directivity_dBi / 10);
    for (const reflsyn::model::PoCut& c : po.cuts) a.cuts.push_back(reflsyn::model::cut_levels(c, peak));
    if (complex_cuts) *complex_cuts = std::move(po.cuts);
    if (grid) *grid = std::move(po.grid);
    reflsyn::solve::add_not_finite(r, analysis_fields(), reflsyn::solve::Group::analysis);
    detail::finish_po(r, s, extras);
    return a;
  }
  reflsyn::model::AnalysisOptions options = go_options(s, grid != nullptr);
  const double go_disc = std::isfinite(disc) && disc > 0 ? disc : 0;
  const bool moved = reflsyn::model::norm(s.feed_offset) > 0 || !s.feed_offset.finite();
  if (moved) {
    if (const std::string why = reflsyn::model::feed_offset_refused(*antenna, s.feed_offset); !why.empty()) {
      r.findings.push_back({"not-analysed", why});
      return std::nullopt;
    }
    options.follow_beam = true;
  }
  reflsyn::model::Analysis a = reflsyn::model::analyse(
      reflsyn::model::DualReflector(*antenna, go_disc, true, s.feed_offset), s.feed, options);
  if (!a.ok) {
    r.findings.push_back({"not-analysed", a.refused});
    return std::nullopt;
  }
  r.beam_phi = a.beam_phi;
  r.scan_loss_dB = 0;
  if (moved) {
    // The same antenna with its feed at the design point, for the scan loss: the same options, so the same
    // grid.
    const reflsyn::model::AnalysisOptions focused = go_options(s, grid != nullptr);
    const reflsyn::model::Analysis reference =
        reflsyn::model::analyse(reflsyn::model::DualReflector(*antenna, go_disc), s.feed, focused);
    r.scan_loss_dB = reference.ok ? reference.directivity_dBi - a.directivity_dBi : NAN;
  }
  r.analysed = true;
  feed_figures();
  r.efficiencies = a.efficiencies;
  r.directivity_dBi = a.directivity_dBi;
  r.pattern = a.pattern;
  r.spillover_sub_eff = a.efficiencies.spillover;
  r.spillover_main_eff = 1;
  r.beam = a.beam;
  r.feed_blockage_eff = 1;
  if (go_disc > 0) {
    // The disc alone, on the grid of the analysis's pattern figures.
    const double reach = std::min(1.0, 8 * s.wavelength / antenna->Dm());
    const reflsyn::model::ApertureField disc_only = reflsyn::model::aperture_field(
        reflsyn::model::DualReflector(*antenna, go_disc, false), s.feed, s.wavelength,
        reflsyn::model::grid_for(antenna->Dm(), s.wavelength, reach));
    r.feed_blockage_eff = reflsyn::model::efficiencies(disc_only).blockage;
  }
  if (complex_cuts) *complex_cuts = go_complex_cuts(a, s.wavelength);
  if (grid) *grid = std::move(a.grid);
  reflsyn::solve::add_not_finite(r, analysis_fields(), reflsyn::solve::Group::analysis, a.unfinished);
  detail::finish_go(r, s, *antenna, go_disc);
  return a;
}

std::optional<reflsyn::model::PoSampling> po_sampling(const Design& r, const AnalysisSettings& s) {
  if (!r.solved) return std::nullopt;
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::extended);
  const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(model_record(r));
  if (!antenna) return std::nullopt;
  // The options analyse gives physical optics (with the grid the settings ask for); the feed's disc shadows
  // but does not change the sampling.
  return reflsyn::model::po_sampling(*antenna, s.feed, po_options(s, true));
}

std::optional<reflsyn::model::AnalysisPlan> go_plan(const Design& r, const AnalysisSettings& s) {
  if (!r.solved) return std::nullopt;
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::extended);
  const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(model_record(r));
  if (!antenna) return std::nullopt;
  const double disc = std::isnan(s.feed_diameter)
                          ? reflsyn::model::horn_diameter(s.feed, antenna->Te(), s.wavelength)
                          : s.feed_diameter;
  return reflsyn::model::plan(
      reflsyn::model::DualReflector(*antenna, std::isfinite(disc) && disc > 0 ? disc : 0), s.feed,
      go_options(s, true));
}

}  // namespace reflsyn
