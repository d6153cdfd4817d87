// The designer's JSON API, as pure functions of a request's query: the query's names are read as options by
// reflsyn-solve's option table and checked as the command line checks them, then run as the library's
// request (reflsyn/request.hpp), so a query answers exactly what the command line answers for the same
// options: the designs as its JSON, the findings and the cuts from the result's values, files from its data.
//
// A query is NAME=VALUE pairs joined by '&', percent-encoded as a browser sends them ('+' is a blank). The
// names are reflsyn-solve's options without their dashes; exact, analyze and no-trace are flags (present
// with an empty value, 1 or true; absent, 0 or false leave them off). Options that read or write files or
// choose threads and formats (input, export, patterns, name, threads, format on /api/solve, max-designs,
// map, trace-optimizer, help) are refused, as is any name not listed. The chooser (require, several times,
// with, without, sort, best) and the optimiser (optimize, max-evaluations, seed) are /api/solve's alone.
// Work per request is bounded before it starts: at most kMaxDesigns designs in a grid (kMaxAnalysedDesigns
// with analyze), one design everywhere else, meshes of at most kMaxMesh points around each rim, far-field
// grids of at most kMaxGridDirections directions, at most kMaxEvaluations designs for the optimiser (which
// never takes method=po: the work of a design it visits is not known before it gets there), and
// physical-optics analyses of at most kMaxPoPairs source-field pairs in all, geometric-optics analyses
// of at most kMaxSeconds of a core by their estimate; beyond a bound the answer is
// 400 with a sentence naming the figure, and nothing has run.
//
//   /api/solve    the JSON array `reflsyn-solve --format json` prints
//   /api/drawing  the cross-section SVG `reflsyn-solve --export` writes (solution=N picks an exact design)
//   /api/cuts     the far-field cuts of --analyze --patterns as JSON: [{"phi": deg, "theta": [deg...],
//                 "co_dB": [...], "cross_dB": [...]}, ...]
//   /api/export   one file `reflsyn-solve --export` writes: format=stl|csv (part=main|sub), obj or svg;
//                 format=cut: the far-field cuts' file (TICRA .cut) of --analyze --patterns;
//                 format=grid or grid-csv with grid=NTHETA,NPHI (and grid-width=DEG): the far-field grid's
//                 .cut or CSV file of --grid
//   /api/envelope the pieces of a regulatory envelope, to draw beside the cuts (below)
//
// A bad query answers 400 with {"error": SENTENCE}, SENTENCE the command line's diagnostic without the
// program's name; an optimisation that finds no design meeting its limits answers 422 with its sentence
// (the status from the kind of the library's error, never from text).
// Nothing here keeps state between calls; calls may run on many threads at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace serve {

inline constexpr double kMaxDesigns = 2000;
inline constexpr double kMaxAnalysedDesigns = 100;
inline constexpr int kMaxMesh = 256;
// The optimiser's evaluations a request (the command line's default: about 3 s of one core with the
// analysis by geometric optics), and the source-field pairs of the physical-optics analyses of a request,
// summed over its designs before any starts: one pair with its share of the far field's sums and the cuts
// is about 25 ns of one core, so a request takes at most about 5 s of a core (the worked design, Dm = 100,
// by physical optics at 50 wavelengths across: 1.1e8 pairs, about 2.6 s).
inline constexpr double kMaxEvaluations = 400;
inline constexpr double kMaxPoPairs = 2e8;
inline constexpr int kMaxGridDirections = 65'160;  // 181 x 360: a degree's steps over the sphere
// The analyses by geometric optics of a request, estimated before any starts (its aperture samples, the
// far-field planes they are projected on and the directions summed; measured on one core of the machine
// the designer was built on, with a margin) and refused beyond kMaxSeconds: the worked design at 1,000
// wavelengths with a grid 90 degrees wide (3e6 samples, some 10 s) is refused, and so is any aperture grid
// of more than about a million samples (some 110 bytes each in memory).
inline constexpr double kMaxSeconds = 5;
// The estimate's other parts: a physical-optics source-field pair, an optimiser's evaluation. A request of
// kHeavySeconds or more is heavy: the server runs kMaxHeavy of them at once (one a core of the machine it
// was measured on), so that their memory stays bounded and cheap requests keep a core.
inline constexpr double kSecondsPerPoPair = 2.5e-8;
inline constexpr double kSecondsPerEvaluation = 7.5e-3;
inline constexpr double kHeavySeconds = 0.5;
inline constexpr double kMaxHeavy = 2;
inline constexpr double kGoSecondsPerSample = 4e-6;
inline constexpr double kGoSecondsPerPlaneSample = 7e-8;
inline constexpr double kGoSecondsPerDirection = 2e-6;

struct Reply {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  std::string filename;  // set: a download (Content-Disposition: attachment)
};

using Params = std::vector<std::pair<std::string, std::string>>;

// The query's pairs in order, percent-decoded. Returns what is wrong (a bad escape, a NUL, an empty name),
// or an empty string.   "a=1&b=x+y" -> {a,1} {b,"x y"}   "a=%4" -> bad escape   "a=%00" -> refused
std::string parse_query(std::string_view query, Params& params);

enum class Endpoint { solve, drawing, cuts, exported };

// The query at `endpoint` spelt as reflsyn-solve's arguments (what the designer answers for it is what the
// command line prints for them), without the ones the endpoint adds itself. Returns what is wrong (a
// refused or unknown name, a flag with a value), or an empty string.
//   option=1&Dm=100&exact=1  ->  --option 1 --Dm 100 --exact
std::string arguments_of(const Params& params, Endpoint endpoint, std::vector<std::string>& args);

// What the caller says about a request's work. `interrupted` (the client gone) is asked between designs and
// inside long analyses: when it answers true the work stops, and the answer (which nobody reads) is an
// error. `admit` is asked once, when the request is within the bounds and before any of its work, with its
// estimated seconds of a core: the slot it returns is held while the request runs, and an empty one
// refuses the request with 503 and a sentence (the server lets kMaxHeavy requests of kHeavySeconds or more
// run at once).
using Interrupted = std::function<bool()>;
struct Work {
  Interrupted interrupted{};
  std::function<std::shared_ptr<void>(double seconds)> admit{};
};
Reply solve(std::string_view query, const Work& work = {});
Reply drawing(std::string_view query, const Work& work = {});
Reply cuts(std::string_view query, const Work& work = {});
Reply exported(std::string_view query, const Work& work = {});
// /api/envelope?mask=s580|s465|fcc25209&size=D_OVER_LAMBDA: the rule's envelope for a main reflector D/lambda
// across, as its pieces (degrees from the beam's peak, gains in dBi): {"name": ..., "co": [{"from", "to",
// "log", "a", "b", "g_from", "g_to"}...], "cross": [...]}; a log piece is a - b log10(theta), a straight one
// runs from g_from to g_to.
Reply envelope(std::string_view query);

// Whether a request's Host header names this machine as a server on a loopback address reads it: exactly
// localhost, 127.0.0.1, [::1] or the address it listens on (`bound`, bracketed when IPv6), in any case and
// with or without a final dot, then nothing or ":PORT" with the server's own port. A name of someone
// else's that merely starts like one of these (127.attacker.example, 127.0.0.1.evil.com, [::1].evil,
// 127.0.0.1@evil.com) is refused.
bool loopback_host(std::string_view host, std::string_view bound, int port);

// A JSON string literal of `text`, quotes included; control characters escaped, bytes above 0x7f kept.
std::string json_string(std::string_view text);

}  // namespace serve
