// The designer's JSON API: a query turned into reflsyn-solve's argument list, run by the same code as the
// command line, its output (or the files it exported, kept in memory: nothing is written) handed back.
#include "serve/api.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "model/mask.hpp"
#include "reflsyn/design.hpp"
#include "reflsyn/files.hpp"
#include "solve/choose.hpp"
#include "solve/request.hpp"
#include "solve/solve.hpp"

namespace serve {
namespace {

constexpr std::string_view kPrefix = "reflsyn-solve: ";
// The directory the command line is told to export to: its files are kept in memory, so none is made.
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

// The command line's first diagnostic, without the program's name.
std::string sentence_of(const std::string& err) {
  std::string line = err.substr(0, err.find('\n'));
  if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
  return line.empty() ? "the design could not be made" : line;
}

struct Ran {
  int status = 0;
  std::string out, err;
};

Ran run(const std::vector<std::string>& args, const Interrupted& interrupted,
        reflsyn::KeptFiles* kept = nullptr) {
  std::istringstream in;
  std::ostringstream out, err;
  Ran r;
  reflsyn::solve::Descriptors fds;
  fds.interrupted = interrupted;
  fds.kept = kept;
  r.status = reflsyn::solve::run(args, in, out, err, fds);
  r.out = out.str();
  r.err = err.str();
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

// The work of a request, bounded before it starts (the grid's size is the command line's own
// --max-designs): the optimiser's evaluations, and the analyses' estimated seconds of a core. Returns the
// sentence of a refusal, or an empty string, with the estimate in `seconds`; arguments the command line
// refuses are left to its sentence.
std::string beyond_bounds(const std::vector<std::string>& args, double& seconds) {
  seconds = 0;
  reflsyn::solve::Options o;
  double designs = 1;
  if (!reflsyn::solve::parse_arguments(args, o).empty() || !reflsyn::solve::check(o, designs).empty())
    return {};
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

// The message of the first finding with `code` in a result's JSON (empty code: the first finding), or an
// empty string.
std::string finding_message(const std::string& json, std::string_view code) {
  const std::string key = "{\"code\": \"" + std::string(code);
  const size_t at = json.find(key);
  if (at == std::string::npos) return {};
  constexpr std::string_view kMessage = "\", \"message\": \"";
  const size_t tail = json.find(kMessage, at + key.size());
  if (tail == std::string::npos || (!code.empty() && tail != at + key.size())) return {};
  const size_t from = tail + kMessage.size();
  std::string message;
  for (size_t k = from; k < json.size() && json[k] != '"'; ++k) {
    if (json[k] == '\\' && k + 1 < json.size()) ++k;
    message += json[k];
  }
  return message;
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

// Runs the query's design with its files exported (and with `patterns` its cuts made), kept in memory:
// nothing is written. On success `kept` holds them and the reply's body the result's JSON.
Reply run_exporting(std::string_view query, Endpoint endpoint, bool patterns, reflsyn::KeptFiles& kept,
                    Params& params, int& solution, const Work& work) {
  if (std::string why = parse_query(query, params); !why.empty()) return error(400, why);
  std::vector<std::string> args;
  if (std::string why = arguments_of(params, endpoint, args); !why.empty()) return error(400, why);
  if (std::string why = solution_of(params, solution); !why.empty()) return error(400, why);
  args.insert(args.end(), {"--format", "json", "--threads", "1", "--name", "design"});
  if (patterns) {
    if (std::find(args.begin(), args.end(), "--analyze") == args.end()) args.push_back("--analyze");
    args.insert(args.end(), {"--patterns", std::string(kKeptDir)});
  } else {
    args.insert(args.end(), {"--export", std::string(kKeptDir)});
    if (endpoint != Endpoint::exported) args.insert(args.end(), {"--mesh", "8"});
  }
  double seconds = 0;
  if (std::string why = beyond_bounds(args, seconds); !why.empty()) return error(400, why);
  Reply refusal;
  const std::shared_ptr<void> slot = admitted(work, seconds, refusal);
  if (!slot) return refusal;
  const Ran ran = run(args, work.interrupted, &kept);
  if (ran.status == 2) return error(400, sentence_of(ran.err));
  if (ran.status != 0) return error(500, sentence_of(ran.err));
  Reply r;
  r.body = ran.out;
  return r;
}

// Why design `solution` has no file `file`: the finding that says so, else that there is no such design.
Reply missing(const std::string& json, int solution, std::string_view what) {
  for (std::string_view code : {"not-exported", "not-analysed"})
    if (std::string m = finding_message(json, code); !m.empty()) return error(400, m);
  if (solution > 1)
    return error(400, "there is no exact design " + std::to_string(solution) + " of these values");
  // No design: its finding says why (an on-axis antenna the option leaves undetermined, no exact solution).
  if (std::string m = finding_message(json, ""); !m.empty())
    return error(400, "no " + std::string(what) + ": " + m);
  return error(400, "no " + std::string(what) + ": the values give no design");
}

// One cut file (angle_deg,co_dB,cross_dB lines) as JSON arrays; a value that is not a JSON number is null.
std::string cut_json(const std::string& csv, std::string_view phi) {
  std::string theta, co, cross;
  auto add = [](std::string& list, std::string_view v) {
    if (!list.empty()) list += ", ";
    const bool number = !v.empty() && v.find_first_not_of("0123456789.-+eE") == std::string_view::npos &&
                        (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-');
    list += number ? std::string(v) : "null";
  };
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    const size_t a = line.find(','), b = line.find(',', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    add(theta, std::string_view(line).substr(0, a));
    add(co, std::string_view(line).substr(a + 1, b - a - 1));
    add(cross, std::string_view(line).substr(b + 1));
  }
  return "{\"phi\": " + std::string(phi) + ", \"theta\": [" + theta + "], \"co_dB\": [" + co +
         "], \"cross_dB\": [" + cross + "]}";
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

std::string arguments_of(const Params& params, Endpoint endpoint, std::vector<std::string>& args) {
  args.clear();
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
      if (std::find(args.begin(), args.end(), option) == args.end()) args.push_back(option);
      continue;
    }
    args.push_back(option);
    args.push_back(value);
  }
  return {};
}

Reply solve(std::string_view query, const Work& work) {
  Params params;
  if (std::string why = parse_query(query, params); !why.empty()) return error(400, why);
  std::vector<std::string> args;
  if (std::string why = arguments_of(params, Endpoint::solve, args); !why.empty()) return error(400, why);
  const bool analysed = std::find(args.begin(), args.end(), "--analyze") != args.end();
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.0f", analysed ? kMaxAnalysedDesigns : kMaxDesigns);
  args.insert(args.end(), {"--format", "json", "--threads", "1", "--max-designs", limit});
  double seconds = 0;
  if (std::string why = beyond_bounds(args, seconds); !why.empty()) return error(400, why);
  Reply refusal;
  const std::shared_ptr<void> slot = admitted(work, seconds, refusal);
  if (!slot) return refusal;
  const Ran ran = run(args, work.interrupted);
  if (ran.status == 2) return error(400, sentence_of(ran.err));
  // Status 1 without a file or an input line: the optimiser found no design that meets the limits.
  if (ran.status == 1) return error(422, sentence_of(ran.err));
  if (ran.status != 0) return error(500, sentence_of(ran.err));
  Reply r;
  r.body = ran.out;
  return r;
}

Reply drawing(std::string_view query, const Work& work) {
  reflsyn::KeptFiles kept;
  Params params;
  int solution = 1;
  Reply r = run_exporting(query, Endpoint::drawing, false, kept, params, solution, work);
  if (r.status != 200) return r;
  std::optional<std::string> svg = kept.find(stem(solution) + ".svg");
  if (!svg) return missing(r.body, solution, "drawing");
  r.type = "image/svg+xml";
  r.body = std::move(*svg);
  return r;
}

Reply cuts(std::string_view query, const Work& work) {
  reflsyn::KeptFiles kept;
  Params params;
  int solution = 1;
  Reply r = run_exporting(query, Endpoint::cuts, true, kept, params, solution, work);
  if (r.status != 200) return r;
  std::string json = "[";
  for (std::string_view phi : {"0", "45", "90"}) {
    const std::optional<std::string> csv = kept.find(stem(solution) + "-cut-" + std::string(phi) + ".csv");
    if (!csv) return missing(r.body, solution, "cuts");
    if (json.size() > 1) json += ",\n";
    json += cut_json(*csv, phi);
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
  reflsyn::KeptFiles kept;
  Reply r =
      run_exporting(query, Endpoint::exported, format == "cut" || grid_file, kept, params, solution, work);
  if (r.status != 200) return r;
  std::optional<std::string> content = kept.find(file);
  if (!content) return missing(r.body, solution, "file");
  r.type = type;
  r.body = std::move(*content);
  r.filename = file;
  return r;
}

}  // namespace serve
