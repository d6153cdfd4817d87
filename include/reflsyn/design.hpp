// Designing an offset Dragonian antenna: one entry point from an option's prescribed values to the design,
// with an explicit engine, and the design value type every program, the Python module and the server use.
//
// Engines:
//  - reference: the console program's design formulas in single precision, subnormal results flushed to
//    zero, exactly as `reflsyn` computes them (its report prints these numbers);
//  - extended: the same formulas evaluated in double, each named quantity stored in single precision, as
//    `reflsyn-extended` computes them;
//  - exact: every antenna that meets the five values exactly (model/engine.hpp), with a hyperboloidal or an
//    ellipsoidal subreflector, in double precision. None, one or several designs.
// Each engine owns its arithmetic: the entry point sets the floating-point environment it needs for the
// call and restores the caller's; no caller sets a guard. Values handed in as double stay double for the
// exact engine; the formulas' engines round each prescribed value to single precision once, as the console
// program reads a typed number.
//
// Frames and units are the model's (model/model.hpp): lengths in the design's unit, angles typed in degrees
// and held in radians. Every function is a pure function of its arguments, safe on any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry.hpp"
#include "model/analysis.hpp"
#include "model/engine.hpp"
#include "model/mask.hpp"
#include "model/model.hpp"
#include "model/noise.hpp"
#include "model/po.hpp"
#include "reflsyn/error.hpp"
#include "reflsyn/schema.hpp"
#include "solve/shape.hpp"

namespace reflsyn {

enum class Engine : uint8_t { reference, extended, exact };
// "reference" / "extended" / "exact"; an unknown word gives nullopt.
std::string_view engine_name(Engine);
std::optional<Engine> engine_named(std::string_view);

// Which subreflectors the exact engine may return: hyperboloid, ellipsoid or any.
using Family = reflsyn::model::Family;

// An option and its five prescribed values, by Parameter; angles in degrees. The two values the option
// does not prescribe are ignored.
struct Prescription {
  int option = 0;
  std::array<double, kParameterCount> values{};
};

struct DesignSettings {
  Engine engine = Engine::reference;
  Family family = Family::any;  // the exact engine only
  bool trace = true;            // measure the exact antenna (traced edges, rim, clearances, blocking)
};

// One design as the programs report it. The fields each program writes are read off it by the field
// table (reflsyn/records.hpp).
struct Design {
  int option = 0;
  int64_t index = 0;                               // 1, 2, ... in input order (set by the caller)
  bool solved = false;                             // false: no design (bad input, or no exact solution)
  std::array<bool, kParameterCount> prescribed{};  // the option's five
  std::array<double, kParameterCount> typed{};     // the prescribed values as given, angles in degrees
  reflsyn::geometry::Design design;                // reference/extended: the formulas' record (radians)
  bool traced = false;                             // the exact antenna's measures are in `measures`
  reflsyn::model::Measures measures;
  std::vector<reflsyn::model::Finding> findings;  // the model's, then not-finite, not-analysed, ...
  // The analysis (reflsyn::analyse): the figures below are known when `analysed`.
  bool analysed = false;
  reflsyn::model::Efficiencies efficiencies;
  double directivity_dBi = NAN;
  reflsyn::model::PatternFigures pattern;  // angles in radians
  // Both methods fill these too: the feed power the subreflector intercepts, the share of that power its
  // field carries into the main reflector (model/po.hpp; 1 by geometric optics), the blockage of the feed's
  // disc alone, and the beam peak's angle from the main reflector's axis in radians (0 by geometric optics,
  // which takes the beam on the axis, unless the feed is moved off its design point).
  double spillover_sub_eff = NAN, spillover_main_eff = NAN, feed_blockage_eff = NAN, beam = NAN;
  // Physical optics: the samples it used on each reflector and the last change of its converged output
  // relative to the peak field in dB (NaN for a fixed sampling, and by geometric optics).
  double po_sub_samples = NAN, po_main_samples = NAN, po_convergence_dB = NAN;
  // With an envelope (AnalysisSettings::mask): the smallest envelope-minus-pattern in dB over the directions
  // examined, its direction about the beam's peak (radians), and the cross-polar line's margin (NaN when the
  // envelope has none). With a scene (AnalysisSettings::scene): the antenna temperature (K) and G/T (dB/K).
  double mask_margin_dB = NAN, mask_worst = NAN, mask_worst_phi = NAN, mask_xpol_margin_dB = NAN;
  double antenna_temperature_K = NAN, G_over_T_dBK = NAN;
  // With random surface errors (AnalysisSettings::surface): Ruze's estimate of the efficiency they leave,
  // exp(-(4 pi rms cos(incidence) / lambda)^2) on each rough reflector, averaged over the rays the feed
  // sends through the reflectors weighted by their power (either method; physical optics computes the
  // loss itself in its directivity and efficiencies, and this is the estimate to hold it against).
  double ruze_eff = NAN;
  double surface_seed = NAN;  // the seed of the surfaces analysed
  double frequency_Hz = NAN;  // the analysis's frequency, when the design's unit is known (the caller's)
  // With the feed moved (AnalysisSettings::feed_offset, either method): the beam peak's azimuth about the
  // axis (radians, from +x towards +y) and the peak directivity's drop from the design's feed point's (dB).
  double beam_phi = NAN, scan_loss_dB = NAN;
  // The feed's own figures: its far field's mean taper at Te relative to its peak and its cross-polar peak
  // within Te (dB, -300 for a purely polarised feed), and its phase centre along its axis from a file's
  // origin (length unit; 0 for the analytic feeds), which the analysis places at the feed point.
  double feed_taper_dB = NAN, feed_xpol_dB = NAN, feed_phase_centre = NAN;
  // The exact engine: the design's double record in place of `design`, its subreflector's kind, and which
  // of the designs that meet the values it is (1, 2, ...; 0 when none does, and then `solved` is false but
  // the prescribed values are kept).
  bool exact = false;
  reflsyn::model::Record record;
  reflsyn::model::Kind kind{};
  int solution = 0;
  // The antenna's size from the exact model, known when `shaped` (with the trace, when the antenna can be
  // built), and the wavelength of the analysis (NaN before reflsyn::analyse), for sizes in wavelengths.
  bool shaped = false;
  reflsyn::solve::Shape shape;
  double wavelength = NAN;
  // Place in a ranked output (1 is written first); 0 in input order, by `index`.
  int64_t order = 0;
};

// The designs that meet `p`: one for the formulas' engines (with the finding not-finite where a reported
// value is not finite); for the exact engine one per solution, in the engine's order, or one unsolved
// design carrying the findings that say why none exists. Throws Error (usage) for an option outside 1-5,
// or a family other than `any` with a formulas' engine.
std::vector<Design> design(const Prescription& p, const DesignSettings& settings = {});

// The design formulas of `option` (1 to 5) on the record, in the arithmetic of `engine` (reference or
// extended; exact is refused with Error). The only way into the formulas outside the console dialogue.
void solve_formulas(int option, reflsyn::geometry::Design& record, Engine engine);

// The record the exact model reads for a design: the exact design's own, or the formulas' record widened.
reflsyn::model::Record model_record(const Design&);

// The method of an analysis: geometric optics (the aperture field of traced rays, model/analysis.hpp) or
// physical optics on both reflectors (model/po.hpp).
enum class Method : uint8_t { go, po };
// "go" / "po"; an unknown word gives nullopt.
std::string_view method_name(Method);
std::optional<Method> method_named(std::string_view);

// The settings of an analysis.
struct AnalysisSettings {
  double wavelength = NAN;  // in the design's length unit
  reflsyn::model::Feed feed;
  bool cuts = false;  // also the three cuts (phi = 0, 45, 90 degrees)
  Method method = Method::go;
  // The feed's opaque disc (model/feed.hpp), in the design's length unit: NaN for the corrugated horn that
  // gives the feed's taper (reflsyn::model::horn_diameter; the corrugated feed's own aperture), 0 for none.
  // It shadows the aperture in both methods.
  double feed_diameter = NAN;
  // Physical optics: 0 (the default) chooses the sampling from the far field asked for and converges it
  // to po_accuracy_dB (negative, relative to the peak field); a positive po_sampling instead takes the
  // fixed wavelength sampling scaled by it (model/po.hpp).
  double po_sampling = 0;
  double po_accuracy_dB = -80;
  int threads = 0;  // physical optics: threads inside one analysis (0: one per core)
  // The cuts' window, both methods: points across each cut, its half width (radians; 0: asin(15 lambda /
  // Dm)) and its planes (radians).
  int cut_points = 1001;
  double cut_half_width = 0;
  std::vector<double> cut_phi = {0, std::numbers::pi / 4, std::numbers::pi / 2};
  bool ptd = false;  // physical optics: with the rims' edge corrections (model/ptd.hpp)
  // The far field on a (theta, phi) grid about the beam axis, when both counts are positive: grid_theta
  // angles from the axis out to grid_half_width (radians; 0: the cuts' half width, asin(15 lambda / Dm);
  // at most 90 degrees by geometric optics, 180 by physical optics), at grid_phi azimuths a whole turn round
  // from phi = 0 (reflsyn::model::FieldGrid). A grid wider than the cuts samples either method more finely,
  // and its figures move within their accuracy; by physical optics the grid's sums count in the bounds of one
  // analysis.
  int grid_theta = 0, grid_phi = 0;
  double grid_half_width = 0;
  // An envelope to hold the pattern to (model/mask.hpp). By physical optics the pattern over the envelope's
  // whole range, to 180 degrees from the beam; by geometric optics, whose aperture field holds neither the
  // spillover nor the rims' diffraction, only within kGoMaskReach of the beam, with the finding
  // mask-partial when the envelope runs further.
  std::optional<reflsyn::model::Mask> mask;
  // The noise scene (model/noise.hpp; its zenith sky temperature given): the antenna temperature over the
  // whole sphere by physical optics; by geometric optics the spillover-weighted estimate, with the finding
  // noise-estimate. receiver_K: the receiver's noise temperature added for G/T.
  std::optional<reflsyn::model::Scene> scene;
  double receiver_K = 0;
  // Asked inside the long loops of a geometric-optics analysis (reflsyn::model::Interrupted): when it answers
  // true the analysis stops, and the design gets not-analysed saying it was interrupted.
  reflsyn::model::Interrupted interrupted{};
  // Random errors of the reflectors' surfaces (model/surface.hpp; correlation NaN: Dm / 20): physical
  // optics applies them to its currents; both methods give Ruze's estimate (Design::ruze_eff).
  reflsyn::model::SurfaceErrors surface;
  // The feed moved off its design point, length unit, main-reflector frame, its pointing kept: physical
  // optics integrates it (model/po.hpp), geometric optics traces it (model/aperture.hpp, DualReflector).
  reflsyn::model::Vec3 feed_offset{};
};

// The widest angle from the beam at which geometric optics' pattern is held to an envelope: past it the
// feed's and the subreflector's spillover and the rims' diffraction, which the aperture field leaves out,
// make the pattern.
inline constexpr double kGoMaskReach = 30 * 3.14159265358979323846 / 180;

// Analyses a solved design by the settings' method: fills its analysis fields (and its wavelength, whatever
// the outcome) and returns the analysis
// (GO: the aperture field and the cuts when asked; PO: its figures and the cuts' levels, no aperture field).
// With `cuts` and a non-null `complex_cuts`, the cuts are also given as complex Ludwig-3 amplitudes, scaled
// so that |co|^2 + |cross|^2 is the directivity (the feed radiating 4 pi W). With the settings' grid and a
// non-null `grid`, the grid in the same units: by geometric optics each azimuth is scaled as its cut, so
// that the co-polar field on the axis has the directivity's magnitude; by physical optics the amplitudes
// are absolute. The planes phi = 0, 45 and 90 degrees of a grid as wide as the cuts hold the cuts' values at
// the same angles (the opposite half-planes their negative angles). A design that cannot be analysed (PO:
// also one whose sampling is beyond the bounds of one analysis) gets the finding not-analysed with a
// sentence saying why, and nullopt; an unsolved design gives nullopt and no finding.
std::optional<reflsyn::model::Analysis> analyse(Design& d, const AnalysisSettings& settings,
                                                std::vector<reflsyn::model::PoCut>* complex_cuts = nullptr,
                                                reflsyn::model::FieldGrid* grid = nullptr);

// The sampling a physical-optics analysis of a solved design takes with these settings (its samples on
// each reflector, its source-field pairs, its memory), and why it is beyond the bounds of one analysis when
// it is (reflsyn::model::PoSampling::refused): the work of analyse's PO, known before any of it starts and
// cheap beside it. nullopt for an unsolved design or one whose antenna cannot be built (analyse does no work
// on those either). The method in the settings is not read.
std::optional<reflsyn::model::PoSampling> po_sampling(const Design& d, const AnalysisSettings& settings);

// The plan of a geometric-optics analysis of a solved design with these settings (its aperture grid and
// the rays it traces at the most; reflsyn::model::AnalysisPlan), known before any of it starts and cheap
// beside it, with the settings' grid counted as analyse counts it. nullopt for an unsolved design or one
// whose antenna cannot be built. The method in the settings is not read.
std::optional<reflsyn::model::AnalysisPlan> go_plan(const Design& d, const AnalysisSettings& settings);

class FileSet;  // reflsyn/files.hpp

// The settings of a design's exported files.
struct ExportSettings {
  int mesh = 64;     // points around each rim, 8 to 4096
  std::string unit;  // the design's length unit ("m", "mm", ...), said in the drawing; empty: unnamed
  // The unit the meshes and rims are written in: its name (said in the STL header and the OBJ's comment;
  // empty: the design's unit, unnamed) and the number of such units in one of the design's.
  std::string file_unit;
  double file_scale = 1;
  // false: every surface in the main-reflector frame; true: each reflector in its own frame, its vertex at
  // the origin and its axis along z (solve/export.hpp's LocalFrame, given in the OBJ's comments).
  bool local_frames = false;
};

// Adds a solved design's antenna to `files` as `reflsyn-solve --export` does, in the existing directory
// `dir`: NAME-main.stl, NAME-sub.stl, NAME.obj, NAME-main-rim.csv, NAME-sub-rim.csv and the cross-section
// NAME.svg, written as temporaries that appear together when the set is committed (reflsyn/files.hpp). A
// design whose surfaces cannot be built or meshed gets the finding not-exported. Returns "cannot write
// FILE: REASON" when a file cannot be written (the design gets no finding then), else an empty string.
std::string export_files(Design& d, FileSet& files, const std::string& dir, const std::string& name,
                         const ExportSettings& settings = {});

}  // namespace reflsyn
