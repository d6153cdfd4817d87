// The command line of reflsyn-solve and the run: options from one table, the designs from the command
// line, a grid or an input file, each solved, measured, written and exported in input order.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <istream>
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
#include "reflsyn/version.hpp"
#include "solve/columns.hpp"
#include "solve/export.hpp"
#include "solve/patterns.hpp"
#include "solve/request.hpp"
#include "solve/solve.hpp"

namespace solve {
namespace {

constexpr std::string_view kProgram = "reflsyn-solve";

// The seven parameters, by dialogue::ParameterIndex: name, whether typed in degrees, the record's member.
struct Parameter {
  std::string_view name;
  bool angle;
  float geometry::Design::*member;
};
constexpr Parameter kParameters[7] = {
    {"Dm", false, &geometry::Design::Dm}, {"F", false, &geometry::Design::F},
    {"Lm", false, &geometry::Design::Lm}, {"Ls", false, &geometry::Design::Ls},
    {"Te", true, &geometry::Design::Te},  {"To", true, &geometry::Design::To},
    {"Tp", true, &geometry::Design::Tp},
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

std::string whole_number(std::string_view text, double low, double high, double& out) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(v >= low && v <= high) ||
      v != std::floor(v))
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

std::string set_vary(Options& o, std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return "needs NAME=START:STOP:STEP";
  const int p = parameter_named(text.substr(0, eq));
  if (p < 0) return quoted(text.substr(0, eq)) + " is none of Dm F Lm Ls Te To Tp";
  for (const Vary& v : o.vary)
    if (v.parameter == p) return std::string(kParameters[p].name) + " is varied twice";
  Vary v{p, {}};
  if (std::string why = parse_range(text.substr(eq + 1), v.range); !why.empty())
    return std::string(kParameters[p].name) + " " + why;
  o.vary.push_back(v);
  return {};
}

std::string set_columns(Options& o, std::string_view text) {
  o.columns.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view name = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const int p = parameter_named(name);
    if (p < 0) return quoted(name) + " is none of Dm F Lm Ls Te To Tp";
    for (int q : o.columns)
      if (q == p) return std::string(name) + " is named twice";
    o.columns.push_back(p);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
}

std::string set_format(Options& o, std::string_view text) {
  static constexpr std::pair<std::string_view, Format> kFormats[] = {
      {"csv", Format::csv}, {"json", Format::json}, {"jsonl", Format::jsonl}, {"text", Format::text}};
  for (const auto& [name, format] : kFormats)
    if (text == name) {
      o.format = format;
      return {};
    }
  return "needs csv, json, jsonl or text, not \"" + std::string(text.substr(0, 40)) + "\"";
}

std::string set_arithmetic(Options& o, std::string_view text) {
  if (text != "reference" && text != "extended")
    return "needs reference or extended, not \"" + std::string(text.substr(0, 40)) + "\"";
  o.reference = text == "reference";
  o.arithmetic_given = true;
  return {};
}

std::string set_name(Options& o, std::string_view text) {
  if (text.empty() || text == "." || text == ".." || text.find('/') != std::string_view::npos ||
      text.find('\0') != std::string_view::npos)
    return "needs a file name without '/'";
  o.name = std::string(text);
  return {};
}

// A positive finite number (a wavelength, a frequency).
std::string positive_number(std::string_view text, std::optional<double>& out) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return quoted(text) + " is not a number";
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
  const std::optional<model::FeedPattern> p = model::pattern_of(text);
  if (!p) return "needs cosq or gaussian, not " + quoted(text);
  o.feed_model.pattern = *p;
  o.feed = "--feed";
  return {};
}

std::string set_taper(Options& o, std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return quoted(text) + " is not a number";
  if (!(v < 0)) return "needs a negative edge taper in dB, not " + quoted(text);
  o.feed_model.taper_dB = v;
  o.feed = "--taper";
  return {};
}

std::string set_polarisation(Options& o, std::string_view text) {
  const std::optional<model::Polarisation> p = model::polarisation_of(text);
  if (!p) return "needs x, y, rhc or lhc, not " + quoted(text);
  o.feed_model.polarisation = *p;
  o.feed = "--polarisation";
  return {};
}

constexpr Flag kFlags[] = {
    {"--help", "", false, "this list",
     [](Options& o, std::string_view) { return (o.help = true, std::string()); }},
    {"--version", "", false, "the version",
     [](Options& o, std::string_view) { return (o.version = true, std::string()); }},
    {"--option", "N", false, "the input option, 1 to 5; it prescribes five of the seven values below",
     set_whole<&Options::option, 1, 5>},
    {"--Dm", "X", false, "main reflector diameter (options 1-5)", set_value<dialogue::kDm>},
    {"--F", "X", false, "main reflector focal length (options 2, 3)", set_value<dialogue::kF>},
    {"--Lm", "X", false, "distance from the subreflector point Po to Qo (options 1, 2, 5)",
     set_value<dialogue::kLm>},
    {"--Ls", "X", false, "distance from the feed to Po (options 3, 4, 5)", set_value<dialogue::kLs>},
    {"--Te", "DEG", false, "feed half subtended angle (options 1-4)", set_value<dialogue::kTe>},
    {"--To", "DEG", false, "main reflector offset angle, negative (options 1, 4, 5)",
     set_value<dialogue::kTo>},
    {"--Tp", "DEG", false, "feed rotation from the Z axis (options 1-5)", set_value<dialogue::kTp>},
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
       o.family = model::family_of(t);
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
    {"--analyze", "", false, "add efficiencies, directivity and beam figures (also spelt --analyse)",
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
    {"--feed", "cosq|gaussian", false, "the feed's power pattern for --analyze (default cosq)", set_feed},
    {"--taper", "DB", false, "the feed's edge taper at Te in dB, negative (default -12)", set_taper},
    {"--polarisation", "x|y|rhc|lhc", false,
     "the feed's polarisation (default x: in the plane of symmetry; also spelt --polarization)",
     set_polarisation},
    {"--patterns", "DIR", false, "write each design's far-field cuts and aperture map into DIR",
     [](Options& o, std::string_view t) {
       if (t.empty()) return std::string("needs a directory");
       return (o.patterns_dir = std::string(t), std::string());
     }},
    {"--name", "NAME", false, "file name stem for --export (default design; NAME-K for several designs)",
     set_name},
    {"--mesh", "N", false, "points around each rim in exported meshes (default 64)",
     set_whole<&Options::mesh, 8, 4096>},
    {"--threads", "N", false, "worker threads for many designs (default: one per core); the order stays",
     set_whole<&Options::threads, 1, 64>},
};

}  // namespace

reflsyn::ExportSettings export_settings(const Options& o) {
  reflsyn::ExportSettings settings;
  settings.mesh = o.mesh;
  settings.unit = o.unit_name;
  settings.file_unit = o.unit_name;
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
       "--no-trace) traced_Tu traced_Tl traced_Csr_x traced_Csr_z traced_DSX traced_DSY traced_Df_mr\n"
       "traced_Dsr_mr traced_aperture blocked_fraction, then (with --analyze) spillover_eff taper_eff\n"
       "polarisation_eff blockage_eff aperture_eff directivity_dBi hpbw_0_deg hpbw_90_deg sidelobe_dB\n"
       "sidelobe_deg xpol_peak_dB, and findings. With --exact, solution (1, 2, ... where several designs\n"
       "meet the values, 0 where none does) and kind follow option.\n"
       "Exit status: 0 done, 1 a bad input line or a failed write, 2 bad usage.\n";
  return h;
}

// Reads the arguments into `o`; returns what is wrong, or an empty string.
std::string parse_arguments(const std::vector<std::string>& args, Options& o) {
  bool seen[std::size(kFlags)] = {};
  for (size_t k = 0; k < args.size(); ++k) {
    std::string_view arg = args[k];
    if (arg.size() < 3 || arg.substr(0, 2) != "--")
      return "unexpected argument " + quoted(arg) + " (see --help)";
    std::optional<std::string_view> value;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // The other spellings of two options.
    if (arg == "--analyse") arg = "--analyze";
    if (arg == "--polarization") arg = "--polarisation";
    size_t f = 0;
    while (f < std::size(kFlags) && kFlags[f].name != arg) ++f;
    if (f == std::size(kFlags)) return "unknown option " + quoted(arg) + " (see --help)";
    const Flag& flag = kFlags[f];
    if (seen[f] && !flag.repeatable) return std::string(arg) + " is given twice";
    seen[f] = true;
    if (flag.value.empty() && value) return std::string(arg) + " takes no value";
    if (!flag.value.empty() && !value) {
      if (k + 1 == args.size()) return std::string(arg) + " needs a value " + std::string(flag.value);
      value = args[++k];
    }
    if (std::string why = flag.set(o, value.value_or("")); !why.empty()) return std::string(arg) + ": " + why;
  }
  return {};
}

std::string prescribed_list(int option) {
  std::string list;
  for (dialogue::ParameterIndex p : dialogue::kPrescribed[option - 1]) {
    if (!list.empty()) list += ' ';
    list += kParameters[p].name;
  }
  return list;
}

bool prescribes(int option, int p) {
  for (dialogue::ParameterIndex q : dialogue::kPrescribed[option - 1])
    if (q == p) return true;
  return false;
}

// The checks across options; the grid's size. Returns what is wrong, or an empty string.
std::string check(Options& o, double& designs) {
  if (!o.exact)
    for (int p = 0; p < 7; ++p) {
      if (!o.value[p]) continue;
      float v = 0;
      const std::string why = parse_number(o.value_text[p], v);
      if (!why.empty())
        return "--" + std::string(kParameters[p].name) + ": " + solve::quoted(o.value_text[p]) + " " + why;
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
    for (dialogue::ParameterIndex p : dialogue::kPrescribed[o.option - 1]) o.columns.push_back(p);
  }
  if (o.export_unit && !o.unit) return "--export-scale needs --unit: the designs' own unit";
  if (o.export_unit && !o.export_dir) return "--export-scale needs --export";
  if (!o.analyze) {
    if (o.wavelength) return "--wavelength needs --analyze";
    if (o.frequency) return "--frequency needs --analyze";
    if (o.feed) return *o.feed + " needs --analyze";
    if (o.patterns_dir) return "--patterns needs --analyze";
  } else {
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
  designs = 1;
  for (const Vary& v : o.vary) designs *= v.range.count;
  if (designs > o.max_designs) {
    char count[32];
    std::snprintf(count, sizeof count, "%.17g", designs);
    return std::string("--vary: the grid has ") + count + " designs, more than --max-designs allows (" +
           std::to_string(static_cast<int64_t>(o.max_designs)) + ")";
  }
  return {};
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// The run. The designs go in batches, in input order, to up to one worker thread per core; each batch is
// solved, measured, exported and written into its own bytes, and the batches' bytes are joined in order.
// At most two batches per worker are in flight, so memory stays flat however many designs.

// One design to make: its prescribed values, or the diagnostic of a bad input line.
struct Item {
  std::array<double, 7> typed{};
  std::string bad;
};

struct Batch {
  std::vector<Item> items;
  int64_t first_index = 1;
};

// What a batch gives: its results' bytes, and the diagnostic that stopped it (a file that could not be
// written), after which nothing more is written. The batch and the bytes' storage go back for reuse.
struct Done {
  Batch batch;
  std::string text;
  int64_t results = 0;
  std::string stop;
};

// The name of design `index`'s files: --name for a single design, else NAME-K (design-K by default).
std::string export_name(const Options& o, int64_t index, bool single) {
  const std::string stem = o.name.value_or("design");
  return single && o.name ? stem : stem + "-" + std::to_string(index);
}

// Exports the result's antenna; returns the diagnostic of a failed write, or an empty string. A design
// with no surfaces to export gets the finding not-exported. A second exact design of the same values is
// NAME-K-2, and so on.
std::string export_design(const Options& o, Result& r, bool single) {
  std::string name = export_name(o, r.index, single);
  if (r.solution > 1) name += "-" + std::to_string(r.solution);
  const std::string problem = reflsyn::export_files(r, *o.export_dir, name, export_settings(o));
  return problem.empty() ? problem : std::string(kProgram) + ": " + problem;
}

// The analysis of a solved design (--analyze) into its result, and with --patterns its cuts and aperture
// map; returns the diagnostic of a failed write, or an empty string.
std::string analyse_design(const Options& o, Result& r, bool single) {
  reflsyn::AnalysisSettings settings;
  settings.wavelength = *o.wavelength;
  settings.feed = o.feed_model;
  settings.cuts = o.patterns_dir.has_value();
  const std::optional<model::Analysis> a = reflsyn::analyse(r, settings);
  if (!a || !o.patterns_dir) return {};
  const std::optional<model::Antenna> antenna = model::Antenna::build(reflsyn::model_record(r));
  std::string name = export_name(o, r.index, single);
  if (r.solution > 1) name += "-" + std::to_string(r.solution);
  const std::string problem =
      write_patterns(*o.patterns_dir, name, *a, name + " (option " + std::to_string(r.option) + ")",
                     [&](double x, double y) { return antenna->shadowed(antenna->H() + x, y); });
  return problem.empty() ? std::string() : std::string(kProgram) + ": --patterns: " + problem;
}

// Makes and writes the designs of a batch, appending to `text`, in the arithmetic of the build chosen (each
// thread sets its own).
Done make(const Options& o, std::span<const Column* const> fields, Batch&& batch, std::string&& text,
          bool single) {
  const std::unique_ptr<Writer> writer =
      make_writer(o.format.value_or(Format::csv), {fields.begin(), fields.end()},
                  o.exact       ? "exact"
                  : o.reference ? "reference"
                                : "extended");
  reflsyn::DesignSettings settings;
  settings.engine = o.exact       ? reflsyn::Engine::exact
                    : o.reference ? reflsyn::Engine::reference
                                  : reflsyn::Engine::extended;
  settings.family = o.family.value_or(model::Family::any);
  settings.trace = o.selection.trace;
  Done done;
  done.batch = std::move(batch);
  done.text = std::move(text);
  const Batch& b = done.batch;
  reflsyn::Prescription p;
  p.option = o.option;
  for (size_t k = 0; k < b.items.size(); ++k) {
    const Item& item = b.items[k];
    const int64_t index = b.first_index + static_cast<int64_t>(k);
    if (!item.bad.empty()) {
      Result r;
      r.option = o.option;
      r.index = index;
      r.findings.push_back({"bad-input", item.bad});
      writer->write(done.text, r);
      ++done.results;
      continue;
    }
    // Every design that meets the values, one result each (the exact engine may find several, or none).
    p.values = item.typed;
    for (Result& r : reflsyn::design(p, settings)) {
      r.index = index;
      if (o.export_dir && r.solved) {
        done.stop = export_design(o, r, single);
        if (!done.stop.empty()) return done;
      }
      if (o.analyze) {
        done.stop = analyse_design(o, r, single);
        if (!done.stop.empty()) return done;
      }
      writer->write(done.text, r);
      ++done.results;
    }
  }
  return done;
}

class Run {
 public:
  Run(Options& o, std::ostream& out, std::ostream& err, bool single)
      : o_(o), out_(out), err_(err), single_(single) {
    if (!o_.format) o_.format = single ? Format::text : Format::csv;
    fields_ = selected_columns(o.selection);
    writer_ = make_writer(*o_.format, fields_, o.exact ? "exact" : o.reference ? "reference" : "extended");
    writer_->begin(buffer_);
    const unsigned cores = std::thread::hardware_concurrency();
    workers_ = single ? 1 : o.threads ? o.threads : std::clamp(cores, 1u, 8u);
    batch_.first_index = 1;
  }

  // One design; false when the run has stopped.
  bool design(const std::array<double, 7>& typed) { return add(Item{typed, {}}); }

  // A bad input line, diagnosed on `err`: with --keep-going a record with the finding bad-input; else the
  // end of the run, after every earlier result.
  bool bad_line(const std::string& where) {
    err_ << where << '\n';
    failed_ = true;
    if (!o_.keep_going) return false;
    return add(Item{{}, where});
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
    writer_->end(buffer_, written_);
    drain();
    return failed_ ? 1 : 0;
  }

 private:
  static constexpr size_t kBatch = 2048;

  bool add(Item&& item) {
    if (stopped_) return false;
    batch_.items.push_back(std::move(item));
    if (batch_.items.size() == kBatch) dispatch();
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
      deliver(make(o_, fields_, std::move(batch_), std::move(text), single_));
    } else {
      flight_.push_back(
          std::async(std::launch::async, [this, b = std::move(batch_), t = std::move(text)]() mutable {
            return make(o_, fields_, std::move(b), std::move(t), single_);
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

  // A batch's results written out, unless the run has stopped (then they are dropped); its storage kept
  // for the next batches.
  void deliver(Done&& done) {
    if (!stopped_) {
      drain();
      write(done.text);
      written_ += done.results;
      if (!done.stop.empty()) {
        stopped_ = failed_ = true;
        err_ << done.stop << '\n';
      }
    }
    done.text.clear();
    spare_text_.push_back(std::move(done.text));
    spare_batches_.push_back(std::move(done.batch));
  }

  void drain() {
    write(buffer_);
    buffer_.clear();
  }

  void write(const std::string& bytes) {
    if (bytes.empty() || write_failed_) return;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    if (out_) return;
    err_ << kProgram << ": cannot write the output\n";
    write_failed_ = stopped_ = failed_ = true;
  }

  Options& o_;
  std::ostream& out_;
  std::ostream& err_;
  bool single_;
  std::vector<const Column*> fields_;
  std::unique_ptr<Writer> writer_;
  unsigned workers_ = 1;
  Batch batch_;
  std::deque<std::future<Done>> flight_;
  std::string buffer_;  // the opening and closing bytes of the format
  std::vector<std::string> spare_text_;
  std::vector<Batch> spare_batches_;
  int64_t written_ = 0;
  bool failed_ = false, stopped_ = false, write_failed_ = false;
};

int run_input(const Options& o, std::istream& in, Run& run) {
  std::ifstream file;
  std::istream* source = &in;
  const std::string shown = *o.input == "-" ? "stdin" : *o.input;
  if (*o.input != "-") {
    file.open(*o.input, std::ios::binary);
    source = &file;
  }
  std::string_view names[5];
  for (size_t k = 0; k < 5; ++k) names[k] = kParameters[o.columns[k]].name;
  std::string line;
  float values[5];
  double exact_values[5];
  std::array<double, 7> typed{};
  for (int64_t number = 1; std::getline(*source, line); ++number) {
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
    if (*o.input == "-" && source->rdbuf()->in_avail() <= 0) run.catch_up();
  }
  return run.finish();
}

int run_grid(const Options& o, Run& run) {
  std::array<double, 7> typed{};
  // The values of a range as the engine reads them: rounded to single precision for the formulas.
  auto value = [&](const Vary& v, int64_t i) { return o.exact ? v.range.exact_value(i) : v.range.value(i); };
  for (int p = 0; p < 7; ++p)
    if (o.value[p]) typed[p] = *o.value[p];
  // An odometer over the ranges, the last varying fastest.
  const size_t n = o.vary.size();
  std::vector<int64_t> at(n, 0);
  for (size_t k = 0; k < n; ++k) typed[o.vary[k].parameter] = value(o.vary[k], 0);
  while (true) {
    if (!run.design(typed)) return run.finish();
    size_t k = n;
    while (k > 0) {
      --k;
      const Vary& v = o.vary[k];
      if (static_cast<double>(++at[k]) < v.range.count) {
        typed[v.parameter] = value(v, at[k]);
        break;
      }
      at[k] = 0;
      typed[v.parameter] = value(v, 0);
      if (k == 0) return run.finish();
    }
    if (n == 0) return run.finish();
  }
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  Options o;
  std::string why = parse_arguments(args, o);
  if (why.empty() && o.help) {
    out << help_text();
    return out ? 0 : 1;
  }
  if (why.empty() && o.version) {
    out << kProgram << " " << reflsyn::version() << "\n";
    return out ? 0 : 1;
  }
  double designs = 1;
  if (why.empty()) why = check(o, designs);
  if (why.empty() && o.input && *o.input != "-") {
    if (std::filesystem::is_directory(*o.input))
      why = "--input: cannot read " + *o.input + ": it is a directory";
    else if (!std::ifstream(*o.input))
      why = "--input: cannot read " + *o.input + ": " + std::strerror(errno);
  }
  if (!why.empty()) {
    err << kProgram << ": " << why << '\n';
    return 2;
  }
  // The directories of --export and --patterns, made when missing.
  for (const auto& [flag, dir] :
       {std::pair{"--export", &o.export_dir}, std::pair{"--patterns", &o.patterns_dir}}) {
    if (!*dir) continue;
    std::error_code ec;
    std::filesystem::create_directories(**dir, ec);
    if (ec || !std::filesystem::is_directory(**dir)) {
      err << kProgram << ": " << flag << ": cannot make the directory " << **dir << ": "
          << (ec ? ec.message() : "not a directory") << '\n';
      return 2;
    }
  }
  Run r(o, out, err, !o.input && designs == 1);
  return o.input ? run_input(o, in, r) : run_grid(o, r);
}

}  // namespace solve
