// The exact design engine: every offset Dragonian antenna that meets an option's five prescribed values,
// with a hyperboloidal or an ellipsoidal subreflector, in double precision.
//
// Frame and record conventions are the model's (model.hpp). The engine places the feed at a positive
// distance 2C from Fo along Beta (C > 0). A hyperboloid keeps the signed e and a of the design formulas:
// a > 0 for the branch nearer the feed, a < 0 (and e < 0) for the branch nearer Fo, the classical offset
// Cassegrain. An ellipsoid is reported with e and a positive (semi-major axis a, e = C / a).
//
// Three relations make a design exact, each solved in closed form:
//  - the path relation: the central ray leaves the feed along Tp, meets the subreflector at Po after Ls and
//    is reflected along the line through Fo to Qo, Lm beyond. With r = |Fo Qo| - Lm, Po = r (-sin To, 0,
//    -cos To): r > 0 puts Po between Fo and Qo (a hyperboloid), r < 0 beyond Fo so that the rays cross at Fo
//    (an ellipsoid). The triangle Fo, feed, Po gives Ls sin Ts = r sin(Beta - To) and 2C sin Ts =
//    r sin(Tp - To), with Ts = Tp - Beta.
//  - the axis condition for zero cross-polarisation: the feed axis line meets the conic a second time on the
//    paraboloid's axis, so that the feed direction opposite to the feed axis is imaged by the subreflector
//    onto the direction +z. Feed and subreflector then act as one paraboloid symmetric about the feed axis.
//    With the conic's mapping of feed directions tan((t - Beta)/2) = M tan((p - Beta)/2) (feed rotation p,
//    main-reflector angle t, M = (1 - e)/(1 + e) for the signed e of the design formulas), the condition
//    reads tan(Ts/2) = -M tan(Beta/2), and with the central ray's image To it fixes the subreflector axis:
//    tan Beta = (1 - cos Tp) / (sin Tp - tan(To/2)), one line through Fo, the feed on one side of it.
//  - the aperture relation: that equivalent paraboloid has the focal length |Feq| = |Fo Qo| Ls / |r| =
//    F |sin Ts / sin Beta|, and images the feed cone of half angle Te onto a circle of diameter
//    Dm = 4 |Feq| tan(Te/2) centred at the height H of Qo.
//
// Never throws; no global or static mutable state, so designs can be computed on several threads.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace reflsyn::model {

// Which subreflectors the engine may return.
enum class Family { hyperboloid, ellipsoid, any };
std::optional<Family> family_of(std::string_view text);  // "hyperboloid", "ellipsoid", "any"
bool admits(Family, Kind);

// One exact design, complete.
struct ExactDesign {
  Record record;  // every field filled, in the conventions above
  Kind kind = Kind::hyperboloid_near_feed;
  Vec3 feed;          // -2C (sin Beta, 0, cos Beta)
  Measures measures;  // reflsyn::model::measure(record): traced measures and findings
};

struct ExactDesigns {
  std::vector<ExactDesign> designs;  // none, one or several, in increasing order of To, then of Beta
  // Why a candidate design was not returned: which relation cannot be met and its bound. Present whenever
  // designs is empty; may also be present beside designs (a candidate of the same values that failed).
  std::vector<Finding> findings;
};

// The prescribed values of each option, read from the record's fields of the same names (the rest of the
// record is ignored): option 1 Dm Lm Te To Tp; 2 Dm F Lm Te Tp; 3 Dm F Ls Te Tp; 4 Dm Ls Te To Tp;
// 5 Dm Lm Ls To Tp. Angles in radians. A bad option or value gives no design and the finding out-of-range.
// Finding codes, each naming the relation that cannot be met: out-of-range, not-finite, offset-not-negative,
// axis-condition, aperture (the feed cone Dm needs reaches 90 degrees), negative-length (the path relation:
// the bound on the prescribed length), no-hyperboloid and no-ellipsoid (the values need the other kind),
// ray-misses (a ray of the feed cone misses a reflector or meets the subreflector outside the paraboloid),
// undetermined (options 1, 4 and 5 with Tp = To = 0: every eccentricity meets the axis condition).
//
// On-axis antennas. With the feed axis along the paraboloid's axis (Tp = 0), options 2 and 3 give the
// classical symmetric antennas, To = Beta = H = 0 and Qo the vertex: the Cassegrain (a hyperboloid, the
// branch nearer Fo, between Fo and the vertex) and the Gregorian (an ellipsoid beyond Fo), each with the
// magnification m = Dm / (4 F tan(Te/2)) > 1 of its focal length. Their subreflector shadows the middle of
// the aperture (the finding blocked), and the feed's disc too where it stands in front of the vertex.
ExactDesigns exact_designs(int option, const Record& prescribed, Family family);

}  // namespace reflsyn::model
