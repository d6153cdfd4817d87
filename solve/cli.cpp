// The command line of reflsyn-solve and the run: options from one table, the designs from the command
// line, a grid or an input file, each solved, measured, written and exported in input order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <istream>
#include <new>
#include <numbers>
#include <optional>
#include <ostream>
#include <thread>
#include <type_traits>

#include "arith/arith.hpp"
#include "dialogue/dialogue.hpp"
#include "model/engine.hpp"
#include "model/model.hpp"
#include "reflsyn/design.hpp"
#include "reflsyn/files.hpp"
#include "reflsyn/version.hpp"
#include "solve/columns.hpp"
#include "solve/export.hpp"
#include "solve/map.hpp"
#include "solve/optimize.hpp"
#include "solve/output.hpp"
#include "solve/patterns.hpp"
#include "solve/request.hpp"
#include "solve/solve.hpp"

namespace reflsyn::solve {
namespace {

constexpr std::string_view kProgram = "reflsyn-solve";
// --sort without --best keeps every design to order them: at most this many.
constexpr int64_t kSortAll = 1'000'000;
// The largest grid a map draws, one cell per design.
constexpr int64_t kMapCells = 250'000;
// The largest far-field grid of one design (--grid): some 120 MB of CSV and 70 MB of .cut file. Its
// azimuths, each an aperture integral of its own by geometric optics, and its angles from the axis.
constexpr int64_t kGridDirections = 1'000'000;
constexpr int64_t kGridAzimuths = 1440;
constexpr int64_t kGridAngles = 10'001;

// The seven parameters, by reflsyn::dialogue::ParameterIndex: name, whether typed in degrees, the record's
// member.
struct Parameter {
  std::string_view name;
  bool angle;
  float reflsyn::geometry::Design::*member;
};
constexpr Parameter kParameters[7] = {
    {"Dm", false, &reflsyn::geometry::Design::Dm}, {"F", false, &reflsyn::geometry::Design::F},
    {"Lm", false, &reflsyn::geometry::Design::Lm}, {"Ls", false, &reflsyn::geometry::Design::Ls},
    {"Te", true, &reflsyn::geometry::Design::Te},  {"To", true, &reflsyn::geometry::Design::To},
    {"Tp", true, &reflsyn::geometry::Design::Tp},
};

int parameter_named(std::string_view name) {
  for (int p = 0; p < 7; ++p)
    if (kParameters[p].name == name) return p;
  return -1;
}

// ---------------------------------------------------------------------------------------------------------
// The options. Each setter checks its value and returns what is wrong, or an empty string.
using Setter = std::string (*)(Options&, std::string_view);

struct Flag {
  std::string_view name;   // with its two dashes
  std::string_view value;  // the value's placeholder in --help; empty: the flag takes no value
  bool repeatable;
  std::string_view help;
  Setter set;
};

// Decimal digits only: "1e1", "10.0" or "+10" are not whole numbers as typed.
std::string whole_number(std::string_view text, double low, double high, double& out) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || ec != std::errc() ||
      end != text.data() + text.size() || !(v >= low && v <= high) || v != std::floor(v))
    return "needs a whole number from " + std::to_string(static_cast<int64_t>(low)) + " to " +
           std::to_string(static_cast<int64_t>(high)) + ", not " + quoted(text);
  out = v;
  return {};
}

// A whole-number option from Low to High into the member M of the options.
template <auto M, int64_t Low, int64_t High>
std::string set_whole(Options& o, std::string_view text) {
  double v = 0;
  std::string why = whole_number(text, static_cast<double>(Low), static_cast<double>(High), v);
  if (why.empty()) o.*M = static_cast<std::remove_reference_t<decltype(o.*M)>>(v);
  return why;
}

// A prescribed value, read in double precision; the formulas' engines read it again in single precision
// once the engine is known (check).
template <int P>
std::string set_value(Options& o, std::string_view text) {
  double v = 0;
  const std::string why = parse_number(text, v);
  if (!why.empty()) return quoted(text) + " " + why;
  o.value[P] = v;
  o.value_text[P] = std::string(text);
  return {};
}

// The wavelength of a band study's value, in the designs' unit.
double study_wavelength(const Options& o, double value) {
  if (o.study && o.study->parameter == StudyParameter::frequency) return 299792458.0 / value / *o.unit;
  return value;
}

std::string set_vary(Options& o, std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return "needs NAME=START:STOP:STEP";
  const std::string_view name = text.substr(0, eq);
  if (name == "surface_seed" || name == "wavelength" || name == "frequency" || name == "feed_dx" ||
      name == "feed_dy" || name == "feed_dz") {
    if (o.study) return "only one of surface_seed, wavelength and frequency can be varied";
    Study study{name == "surface_seed" ? StudyParameter::surface_seed
                : name == "wavelength" ? StudyParameter::wavelength
                : name == "frequency"  ? StudyParameter::frequency
                : name == "feed_dx"    ? StudyParameter::feed_dx
                : name == "feed_dy"    ? StudyParameter::feed_dy
                                       : StudyParameter::feed_dz,
                std::string(name),
                {}};
    const std::string range(text.substr(eq + 1));
    if (std::count(range.begin(), range.end(), ':') != 2) return study.name + " needs START:STOP:STEP";
    if (std::string why = parse_range(range, study.range); !why.empty()) return study.name + " " + why;
    const Range& r = study.range;
    const double last = r.exact_value(static_cast<int64_t>(r.count) - 1);
    if (study.parameter == StudyParameter::surface_seed) {
      // Whole numbers throughout when the first value and the step are whole.
      if (r.start != std::floor(r.start) || r.step != std::floor(r.step) || !(std::min(r.start, last) >= 0) ||
          !(std::max(r.start, last) <= 9007199254740992.0))
        return study.name + ": the seeds must be whole numbers from 0 to 9007199254740992";
    } else if (study.parameter == StudyParameter::wavelength ||
               study.parameter == StudyParameter::frequency) {
      if (!(std::min(r.start, last) > 0)) return study.name + ": the values must be positive";
    }
    o.study = std::move(study);
    return {};
  }
  const int p = parameter_named(text.substr(0, eq));
  if (p < 0) return quoted(text.substr(0, eq)) + " is none of Dm F Lm Ls Te To Tp";
  for (const Vary& v : o.vary)
    if (v.parameter == p) return std::string(kParameters[p].name) + " is varied twice";
  Vary v{p, {}};
  std::string range(text.substr(eq + 1));
  if (std::count(range.begin(), range.end(), ':') == 1) {
    // START:STOP: bounds for --optimize. The step given to the range reader only orders the two.
    v.stepless = true;
    if (!parse_range(range + ":1", v.range).empty())
      range += ":-1";
    else
      range += ":1";
  }
  if (std::string why = parse_range(range, v.range); !why.empty())

    return std::string(kParameters[p].name) + " " + why;
  o.vary.push_back(v);
  return {};
}

// Each item of a comma-separated list through `take`, in order; the first refusal, or an empty string.
template <class Take>
std::string each_item(std::string_view text, const Take& take) {
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (std::string why = take(item); !why.empty()) return why;
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
}

std::string set_columns(Options& o, std::string_view text) {
  o.columns.clear();
  return each_item(text, [&](std::string_view name) -> std::string {
    const int p = parameter_named(name);
    if (p < 0) return quoted(name) + " is none of Dm F Lm Ls Te To Tp";
    if (std::find(o.columns.begin(), o.columns.end(), p) != o.columns.end())
      return std::string(name) + " is named twice";
    o.columns.push_back(p);
    return {};
  });
}

std::string set_format(Options& o, std::string_view text) {
  static constexpr std::pair<std::string_view, Format> kFormats[] = {
      {"csv", Format::csv}, {"json", Format::json}, {"jsonl", Format::jsonl}, {"text", Format::text}};
  for (const auto& [name, format] : kFormats)
    if (text == name) {
      o.format = format;
      return {};
    }
  return "needs csv, json, jsonl or text, not " + quoted(text);
}

std::string set_arithmetic(Options& o, std::string_view text) {
  if (text != "reference" && text != "extended") return "needs reference or extended, not " + quoted(text);
  o.reference = text == "reference";
  o.arithmetic_given = true;
  return {};
}

// A name is a file name stem and a title inside the files: no path separator, no control character (a
// line break would add lines to an OBJ file), valid UTF-8.
std::string set_name(Options& o, std::string_view text) {
  if (text.empty() || text == "." || text == ".." || text.find_first_of("/\\") != std::string_view::npos)
    return "needs a file name without '/'";
  for (size_t k = 0; k < text.size();) {
    const size_t n = utf8_sequence(text.substr(k));
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (n == 0 || c < 0x20 || c == 0x7f ||
        (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[k + 1]) < 0xa0))
      return "needs a file name of printable characters, not " + quoted(text);
    k += n;
  }
  o.name = std::string(text);
  return {};
}

// A positive finite number (a wavelength, a frequency).
// A whole text read as a finite double; false for anything else.   "-12" -> true   "1x", "inf", "" -> false
bool finite_number(std::string_view text, double& v) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
}

std::string positive_number(std::string_view text, std::optional<double>& out) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v > 0)) return "needs a positive number, not " + quoted(text);
  out = v;
  return {};
}

std::string set_unit(Options& o, std::string_view text) {
  if (const std::optional<reflsyn::Unit> u = reflsyn::unit_named(text))
    return (o.unit = u->metres, o.unit_name = std::string(u->name), std::string());
  return "needs m, cm, mm, in or ft, not " + quoted(text);
}

std::string set_feed(Options& o, std::string_view text) {
  const std::optional<reflsyn::model::FeedPattern> p = reflsyn::model::pattern_of(text);
  if (!p) return "needs cosq, gaussian, gaussian-beam or corrugated, not " + quoted(text);
  o.feed_model.pattern = *p;
  o.feed = "--feed";
  o.feed_flags.push_back("--feed");
  return {};
}

std::string set_taper(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v < 0)) return "needs a negative edge taper in dB, not " + quoted(text);
  o.feed_model.taper_dB = v;
  o.feed = "--taper";
  o.feed_flags.push_back("--taper");
  return {};
}

std::string set_method(Options& o, std::string_view text) {
  // po+ptd: physical optics with the rims' edge corrections.
  o.ptd = text == "po+ptd";
  const std::optional<reflsyn::Method> m = reflsyn::method_named(o.ptd ? "po" : text);
  if (!m) return "needs go, po or po+ptd, not " + quoted(text);
  o.po = *m == reflsyn::Method::po;
  o.feed = "--method";
  return {};
}

std::string set_feed_diameter(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v >= 0)) return "needs a diameter of 0 or more, not " + quoted(text);
  o.feed_diameter = v;
  o.feed = "--feed-diameter";
  return {};
}

// The PO sampling factor: the samples on each reflector grow as its square and the work as its fourth
// power, so beyond 8 no design's grid would fit in memory.
std::string set_po_sampling(Options& o, std::string_view text) {
  std::optional<double> v;
  if (std::string problem = positive_number(text, v); !problem.empty()) return problem;
  if (*v < 0.25 || *v > 8)
    return "needs a factor from 0.25 to 8 (finer grids do not fit in memory), not " + quoted(text);
  o.po_sampling = *v;
  o.feed = "--po-sampling";
  return {};
}

// --grid NTHETA,NPHI: angles from the axis (the axis and the edge included) and azimuths a whole turn round.
//   "91,72" -> 91 x 72   "1,4" -> refused (no step from the axis)   "91" -> refused
std::string set_grid(Options& o, std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return "needs NTHETA,NPHI, not " + quoted(text);
  double n_theta = 0, n_phi = 0;
  if (std::string why = whole_number(text.substr(0, comma), 2, kGridAngles, n_theta); !why.empty())
    return "NTHETA " + why;
  if (std::string why = whole_number(text.substr(comma + 1), 1, kGridAzimuths, n_phi); !why.empty())
    return "NPHI " + why;
  if (n_theta * n_phi > static_cast<double>(kGridDirections))
    return std::to_string(static_cast<int64_t>(n_theta)) + " x " +
           std::to_string(static_cast<int64_t>(n_phi)) + " directions, more than the " +
           std::to_string(kGridDirections) + " of one design's grid";
  o.grid_theta = static_cast<int>(n_theta);
  o.grid_phi = static_cast<int>(n_phi);
  return {};
}

std::string set_grid_width(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v > 0 && v <= 180)) return "needs an angle above 0 and up to 180 degrees, not " + quoted(text);
  o.grid_width = v;
  return {};
}

// The cuts' window: their half width (above 0, up to 180 degrees), their points (3 to kMaxCutPoints)
// and their planes (finite azimuths in degrees, at most kMaxCutPlanes).
constexpr double kMaxCutPoints = 100001, kMaxCutPlanes = 360;
std::string set_cut_width(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v > 0 && v <= 180)) return "needs an angle above 0 and up to 180 degrees, not " + quoted(text);
  o.cut_width = v;
  return {};
}
std::string set_cut_phi(Options& o, std::string_view text) {
  std::vector<double> planes;
  std::string why = each_item(text, [&](std::string_view item) -> std::string {
    double v = 0;
    if (!finite_number(item, v)) return quoted(item) + " is not a number";
    if (!(std::abs(v) <= 360)) return "needs azimuths from -360 to 360 degrees, not " + quoted(item);
    if (planes.size() >= kMaxCutPlanes) return "takes at most 360 planes";
    planes.push_back(v);
    return {};
  });
  if (!why.empty()) return why;
  o.cut_phi = std::move(planes);
  return {};
}
std::string set_po_accuracy(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v < 0 && v >= -200)) return "needs a level below 0 dB and down to -200, not " + quoted(text);
  o.po_accuracy = v;
  return {};
}

// --mask s580|s465|fcc25209|FILE: a built-in rule, else a CSV envelope read whole now.
std::string set_mask(Options& o, std::string_view text) {
  reflsyn::model::Mask mask;
  if (const std::optional<reflsyn::model::Mask::Rule> rule = reflsyn::model::mask_rule_named(text)) {
    mask.rule = *rule;
  } else {
    const std::string path(text);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
      return quoted(text) +
             " is neither an envelope (s580, s465, fcc25209) nor a readable file: " + std::strerror(errno);
    std::string content;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && content.size() < (1u << 20))
      content.append(buffer, n);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return "cannot read " + path;
    if (content.size() >= (1u << 20)) return path + ": an envelope of more than 1 MB";
    std::string why;
    std::optional<reflsyn::model::Envelope> e = reflsyn::model::read_envelope(content, path, why);
    if (!e) return path + ": " + why;
    mask.rule = reflsyn::model::Mask::Rule::table;
    mask.table = std::move(*e);
  }
  o.mask = std::move(mask);
  o.selection.mask = true;
  return {};
}

// A temperature in kelvin, 0 or more.
template <std::optional<double> Options::*M>
std::string set_kelvin(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v >= 0 && v <= 1e6)) return "needs a temperature in kelvin from 0 to 1e6, not " + quoted(text);
  o.*M = v;
  return {};
}

std::string set_elevation(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v >= 0 && v <= 90))
    return "needs an angle from 0 to 90 degrees above the horizon, not " + quoted(text);
  o.elevation = v;
  o.selection.noise = true;
  return {};
}

// --feed-offset DX,DY,DZ: three numbers.
std::string set_feed_offset(Options& o, std::string_view text) {
  double v[3] = {};
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = rest.find(',');
    if ((comma == std::string_view::npos) != (i == 2)) return "needs DX,DY,DZ, not " + quoted(text);
    if (!finite_number(rest.substr(0, comma), v[i])) return "needs DX,DY,DZ, not " + quoted(text);
    if (i < 2) rest = rest.substr(comma + 1);
  }
  o.feed_offset = {v[0], v[1], v[2]};
  o.selection.scan = true;
  return {};
}

// The random surface errors' settings.
std::string set_surface_rms(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v >= 0)) return "needs an rms error of 0 or more, length unit, not " + quoted(text);
  o.surface.rms = v;
  o.selection.surface = true;
  return {};
}

std::string set_surface_correlation(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (!(v > 0)) return "needs a positive correlation length, not " + quoted(text);
  o.surface.correlation = v;
  return {};
}

std::string set_surface_seed(Options& o, std::string_view text) {
  double v = 0;
  std::string why = whole_number(text, 0, 9007199254740992.0, v);
  if (why.empty()) o.surface.seed = static_cast<std::uint64_t>(v);
  return why;
}

std::string set_surface_which(Options& o, std::string_view text) {
  if (text == "main")
    o.surface.which = reflsyn::model::SurfaceWhich::main;
  else if (text == "sub")
    o.surface.which = reflsyn::model::SurfaceWhich::sub;
  else if (text == "both")
    o.surface.which = reflsyn::model::SurfaceWhich::both;
  else
    return "needs main, sub or both, not " + quoted(text);
  return {};
}

std::string set_polarisation(Options& o, std::string_view text) {
  const std::optional<reflsyn::model::Polarisation> p = reflsyn::model::polarisation_of(text);
  if (!p) return "needs x, y, rhc or lhc, not " + quoted(text);
  o.feed_model.polarisation = *p;
  o.feed = "--polarisation";
  o.feed_flags.push_back("--polarisation");
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// The real feeds: a tabulated pattern (.cut file), the Gaussian beam and the corrugated horn.

// The feed's tabulated pattern, read from `name` (a file's path, or the name its content was given under).
void use_feed_table(Options& o, reflsyn::model::FeedTable&& table, std::string_view name) {
  o.feed_model.pattern = reflsyn::model::FeedPattern::file;
  o.feed_model.table = std::make_shared<const reflsyn::model::FeedTable>(std::move(table));
  o.feed_pattern_path = std::string(name);
  o.feed = "--feed-pattern";
  o.feed_flags.push_back("--feed-pattern");
}

// --feed-pattern FILE: read at once, so that a bad file stops the run before anything is written.
std::string set_feed_pattern(Options& o, std::string_view text) {
  if (text.empty()) return "needs a .cut file";
  std::string error;
  std::optional<reflsyn::model::FeedTable> table = reflsyn::model::FeedTable::read(std::string(text), error);
  if (!table) return error;
  use_feed_table(o, std::move(*table), text);
  return {};
}

// A feed's length (--waist, --horn-radius, --horn-slant-length): positive; the phase centre: any number.
template <double reflsyn::model::Feed::*M, bool Positive>
std::string set_feed_length(Options& o, std::string_view text) {
  double v = 0;
  if (!finite_number(text, v)) return quoted(text) + " is not a number";
  if (Positive && !(v > 0)) return "needs a positive length, not " + quoted(text);
  o.feed_model.*M = v;
  const std::string_view name = M == &reflsyn::model::Feed::waist         ? "--waist"
                                : M == &reflsyn::model::Feed::horn_radius ? "--horn-radius"
                                : M == &reflsyn::model::Feed::horn_slant  ? "--horn-slant-length"
                                                                          : "--feed-phase-centre";
  o.feed = std::string(name);
  o.feed_flags.push_back(std::string(name));
  return {};
}

// Which feed flags go together; and a file that does not reach the prescribed Te, before any design.
std::string check_feed(const Options& o) {
  const auto given = [&](std::string_view f) {
    return std::find(o.feed_flags.begin(), o.feed_flags.end(), f) != o.feed_flags.end();
  };
  const reflsyn::model::FeedPattern p = o.feed_model.pattern;
  const bool file = given("--feed-pattern");
  for (std::string_view f : {"--feed", "--taper", "--polarisation"})
    if (file && given(f))
      return "--feed-pattern and " + std::string(f) +
             " cannot both be given: the file's pattern carries its own shape and polarisation";
  if (given("--feed-phase-centre") && !file) return "--feed-phase-centre needs --feed-pattern";
  if (given("--waist") != (p == reflsyn::model::FeedPattern::gaussian_beam))
    return given("--waist") ? "--waist needs --feed gaussian-beam" : "--feed gaussian-beam needs --waist W";
  const bool horn = p == reflsyn::model::FeedPattern::corrugated;
  if (given("--horn-radius") != horn)
    return horn ? "--feed corrugated needs --horn-radius A" : "--horn-radius needs --feed corrugated";
  if (given("--horn-slant-length") && !horn) return "--horn-slant-length needs --feed corrugated";
  if (given("--taper") && (horn || p == reflsyn::model::FeedPattern::gaussian_beam))
    return "--taper does not apply to --feed " + std::string(reflsyn::model::pattern_text(p)) +
           ": its shape gives its taper";
  if (file && o.feed_model.table) {
    double Te = o.value[reflsyn::dialogue::kTe] ? *o.value[reflsyn::dialogue::kTe] : 0;
    for (const Vary& v : o.vary)
      if (v.parameter == reflsyn::dialogue::kTe)
        Te = std::max({Te, static_cast<double>(v.range.value(0)),
                       static_cast<double>(v.range.value(static_cast<int64_t>(v.range.count) - 1))});
    const reflsyn::model::FeedTable& t = *o.feed_model.table;
    if (Te * (std::numbers::pi / 180) > t.theta_max() + 1e-12) {
      char buf[160];
      std::snprintf(buf, sizeof buf, ":%d: the cut reaches theta = %.6g deg, short of Te = %.6g deg",
                    t.theta_max_line(), t.theta_max() * 180 / std::numbers::pi, Te);
      return o.feed_pattern_path + buf;
    }
  }
  return {};
}

std::string add_requirement(Options& o, std::string_view text) {
  Requirement q;
  if (std::string why = parse_requirement(text, q); !why.empty()) return quoted(text) + ": " + why;
  o.limits.require.push_back(std::move(q));
  return {};
}

template <bool With>
std::string add_finding(Options& o, std::string_view text) {
  if (std::string why = check_finding_code(text); !why.empty()) return why;
  (With ? o.limits.with : o.limits.without).push_back(std::string(text));
  return {};
}

std::string set_sort(Options& o, std::string_view text) {
  SortKey key;
  if (std::string why = parse_sort(text, key); !why.empty()) return why;
  o.sort = key;
  return {};
}

std::string set_optimize(Options& o, std::string_view text) {
  const size_t colon = text.rfind(':');
  const std::string_view way = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  if ((way != "max" && way != "min") || text.substr(0, colon).find(':') != std::string_view::npos)
    return "needs FIELD:max or FIELD:min, not " + quoted(text);
  SortKey key;
  if (std::string why = parse_sort(text.substr(0, colon), key); !why.empty()) return why;
  key.descending = way == "max";
  o.optimize = key;
  return {};
}

std::string set_map_fields(Options& o, std::string_view text) {
  o.map_fields.clear();
  return each_item(text, [&](std::string_view name) -> std::string {
    SortKey key;
    if (std::string why = parse_sort(name, key); !why.empty()) return why;
    if (std::find(o.map_fields.begin(), o.map_fields.end(), key.field) != o.map_fields.end())
      return std::string(name) + " is named twice";
    o.map_fields.push_back(key.field);
    return {};
  });
}

// --shard K/N: two whole numbers, 1 <= K <= N.
std::string set_shard(Options& o, std::string_view text) {
  const size_t slash = text.find('/');
  double k = 0, n = 0;
  if (slash == std::string_view::npos || !whole_number(text.substr(0, slash), 1, 1'000'000, k).empty() ||
      !whole_number(text.substr(slash + 1), 1, 1'000'000, n).empty() || k > n)
    return "needs K/N, the part K of N parts with 1 <= K <= N <= 1000000, not " + quoted(text);
  o.shard = static_cast<int64_t>(k), o.shards = static_cast<int64_t>(n);
  return {};
}

constexpr Flag kFlags[] = {
    {"--help", "", false, "this list",
     [](Options& o, std::string_view) { return (o.help = true, std::string()); }},
    {"--version", "", false, "the version",
     [](Options& o, std::string_view) { return (o.version = true, std::string()); }},
    {"--option", "N", false, "the input option, 1 to 5; it prescribes five of the seven values below",
     set_whole<&Options::option, 1, 5>},
    {"--Dm", "X", false, "main reflector diameter (options 1-5)", set_value<reflsyn::dialogue::kDm>},
    {"--F", "X", false, "main reflector focal length (options 2, 3)", set_value<reflsyn::dialogue::kF>},
    {"--Lm", "X", false, "distance from the subreflector point Po to Qo (options 1, 2, 5)",
     set_value<reflsyn::dialogue::kLm>},
    {"--Ls", "X", false, "distance from the feed to Po (options 3, 4, 5)", set_value<reflsyn::dialogue::kLs>},
    {"--Te", "DEG", false, "feed half subtended angle (options 1-4)", set_value<reflsyn::dialogue::kTe>},
    {"--To", "DEG", false, "main reflector offset angle, negative (options 1, 4, 5)",
     set_value<reflsyn::dialogue::kTo>},
    {"--Tp", "DEG", false, "feed rotation from the Z axis (options 1-5)", set_value<reflsyn::dialogue::kTp>},
    {"--vary", "NAME=START:STOP:STEP", true,
     "a prescribed value over a range; several make a grid, the first slowest", set_vary},
    {"--max-designs", "N", false, "the largest grid allowed (default 10000000)",
     set_whole<&Options::max_designs, 1, 9'000'000'000'000'000>},
    {"--input", "FILE", false, "designs from FILE (- for standard input), one a line: five values",
     [](Options& o, std::string_view t) {
       if (t.empty()) return std::string("needs a file name, or - for standard input");
       return (o.input = std::string(t), std::string());
     }},
    {"--columns", "A,B,C,D,E", false,
     "the order of the values on an input line (default: as the option lists them)", set_columns},
    {"--keep-going", "", false, "write a bad input line as a record with the finding bad-input and go on",
     [](Options& o, std::string_view) { return (o.keep_going = true, std::string()); }},
    {"--format", "csv|json|jsonl|text", false, "output format (default: text for one design, csv otherwise)",
     set_format},
    {"--arithmetic", "reference|extended", false,
     "reflsyn's single-precision arithmetic (default) or its extended build's", set_arithmetic},
    {"--exact", "", false,
     "exact designs (double precision) of either kind of subreflector in place of reflsyn's formulas",
     [](Options& o, std::string_view) { return (o.exact = o.selection.exact = true, std::string()); }},
    {"--kind", "hyperboloid|ellipsoid|any", false, "with --exact: the subreflectors wanted (default any)",
     [](Options& o, std::string_view t) {
       o.family = reflsyn::model::family_of(t);
       return o.family ? std::string() : "needs hyperboloid, ellipsoid or any, not " + quoted(t);
     }},
    {"--no-trace", "", false, "leave out the exact model's traced values (faster)",
     [](Options& o, std::string_view) { return (o.selection.trace = false, std::string()); }},
    {"--export", "DIR", false,
     "write each design's reflectors as STL, OBJ and rim CSV files, and its cross-section as SVG, into DIR",
     [](Options& o, std::string_view t) {
       if (t.empty()) return std::string("needs a directory");
       return (o.export_dir = std::string(t), std::string());
     }},
    {"--analyze", "", false,
     "add efficiencies, directivity and beam figures (see --method; also spelt --analyse)",
     [](Options& o, std::string_view) { return (o.analyze = o.selection.analysis = true, std::string()); }},
    {"--wavelength", "L", false, "the wavelength for --analyze, in the designs' length unit",
     [](Options& o, std::string_view t) { return positive_number(t, o.wavelength); }},
    {"--frequency", "HZ", false, "the frequency for --analyze instead of --wavelength (needs --unit)",
     [](Options& o, std::string_view t) { return positive_number(t, o.frequency); }},
    {"--unit", "m|cm|mm|in|ft", false,
     "the designs' length unit: named in drawings and exported files, and turns --frequency into a "
     "wavelength",
     set_unit},
    {"--export-scale", "m|cm|mm|in|ft", false,
     "write exported surfaces in this unit (needs --unit), e.g. mm for CAD",
     [](Options& o, std::string_view t) {
       if (!reflsyn::unit_named(t)) return "needs m, cm, mm, in or ft, not " + quoted(t);
       return (o.export_unit = std::string(t), std::string());
     }},
    {"--export-frame", "focal|local", false,
     "exported surfaces in the main reflector's focal frame (default), or each in its own: vertex at the "
     "origin, axis along z",
     [](Options& o, std::string_view t) {
       if (t != "focal" && t != "local") return "needs focal or local, not " + quoted(t);
       return (o.export_local = t == "local", std::string());
     }},
    {"--feed", "KIND", false,
     "the feed for --analyze: cosq (default), gaussian, gaussian-beam or corrugated (or --feed-pattern)",
     set_feed},
    {"--taper", "DB", false, "the feed's edge taper at Te in dB, negative (default -12)", set_taper},
    {"--polarisation", "x|y|rhc|lhc", false,
     "the feed's polarisation (default x: in the plane of symmetry; also spelt --polarization)",
     set_polarisation},
    {"--method", "go|po|po+ptd", false,
     "the analysis: geometric optics (default), physical optics on both reflectors, or PO with the rims' "
     "edge "
     "corrections",
     set_method},
    {"--feed-pattern", "FILE", false,
     "the feed's complex far field from a .cut file (polar cuts; E_theta/E_phi, circular or Ludwig 3)",
     set_feed_pattern},
    {"--feed-phase-centre", "Z", false,
     "with --feed-pattern: its phase centre along its axis, length unit (default: fitted from its phase)",
     set_feed_length<&reflsyn::model::Feed::phase_centre, false>},
    {"--waist", "W", false,
     "with --feed gaussian-beam: the beam's waist radius at the feed point, length unit",
     set_feed_length<&reflsyn::model::Feed::waist, true>},
    {"--horn-radius", "A", false, "with --feed corrugated: the horn's aperture radius, length unit",
     set_feed_length<&reflsyn::model::Feed::horn_radius, true>},
    {"--horn-slant-length", "L", false,
     "with --feed corrugated: the horn's slant length, for its aperture phase error (default: none)",
     set_feed_length<&reflsyn::model::Feed::horn_slant, true>},
    {"--feed-diameter", "D", false,
     "the feed's shadowing disc, length unit (default: the horn of the feed's taper; 0: none)",
     set_feed_diameter},
    {"--feed-offset", "DX,DY,DZ", false,
     "the feed moved off its design point, its pointing kept, length unit, main-reflector frame (x in the "
     "plane of symmetry, z along the beam): beam_phi_deg, scan_loss_dB",
     set_feed_offset},
    {"--surface-rms", "E", false,
     "random surface errors: their rms normal displacement, length unit (PO applies them; both give Ruze's "
     "estimate ruze_eff)",
     set_surface_rms},
    {"--surface-correlation", "C", false,
     "the surface errors' correlation length, length unit (default Dm/20)", set_surface_correlation},
    {"--surface-seed", "N", false, "the surface errors' seed: one seed, one surface (default 1)",
     set_surface_seed},
    {"--surface", "main|sub|both", false, "the reflectors with surface errors (default main)",
     set_surface_which},
    {"--po-sampling", "X", false, "physical optics: sample density relative to the default (0.25 to 8)",
     set_po_sampling},
    {"--po-accuracy", "DB", false,
     "physical optics: converge the sampling until the output changes less than this, dB of the peak "
     "(default -80)",
     set_po_accuracy},
    {"--cut-width", "DEG", false,
     "the cuts' half width from the beam axis (default asin(15 lambda/Dm); up to 90 by go, 180 by po)",
     set_cut_width},
    {"--cut-points", "N", false, "points across each cut (default 1001)",
     [](Options& o, std::string_view t) {
       double v = 0;
       std::string why = whole_number(t, 3, kMaxCutPoints, v);
       if (why.empty()) o.cut_points = static_cast<int>(v);
       return why;
     }},
    {"--cut-phi", "A,B,...", false, "the cuts' planes, degrees of azimuth (default 0,45,90)", set_cut_phi},
    {"--progress", "", false, "a progress line on standard error (default: when it is a terminal)",
     [](Options& o, std::string_view) { return (o.progress = true, std::string()); }},
    {"--quiet", "", false, "no progress line",
     [](Options& o, std::string_view) { return (o.progress = false, std::string()); }},
    {"--mask", "s580|s465|fcc25209|FILE", false,
     "with --analyze: hold the pattern to an envelope (FILE: CSV theta_deg,gain_dBi[,cross_dBi]); adds "
     "mask_margin_dB and its direction",
     set_mask},
    {"--elevation", "DEG", false,
     "with --analyze: the beam's elevation; adds antenna_temperature_K and G_over_T_dBK", set_elevation},
    {"--ground-temperature", "K", false, "the ground's temperature for --elevation (default 290)",
     set_kelvin<&Options::ground_K>},
    {"--sky-temperature", "K", false,
     "the clear sky's zenith temperature (default: a standard atmosphere's at the frequency, 1-50 GHz)",
     set_kelvin<&Options::sky_K>},
    {"--receiver-temperature", "K", false, "the receiver's noise temperature added for G/T (default 0)",
     set_kelvin<&Options::receiver_K>},
    {"--patterns", "DIR", false,
     "write each design's far-field cuts (CSV, SVG, TICRA .cut) and aperture map into DIR",
     [](Options& o, std::string_view t) {
       if (t.empty()) return std::string("needs a directory");
       return (o.patterns_dir = std::string(t), std::string());
     }},
    {"--grid", "NTHETA,NPHI", false,
     "with --patterns: the far field on a grid too, NTHETA angles from the axis by NPHI azimuths", set_grid},
    {"--grid-width", "DEG", false,
     "the grid's angle from the axis (default: the cuts'; up to 90 by go, 180 by po)", set_grid_width},
    {"--name", "NAME", false, "file name stem for --export (default design; NAME-K for several designs)",
     set_name},
    {"--mesh", "N", false,
     "points around each rim in exported meshes, 8 to 512 (default 64: 0.4 MB of files a design; 512: 26 MB)",
     set_whole<&Options::mesh, 8, 512>},
    {"--threads", "N", false,
     "threads: one a design for many designs, all on one design's analysis (default: one per core); the "
     "order stays",
     set_whole<&Options::threads, 1, 64>},
    {"--require", "EXPR", true, "keep designs where EXPR holds: FIELD OP NUMBER[lambda] or FIELD OP FIELD",
     add_requirement},
    {"--without", "FINDING", true, "keep designs without the finding (blocked, feed-in-beam, ...)",
     add_finding<false>},
    {"--with", "FINDING", true, "keep designs with the finding", add_finding<true>},
    {"--sort", "FIELD[:asc|:desc]", false, "write the designs ordered by a field (default ascending)",
     set_sort},
    {"--best", "N", false, "with --sort: only the N best designs",
     [](Options& o, std::string_view t) {
       double v = 0;
       std::string why = whole_number(t, 1, 1'000'000, v);
       if (why.empty()) o.best = v;
       return why;
     }},
    {"--optimize", "FIELD:max|min", false,
     "the best design meeting the limits, over the --vary ranges (START:STOP)", set_optimize},
    {"--max-evaluations", "N", false, "designs the optimiser may evaluate (default 400)",
     [](Options& o, std::string_view t) {
       double v = 0;
       std::string why = whole_number(t, 20, 1'000'000, v);
       if (why.empty()) o.max_evaluations = v;
       return why;
     }},
    {"--seed", "N", false, "the optimiser's random starts (default 1): the same seed, the same search",
     [](Options& o, std::string_view t) {
       double v = 0;
       std::string why = whole_number(t, 0, 4'000'000'000, v);
       if (why.empty()) o.seed = v;
       return why;
     }},
    {"--trace-optimizer", "FILE", false, "write every design the optimiser evaluates, one line each",
     [](Options& o, std::string_view t) {
       if (t.empty()) return std::string("needs a file name");
       return (o.trace_file = std::string(t), std::string());
     }},
    {"--map", "DIR", false, "with two --vary ranges: an SVG map of each --map-fields field into DIR",
     [](Options& o, std::string_view t) {
       if (t.empty()) return std::string("needs a directory");
       return (o.map_dir = std::string(t), std::string());
     }},
    {"--map-fields", "A,B,C", false,
     "fields to map (default aperture_eff, or blocked_fraction without --analyze)", set_map_fields},
    {"--shard", "K/N", false,
     "only part K of N of the --vary grid (csv or jsonl): the N outputs joined are the whole run's",
     set_shard},
};

}  // namespace

reflsyn::DesignSettings design_settings(const Options& o) {
  reflsyn::DesignSettings s;
  s.engine = o.exact       ? reflsyn::Engine::exact
             : o.reference ? reflsyn::Engine::reference
                           : reflsyn::Engine::extended;
  s.family = o.family.value_or(reflsyn::model::Family::any);
  s.trace = o.selection.trace;
  return s;
}

reflsyn::AnalysisSettings analysis_settings(const Options& o, bool cuts) {
  reflsyn::AnalysisSettings s;
  s.wavelength = *o.wavelength;
  s.feed = o.feed_model;
  s.cuts = cuts;
  s.method = o.po ? reflsyn::Method::po : reflsyn::Method::go;
  s.ptd = o.ptd;
  s.feed_diameter = o.feed_diameter;
  s.po_sampling = o.po_sampling;
  s.grid_theta = o.grid_theta, s.grid_phi = o.grid_phi;
  s.grid_half_width = o.grid_width ? *o.grid_width * (std::numbers::pi / 180) : 0;
  s.po_accuracy_dB = o.po_accuracy;
  s.cut_points = o.cut_points;
  s.cut_half_width = o.cut_width ? *o.cut_width * (std::numbers::pi / 180) : 0;
  s.cut_phi.clear();
  for (double phi : o.cut_phi) s.cut_phi.push_back(phi * (std::numbers::pi / 180));
  s.mask = o.mask;
  if (o.elevation) {
    reflsyn::model::Scene scene;
    scene.elevation = *o.elevation * (std::numbers::pi / 180);
    scene.ground_K = o.ground_K.value_or(290);
    scene.sky_zenith_K = o.sky_K.value_or(NAN);
    s.scene = scene;
    s.receiver_K = o.receiver_K.value_or(0);
  }
  s.surface = o.surface;
  s.feed_offset = o.feed_offset;
  s.interrupted = o.interrupted;
  return s;
}

Limits analysis_gate(const Options& o) {
  if (!o.analyze || o.keep_going || o.map_dir) return {};
  return known_before_analysis(o.limits);
}

void for_each_grid_point(const Options& o, const std::function<bool(const std::array<double, 7>&)>& point) {
  reflsyn::for_each_point(request_of(o, false), point);
}

reflsyn::ExportSettings export_settings(const Options& o) {
  reflsyn::ExportSettings settings;
  settings.mesh = o.mesh;
  settings.unit = o.unit_name;
  settings.file_unit = o.unit_name;
  settings.local_frames = o.export_local.value_or(false);
  if (o.export_unit) {
    const reflsyn::Unit to = *reflsyn::unit_named(*o.export_unit);
    if (to.name != o.unit_name) settings.file_unit = to.name;
    settings.file_scale = *o.unit / to.metres;
  }
  return settings;
}

std::string help_text() {
  std::string h =
      "Usage: reflsyn-solve --option N [--Dm X ... | --vary NAME=START:STOP:STEP ... | --input FILE] "
      "[options]\n"
      "Designs offset Dragonian dual-reflector antennas as reflsyn does, one result per design.\n"
      "Lengths in any one unit, angles in degrees. Options:\n";
  for (const Flag& f : kFlags) {
    std::string left = "  ";
    left += f.name;
    if (!f.value.empty()) {
      left += ' ';
      left += f.value;
    }
    if (left.size() < 34) left.append(34 - left.size(), ' ');
    h += left + " " + std::string(f.help) + "\n";
  }
  h += "Fields: option Dm F Lm Ls Te To Tp H Tu Tl e a C Csr_x Csr_z DSX DSY Beta Df_mr Dsr_mr, then "
       "(without\n"
       "--no-trace) F_over_D sub_size sub_length sub_width envelope_height envelope_depth, (with\n"
       "--analyze) sub_size_lambda sub_length_lambda sub_width_lambda traced_Df_mr_lambda\n"
       "traced_Dsr_mr_lambda, traced_Tu traced_Tl traced_Csr_x traced_Csr_z traced_DSX\n"
       "traced_DSY traced_Df_mr traced_Dsr_mr traced_aperture blocked_fraction, then (with --analyze)\n"
       "spillover_eff taper_eff polarisation_eff blockage_eff aperture_eff directivity_dBi hpbw_0_deg\n"
       "hpbw_90_deg sidelobe_dB sidelobe_deg xpol_peak_dB spillover_sub_eff spillover_main_eff\n"
       "feed_blockage_eff beam_deg feed_taper_dB feed_xpol_dB feed_phase_centre, and findings. With\n"
       "--exact, solution (1, 2, ... where several designs meet the values, 0 where none does) and kind\n"
       "follow option.\n"
       "--require, --sort, --optimize and --map-fields name any of these numbers; a limit's number may be\n"
       "in wavelengths (10lambda, with --analyze).\n"
       "Exit status: 0 done, 1 a bad input line, an input that cannot be read, a failed write or no design\n"
       "found, 2 bad usage. Input lines are at most 1 MiB.\n";
  return h;
}

namespace {

// The other spellings of two options.
std::string_view spelt(std::string_view name) {
  if (name == "--analyse") return "--analyze";
  if (name == "--polarization") return "--polarisation";
  return name;
}

size_t flag_index(std::string_view name) {
  size_t f = 0;
  while (f < std::size(kFlags) && kFlags[f].name != name) ++f;
  return f;
}

}  // namespace

OptionReader::OptionReader(Options& o) : o_(o), seen_(std::size(kFlags), false) {}

bool OptionReader::takes_value(std::string_view name) const {
  const size_t f = flag_index(spelt(name));
  return f < std::size(kFlags) && !kFlags[f].value.empty();
}

std::string OptionReader::take(std::string_view name, std::optional<std::string_view> value) {
  const std::string_view arg = spelt(name);
  const size_t f = flag_index(arg);
  if (f == std::size(kFlags)) return "unknown option " + quoted(arg) + " (see --help)";
  const Flag& flag = kFlags[f];
  if (seen_[f] && !flag.repeatable) return std::string(arg) + " is given twice";
  seen_[f] = true;
  if (flag.value.empty() && value) return std::string(arg) + " takes no value";
  if (!flag.value.empty() && !value) return std::string(arg) + " needs a value " + std::string(flag.value);
  if (std::string why = flag.set(o_, value.value_or("")); !why.empty()) return std::string(arg) + ": " + why;
  return {};
}

std::string OptionReader::take_feed_pattern(std::string_view content, std::string_view name) {
  const size_t f = flag_index("--feed-pattern");
  if (seen_[f]) return "--feed-pattern is given twice";
  seen_[f] = true;
  std::string error;
  std::optional<reflsyn::model::FeedTable> table =
      reflsyn::model::FeedTable::parse(content, std::string(name), error);
  if (!table) return "--feed-pattern: " + error;
  use_feed_table(o_, std::move(*table), name);
  return {};
}

// Reads the arguments into `o`; returns what is wrong, or an empty string.
std::string parse_arguments(const std::vector<std::string>& args, Options& o) {
  OptionReader reader(o);
  for (size_t k = 0; k < args.size(); ++k) {
    std::string_view arg = args[k];
    if (arg.size() < 3 || arg.substr(0, 2) != "--")
      return "unexpected argument " + quoted(arg) + " (see --help)";
    std::optional<std::string_view> value;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    if (!value && reader.takes_value(arg) && k + 1 < args.size()) value = args[++k];
    if (std::string why = reader.take(arg, value); !why.empty()) return why;
  }
  return {};
}

reflsyn::Request request_of(const Options& o, bool single) {
  reflsyn::Request q;
  q.option = o.option;
  for (int p = 0; p < 7; ++p)
    if (o.value[p]) q.values[p] = *o.value[p];
  for (const Vary& v : o.vary)
    q.sweeps.push_back({static_cast<reflsyn::Parameter>(v.parameter), v.range, v.stepless});
  q.design = design_settings(o);
  if (o.analyze) {
    q.analysis = analysis_settings(o, o.patterns_dir.has_value());
    // --threads bounds the cores used: one design's analysis takes that many (several designs take one
    // each, the request's rule).
    q.analysis->threads = static_cast<int>(o.threads);
  }
  if (o.study) q.study = reflsyn::Study{o.study->parameter, o.study->name, o.study->range};
  if (o.unit) q.unit_metres = *o.unit, q.unit_name = o.unit_name;
  q.limits = o.limits;
  q.keep_going = o.keep_going;
  q.analyse_all = o.map_dir.has_value();
  q.sort = o.sort;
  q.best = o.best ? static_cast<size_t>(*o.best) : 0;
  if (o.optimize)
    q.search = reflsyn::Search{*o.optimize, static_cast<int>(o.max_evaluations.value_or(400)),
                               static_cast<uint64_t>(o.seed.value_or(1))};
  if (o.export_dir) q.files = export_settings(o);
  q.patterns = o.patterns_dir.has_value();
  q.name = o.name.value_or("design");
  // One design named by --name is NAME; otherwise NAME-K.
  q.numbered = !(o.name && single);
  return q;
}

std::string prescribed_list(int option) {
  std::string list;
  for (reflsyn::dialogue::ParameterIndex p : reflsyn::dialogue::kPrescribed[option - 1]) {
    if (!list.empty()) list += ' ';
    list += kParameters[p].name;
  }
  return list;
}

bool prescribes(int option, int p) {
  for (reflsyn::dialogue::ParameterIndex q : reflsyn::dialogue::kPrescribed[option - 1])
    if (q == p) return true;
  return false;
}

// Whether a --vary range repeats a value as the engine reads it (single precision for the formulas, double
// for the exact designs): a step below the values' resolution. Returns what is wrong, or an empty string.
std::string repeated_value(const Vary& v, bool exact) {
  const Range& r = v.range;
  // Values more than one unit in the last place apart, at the largest magnitude and above, never round
  // alike; closer ones are looked at one by one (fewer than the designs the run would make).
  const double top = std::fmax(std::fabs(r.start), std::fabs(r.stop));
  double ulp;
  if (exact) {
    const double above = std::nextafter(top, HUGE_VAL);
    ulp = std::nextafter(above, HUGE_VAL) - above;
  } else {
    const float above = std::nextafter(static_cast<float>(top), HUGE_VALF);
    ulp = static_cast<double>(std::nextafter(above, HUGE_VALF)) - static_cast<double>(above);
  }
  if (std::fabs(r.step) > ulp) return {};
  for (int64_t i = 0; static_cast<double>(i) + 1 < r.count; ++i) {
    const bool same = exact ? r.exact_value(i) == r.exact_value(i + 1) : r.value(i) == r.value(i + 1);
    if (!same) continue;
    std::string why = "--vary: " + std::string(kParameters[v.parameter].name) + " STEP ";
    append_shortest(why, r.step);
    why += std::string(" is below the resolution of ") + (exact ? "double" : "single") +
           " precision: values " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + " are both ";
    if (exact)
      append_shortest(why, r.exact_value(i));
    else
      append_shortest(why, r.value(i));
    return why;
  }
  return {};
}

namespace {

// Why a field is not in this run's records, or an empty string when it is.
std::string field_missing(const Options& o, const Column& c) {
  if (enabled(c.group, o.selection)) return {};
  const std::string name(c.name);
  switch (c.group) {
    case Group::model:
    case Group::size:
      return name + " needs the trace (it is left out with --no-trace)";
    case Group::analysis:
      return name + " needs --analyze";
    case Group::size_lambda:
      return name + (o.selection.trace ? " needs --analyze" : " needs --analyze and the trace");
    case Group::exact:
      return name + " needs --exact";
    case Group::mask:
      return name + " needs --analyze and --mask";
    case Group::noise:
      return name + " needs --analyze and --elevation";
    case Group::surface:
      return name + " needs --analyze and --surface-rms";
    case Group::band:
      return name + " needs --analyze and --vary wavelength or frequency";
    case Group::scan:
      return name + " needs --analyze and --feed-offset";
    case Group::report:
      break;
  }
  return name + " is not in this run's records";
}

// The checks of the limits, the ranking, the optimiser and the maps.
std::string check_choice(Options& o) {
  if (o.shards) {
    for (const auto& [given, flag] :
         {std::pair{o.sort.has_value(), "--sort"}, std::pair{o.best.has_value(), "--best"},
          std::pair{o.optimize.has_value(), "--optimize"}, std::pair{o.map_dir.has_value(), "--map"},
          std::pair{o.input.has_value(), "--input"}})
      if (given)
        return std::string("--shard cannot be given with ") + flag + ": it parts a --vary grid in order";
    if (o.format && *o.format != Format::csv && *o.format != Format::jsonl)
      return "--shard needs --format csv or jsonl: their parts concatenate into the whole output";
    o.format = o.format.value_or(Format::csv);
  }
  for (const Requirement& q : o.limits.require) {
    for (const Operand* side : {&q.left, &q.right}) {
      if (!side->field) continue;
      if (std::string why = field_missing(o, *side->field); !why.empty())
        return "--require " + reflsyn::solve::quoted(q.text) + ": " + why;
    }
    if (q.uses_lambda() && !o.analyze)
      return "--require " + reflsyn::solve::quoted(q.text) +
             ": a length in lambda needs --analyze and its wavelength";
  }
  for (const auto& [flag, key] : {std::pair{"--sort", &o.sort}, std::pair{"--optimize", &o.optimize}})
    if (*key)
      if (std::string why = field_missing(o, *(*key)->field); !why.empty())
        return flag + std::string(": ") + why;
  for (const Column* c : o.map_fields)
    if (std::string why = field_missing(o, *c); !why.empty()) return "--map-fields: " + why;
  if (o.best && !o.sort) return "--best needs --sort FIELD";
  if (o.sort && (o.export_dir || o.patterns_dir))
    return std::string(o.export_dir ? "--export" : "--patterns") +
           " cannot be given with --sort (export the designs it picks in a second run)";
  if (!o.optimize) {
    if (o.max_evaluations) return "--max-evaluations needs --optimize";
    if (o.seed) return "--seed needs --optimize";
    if (o.trace_file) return "--trace-optimizer needs --optimize";
  } else {
    if (o.input) return "--optimize cannot be given with --input: it searches the --vary ranges";
    if (o.vary.empty()) return "--optimize needs --vary ranges to search";
    if (o.sort) return "--sort cannot be given with --optimize: it writes one design, the best";
    if (o.export_dir || o.patterns_dir)
      return std::string(o.export_dir ? "--export" : "--patterns") +
             " cannot be given with --optimize (export the design it finds in a second run)";
    for (const Vary& v : o.vary)
      if (v.range.start == v.range.stop)
        return "--vary " + std::string(kParameters[v.parameter].name) + ": the range is a single value";
  }
  if (!o.map_fields.empty() && !o.map_dir) return "--map-fields needs --map";
  if (o.map_dir) {
    if (o.input || o.vary.size() != 2) return "--map needs two --vary ranges";
    if (o.map_fields.empty())
      o.map_fields.push_back(column_named(o.analyze ? "aperture_eff" : "blocked_fraction"));
    for (const Column* c : o.map_fields)
      if (std::string why = field_missing(o, *c); !why.empty()) return "--map-fields: " + why;
    const double cells = o.vary[0].range.count * o.vary[1].range.count;
    if (cells > kMapCells)
      return "--map draws at most " + std::to_string(kMapCells) + " designs; the grid has " +
             std::to_string(static_cast<int64_t>(cells));
  }
  if (o.sort && !o.best && !o.input) {
    double designs = 1;
    for (const Vary& v : o.vary) designs *= v.range.count;
    if (designs > kSortAll)
      return "--sort over more than " + std::to_string(kSortAll) + " designs needs --best N";
  }
  return {};
}

}  // namespace

// The checks across options; the grid's size. Returns what is wrong, or an empty string.
std::string check(Options& o, double& designs) {
  // A range without a step bounds the optimiser's search; a grid needs the step.
  for (const Vary& v : o.vary)
    if (v.stepless && (!o.optimize || o.map_dir))
      return "--vary: " + std::string(kParameters[v.parameter].name) + " needs START:STOP:STEP" +
             (o.optimize ? " (for --map)" : "");
  if (!o.exact)
    for (int p = 0; p < 7; ++p) {
      if (!o.value[p]) continue;
      float v = 0;
      const std::string why = parse_number(o.value_text[p], v);
      if (!why.empty())
        return "--" + std::string(kParameters[p].name) + ": " + reflsyn::solve::quoted(o.value_text[p]) +
               " " + why;
      o.value[p] = v;
    }
  if (o.option == 0) return "--option is missing (1 to 5)";
  if (o.family && !o.exact) return "--kind needs --exact";
  if (o.exact && o.arithmetic_given)
    return "--arithmetic cannot be given with --exact: the exact designs are computed in double precision";
  const std::string list = prescribed_list(o.option);
  for (int p = 0; p < 7; ++p) {
    const std::string flag = "--" + std::string(kParameters[p].name);
    const bool varied =
        std::any_of(o.vary.begin(), o.vary.end(), [p](const Vary& v) { return v.parameter == p; });
    if (!prescribes(o.option, p)) {
      if (o.value[p] || varied)
        return std::string(varied ? "--vary " : "") + (varied ? std::string(kParameters[p].name) : flag) +
               ": option " + std::to_string(o.option) + " does not prescribe it (it prescribes " + list + ")";
      continue;
    }
    if (o.input) {
      if (o.value[p] || varied)
        return (varied ? "--vary" : flag) +
               std::string(" cannot be given with --input: the input lines hold the values");
      continue;
    }
    if (o.value[p] && varied) return flag + " is given both as a value and in --vary";
    if (!o.value[p] && !varied)
      return flag + " is missing (option " + std::to_string(o.option) + " prescribes " + list + ")";
  }
  if (!o.columns.empty()) {
    if (!o.input) return "--columns needs --input";
    if (o.columns.size() != 5)
      return "--columns must name the five values of option " + std::to_string(o.option) + " (" + list + ")";
    for (int p : o.columns)
      if (!prescribes(o.option, p))
        return "--columns: option " + std::to_string(o.option) + " does not prescribe " +
               std::string(kParameters[p].name) + " (it prescribes " + list + ")";
  } else {
    for (reflsyn::dialogue::ParameterIndex p : reflsyn::dialogue::kPrescribed[o.option - 1])
      o.columns.push_back(p);
  }
  if (o.export_unit && !o.unit) return "--export-scale needs --unit: the designs' own unit";
  if (o.export_unit && !o.export_dir) return "--export-scale needs --export";
  if (o.export_local && !o.export_dir) return "--export-frame needs --export";
  if (!o.analyze) {
    if (o.wavelength) return "--wavelength needs --analyze";
    if (o.frequency) return "--frequency needs --analyze";
    if (o.feed) return *o.feed + " needs --analyze";
    if (o.patterns_dir) return "--patterns needs --analyze";
    if (o.mask) return "--mask needs --analyze";
    if (o.elevation) return "--elevation needs --analyze";
    if (o.selection.surface) return "--surface-rms needs --analyze";
    if (o.selection.scan) return "--feed-offset needs --analyze";
  } else {
    if (o.study && (o.study->parameter == StudyParameter::wavelength ||
                    o.study->parameter == StudyParameter::frequency)) {
      // A band: each record's wavelength its own; the first stands for the checks that need one.
      const std::string name = "--vary " + o.study->name;
      if (o.wavelength || o.frequency) return name + " cannot be given with --wavelength or --frequency";
      if (o.mask) return name + " cannot be given with --mask";
      if (o.elevation) return name + " cannot be given with --elevation";
      if (o.study->parameter == StudyParameter::frequency && !o.unit)
        return name + " needs --unit (m, cm, mm, in or ft)";
      o.wavelength = study_wavelength(o, o.study->range.exact_value(0));
      if (!(*o.wavelength > 0) || !std::isfinite(*o.wavelength))
        return name + ": the wavelength is out of range";
      o.selection.band = true;
    }
    if (o.wavelength && o.frequency) return "--wavelength and --frequency cannot both be given";
    if (!o.wavelength && !o.frequency) return "--analyze needs --wavelength L or --frequency HZ with --unit";
    if (o.frequency && !o.unit) return "--frequency needs --unit (m, cm, mm, in or ft)";
    if (o.frequency) {
      // The wavelength in the designs' unit: the speed of light over the frequency, in units.
      const double wavelength = 299792458.0 / *o.frequency / *o.unit;
      if (!(wavelength > 0) || !std::isfinite(wavelength))
        return "--frequency: the wavelength is out of range";
      o.wavelength = wavelength;
    }
  }
  if (!o.elevation) {
    if (o.ground_K) return "--ground-temperature needs --elevation";
    if (o.sky_K) return "--sky-temperature needs --elevation";
    if (o.receiver_K) return "--receiver-temperature needs --elevation";
  } else if (o.analyze && !o.sky_K) {
    // The clear sky's zenith temperature at the analysis's frequency.
    if (!o.unit)
      return "--elevation needs --sky-temperature K, or --unit for the clear sky's default at the frequency";
    const double hz = 299792458.0 / (*o.wavelength * *o.unit);
    const double zenith = reflsyn::model::clear_sky_zenith_K(hz);
    if (!std::isfinite(zenith))
      return "--elevation: the clear sky's default runs from 1 to 50 GHz; give --sky-temperature K";
    o.sky_K = zenith;
  }
  if (o.grid_width && !o.grid_theta) return "--grid-width needs --grid NTHETA,NPHI";
  if (o.grid_width && *o.grid_width > 90 && !o.po)
    return "--grid-width: geometric optics' aperture integration reaches 90 degrees from the axis; "
           "wider grids need --method po";
  if (o.cut_width && *o.cut_width > 90 && !o.po)
    return "--cut-width: geometric optics' aperture integration reaches 90 degrees from the axis; wider "
           "cuts need --method po";
  if (std::string why = check_choice(o); !why.empty()) return why;
  if (o.analyze)
    if (std::string why = check_feed(o); !why.empty()) return why;
  if (o.study) {
    const std::string name = "--vary " + o.study->name;
    if (o.input) return name + " cannot be given with --input";
    if (o.optimize) return name + " cannot be given with --optimize";
    if (o.map_dir) return name + " cannot be given with --map";
    if (!o.analyze) return name + " needs --analyze";
    if (o.study->parameter == StudyParameter::surface_seed && !o.selection.surface)
      return name + " needs --surface-rms";
    if (o.study->parameter >= StudyParameter::feed_dx) o.selection.scan = true;
  }
  designs = 1;
  if (o.optimize && !o.map_dir) return {};
  for (const Vary& v : o.vary) designs *= v.range.count;
  if (o.study) designs *= o.study->range.count;
  if (designs > o.max_designs) {
    char count[32];
    std::snprintf(count, sizeof count, "%.17g", designs);
    return std::string("--vary: the grid has ") + count + " designs, more than --max-designs allows (" +
           std::to_string(static_cast<int64_t>(o.max_designs)) + ")";
  }
  for (const Vary& v : o.vary)
    if (std::string why = repeated_value(v, o.exact); !why.empty()) return why;
  return {};
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// The maps (--map): their axes, their fields' units, and the files.

std::string unit_name(const Options& o) {
  return o.unit && !o.unit_name.empty() ? o.unit_name : "length unit";
}

// The unit of a field's values, for a map's colour scale.
std::string field_unit(const Options& o, std::string_view name) {
  auto ends = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if (ends("_lambda")) return "wavelengths";
  if (ends("_dBi")) return "dBi";
  if (ends("_dB")) return "dB";
  if (ends("_deg")) return "degrees";
  if (ends("_eff") || name == "blocked_fraction") return "fraction";
  if (name == "F_over_D" || name == "e" || name == "option" || name == "solution") return "ratio";
  for (std::string_view angle : {"Te", "To", "Tp", "Tu", "Tl", "Beta", "traced_Tu", "traced_Tl"})
    if (name == angle) return "degrees";
  return unit_name(o);
}

// A prescribed value as the engine read it: the formulas' single-precision number, or the exact engine's
// double, as its shortest decimal.
void append_typed(const Options& o, std::string& out, double v) {
  if (o.exact)
    append_shortest(out, v);
  else
    append_shortest(out, static_cast<float>(v));
}

std::string design_title(const Options& o) {
  std::string t = "option " + std::to_string(o.option);
  for (int p = 0; p < 7; ++p) {
    if (!o.value[p]) continue;
    std::string v;
    append_typed(o, v, *o.value[p]);
    t += ", " + std::string(kParameters[p].name) + " " + v;
  }
  if (o.analyze) {
    // To four figures, in the designs' unit when it is named; the frequency as given.
    char v[32];
    if (o.frequency) {
      std::snprintf(v, sizeof v, "%.6g", *o.frequency / 1e9);
      t += ", " + std::string(v) + " GHz";
    }
    std::snprintf(v, sizeof v, "%.4g", *o.wavelength);
    t += ", wavelength " + std::string(v) + (o.unit && !o.unit_name.empty() ? " " + o.unit_name : "");
  }
  return t + (o.exact ? ", exact designs" : o.reference ? ", reference arithmetic" : ", extended arithmetic");
}

DesignMap make_map(const Options& o) {
  MapAxis axes[2];
  for (size_t k = 0; k < 2; ++k) {
    const Vary& v = o.vary[k];
    axes[k].name = kParameters[v.parameter].name;
    axes[k].unit = kParameters[v.parameter].angle ? "degrees" : unit_name(o);
    for (int64_t i = 0; static_cast<double>(i) < v.range.count; ++i)
      axes[k].values.push_back(v.range.value(i));
  }
  std::vector<MapLayer> layers;
  for (const Column* c : o.map_fields) layers.push_back({std::string(c->name), field_unit(o, c->name)});
  std::string title = design_title(o);
  if (!o.limits.empty()) {
    title += "; limits:";
    for (const Requirement& q : o.limits.require) title += " " + q.text + ";";
    for (const std::string& c : o.limits.without) title += " without " + c + ";";
    for (const std::string& c : o.limits.with) title += " with " + c + ";";
    title.pop_back();
  }
  return DesignMap(std::move(axes[0]), std::move(axes[1]), std::move(layers), std::move(title));
}

// Writes FIELD.svg for each field into the map directory, each whole or not at all.
std::string write_maps(const Options& o, const DesignMap& map) {
  for (size_t k = 0; k < map.layers(); ++k)
    if (std::string why = reflsyn::write_atomically(*o.map_dir, map.layer(k).name + ".svg", map.svg(k));
        !why.empty())
      return why;
  return {};
}

// A figure for a label: four significant digits.
std::string short_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// The mark of a design on the maps, at its values of the two parameters.
MapMark map_mark(const Options& o, const Result& r, std::string_view what) {
  MapMark m;
  m.x = r.typed[static_cast<size_t>(o.vary[0].parameter)];
  m.y = r.typed[static_cast<size_t>(o.vary[1].parameter)];
  m.label = std::string(what);
  for (size_t k = 0; k < 2; ++k) {
    std::string v;
    append_typed(o, v, r.typed[static_cast<size_t>(o.vary[k].parameter)]);
    m.label += (k ? ", " : ": ") + std::string(kParameters[o.vary[k].parameter].name) + " = " + v;
  }
  return m;
}

// ---------------------------------------------------------------------------------------------------------
// The run. The designs go in batches, in input order, to up to one worker thread per core; each batch is
// solved, measured, exported and written into its own bytes, and the batches' bytes are joined in order.
// At most two batches per worker are in flight, so memory stays flat however many designs.

// One design to make: its prescribed values, or the diagnostic of a bad input line.
struct Item {
  std::array<double, 7> typed{};
  std::string bad;
  double study = NAN;  // the study's value (Options::study), if any
};

struct Batch {
  std::vector<Item> items;
  int64_t first_index = 1;
};

// What a batch gives: its results' bytes, where each result's record ends in them, each result's files
// (with --export or --patterns), and the diagnostic that stopped it (a file that could not be written),
// after which nothing more is written. The batch and the bytes' storage go back for reuse.
struct Done {
  Batch batch;
  std::string text;
  int64_t results = 0;
  std::vector<size_t> ends;
  std::vector<reflsyn::FileSet> files;
  std::string stop;
  std::optional<Best> best;   // --sort: the batch's best results, written after the last batch
  std::vector<MapPoint> map;  // --map: the batch's designs, as the map's cells
};

// The findings a map outlines, as its flags.
uint8_t map_flags(const Result& r, bool met) {
  uint8_t flags = met ? 0 : kMapFailed;
  for (const reflsyn::model::Finding& f : r.findings) {
    if (f.code == "blocked") flags |= kMapBlocked;
    if (f.code == "feed-in-beam") flags |= kMapFeedInBeam;
    if (f.code == "ray-misses") flags |= kMapRayMisses;
  }
  return flags;
}

// A result made and checked against the limits (`met`), before it is written: recorded for the map.
// Returns whether it is written (or ranked): not when it fails the limits without --keep-going, nor in a
// run made for the maps alone.
bool choose_result(const Options& o, const Result& r, bool met, Done& done) {
  if (o.map_dir && r.solution <= 1) {
    MapPoint p;
    p.index = r.index;
    p.flags = map_flags(r, met);
    for (size_t k = 0; k < o.map_fields.size() && k < p.values.size(); ++k)
      p.values[k] = number_of(o.map_fields[k]->get(r));
    done.map.push_back(p);
  }
  if (o.map_only || (!met && !o.keep_going)) return false;
  if (done.best) {
    done.best->offer(r, met);
    return false;
  }
  return true;
}

// A descriptor this run opened, closed when the run ends.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Makes and writes the designs of a batch, appending to `text`, in the arithmetic of the build chosen (each
// thread sets its own).
Done make(const Options& o, const reflsyn::Request& q, std::span<const Column* const> fields, Batch&& batch,
          std::string&& text, bool single) {
  const std::unique_ptr<Writer> writer =
      make_writer(o.format.value_or(Format::csv), {fields.begin(), fields.end()},
                  o.exact       ? "exact"
                  : o.reference ? "reference"
                                : "extended");
  Done done;
  done.batch = std::move(batch);
  done.text = std::move(text);
  const bool with_files = o.export_dir || o.patterns_dir;
  if (o.sort) done.best.emplace(*o.sort, o.best ? static_cast<size_t>(*o.best) : kSortAll);
  const Batch& b = done.batch;
  for (size_t k = 0; k < b.items.size(); ++k) {
    const Item& item = b.items[k];
    const int64_t index = b.first_index + static_cast<int64_t>(k);
    if (!item.bad.empty()) {
      Result r;
      r.option = o.option;
      r.index = index;
      r.findings.push_back({"bad-input", item.bad});
      // A ranked output holds designs only (the line is diagnosed all the same).
      if (done.best || o.map_only) continue;
      writer->write(done.text, r);
      ++done.results;
      done.ends.push_back(done.text.size());
      if (with_files) done.files.emplace_back();
      continue;
    }
    // Every design that meets the values, one result each (the exact engine may find several, or none),
    // its files made with it.
    std::vector<reflsyn::Outcome> made;
    try {
      made = reflsyn::designs_at(q, item.typed, item.study, index, single, {o.interrupted});
    } catch (const reflsyn::Error& e) {
      done.stop = std::string(kProgram) + ": " + e.what();
      return done;
    }
    for (reflsyn::Outcome& m : made) {
      const Result& r = m.design;
      if (!choose_result(o, r, m.met, done)) continue;
      // The design's files all exist before its record is written, or none does.
      reflsyn::FileSet files(o.kept);
      for (const reflsyn::FileData& f : m.files) {
        const bool antenna = f.kind == reflsyn::FileData::Kind::antenna;
        if (std::string why = files.add(antenna ? *o.export_dir : *o.patterns_dir, f.name, f.content);
            !why.empty()) {
          done.stop = std::string(kProgram) + ": " + (antenna ? "" : "--patterns: ") + why;
          return done;
        }
      }
      if (std::string problem = files.commit(); !problem.empty()) {
        done.stop = std::string(kProgram) + ": " + problem;
        return done;
      }
      writer->write(done.text, r);
      ++done.results;
      done.ends.push_back(done.text.size());
      if (with_files) done.files.push_back(std::move(files));
    }
  }
  return done;
}

class Run {
 public:
  Run(Options& o, Output& out, std::ostream& err, bool single)
      : o_(o), request_(request_of(o, single)), out_(out), err_(err), single_(single) {
    if (!o_.format) o_.format = single ? Format::text : Format::csv;
    fields_ = selected_columns(o.selection);
    writer_ = make_writer(*o_.format, fields_, o.exact ? "exact" : o.reference ? "reference" : "extended");
    // A part of a grid after the first goes on from the records before it: no header.
    if (o.shard <= 1) writer_->begin(buffer_);
    const unsigned cores = std::thread::hardware_concurrency();
    workers_ = single ? 1 : o.threads ? o.threads : std::clamp(cores, 1u, 8u);
    // A physical-optics design takes seconds: each is a batch of its own, so the workers share them and
    // each record is written as soon as it and those before it are done.
    batch_limit_ = o.analyze && o.po ? 1 : kBatch;
    batch_.first_index = 1;
    if (o.sort) best_.emplace(*o.sort, o.best ? static_cast<size_t>(*o.best) : kSortAll);
    if (o.map_dir) map_ = make_map(o);
  }

  // One design; false when the run has stopped.
  bool design(const std::array<double, 7>& typed, double study = NAN) { return add(Item{typed, {}, study}); }

  // A bad input line, diagnosed on `err`: with --keep-going a record with the finding bad-input; else the
  // end of the run, after every earlier result.
  bool bad_line(const std::string& where) {
    err_ << where << '\n';
    failed_ = true;
    if (!o_.keep_going) return false;
    return add(Item{{}, where});
  }

  // An input that cannot be read further: the end of the run, after every earlier result.
  int input_failed(const std::string& why) {
    catch_up();
    err_ << kProgram << ": " << why << '\n';
    failed_ = true;
    return finish();
  }

  // Makes and writes every design given so far: when the input has nothing more to read at once, so that
  // a program feeding lines one at a time gets each result before it sends the next.
  void catch_up() {
    if (!stopped_) dispatch();
    while (!flight_.empty()) next_done();
  }

  // Writes what is still in flight, closes the output (a JSON array too) and returns the exit status.
  int finish() {
    catch_up();
    if (best_ && !stopped_) write_ranked();
    close();
    if (map_ && !stopped_ && !o_.map_only) {
      if (mark_) map_->mark = *mark_;
      if (const std::string why = write_maps(o_, *map_); !why.empty()) {
        err_ << kProgram << ": --map: " << why << '\n';
        failed_ = true;
      }
    }
    return failed_ ? 1 : 0;
  }

  // A progress line on `err` as designs finish: of `total` designs (0: not known), with an estimate of the
  // time left; rewritten in place on a terminal, a line each otherwise.
  void show_progress(double total, bool terminal) {
    progress_ = true, total_ = total, terminal_ = terminal;
    started_ = std::chrono::steady_clock::now();
  }

  // The index (from 1) of the next design given: a part of a grid numbers its designs as the whole does.
  void start_at(int64_t index) { batch_.first_index = index; }

  // The maps of a run made for them alone, after finish().
  std::optional<DesignMap> take_map() { return std::move(map_); }

 private:
  static constexpr size_t kBatch = 2048;

  // --sort: the designs kept, best first, after every batch; the best that meets the limits is marked on
  // the maps.
  void write_ranked() {
    if (!o_.best && best_->offered() > kSortAll) {
      err_ << kProgram << ": --sort: more than " << kSortAll << " designs to order; only the " << kSortAll
           << " first are written (give --best N)\n";
      failed_ = true;
    }
    const std::vector<Result> ranked = best_->take();
    std::string text;
    std::vector<size_t> ends;
    for (const Result& r : ranked) {
      writer_->write(text, r);
      ends.push_back(text.size());
    }
    drain();
    written_ += static_cast<int64_t>(put(text, ends));
    if (map_ && !ranked.empty() && ranked.front().solved && failures(o_.limits, ranked.front()).empty()) {
      const Column* key = o_.sort->field;
      const std::string value = short_number(number_of(key->get(ranked.front())));
      mark_ = map_mark(o_, ranked.front(), "best by " + std::string(key->name) + " (" + value + ")");
    }
  }

  bool add(Item&& item) {
    if (stopped_) return false;
    batch_.items.push_back(std::move(item));
    if (batch_.items.size() >= batch_limit_) dispatch();
    return !stopped_;
  }

  void dispatch() {
    if (batch_.items.empty()) return;
    const int64_t next = batch_.first_index + static_cast<int64_t>(batch_.items.size());
    std::string text;
    if (!spare_text_.empty()) {
      text = std::move(spare_text_.back());
      spare_text_.pop_back();
    }
    if (workers_ == 1) {
      deliver(make(o_, request_, fields_, std::move(batch_), std::move(text), single_));
    } else {
      flight_.push_back(
          std::async(std::launch::async, [this, b = std::move(batch_), t = std::move(text)]() mutable {
            return make(o_, request_, fields_, std::move(b), std::move(t), single_);
          }));
      if (flight_.size() >= 2 * workers_) next_done();
    }
    batch_ = Batch{};
    if (!spare_batches_.empty()) {
      batch_ = std::move(spare_batches_.back());
      spare_batches_.pop_back();
      batch_.items.clear();
    }
    batch_.first_index = next;
  }

  // The oldest batch in flight, waited for and written.
  void next_done() {
    Done done = flight_.front().get();
    flight_.pop_front();
    deliver(std::move(done));
  }

  // A batch's results written out, unless the run has stopped: then they are dropped, and so are their
  // files, since those designs are never reported. Its storage is kept for the next batches.
  void deliver(Done&& done) {
    if (progress_) report(done.batch.items.size());
    size_t whole = 0;
    if (!stopped_) {
      drain();
      whole = put(done.text, done.ends);
      written_ += static_cast<int64_t>(whole);
      if (best_ && done.best) best_->merge(std::move(*done.best));
      if (map_)
        for (const MapPoint& p : done.map) map_->set(p);
      if (whole > 0 && whole <= done.files.size()) last_files_ = std::move(done.files[whole - 1]);
      if (!done.stop.empty()) {
        stopped_ = failed_ = true;
        err_ << done.stop << '\n';
      }
    }
    for (size_t k = whole; k < done.files.size(); ++k) done.files[k].withdraw();
    done.files.clear();
    done.ends.clear();
    done.text.clear();
    done.map.clear();
    spare_text_.push_back(std::move(done.text));
    spare_batches_.push_back(std::move(done.batch));
  }

  void report(size_t designs) {
    finished_ += static_cast<double>(designs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string line = std::string(kProgram) + ": " + short_number(finished_) + " ";
    if (total_ > 0) line += "of " + short_number(total_) + " ";
    line += finished_ == 1 && total_ <= 1 ? "design done" : "designs done";
    if (total_ > finished_ && finished_ > 0) {
      const double left = seconds / finished_ * (total_ - finished_);
      char text[64];
      if (left < 90)
        std::snprintf(text, sizeof text, ", about %.0f s left", left);
      else if (left < 5400)
        std::snprintf(text, sizeof text, ", about %.0f min left", left / 60);
      else
        std::snprintf(text, sizeof text, ", about %.1f h left", left / 3600);
      line += text;
    }
    if (terminal_)
      err_ << '\r' << line << "\x1b[K" << (total_ > 0 && finished_ >= total_ ? "\n" : "") << std::flush;
    else
      err_ << line << '\n' << std::flush;
  }

  // The opening bytes of the format, once.
  void drain() {
    if (buffer_.empty()) return;
    const size_t end = buffer_.size();
    put(buffer_, {&end, 1});
    buffer_.clear();
  }

  // Writes records (their bytes and where each ends); returns how many got out whole. An output that took
  // only part of them is cut back to the end of the last whole one, and the run stops.
  size_t put(std::string_view bytes, std::span<const size_t> ends) {
    if (write_failed_) return 0;
    const size_t n = bytes.empty() ? 0 : out_.write(bytes);
    const size_t whole = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), n) - ends.begin());
    if (whole >= 2) before_last_end_ = taken_ + ends[whole - 2];
    if (whole >= 1) {
      if (whole == 1) before_last_end_ = last_end_;
      last_end_ = taken_ + ends[whole - 1];
    }
    if (n == bytes.size()) {
      taken_ += n;
      return whole;
    }
    taken_ = out_.cut_back(last_end_) ? last_end_ : taken_ + n;
    output_failed();
    return whole;
  }

  void output_failed() {
    const std::string reason = out_.reason();
    err_ << kProgram << ": cannot write the output" << (reason.empty() ? "" : ": " + reason) << '\n';
    write_failed_ = stopped_ = failed_ = true;
  }

  // The closing bytes of the format (a JSON array's bracket), also after a failed write. An output cut
  // back to its last whole record gets them after that record; when they do not fit there either, one
  // record more is cut to make room.
  void close() {
    writer_->end(buffer_, written_);
    if (!write_failed_) {
      drain();
      if (!write_failed_) return;
    }
    if (taken_ != last_end_) return;  // an output that could not be cut back
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string closing;
      writer_->end(closing, written_);
      if (closing.empty()) return;
      buffer_.clear();
      if (taken_ == 0 && o_.shard <= 1) writer_->begin(buffer_);  // the opening bytes did not get out either
      buffer_ += closing;
      if (out_.write(buffer_) == buffer_.size()) return;
      if (written_ == 0 || !out_.cut_back(before_last_end_)) {
        out_.cut_back(last_end_);
        return;
      }
      taken_ = last_end_ = before_last_end_;
      --written_;
      last_files_.withdraw();
    }
  }

  Options& o_;
  reflsyn::Request request_;
  Output& out_;
  std::ostream& err_;
  bool single_;
  bool progress_ = false, terminal_ = false;
  double total_ = 0, finished_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::vector<const Column*> fields_;
  std::unique_ptr<Writer> writer_;
  unsigned workers_ = 1;
  size_t batch_limit_ = kBatch;
  Batch batch_;
  std::deque<std::future<Done>> flight_;
  std::string buffer_;  // the opening and closing bytes of the format
  std::vector<std::string> spare_text_;
  std::vector<Batch> spare_batches_;
  int64_t written_ = 0;
  // Bytes the output has taken; the ends of its last two whole records (or of the opening bytes), and
  // the files of the last record.
  uint64_t taken_ = 0, last_end_ = 0, before_last_end_ = 0;
  reflsyn::FileSet last_files_;
  bool failed_ = false, stopped_ = false, write_failed_ = false;
  std::optional<Best> best_;
  std::optional<DesignMap> map_;
  std::optional<MapMark> mark_;
};

int run_input(const Options& o, InputLines& lines, Run& run) {
  const std::string shown = *o.input == "-" ? "stdin" : *o.input;
  std::string_view names[5];
  for (size_t k = 0; k < 5; ++k) names[k] = kParameters[o.columns[k]].name;
  std::string line;
  float values[5];
  double exact_values[5];
  std::array<double, 7> typed{};
  for (int64_t number = 1;; ++number) {
    const InputLines::Status status = lines.next(line);
    if (status == InputLines::end) break;
    if (status == InputLines::failed) return run.input_failed("cannot read " + shown + ": " + lines.reason());
    if (status == InputLines::too_long)
      return run.input_failed(shown + ":" + std::to_string(number) + ": a line longer than " +
                              std::to_string(InputLines::kMaxLine) + " bytes; the input is not read further");
    // A byte-order mark, as some editors begin a file with, is not part of the first value.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    bool blank = false;
    const std::string why =
        o.exact ? parse_line(line, names, exact_values, blank) : parse_line(line, names, values, blank);
    if (blank) continue;
    if (!why.empty()) {
      if (!run.bad_line(shown + ":" + std::to_string(number) + ": " + why)) return run.finish();
      continue;
    }
    for (size_t k = 0; k < 5; ++k) typed[o.columns[k]] = o.exact ? exact_values[k] : values[k];
    if (!run.design(typed)) return run.finish();
    if (*o.input == "-" && !lines.pending()) run.catch_up();
  }
  return run.finish();
}

// The grid's points [first, last) of --shard K/N (0-based), of `designs`: contiguous parts, in order, whose
// sizes differ by at most one.
std::pair<int64_t, int64_t> shard_range(const Options& o, double designs) {
  if (!o.shards) return {0, static_cast<int64_t>(designs)};
  const auto total = static_cast<int64_t>(designs);
  const int64_t size = total / o.shards, longer = total % o.shards;  // the first `longer` parts: one more
  const auto bound = [&](int64_t k) { return k * size + std::min(k, longer); };
  return {bound(o.shard - 1), bound(o.shard)};
}

int run_grid(const Options& o, Run& run, std::ostream& err, double designs) {
  bool stopped = false;
  const auto [first, last] = shard_range(o, designs);
  run.start_at(first + 1);
  int64_t at = 0;
  // A study analyses each design at each of its values, the values varying fastest.
  const auto study_count = o.study ? static_cast<int64_t>(o.study->range.count) : 1;
  for_each_grid_point(o, [&](const std::array<double, 7>& typed) {
    for (int64_t i = 0; i < study_count; ++i) {
      const int64_t point = at++;
      if (point < first) continue;
      if (point >= last) return false;
      stopped = o.interrupted && o.interrupted();
      const double study = o.study ? o.study->range.exact_value(i) : NAN;
      if (stopped || !run.design(typed, study) || (stopped = o.interrupted && o.interrupted())) return false;
    }
    return true;
  });
  const int status = run.finish();
  if (!stopped) return status;
  err << kProgram << ": interrupted\n";
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// --optimize: the search over the --vary ranges. The best design that meets the limits is written as one
// record; with --trace-optimizer every evaluation is a line of a CSV file, written as the search goes.

Point point_of(const Options& o, const Result& r) {
  Point p;
  p.objective = number_of(o.optimize->field->get(r));
  if (!std::isfinite(p.objective)) p.objective = NAN;
  p.violation = violation(o.limits, r);
  for (const Requirement& q : o.limits.require) p.margins.push_back(margin(q, r));
  Limits findings = o.limits;
  findings.require.clear();
  p.finding_violations = violation(findings, r);
  return p;
}

namespace {

// An output that takes every byte and keeps none: the run that makes a map's grid alone.
class NoOutput final : public Output {
 public:
  size_t write(std::string_view bytes) override { return bytes.size(); }
  bool cut_back(uint64_t) override { return false; }
  std::string reason() const override { return {}; }
};

// progress: a line on `err` after each evaluation (rewritten in place on a terminal).
int run_optimize(Options& o, Output& out, std::ostream& err, std::optional<DesignMap> map, bool progress,
                 bool terminal) {
  if (!o.format) o.format = Format::text;
  const std::vector<const Column*> fields = selected_columns(o.selection);
  std::string trace = "evaluation,stage";
  for (const Vary& v : o.vary) trace += "," + std::string(kParameters[v.parameter].name);
  trace += "," + std::string(o.optimize->field->name) + ",meets_limits,violation\n";
  bool streamed = false, trace_failed = false;
  auto last_trace = std::chrono::steady_clock::now();
  int64_t count = 0;
  const bool maximise = o.optimize->descending;
  reflsyn::Hooks hooks;
  hooks.interrupted = o.interrupted;
  hooks.evaluated = [&](const reflsyn::Evaluation& e, double best) {
    ++count;
    trace += std::to_string(count) + "," +
             (e.stage == Stage::global  ? "global"
              : e.stage == Stage::local ? "local"
                                        : "restart");
    for (const double v : e.values) {
      trace += ',';
      append_typed(o, trace, v);
    }
    trace += ',';
    append_shortest(trace, e.objective);
    trace += e.met ? ",yes," : ",no,";
    append_shortest(trace, e.violation);
    trace += '\n';
    // The trace as the search goes: to standard output line by line, and a file rewritten whole (a new
    // file renamed over it) at most once a second, so it is never seen half written.
    if (o.trace_file && *o.trace_file == "-") {
      const std::size_t end = trace.size() - 1, begin = trace.rfind('\n', end - 1) + 1;
      const std::string_view line(trace.data() + (streamed ? begin : 0), end + 1 - (streamed ? begin : 0));
      if (out.write(line) != line.size()) trace_failed = true;
      streamed = true;
    } else if (o.trace_file && !trace_failed &&
               std::chrono::steady_clock::now() - last_trace >= std::chrono::seconds(1)) {
      const std::filesystem::path path(*o.trace_file);
      std::error_code ec;
      const auto type = std::filesystem::symlink_status(path, ec).type();
      if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found) {
        const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
        trace_failed = !reflsyn::write_atomically(dir, path.filename().string(), trace).empty();
      }
      last_trace = std::chrono::steady_clock::now();
    }
    if (progress) {
      std::string line = std::string(kProgram) + ": optimiser: " + std::to_string(count) + " of at most " +
                         std::to_string(static_cast<int64_t>(o.max_evaluations.value_or(400))) +
                         " evaluations";
      if (!std::isnan(best))
        line += ", best " + std::string(o.optimize->field->name) + " " + short_number(best);
      if (terminal)
        err << '\r' << line << "\x1b[K" << std::flush;
      else
        err << line << '\n' << std::flush;
    }
  };
  std::optional<Result> best;
  std::string unmet;
  try {
    reflsyn::Result found = reflsyn::run(request_of(o, true), hooks);
    best = std::move(found.designs.at(0).design);
  } catch (const reflsyn::Error& e) {
    if (e.kind() != reflsyn::Error::Kind::unmet) throw;
    unmet = e.what();
  }
  if (progress && terminal) err << '\n' << std::flush;

  int status = 0;
  if (o.trace_file && *o.trace_file == "-") {
    // Standard output: the trace (written as it went), then the record.
    if (streamed ? trace_failed : out.write(trace) != trace.size()) {
      err << kProgram << ": --trace-optimizer: cannot write the trace to standard output\n";
      status = 1;
    }
  } else if (o.trace_file) {
    const std::filesystem::path path(*o.trace_file);
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    if (std::string why = reflsyn::write_atomically(dir, path.filename().string(), trace); !why.empty()) {
      err << kProgram << ": --trace-optimizer: " << why << '\n';
      status = 1;
    }
  }
  if (map) {
    if (best) {
      const std::string value = short_number(number_of(o.optimize->field->get(*best)));
      map->mark = map_mark(o, *best,
                           "optimum, " + std::string(o.optimize->field->name) + " " +
                               (maximise ? "max" : "min") + " = " + value);
    }
    // The grid's best design beside the optimum, when the objective is mapped.
    for (size_t k = 0; k < map->layers(); ++k) {
      if (map->layer(k).name != o.optimize->field->name) continue;
      if (auto cell = map->best_cell(k, maximise)) {
        std::string label = "best of the grid, " + short_number(cell->second) + ": ";
        for (size_t p = 0; p < 2; ++p) {
          label += (p ? ", " : "") + std::string(kParameters[o.vary[p].parameter].name) + " = ";
          append_typed(o, label, p ? cell->first.y : cell->first.x);
        }
        cell->first.label = label;
        map->grid_best = cell->first;
      }
    }
    if (const std::string why = write_maps(o, *map); !why.empty()) {
      err << kProgram << ": --map: " << why << '\n';
      status = 1;
    }
  }
  if (!best) {
    err << kProgram << ": --optimize: " << unmet << '\n';
    return 1;
  }
  std::string text;
  const std::unique_ptr<Writer> writer = make_writer(*o.format, fields,
                                                     o.exact       ? "exact"
                                                     : o.reference ? "reference"
                                                                   : "extended");
  writer->begin(text);
  writer->write(text, *best);
  writer->end(text, 1);
  if (out.write(text) != text.size()) {
    const std::string reason = out.reason();
    err << kProgram << ": cannot write the output" << (reason.empty() ? "" : ": " + reason) << '\n';
    return 1;
  }
  return status;
}

int run_unguarded(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err, Descriptors fds) {
  StreamOutput stream_out(out);
  std::optional<FdOutput> fd_out;
  if (fds.out >= 0) fd_out.emplace(fds.out);
  Output& output = fd_out ? static_cast<Output&>(*fd_out) : stream_out;
  Options o;
  std::string why = parse_arguments(args, o);
  o.interrupted = fds.interrupted;
  o.kept = fds.kept;
  if (why.empty() && o.help) {
    const std::string help = help_text();
    if (output.write(help) == help.size()) return 0;
    const std::string reason = output.reason();
    err << kProgram << ": cannot write the help text" << (reason.empty() ? "" : ": " + reason) << '\n';
    return 1;
  }
  if (why.empty() && o.version) {
    const std::string version = std::string(kProgram) + " " + std::string(reflsyn::version()) + "\n";
    if (output.write(version) == version.size()) return 0;
    const std::string reason = output.reason();
    err << kProgram << ": cannot write the version" << (reason.empty() ? "" : ": " + reason) << '\n';
    return 1;
  }
  double designs = 1;
  if (why.empty()) why = check(o, designs);
  // The command line writes the grid with the cuts (the Python module returns it).
  if (why.empty() && o.grid_theta && !o.patterns_dir)
    why = "--grid needs --patterns DIR (and --analyze): the grid is written there";
  // The input file, opened once: a FIFO or a device gives its data to one open only.
  Descriptor file;
  if (why.empty() && o.input && *o.input != "-") {
    file.fd = ::open(o.input->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file.fd < 0)
      why = "--input: cannot read " + *o.input + ": " + std::strerror(errno);
    else if (::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode))
      why = "--input: cannot read " + *o.input + ": it is a directory";
  }
  if (!why.empty()) {
    err << kProgram << ": " << why << '\n';
    return 2;
  }
  // The directories of --export, --patterns and --map, made when missing.
  for (const auto& [flag, dir] : {std::pair{"--export", &o.export_dir},
                                  std::pair{"--patterns", &o.patterns_dir}, std::pair{"--map", &o.map_dir}}) {
    if (!*dir || (o.kept && dir != &o.map_dir)) continue;  // files kept in memory: no directory
    if (**dir == "-") {
      err << kProgram << ": " << flag << ": needs a directory; \"-\" (standard output) holds no files\n";
      return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(**dir, ec);
    if (ec || !std::filesystem::is_directory(**dir)) {
      err << kProgram << ": " << flag << ": cannot make the directory " << **dir << ": "
          << (ec ? ec.message() : "not a directory") << '\n';
      return 2;
    }
  }
  if (o.optimize) {
    std::optional<DesignMap> map;
    if (o.map_dir) {
      // The grid for the maps first, written nowhere.
      o.map_only = true;
      NoOutput nowhere;
      Run grid(o, nowhere, err, false);
      run_grid(o, grid, err, designs);
      map = grid.take_map();
      o.map_only = false;
    }
    const bool terminal = fds.err >= 0 && ::isatty(fds.err);
    return run_optimize(o, output, err, std::move(map), o.progress.value_or(terminal && o.analyze), terminal);
  }
  Run r(o, output, err, !o.input && designs == 1);
  // Progress: asked for, or by default on a terminal for analyses, which take their time.
  const bool terminal = fds.err >= 0 && ::isatty(fds.err);
  if (o.progress.value_or(terminal && o.analyze) && !(designs == 1 && !o.input))
    r.show_progress(o.input ? 0
                    : o.shards
                        ? static_cast<double>(shard_range(o, designs).second - shard_range(o, designs).first)
                        : designs,
                    terminal);
  if (!o.input) return run_grid(o, r, err, designs);
  if (file.fd >= 0) {
    InputLines lines(file.fd);
    return run_input(o, lines, r);
  }
  if (fds.in >= 0) {
    InputLines lines(fds.in);
    return run_input(o, lines, r);
  }
  InputLines lines(in);
  return run_input(o, lines, r);
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
        Descriptors fds) {
  try {
    return run_unguarded(args, in, out, err, fds);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
    return 1;
  }
}

}  // namespace reflsyn::solve
