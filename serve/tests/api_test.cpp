// The designer's API without a network: queries read as a browser writes them, refused where they would
// touch files or do unbounded work, and answered with what the command line answers.
#include "serve/api.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "solve/solve.hpp"
#include "tests/support/support.hpp"

namespace {

constexpr const char* kWorked = "option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100";

std::string solve_cli(std::vector<std::string> args, std::string* err = nullptr) {
  std::istringstream in;
  std::ostringstream out, e;
  reflsyn::solve::run(args, in, out, e);
  if (err) *err = e.str();
  return out.str();
}

TEST(Query, DecodesAsBrowsersEncode) {
  struct Case {
    const char* query;
    serve::Params params;
  } cases[] = {
      {"a=1&b=x+y", {{"a", "1"}, {"b", "x y"}}},
      {"vary=Te%3D10%3A20%3A5&&exact", {{"vary", "Te=10:20:5"}, {"exact", ""}}},
      {"Dm=%2d1e2", {{"Dm", "-1e2"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    serve::Params p;
    EXPECT_EQ(serve::parse_query(c.query, p), "") << c.query;
    EXPECT_EQ(p, c.params) << c.query;
  }
  for (const char* bad : {"Dm=%4", "Dm=%zz", "Dm=1%", "Dm=%00", "=5"}) {
    serve::Params p;
    EXPECT_NE(serve::parse_query(bad, p), "") << bad;
  }
}

TEST(Query, SpellsTheCommandLine) {
  serve::Params p;
  ASSERT_EQ(serve::parse_query(std::string(kWorked) + "&exact=1&no-trace=0&analyse&wavelength=1", p), "");
  std::vector<std::string> args;
  ASSERT_EQ(serve::arguments_of(p, serve::Endpoint::solve, args), "");
  EXPECT_EQ(args,
            (std::vector<std::string>{"--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "15", "--To",
                                      "-50", "--Tp", "-100", "--exact", "--analyze", "--wavelength", "1"}));
}

// Names that touch the file system or the server's own work, names nobody knows, and a grid where one
// design is asked for, are refused before anything runs.
TEST(Query, RefusesWhatIsNotOffered) {
  const std::pair<serve::Endpoint, const char*> cases[] = {
      {serve::Endpoint::solve, "input=/etc/passwd"},
      {serve::Endpoint::solve, "export=/tmp/x"},
      {serve::Endpoint::solve, "patterns=/tmp/x"},
      {serve::Endpoint::solve, "threads=64"},
      {serve::Endpoint::solve, "max-designs=9000000"},
      {serve::Endpoint::solve, "format=csv"},
      {serve::Endpoint::solve, "name=x"},
      {serve::Endpoint::solve, "Dm-=1"},
      {serve::Endpoint::solve, "exact=yes"},
      {serve::Endpoint::drawing, "vary=Te=1:2:1"},
      {serve::Endpoint::solve, "map=/tmp/x"},
      {serve::Endpoint::solve, "trace-optimizer=/tmp/x"},
      {serve::Endpoint::drawing, "require=sub_size>1"},
      {serve::Endpoint::cuts, "sort=sub_size"},
      {serve::Endpoint::exported, "optimize=aperture_eff:max"},
      {serve::Endpoint::solve, "mask=/etc/passwd"},
      {serve::Endpoint::cuts, "mask=envelope.csv"},
  };
  for (const auto& [endpoint, query] : cases) {
    serve::Params p;
    ASSERT_EQ(serve::parse_query(query, p), "");
    std::vector<std::string> args;
    EXPECT_NE(serve::arguments_of(p, endpoint, args), "") << query;
  }
}

// An envelope's pieces for the page to draw: S.580 at 100 wavelengths starts at max(1, 100 lambda/D) = 1
// degree with 29 - 25 log theta and ends at 20; below 50 wavelengths its start follows 100 lambda/D. A
// file, an unknown rule or a size that is no positive number is refused.
TEST(Envelope, AnswersTheRulesPiecesAndRefusesTheRest) {
  const serve::Reply r = serve::envelope("mask=s580&size=100");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("\"name\": \"s580\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("{\"from\": 1, \"to\": 20, \"log\": true, \"a\": 29, \"b\": 25"), std::string::npos)
      << r.body;
  EXPECT_NE(serve::envelope("mask=s580&size=40").body.find("{\"from\": 2.5, "), std::string::npos);
  for (const char* bad : {"mask=/etc/passwd&size=100", "mask=s580&size=0", "mask=s580&size=x", "mask=s580",
                          "mask=s580&size=100&input=x"})
    EXPECT_EQ(serve::envelope(bad).status, 400) << bad;
}

// The worked design without Te, and without Lm, for ranges and the optimiser over them.
constexpr const char* kWorkedTe = "option=1&Dm=100&Lm=60&To=-50&Tp=-100";
constexpr const char* kWorkedLm = "option=1&Dm=100&Te=15&To=-50&Tp=-100";

TEST(Solve, AnswersWhatTheCommandLinePrints) {
  const std::string worked = kWorked, lm = kWorkedLm;
  const std::string queries[] = {
      worked,
      worked + "&exact=1",
      worked + "&exact=1&kind=ellipsoid",
      worked + "&analyze=1&wavelength=2&taper=-10",
      worked + "&no-trace=1&arithmetic=extended",
      // Physical optics with the feed's disc and the sampling set.
      worked + "&analyze=1&wavelength=4&method=po&feed-diameter=0&po-sampling=0.5",
      // The chooser: limits (one of them twice), findings wanted and not, a ranking cut to the best.
      lm + "&vary=Lm%3D60%3A140%3A10&require=sub_size+%3E%3D+20&require=F_over_D%3C4&without=blocked" +
          "&sort=sub_size%3Adesc&best=3",
      lm + "&vary=Lm%3D60%3A140%3A20&with=blocked&sort=blocked_fraction",
      // The optimiser within its bound of evaluations.
      lm + "&vary=Lm%3D60%3A140&optimize=sub_size%3Amin&without=blocked&max-evaluations=60&seed=2",
  };
  for (const std::string& q : queries) {
    serve::Params p;
    ASSERT_EQ(serve::parse_query(q, p), "");
    std::vector<std::string> args;
    ASSERT_EQ(serve::arguments_of(p, serve::Endpoint::solve, args), "") << q;
    args.insert(args.end(), {"--format", "json"});
    const serve::Reply r = serve::solve(q);
    EXPECT_EQ(r.status, 200) << q << ": " << r.body;
    EXPECT_EQ(r.body, solve_cli(args)) << q;
  }
}

TEST(Solve, BadValuesAnswerTheCommandLinesSentence) {
  const std::pair<const char*, const char*> cases[] = {
      {"option=1&Dm=abc&Lm=60&Te=15&To=-50&Tp=-100", "--Dm: \"abc\" is not a number"},
      {"option=1&Dm=100&Te=15&To=-50&Tp=-100", "--Lm is missing (option 1 prescribes Dm Lm Te To Tp)"},
      {"option=7", "--option: needs a whole number from 1 to 5, not \"7\""},
  };
  for (const auto& [query, sentence] : cases) {
    const serve::Reply r = serve::solve(query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_EQ(r.body, "{\"error\": " + serve::json_string(sentence) + "}");
    EXPECT_EQ(r.body.find("reflsyn-solve:"), std::string::npos) << r.body;
  }
}

// A grid is bounded before it runs: the limit is on the count of designs, tighter with the analysis.
TEST(Solve, GridsAreBounded) {
  const std::string base = "option=1&Dm=100&Lm=60&To=-50&Tp=-100";
  EXPECT_EQ(serve::solve(base + "&vary=Te%3D1%3A20%3A1").status, 200);
  EXPECT_EQ(serve::solve(base + "&vary=Te%3D1%3A20%3A0.001").status, 400);
  EXPECT_EQ(serve::solve(base + "&vary=Te%3D1%3A20%3A0.1&analyze=1&wavelength=1").status, 400);
}

// Work beyond the server's bounds is refused with a sentence naming the figure, before anything runs: a
// physical-optics analysis of about 1e9 source-field pairs would take many seconds of a core.
TEST(Bounds, WorkBeyondThemIsRefusedBeforeItStarts) {
  const std::string worked = kWorked, te = kWorkedTe;
  const std::string po_grid = std::string(kWorkedLm) + "&analyze&wavelength=4&method=po";
  const struct {
    serve::Reply (*endpoint)(std::string_view, const serve::Work&);
    std::string query, sentence;
  } cases[] = {
      // Geometric optics on a far-field grid 90 degrees wide at 1,000 wavelengths across: three million
      // aperture samples, with or without many directions.
      {serve::exported, worked + "&analyze=1&wavelength=0.1&format=grid&grid=181,360&grid-width=90",
       "analyses by geometric optics would take about"},
      {serve::exported, worked + "&analyze=1&wavelength=0.1&format=grid&grid=2,1&grid-width=90",
       "analyses by geometric optics would take about"},
      {serve::solve, worked + "&analyze&wavelength=1&method=po", "need 2e+08 source-field pairs"},
      {serve::solve, worked + "&analyze&wavelength=2&method=po&po-sampling=2", "source-field pairs"},
      {serve::cuts, worked + "&wavelength=1&method=po", "need 7.7e+08 source-field pairs"},
      {serve::exported, worked + "&format=cut&wavelength=1&method=po", "need 7.7e+08 source-field pairs"},
      {serve::drawing, worked + "&analyze&wavelength=1&method=po", "need 2e+08 source-field pairs"},
      // A grid: each design within the bound (2.4e7 pairs), all twenty of them beyond it.
      {serve::solve, po_grid + "&vary=Lm%3D60%3A79%3A1", "need 4.8e+08 source-field pairs"},
      {serve::solve, te + "&vary=Te%3D8%3A20&optimize=sub_size%3Amin&analyze&wavelength=4&method=po",
       "optimize is not taken with method=po"},
      {serve::solve, te + "&vary=Te%3D8%3A20&optimize=sub_size%3Amin&max-evaluations=401",
       "at most 400 designs a request"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const serve::Reply r = c.endpoint(c.query, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.status, 400) << c.query;
    EXPECT_NE(r.body.find(c.sentence), std::string::npos) << c.query << ": " << r.body;
    EXPECT_LT(seconds, 5) << c.query;
  }
  // The grid's designs that fail a limit the analysis cannot change are not analysed, nor counted: with
  // one left, the request is within the bound, and that design is analysed.
  const serve::Reply one = serve::solve(po_grid + "&vary=Lm%3D60%3A79%3A1&require=Lm%3E%3D79");
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_NE(one.body.find("\"Lm\": 79"), std::string::npos);
  EXPECT_NE(one.body.find("\"directivity_dBi\": 3"), std::string::npos);
  EXPECT_EQ(one.body.find("\"Lm\": 78"), std::string::npos);
}

// Work within the bounds stops when the client goes: asked between designs and inside the analysis's long
// loops, the request ends within a fraction of a second of the answer turning true.
TEST(Bounds, WorkStopsWhenTheClientGoes) {
  const std::string grid =
      std::string(kWorked) + "&analyze=1&wavelength=0.3&format=grid&grid=2,1&grid-width=90";
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  const serve::Reply r = serve::exported(grid, {[&] { return elapsed() > 0.2; }});
  EXPECT_NE(r.status, 200);
  EXPECT_LT(elapsed(), 1.0);
  // A grid of designs stops between two of them.
  int asked = 0;
  const serve::Reply many = serve::solve("option=1&Dm=100&Lm=60&To=-50&Tp=-100&vary=Te%3D1%3A20%3A0.01",
                                         {[&] { return ++asked > 10; }});
  EXPECT_NE(many.status, 200);
  EXPECT_NE(many.body.find("interrupted"), std::string::npos) << many.body;
  EXPECT_LT(asked, 20);
}

// Answers with nothing to give say why in a sentence and a 4xx, never a NaN or a server failure.
TEST(Answers, WithNothingToGiveSayWhy) {
  const serve::Reply none = serve::solve(
      "option=1&Dm=100&Te=15&To=-50&Tp=-100&vary=Lm%3D40%3A80&optimize=Lm%3Amax&require=Lm%3E100");
  EXPECT_EQ(none.status, 422);
  EXPECT_NE(none.body.find("no design met the limits"), std::string::npos) << none.body;
  const serve::Reply grammar =
      serve::solve("option=1&Dm=100&Te=15&To=-50&Tp=-100&vary=Lm%3D40%3A80&optimize=Lm%3Amax%3Amin");
  EXPECT_EQ(grammar.status, 400);
  EXPECT_NE(grammar.body.find("needs FIELD:max or FIELD:min"), std::string::npos) << grammar.body;
  // Rays that miss a reflector: the shadow's share is not measured, and the drawing says so in words.
  const serve::Reply drawing = serve::drawing("option=1&Dm=100&Lm=60&Te=15&To=-1&Tp=-100");
  ASSERT_EQ(drawing.status, 200) << drawing.body;
  EXPECT_EQ(drawing.body.find("NaN"), std::string::npos);
}

// The Host guard: this machine's names exactly, with the server's port or none.
TEST(Hosts, OnlyThisMachinesOwnNames) {
  const struct {
    const char *host, *bound;
    bool taken;
  } cases[] = {
      {"localhost:8080", "127.0.0.1", true},
      {"LOCALHOST:8080", "127.0.0.1", true},
      {"localhost.:8080", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"[::1]:8080", "127.0.0.1", true},
      {"127.0.0.2:8080", "127.0.0.2", true},
      {"[::1]:8080", "::1", true},
      {"127.0.0.2:8080", "127.0.0.1", false},
      {"127.attacker.example", "127.0.0.1", false},
      {"127.0.0.1.evil.com", "127.0.0.1", false},
      {"[::1].evil", "127.0.0.1", false},
      {"127.0.0.1@evil.com", "127.0.0.1", false},
      {"localhost:8081", "127.0.0.1", false},
      {"localhost:", "127.0.0.1", false},
      {"localhost:80x", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {"localhost..:8080", "127.0.0.1", false},
      {"[::1:8080", "127.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(serve::loopback_host(c.host, c.bound, 8080), c.taken) << c.host;
}

// Each request within the bounds is admitted with its estimate before any work: the heavy ones (a wide
// far-field grid, physical optics) by seconds, the cheap ones near zero; one not admitted is 503 at once.
TEST(Bounds, RequestsAreAdmittedWithTheirEstimate) {
  const std::string worked = kWorked;
  const struct {
    serve::Reply (*endpoint)(std::string_view, const serve::Work&);
    std::string query;
    double least, most;  // the estimate, seconds of a core
  } cases[] = {
      {serve::solve, worked, 0, 0.01},
      {serve::drawing, worked, 0, 0.01},
      {serve::cuts, worked + "&wavelength=1", 0, 0.1},
      {serve::exported, worked + "&analyze=1&wavelength=0.3&format=grid&grid=2,1&grid-width=90", 1, 5},
      {serve::cuts, worked + "&wavelength=6&method=po", 0.5, 5},
  };
  for (const auto& c : cases) {
    double estimate = -1;
    const auto started = std::chrono::steady_clock::now();
    const serve::Reply r = c.endpoint(c.query, {{}, [&](double seconds) -> std::shared_ptr<void> {
                                                  estimate = seconds;
                                                  return nullptr;
                                                }});
    EXPECT_EQ(r.status, 503) << c.query;
    EXPECT_NE(r.body.find("busy"), std::string::npos) << r.body;
    EXPECT_GE(estimate, c.least) << c.query;
    EXPECT_LE(estimate, c.most) << c.query;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1)
        << c.query;
  }
}

TEST(Files, AreTheOnesTheCommandLineExports) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "serve_api_test_export";
  std::filesystem::remove_all(dir);
  solve_cli({"--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "15", "--To", "-50", "--Tp", "-100",
             "--export", dir.string(), "--name", "design"});
  auto file = [&](const char* name) {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const std::pair<const char*, const char*> cases[] = {
      {"&format=stl", "design-main.stl"}, {"&format=stl&part=sub", "design-sub.stl"},
      {"&format=obj", "design.obj"},      {"&format=csv&part=sub", "design-sub-rim.csv"},
      {"&format=svg", "design.svg"},
  };
  for (const auto& [extra, name] : cases) {
    const serve::Reply r = serve::exported(std::string(kWorked) + extra);
    EXPECT_EQ(r.status, 200) << extra;
    EXPECT_EQ(r.filename, name);
    EXPECT_EQ(r.body, file(name)) << extra;
  }
  const serve::Reply d = serve::drawing(kWorked);
  EXPECT_EQ(d.type, "image/svg+xml");
  EXPECT_EQ(d.body, file("design.svg"));
  EXPECT_EQ(serve::exported(std::string(kWorked) + "&format=exe").status, 400);
  EXPECT_EQ(serve::exported(std::string(kWorked) + "&format=obj&mesh=4096").status, 400);
  EXPECT_EQ(serve::exported(std::string(kWorked) + "&format=obj&mesh=x").status, 400);
  EXPECT_EQ(serve::exported(std::string(kWorked) + "&format=stl&part=../x").status, 400);
  // The far-field cuts' file needs the analysis's wavelength, as the command line says.
  const serve::Reply cut = serve::exported(std::string(kWorked) + "&format=cut");
  EXPECT_EQ(cut.status, 400);
  EXPECT_EQ(cut.body, "{\"error\": \"--analyze needs --wavelength L or --frequency HZ with --unit\"}");
  std::filesystem::remove_all(dir);
}

// On the axis (Tp = 0 with F prescribed), the exact engine gives the classical Cassegrain and Gregorian:
// both come back with no offset and no tilt, and each has its own drawing. An option that leaves the
// on-axis antenna undetermined says so where its drawing would be.
TEST(OnAxis, CassegrainAndGregorianBothDrawn) {
  const std::string q = "option=3&Dm=100&F=60&Ls=30&Te=15&Tp=0&exact";
  const serve::Reply r = serve::solve(q);
  ASSERT_EQ(r.status, 200) << r.body;
  for (const char* part :
       {"\"solution\": 1, \"kind\": \"hyperboloid", "\"solution\": 2, \"kind\": \"ellipsoid\"",
        "\"To\": 0, \"Tp\": 0, \"H\": 0,", "\"Beta\": 0,"})
    EXPECT_NE(r.body.find(part), std::string::npos) << part;
  const serve::Reply first = serve::drawing(q), second = serve::drawing(q + "&solution=2");
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.type, "image/svg+xml");
  EXPECT_NE(second.body.find("<svg"), std::string::npos);
  EXPECT_NE(second.body, first.body);
  const serve::Reply undetermined = serve::drawing("option=1&Dm=100&Lm=60&Te=15&To=0&Tp=0&exact");
  EXPECT_EQ(undetermined.status, 400);
  EXPECT_NE(undetermined.body.find("on-axis"), std::string::npos) << undetermined.body;
}

// The far-field grid's files are the command line's; a grid is asked for with its format, and bounded.
TEST(Files, TheFarFieldGridIsTheCommandLines) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "serve_api_test_grid";
  std::filesystem::remove_all(dir);
  solve_cli({"--option",   "1",      "--Dm",   "100",    "--Lm",      "60",           "--Te", "15",
             "--To",       "-50",    "--Tp",   "-100",   "--analyze", "--wavelength", "5",    "--patterns",
             dir.string(), "--name", "design", "--grid", "7,4",       "--grid-width", "20"});
  auto file = [&](const char* name) {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const std::string query = std::string(kWorked) + "&analyze=1&wavelength=5&grid=7,4&grid-width=20";
  for (const auto& [format, name] : {std::pair{"grid", "design-grid.cut"}, {"grid-csv", "design-grid.csv"}}) {
    const serve::Reply r = serve::exported(query + "&format=" + format);
    EXPECT_EQ(r.status, 200) << format << r.body;
    EXPECT_EQ(r.filename, name);
    EXPECT_EQ(r.body, file(name)) << format;
  }
  const std::pair<const char*, const char*> refused[] = {
      {"&format=grid&analyze=1&wavelength=5", "format=grid needs grid=NTHETA,NPHI"},
      {"&format=obj&grid=7,4", "grid: the far-field grid is format=grid or grid-csv"},
      {"&format=grid&analyze=1&wavelength=5&grid=1000,1000",
       "grid: the designer computes at most 65160 directions, not \\\"1000,1000\\\""},
      {"&format=grid&analyze=1&wavelength=5&grid=1,4",
       "--grid: NTHETA needs a whole number from 2 to 10001, not \\\"1\\\""},
  };
  for (const auto& [bad, sentence] : refused) {
    const serve::Reply r = serve::exported(std::string(kWorked) + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "{\"error\": \"" + std::string(sentence) + "\"}") << bad;
  }
  std::filesystem::remove_all(dir);
}

// The cuts: the three planes, every level a number.
TEST(Cuts, ThreePlanesEveryLevelANumber) {
  const serve::Reply r = serve::cuts(std::string(kWorked) + "&exact=1&wavelength=2");
  ASSERT_EQ(r.status, 200) << r.body;
  for (const char* phi : {"{\"phi\": 0,", "{\"phi\": 45,", "{\"phi\": 90,"})
    EXPECT_NE(r.body.find(phi), std::string::npos) << phi;
  EXPECT_EQ(r.body.find("null"), std::string::npos);
  // A design with no exact solution says why, instead of an empty chart.
  EXPECT_EQ(serve::cuts(std::string(kWorked) + "&exact=1&wavelength=2&solution=5").status, 400);
}

}  // namespace

// The server answers on many threads at once: each answer is the one the same query gets alone, and the
// scratch directories of simultaneous exports never meet.
TEST(Threads, AnswersOnManyThreadsAreTheAnswersAlone) {
  std::vector<std::string> queries;
  for (int k = 0; k < 8; ++k)
    queries.push_back("option=1&Dm=100&Lm=" + std::to_string(50 + 5 * k) + "&Te=15&To=-50&Tp=-100" +
                      (k % 2 ? "&exact=1" : ""));
  std::vector<std::string> alone;
  for (const std::string& q : queries) alone.push_back(serve::solve(q).body + serve::drawing(q).body);
  std::vector<std::string> together(queries.size());
  std::vector<std::thread> threads;
  for (size_t k = 0; k < queries.size(); ++k)
    threads.emplace_back(
        [&, k] { together[k] = serve::solve(queries[k]).body + serve::drawing(queries[k]).body; });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(together, alone);
}

// The files an answer is made of are kept in memory: answering the drawing, the cuts and each exported
// file creates nothing, neither in the working directory nor under the temporary directory, not even for
// the time of the answer (watched with inotify).
TEST(Files, AnswersCreateNoFile) {
  const reflsyn_test::TempDir work("reflsyn-serve-cwd"), temporary("reflsyn-serve-tmp");
  const std::filesystem::path was = std::filesystem::current_path();
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string previous = tmpdir ? tmpdir : "";
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  std::filesystem::current_path(work.path());
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  for (const reflsyn_test::TempDir* dir : {&work, &temporary})
    ASSERT_GE(::inotify_add_watch(watch, dir->path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const std::string worked = kWorked;
  std::vector<int> statuses;
  statuses.push_back(serve::drawing(worked).status);
  statuses.push_back(serve::cuts(worked + "&wavelength=5").status);
  for (const char* format : {"stl", "obj", "csv", "svg"})
    statuses.push_back(serve::exported(worked + "&format=" + format).status);
  statuses.push_back(serve::exported(worked + "&wavelength=5&format=cut").status);
  statuses.push_back(serve::exported(worked + "&analyze=1&wavelength=5&format=grid-csv&grid=5,4").status);
  char events[4096];
  const ssize_t created = ::read(watch, events, sizeof events);  // -1 (EAGAIN): nothing was created
  ::close(watch);
  std::filesystem::current_path(was);
  tmpdir ? ::setenv("TMPDIR", previous.c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_EQ(statuses, std::vector<int>(statuses.size(), 200));
  EXPECT_LE(created, 0);
  EXPECT_EQ(work.files(), std::vector<std::string>{});
  EXPECT_EQ(temporary.files(), std::vector<std::string>{});
}
