// The designer's JSON API: a query read into the options of reflsyn-solve's option table, checked as the
// command line checks them, and run as the library's request; its designs presented as the command line's
// JSON, its cuts and files from the result's data (nothing is written).
#include "serve/api.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "model/mask.hpp"
#include "reflsyn/design.hpp"
#include "reflsyn/files.hpp"
#include "reflsyn/records.hpp"
#include "reflsyn/request.hpp"
#include "solve/choose.hpp"
#include "solve/request.hpp"

namespace serve {
namespace {

// The directory named to the option table for the files a request makes: they come back as data, so none
// is made.
constexpr std::string_view kKeptDir = "designer";

// The names a query may carry. `flag`: takes no value on the command line. `server`: read by the endpoint
// itself, never passed on. `where`: the endpoints that take it (bits of Endpoint).
constexpr unsigned kAll = 0xf;
constexpr unsigned bit(Endpoint e) {
  return 1u << static_cast<unsigned>(e);
}

struct Name {
  std::string_view name;
  bool flag;
  bool server;
  unsigned where;
  std::string_view option;  // the command line's option (empty: "--" + name)
};

constexpr Name kNames[] = {
    {"option", false, false, kAll, {}},
    {"Dm", false, false, kAll, {}},
    {"F", false, false, kAll, {}},
    {"Lm", false, false, kAll, {}},
    {"Ls", false, false, kAll, {}},
    {"Te", false, false, kAll, {}},
    {"To", false, false, kAll, {}},
    {"Tp", false, false, kAll, {}},
    {"exact", true, false, kAll, {}},
    {"kind", false, false, kAll, {}},
    {"arithmetic", false, false, kAll, {}},
    {"no-trace", true, false, kAll, {}},
    {"analyze", true, false, kAll, {}},
    {"analyse", true, false, kAll, "--analyze"},
    {"wavelength", false, false, kAll, {}},
    {"frequency", false, false, kAll, {}},
    {"unit", false, false, kAll, {}},
    {"feed", false, false, kAll, {}},
    {"taper", false, false, kAll, {}},
    {"polarisation", false, false, kAll, {}},
    {"polarization", false, false, kAll, "--polarisation"},
    {"method", false, false, kAll, {}},
    {"feed-diameter", false, false, kAll, {}},
    {"po-sampling", false, false, kAll, {}},
    {"po-accuracy", false, false, kAll, {}},
    {"cut-width", false, false, kAll, {}},
    {"cut-points", false, false, kAll, {}},
    {"cut-phi", false, false, kAll, {}},
    {"mask", false, false, kAll, {}},
    {"elevation", false, false, kAll, {}},
    {"ground-temperature", false, false, kAll, {}},
    {"sky-temperature", false, false, kAll, {}},
    {"receiver-temperature", false, false, kAll, {}},
    {"vary", false, false, bit(Endpoint::solve), {}},
    {"require", false, false, bit(Endpoint::solve), {}},
    {"with", false, false, bit(Endpoint::solve), {}},
    {"without", false, false, bit(Endpoint::solve), {}},
    {"sort", false, false, bit(Endpoint::solve), {}},
    {"best", false, false, bit(Endpoint::solve), {}},
    {"optimize", false, false, bit(Endpoint::solve), {}},
    {"max-evaluations", false, false, bit(Endpoint::solve), {}},
    {"seed", false, false, bit(Endpoint::solve), {}},
    {"mesh", false, false, bit(Endpoint::exported), {}},
    {"grid", false, false, bit(Endpoint::exported), {}},
    {"grid-width", false, false, bit(Endpoint::exported), {}},
    {"export-scale", false, false, bit(Endpoint::exported), {}},
    {"format", false, true, bit(Endpoint::exported), {}},
    {"part", false, true, bit(Endpoint::exported), {}},
    {"solution", false, true, bit(Endpoint::drawing) | bit(Endpoint::cuts) | bit(Endpoint::exported), {}},
};

// Options the command line has that the server never takes from a query: they read or write files, or set
// the server's own work.
constexpr std::string_view kRefused[] = {"input",   "export",     "patterns",       "name", "threads",
                                         "columns", "format",     "max-designs",    "help", "keep-going",
                                         "map",     "map-fields", "trace-optimizer"};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view text, std::string& out) {
  out.clear();
  for (size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      const int hi = k + 2 < text.size() ? hex(text[k + 1]) : -1;
      const int lo = k + 2 < text.size() ? hex(text[k + 2]) : -1;
      if (hi < 0 || lo < 0) return "a bad escape in the query";
      c = static_cast<char>(hi * 16 + lo);
      k += 2;
    }
    if (c == '\0') return "a NUL character in the query";
    out += c;
  }
  return {};
}

const Name* named(std::string_view name) {
  for (const Name& n : kNames)
    if (n.name == name) return &n;
  return nullptr;
}

std::string value_of(const Params& params, std::string_view name) {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return {};
}

bool has(const Params& params, std::string_view name) {
  return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}

Reply error(int status, std::string_view sentence) {
  Reply r;
  r.status = status;
  r.body = "{\"error\": " + json_string(sentence) + "}";
  return r;
}

// The count in a sentence: "3.2e+09" for a large one, whole below a million.
std::string count_text(double n) {
  char text[32];
  std::snprintf(text, sizeof text, n < 1e6 ? "%.0f" : "%.2g", n);
  return text;
}

// The source-field pairs of the physical-optics analyses of the options' designs (`designs` of them), summed
// over each point of a grid and each exact design of its values, before any analysis starts; 0 when
// nothing is analysed by physical optics. As in the run, a design that fails the limits its analysis
// cannot change is not analysed, and not counted.
double po_pairs(const reflsyn::solve::Options& o, double designs) {
  if (!o.analyze || !o.po || o.optimize || o.input || !(designs <= kMaxDesigns)) return 0;
  const reflsyn::solve::Limits gate = reflsyn::solve::analysis_gate(o);
  reflsyn::DesignSettings design = reflsyn::solve::design_settings(o);
  if (gate.empty()) design.trace = false;  // the antenna alone: its measures change no sampling
  const reflsyn::AnalysisSettings analysis = reflsyn::solve::analysis_settings(o, o.patterns_dir.has_value());
  reflsyn::Prescription p;
  p.option = o.option;
  double pairs = 0;
  reflsyn::solve::for_each_grid_point(o, [&](const std::array<double, 7>& values) {
    p.values = values;
    for (const reflsyn::Design& d : reflsyn::design(p, design)) {
      if (!gate.empty() && !reflsyn::solve::failures(gate, d).empty()) continue;
      if (const std::optional<reflsyn::model::PoSampling> s = reflsyn::po_sampling(d, analysis))
        pairs += s->pairs;
    }
    return true;
  });
  return pairs;
}

// The seconds of one core the geometric-optics analyses of the options' designs take, summed over each
// point of a grid and each exact design of its values before any analysis starts, as po_pairs counts: each
// aperture sample traced with its tube and shadow (kGoSecondsPerSample), projected onto each far-field plane
// (the three of the figures and cuts, one per azimuth of a grid; kGoSecondsPerPlaneSample), and each
// direction of the cuts and the grid summed (kGoSecondsPerDirection). 0 when nothing is analysed by
// geometric optics, or the analysis refuses at once.
double go_seconds(const reflsyn::solve::Options& o, double designs) {
  if (!o.analyze || o.po || o.optimize || o.input || !(designs <= kMaxDesigns)) return 0;
  const reflsyn::solve::Limits gate = reflsyn::solve::analysis_gate(o);
  reflsyn::DesignSettings design = reflsyn::solve::design_settings(o);
  if (gate.empty()) design.trace = false;
  const reflsyn::AnalysisSettings analysis = reflsyn::solve::analysis_settings(o, o.patterns_dir.has_value());
  const bool grid = analysis.grid_theta > 0 && analysis.grid_phi > 0;
  const double planes = 3 + (grid ? analysis.grid_phi : 0);
  const double directions =
      (analysis.cuts ? 3 * 1001.0 : 0) + (grid ? double(analysis.grid_theta) * double(analysis.grid_phi) : 0);
  reflsyn::Prescription p;
  p.option = o.option;
  double seconds = 0;
  reflsyn::solve::for_each_grid_point(o, [&](const std::array<double, 7>& values) {
    p.values = values;
    for (const reflsyn::Design& d : reflsyn::design(p, design)) {
      if (!gate.empty() && !reflsyn::solve::failures(gate, d).empty()) continue;
      const std::optional<reflsyn::model::AnalysisPlan> plan = reflsyn::go_plan(d, analysis);
      if (!plan || !plan->refused.empty()) continue;
      const double samples = double(plan->grid.n_theta) * double(plan->grid.n_phi);
      seconds += samples * (kGoSecondsPerSample + planes * kGoSecondsPerPlaneSample) +
                 directions * kGoSecondsPerDirection;
    }
    return true;
  });
  return seconds;
}

// The work of checked options, bounded before it starts (the grid's size is the option table's own
// --max-designs): the optimiser's evaluations, and the analyses' estimated seconds of a core. Returns the
// sentence of a refusal, or an empty string, with the estimate in `seconds`.
std::string beyond_bounds(const reflsyn::solve::Options& o, double designs, double& seconds) {
  seconds = 0;
  if (o.optimize) {
    if (o.po)
      return "optimize is not taken with method=po: the work of each design the search visits is known "
             "only when it gets there";
    if (o.max_evaluations.value_or(kMaxEvaluations) > kMaxEvaluations)
      return "max-evaluations: the designer evaluates at most " + count_text(kMaxEvaluations) +
             " designs a request, not " + count_text(*o.max_evaluations);
    seconds = o.max_evaluations.value_or(kMaxEvaluations) * kSecondsPerEvaluation;
    return {};
  }
  const double go = go_seconds(o, designs);
  if (go > kMaxSeconds) {
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.0f", go);
    return "analyze: this request's analyses by geometric optics would take about " + std::string(figure) +
           " s of a processor, more than the designer's bound of " + count_text(kMaxSeconds) +
           " s (a narrower grid-width, fewer grid directions, a longer wavelength or fewer designs take "
           "less)";
  }
  const double pairs = po_pairs(o, designs);
  if (pairs > kMaxPoPairs)
    return "method=po: this request's analyses need " + count_text(pairs) +
           " source-field pairs, more than the designer's bound of " + count_text(kMaxPoPairs) +
           " (a longer wavelength, a lower po-sampling or fewer designs need fewer)";
  seconds = go + pairs * kSecondsPerPoPair;
  return {};
}

// Admits a request of `seconds` of work by the caller's rule: the slot to hold while it runs, or an empty
// pointer (and `refusal` set) when it is not admitted now.
std::shared_ptr<void> admitted(const Work& work, double seconds, Reply& refusal) {
  if (!work.admit) return std::make_shared<int>(0);
  std::shared_ptr<void> slot = work.admit(seconds);
  if (!slot)
    refusal = error(503, "the designer is busy with " + count_text(kMaxHeavy) +
                             " long analyses: try again in a few seconds");
  return slot;
}

// The message of the first finding with `code` among the result's designs (empty code: the first finding
// of any), or an empty string.
std::string finding_message(const reflsyn::Result& result, std::string_view code) {
  for (const reflsyn::Outcome& o : result.designs)
    for (const reflsyn::model::Finding& f : o.design.findings)
      if (code.empty() || f.code == code) return f.message;
  return {};
}

// The stem of the files of exact design `solution` (1 for a design of the formulas).
std::string stem(int solution) {
  return solution > 1 ? "design-" + std::to_string(solution) : "design";
}

// The query's solution=N: 1 when absent.
std::string solution_of(const Params& params, int& solution) {
  solution = 1;
  if (!has(params, "solution")) return {};
  const std::string v = value_of(params, "solution");
  if (v.size() != 1 || v[0] < '1' || v[0] > '9')
    return "solution: needs a whole number from 1 to 9, not " + reflsyn::solve::quoted(v);
  solution = v[0] - '0';
  return {};
}

// The options a query names, in order, each with its value (none for a switch) as the option table
// reads it; a switch given twice is named once.
using Named = std::vector<std::pair<std::string, std::optional<std::string>>>;
std::string options_of(const Params& params, Endpoint endpoint, Named& named_options);

// The arithmetic the options' designs are made in, as the records say it.
std::string_view arithmetic(const reflsyn::solve::Options& o) {
  return o.exact ? "exact" : o.reference ? "reference" : "extended";
}

// A request read from the query's options (and the endpoint's own, after them) by the option table,
// checked, bounded and run. A reply with a status other than 200 when it cannot be answered; `exporting`:
// an endpoint answering with a file, whose failures once run are the server's (500).
Reply run_request(const Params& params, Endpoint endpoint, const Named& own, const Work& work, bool exporting,
                  reflsyn::solve::Options& o, reflsyn::Result& result) {
  Named named_options;
  if (std::string why = options_of(params, endpoint, named_options); !why.empty()) return error(400, why);
  named_options.insert(named_options.end(), own.begin(), own.end());
  reflsyn::solve::OptionReader reader(o);
  for (const auto& [option, value] : named_options) {
    const std::optional<std::string_view> given =
        value ? std::optional<std::string_view>(*value) : std::nullopt;
    if (std::string why = reader.take(option, given); !why.empty()) return error(400, why);
  }
  double designs = 1;
  if (std::string why = reflsyn::solve::check(o, designs); !why.empty()) return error(400, why);
  double seconds = 0;
  if (std::string why = beyond_bounds(o, designs, seconds); !why.empty()) return error(400, why);
  Reply refusal;
  const std::shared_ptr<void> slot = admitted(work, seconds, refusal);
  if (!slot) return refusal;
  const int failed = exporting ? 500 : 422;
  try {
    result = reflsyn::run(reflsyn::solve::request_of(o, designs == 1), {work.interrupted});
  } catch (const reflsyn::Error& e) {
    switch (e.kind()) {
      case reflsyn::Error::Kind::usage:
        return error(400, e.what());
      case reflsyn::Error::Kind::unmet:
        return error(failed, "--optimize: " + std::string(e.what()));
      case reflsyn::Error::Kind::input:
      case reflsyn::Error::Kind::io:
      case reflsyn::Error::Kind::interrupted:
        return error(failed, e.what());
    }
  } catch (const std::bad_alloc&) {
    return error(failed, "out of memory");
  }
  if (result.truncated)
    return error(failed, "--sort: more than " + std::to_string(reflsyn::kRankedMax) +
                             " designs to order; only the " + std::to_string(reflsyn::kRankedMax) +
                             " first are written (give --best N)");
  return {};
}

// The result's designs as `reflsyn-solve --format json` writes them.
std::string json_of(const reflsyn::solve::Options& o, const reflsyn::Result& result) {
  const std::unique_ptr<reflsyn::Writer> writer =
      reflsyn::make_writer(reflsyn::Format::json, reflsyn::selected_columns(o.selection), arithmetic(o));
  std::string text;
  writer->begin(text);
  for (const reflsyn::Outcome& d : result.designs) writer->write(text, d.design);
  writer->end(text, static_cast<int64_t>(result.designs.size()));
  return text;
}

// Runs the query's design with its files made (and with `patterns` its cuts and far-field files).
Reply run_exporting(std::string_view query, Endpoint endpoint, bool patterns, reflsyn::Result& result,
                    Params& params, int& solution, const Work& work) {
  if (std::string why = parse_query(query, params); !why.empty()) return error(400, why);
  Named own;
  if (std::string why = options_of(params, endpoint, own); !why.empty()) return error(400, why);
  if (std::string why = solution_of(params, solution); !why.empty()) return error(400, why);
  const bool analysed =
      std::any_of(own.begin(), own.end(), [](const auto& n) { return n.first == "--analyze"; });
  own = {{"--format", "json"}, {"--threads", "1"}, {"--name", "design"}};
  if (patterns) {
    if (!analysed) own.push_back({"--analyze", std::nullopt});
    own.push_back({"--patterns", std::string(kKeptDir)});
  } else {
    own.push_back({"--export", std::string(kKeptDir)});
    if (endpoint != Endpoint::exported) own.push_back({"--mesh", "8"});
  }
  reflsyn::solve::Options o;
  return run_request(params, endpoint, own, work, true, o, result);
}

// The file of that name a result's designs carry (the last one, as a later design's replaces an earlier's).
const std::string* file_of(const reflsyn::Result& result, std::string_view name) {
  for (auto d = result.designs.rbegin(); d != result.designs.rend(); ++d)
    for (auto f = d->files.rbegin(); f != d->files.rend(); ++f)
      if (f->name == name) return &f->content;
  return nullptr;
}

// Why design `solution` has no file `file`: the finding that says so, else that there is no such design.
Reply missing(const reflsyn::Result& result, int solution, std::string_view what) {
  for (std::string_view code : {"not-exported", "not-analysed"})
    if (std::string m = finding_message(result, code); !m.empty()) return error(400, m);
  if (solution > 1)
    return error(400, "there is no exact design " + std::to_string(solution) + " of these values");
  // No design: its finding says why (an on-axis antenna the option leaves undetermined, no exact solution).
  if (std::string m = finding_message(result, ""); !m.empty())
    return error(400, "no " + std::string(what) + ": " + m);
  return error(400, "no " + std::string(what) + ": the values give no design");
}

// A level or angle as the cuts' files write it (fixed decimals, never "-0.00"), or null when it is not a
// finite number.
std::string fixed_or_null(double v, int decimals) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);
  return s;
}

// One cut as JSON arrays: angles in degrees from the beam axis, levels in dB.
std::string cut_json(const reflsyn::model::Cut& cut, std::string_view phi) {
  std::string theta, co, cross;
  constexpr double kDegree = 3.14159265358979323846 / 180;
  for (size_t i = 0; i < cut.theta.size(); ++i) {
    const std::string_view comma = i ? ", " : "";
    theta += std::string(comma) + fixed_or_null(cut.theta[i] / kDegree, 6);
    co += std::string(comma) + fixed_or_null(cut.co_dB[i], 4);
    cross += std::string(comma) + fixed_or_null(cut.cross_dB[i], 4);
  }
  return "{\"phi\": " + std::string(phi) + ", \"theta\": [" + theta + "], \"co_dB\": [" + co +
         "], \"cross_dB\": [" + cross + "]}";
}

// The cut of design `solution` in the plane named `phi` (degrees, as its file is named), or nullptr.
const reflsyn::model::Cut* cut_of(const reflsyn::Result& result, int solution, std::string_view phi) {
  constexpr double kDegree = 3.14159265358979323846 / 180;
  for (auto d = result.designs.rbegin(); d != result.designs.rend(); ++d) {
    if (std::max(d->design.solution, 1) != solution) continue;
    for (const reflsyn::model::Cut& c : d->cuts)
      if (fixed_or_null(c.phi / kDegree, 0) == phi) return &c;
  }
  return nullptr;
}

}  // namespace

bool loopback_host(std::string_view host, std::string_view bound, int port) {
  std::string_view name = host, rest;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1), rest = host.substr(close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon), rest = host.substr(colon);
  }
  if (!rest.empty()) {
    int given = -1;
    const char* end = rest.data() + rest.size();
    const auto [at, ec] = std::from_chars(rest.data() + 1, end, given);
    if (rest[0] != ':' || rest.size() < 2 || ec != std::errc() || at != end || given != port) return false;
  }
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() > 1 && lower.back() == '.' && lower[0] != '[') lower.pop_back();
  std::string own;
  for (const char c : bound) own += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (own.find(':') != std::string::npos) own = "[" + own + "]";
  return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]" || (!own.empty() && lower == own);
}

std::string json_string(std::string_view text) {
  std::string s = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\t':
        s += "\\t";
        break;
      case '\r':
        s += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          s += u;
        } else {
          s += c;
        }
    }
  }
  return s + "\"";
}

std::string parse_query(std::string_view query, Params& params) {
  params.clear();
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name, value;
    if (std::string why = decode(pair.substr(0, eq), name); !why.empty()) return why;
    if (eq != std::string_view::npos)
      if (std::string why = decode(pair.substr(eq + 1), value); !why.empty()) return why;
    if (name.empty()) return "a parameter without a name in the query";
    params.emplace_back(std::move(name), std::move(value));
  }
  return {};
}

namespace {

std::string options_of(const Params& params, Endpoint endpoint, Named& named_options) {
  named_options.clear();
  for (const auto& [name, value] : params) {
    const Name* n = named(name);
    if (n && !(n->where & bit(endpoint)))
      return reflsyn::solve::quoted(name) + " is not taken by this request";
    if (!n) {
      const bool refused = std::find(std::begin(kRefused), std::end(kRefused), name) != std::end(kRefused);
      if (refused)
        return reflsyn::solve::quoted(name) +
               " is not taken here: the designer reads and writes no files of yours";
      return "unknown parameter " + reflsyn::solve::quoted(name);
    }
    if (n->server) continue;
    // An envelope by its name: a file of the user's own is read by the command line, not by the designer.
    if (name == "mask" && value != "s580" && value != "s465" && value != "fcc25209")
      return "mask: the designer takes s580, s465 or fcc25209, not " + reflsyn::solve::quoted(value) +
             " (an envelope file is the command line's --mask FILE)";
    const std::string option = n->option.empty() ? "--" + name : std::string(n->option);
    if (n->flag) {
      if (value == "0" || value == "false") continue;
      if (!value.empty() && value != "1" && value != "true")
        return name + " is a switch: 1 or 0, not " + reflsyn::solve::quoted(value);
      const auto same = [&](const auto& given) { return given.first == option; };
      if (std::none_of(named_options.begin(), named_options.end(), same))
        named_options.emplace_back(option, std::nullopt);
      continue;
    }
    named_options.emplace_back(option, value);
  }
  return {};
}

}  // namespace

std::string arguments_of(const Params& params, Endpoint endpoint, std::vector<std::string>& args) {
  args.clear();
  Named named_options;
  if (std::string why = options_of(params, endpoint, named_options); !why.empty()) return why;
  for (const auto& [option, value] : named_options) {
    args.push_back(option);
    if (value) args.push_back(*value);
  }
  return {};
}

Reply solve(std::string_view query, const Work& work) {
  Params params;
  if (std::string why = parse_query(query, params); !why.empty()) return error(400, why);
  Named own;
  if (std::string why = options_of(params, Endpoint::solve, own); !why.empty()) return error(400, why);
  const bool analysed =
      std::any_of(own.begin(), own.end(), [](const auto& n) { return n.first == "--analyze"; });
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.0f", analysed ? kMaxAnalysedDesigns : kMaxDesigns);
  own = {{"--format", "json"}, {"--threads", "1"}, {"--max-designs", limit}};
  reflsyn::solve::Options o;
  reflsyn::Result result;
  if (Reply r = run_request(params, Endpoint::solve, own, work, false, o, result); r.status != 200) return r;
  Reply r;
  r.body = json_of(o, result);
  return r;
}

Reply drawing(std::string_view query, const Work& work) {
  reflsyn::Result result;
  Params params;
  int solution = 1;
  Reply r = run_exporting(query, Endpoint::drawing, false, result, params, solution, work);
  if (r.status != 200) return r;
  const std::string* svg = file_of(result, stem(solution) + ".svg");
  if (!svg) return missing(result, solution, "drawing");
  r.type = "image/svg+xml";
  r.body = *svg;
  return r;
}

Reply cuts(std::string_view query, const Work& work) {
  reflsyn::Result result;
  Params params;
  int solution = 1;
  Reply r = run_exporting(query, Endpoint::cuts, true, result, params, solution, work);
  if (r.status != 200) return r;
  std::string json = "[";
  for (std::string_view phi : {"0", "45", "90"}) {
    const reflsyn::model::Cut* cut = cut_of(result, solution, phi);
    if (!cut) return missing(result, solution, "cuts");
    if (json.size() > 1) json += ",\n";
    json += cut_json(*cut, phi);
  }
  r.body = json + "]\n";
  return r;
}

Reply envelope(std::string_view query) {
  Params params;
  if (std::string why = parse_query(query, params); !why.empty()) return error(400, why);
  for (const auto& [name, value] : params)
    if (name != "mask" && name != "size")
      return error(400, "unknown parameter " + reflsyn::solve::quoted(name));
  const std::string name = value_of(params, "mask"), size_text = value_of(params, "size");
  const std::optional<reflsyn::model::Mask::Rule> rule = reflsyn::model::mask_rule_named(name);
  if (!rule)
    return error(400, "mask: the designer takes s580, s465 or fcc25209, not " + reflsyn::solve::quoted(name));
  double size = NAN;
  const auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
  if (ec != std::errc() || end != size_text.data() + size_text.size() || !(size > 0) || !std::isfinite(size))
    return error(400, "size: needs the main reflector's diameter in wavelengths, a positive number, not " +
                          reflsyn::solve::quoted(size_text));
  reflsyn::model::Mask mask;
  mask.rule = *rule;
  const reflsyn::model::Envelope e = mask.envelope(size);
  const auto line = [](const reflsyn::model::EnvelopeLine& l) {
    std::string out = "[";
    char text[256];
    for (const reflsyn::model::EnvelopeLine::Piece& p : l.pieces) {
      std::snprintf(text, sizeof text,
                    "%s{\"from\": %.17g, \"to\": %.17g, \"log\": %s, \"a\": %.17g, \"b\": %.17g, "
                    "\"g_from\": %.17g, \"g_to\": %.17g}",
                    out.size() > 1 ? ", " : "", p.from, p.to, p.log ? "true" : "false", p.a, p.b, p.g_from,
                    p.g_to);
      out += text;
    }
    return out + "]";
  };
  Reply r;
  r.body = "{\"name\": " + json_string(e.name) + ", \"co\": " + line(e.co) + ", \"cross\": " + line(e.cross) +
           "}\n";
  return r;
}

Reply exported(std::string_view query, const Work& work) {
  Params params;
  if (std::string why = parse_query(query, params); !why.empty()) return error(400, why);
  const std::string format = value_of(params, "format");
  const std::string part = has(params, "part") ? value_of(params, "part") : "main";
  if (part != "main" && part != "sub")
    return error(400, "part: needs main or sub, not " + reflsyn::solve::quoted(part));
  int solution = 1;
  if (std::string why = solution_of(params, solution); !why.empty()) return error(400, why);
  // The far-field cuts' file comes from the analysis's pattern files, the rest from the export.
  std::string file, type;
  if (format == "stl") {
    file = stem(solution) + "-" + part + ".stl", type = "model/stl";
  } else if (format == "obj") {
    file = stem(solution) + ".obj", type = "model/obj";
  } else if (format == "csv") {
    file = stem(solution) + "-" + part + "-rim.csv", type = "text/csv";
  } else if (format == "svg") {
    file = stem(solution) + ".svg", type = "image/svg+xml";
  } else if (format == "cut") {
    file = stem(solution) + ".cut", type = "text/plain";
  } else if (format == "grid") {
    file = stem(solution) + "-grid.cut", type = "text/plain";
  } else if (format == "grid-csv") {
    file = stem(solution) + "-grid.csv", type = "text/csv";
  } else {
    return error(400, "format: needs stl, obj, csv, svg, cut, grid or grid-csv, not " +
                          reflsyn::solve::quoted(format));
  }
  const bool grid_file = format == "grid" || format == "grid-csv";
  if (grid_file != has(params, "grid"))
    return error(400, grid_file ? "format=" + format + " needs grid=NTHETA,NPHI"
                                : "grid: the far-field grid is format=grid or grid-csv");
  if (grid_file) {
    // Bounded before it starts: the command line's own check reads the counts; only their product is capped.
    const std::string g = value_of(params, "grid");
    const size_t comma = g.find(',');
    double n_theta = 0, n_phi = 0;
    const char* end = g.data() + g.size();
    if (comma != std::string::npos) {
      const auto [a, ea] = std::from_chars(g.data(), g.data() + comma, n_theta);
      const auto [b, eb] = std::from_chars(g.data() + comma + 1, end, n_phi);
      if (ea == std::errc() && eb == std::errc() && a == g.data() + comma && b == end &&
          n_theta * n_phi > kMaxGridDirections)
        return error(400, "grid: the designer computes at most " + std::to_string(kMaxGridDirections) +
                              " directions, not " + reflsyn::solve::quoted(g));
    }
  }
  if (has(params, "mesh")) {
    // Bounded before it starts: the command line's own check reads the value; only its size is capped.
    const std::string m = value_of(params, "mesh");
    double points = 0;
    const auto [end, ec] = std::from_chars(m.data(), m.data() + m.size(), points);
    if (ec == std::errc() && end == m.data() + m.size() && points > kMaxMesh)
      return error(400, "mesh: the designer exports at most " + std::to_string(kMaxMesh) +
                            " points around each rim, not " + reflsyn::solve::quoted(m));
  }
  reflsyn::Result result;
  Reply r =
      run_exporting(query, Endpoint::exported, format == "cut" || grid_file, result, params, solution, work);
  if (r.status != 200) return r;
  const std::string* content = file_of(result, file);
  if (!content) return missing(result, solution, "file");
  r.type = type;
  r.body = *content;
  r.filename = file;
  return r;
}

}  // namespace serve
