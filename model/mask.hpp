// Regulatory envelopes of an earth station's off-axis gain, and the margin of a far-field pattern under one.
//
// An envelope is a ceiling on the gain G(theta) in dBi as a function of the angle theta from the beam's
// peak, in degrees (as the rules are written), over a range of theta; every azimuth about the beam is held
// to it. A co-polar line always, a cross-polar line for the rules that have one. The built-in rules, each
// with the lower bound theta_min that depends on the antenna's diameter D in wavelengths where the rule has
// one:
//   s580      ITU-R S.580-6:  29 - 25 log theta from theta_min = max(1, 100 lambda/D) to 20 degrees
//   s465      ITU-R S.465-6:  32 - 25 log theta from theta_min to 48 degrees, -10 dBi from 48 to 180;
//                             theta_min = max(1, 100 lambda/D) for D/lambda >= 50, else
//                             max(2, 114 (D/lambda)^-1.09)
//   fcc25209  47 CFR 25.209(a)(1) and (a)(3): co-polar 29 - 25 log theta from 1.5 to 7 degrees, 8 dBi to 9.2,
//             32 - 25 log theta to 48, -10 dBi to 180; cross-polar 19 - 25 log theta from 1.8 to 7 degrees,
//             -2 dBi to 9.2
// The rules' allowances (S.580's 10 % of sidelobe peaks, 25.209's 10 % of sidelobes in the geostationary
// arc's plane) are not taken: the margin holds every direction, the stricter reading. A user's envelope is
// a table of (theta, gain) corners, the gain linear in theta between them (read_envelope).
//
// The margin of a pattern is the smallest envelope minus pattern, in dB, over every direction the envelope
// covers: positive, the pattern passes. The pattern is a directivity (an antenna without ohmic loss, whose
// gain is its directivity); its cross-polar part is held to the cross-polar line. Two evaluations:
//  - over a callable pattern (mask_margin): a (theta, phi) grid about the beam, rings on every corner of the
//    envelope and between them, spaced half of lambda / D in both directions, D the main reflector's
//    diameter (its lobes are lambda / D apart and the power it radiates is band-limited to 2 D / lambda in
//    the direction cosines, so no lobe falls between samples), then the 32 worst samples, no two within two
//    spacings, are refined by a compass search to the peaks of their lobes, so the margin is that of the
//    lobes' peaks, not of the samples. Far from the beam the spillover past the subreflector beats with the
//    main reflector's field in fringes finer than the grid where the two are alike; the refinement climbs
//    the fringe nearest each worst sample;
//  - over a computed FieldGrid (mask_margin_on_grid), the direct evaluation at its directions alone.
// Angles of results in radians. Pure functions; the callable is evaluated from several threads at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis.hpp"

namespace reflsyn::model {

// One line of an envelope: corners theta (degrees, increasing) with either a law a - b log10(theta) per
// stretch or straight lines between corner gains.
struct EnvelopeLine {
  struct Piece {
    double from = 0, to = 0;      // degrees, from < to
    double a = 0, b = 0;          // log law: a - b log10(theta)
    double g_from = 0, g_to = 0;  // straight: the gains at the ends
    bool log = true;
  };
  std::vector<Piece> pieces;  // contiguous or not, in increasing theta
  bool empty() const { return pieces.empty(); }
  double from() const { return pieces.empty() ? NAN : pieces.front().from; }
  double to() const { return pieces.empty() ? NAN : pieces.back().to; }
  // The ceiling at theta degrees: NaN outside every piece. At a corner shared by two pieces, the lower.
  double at(double theta_deg) const;
};

struct Envelope {
  std::string name;  // "s580", "s465", "fcc25209" or the file's name
  EnvelopeLine co, cross;
};

// A mask as asked for: a built-in rule by name, or a user's table. Its envelope depends on the antenna's
// size for the rules with a lower bound in lambda / D.
struct Mask {
  enum class Rule { s580, s465, fcc25209, table } rule = Rule::s580;
  Envelope table;  // Rule::table
  Envelope envelope(double diameter_wavelengths) const;
  std::string rule_name() const;  // the rule's name, or the table's
};

// "s580" / "s465" / "fcc25209": the rule; anything else nullopt.
std::optional<Mask::Rule> mask_rule_named(std::string_view);

// A user's envelope from CSV text: one corner a line, `theta_deg,gain_dBi` or `theta_deg,gain_dBi,cross_dBi`
// (the cross-polar ceiling; an empty third field leaves a corner without one), blank lines and lines from
// `#` on ignored, and a first line that is not numbers (a header) skipped. Angles in [0, 180] strictly
// increasing, every number finite, at least two corners (and two cross-polar ones when there are any). On
// a bad table: nullopt and `why` the reason, naming the line.
std::optional<Envelope> read_envelope(std::string_view text, const std::string& name, std::string& why);

// The far-field power at (theta, phi) about the beam's peak, radians: co- and cross-polar directivity
// (linear, |co|^2 and |cross|^2 of the analyses' amplitudes).
struct PatternPower {
  double co = 0, cross = 0;
};
using PatternFunction = std::function<PatternPower(double theta, double phi)>;

struct MaskOptions {
  double size = 0;                        // the main reflector's diameter in wavelengths (the lobes' scale)
  double reach = 3.14159265358979323846;  // the widest angle from the beam the pattern holds, radians
  double density = 2;                     // samples a lobe (lambda / D) in each direction
  int refine = 32;                        // worst samples refined to their lobe's peak, per line
  int threads = 1;
  double max_directions = 4e6;  // the grid's bound
};

struct MaskMargin {
  bool ok = false;
  std::string refused;  // why there is no margin (the grid beyond the bound, no envelope within reach)
  double margin_dB = NAN, worst_theta = NAN, worst_phi = NAN;
  double xpol_margin_dB = NAN, xpol_worst_theta = NAN, xpol_worst_phi = NAN;  // NaN: no cross-polar line
  // The envelope's co-polar range ran past the reach: the margin is that of theta up to the reach alone.
  bool partial = false;
  double examined_to = NAN;  // the widest theta examined, radians
  double directions = 0;     // pattern evaluations
};

// The grid's size before it is evaluated: directions of the co-polar and cross-polar passes.
double mask_directions(const Envelope&, const MaskOptions&);
MaskMargin mask_margin(const Envelope&, const PatternFunction&, const MaskOptions&);

// The margin over the grid's directions alone (theta about the grid's axis, taken as the beam's), its
// amplitudes in directivity units; the envelope's directions outside the grid's theta are not examined
// (partial when the envelope runs past the grid's last theta).
MaskMargin mask_margin_on_grid(const Envelope&, const FieldGrid&);

}  // namespace reflsyn::model
