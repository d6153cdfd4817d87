// The designer's answers held to a recorded table: for representative queries of every endpoint (designs,
// grids, the chooser and the optimiser, both analyses, drawings, cuts and exported files, refusals and bad
// values, sentences quoting text that is not ASCII) the status, type, file name and body are the ones
// recorded in responses.txt. Small text bodies are recorded whole, large or binary ones by their length and
// FNV-1a hash.
// REFLSYN_RECORD_RESPONSES=FILE writes the table afresh instead of comparing.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "serve/api.hpp"
#include "tests/support/support.hpp"

namespace {

constexpr size_t kWhole = 4096;  // bodies up to this many bytes are recorded whole

uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

struct Case {
  const char* endpoint;
  std::string query;
};

serve::Reply answer(const Case& c) {
  const std::string_view e = c.endpoint;
  if (e == "solve") return serve::solve(c.query);
  if (e == "drawing") return serve::drawing(c.query);
  if (e == "cuts") return serve::cuts(c.query);
  if (e == "export") return serve::exported(c.query);
  return serve::envelope(c.query);
}

// One case as recorded: "@ ENDPOINT QUERY", "STATUS TYPE FILENAME SIZE HASH", then the body when small.
std::string record(const Case& c, const serve::Reply& r) {
  char line[256];
  std::snprintf(line, sizeof line, "%d %s %s %zu %016" PRIx64 "\n", r.status, r.type.c_str(),
                r.filename.empty() ? "-" : r.filename.c_str(), r.body.size(), fnv1a(r.body));
  std::string out = "@ " + std::string(c.endpoint) + " " + c.query + "\n" + line;
  if (r.body.size() <= kWhole && r.body.find('\0') == std::string::npos) out += r.body + "\n";
  return out;
}

std::vector<Case> cases() {
  const std::string w = "option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100";
  const std::string lm = "option=1&Dm=100&Te=15&To=-50&Tp=-100";
  return {
      {"solve", w},
      {"solve", w + "&exact=1"},
      {"solve", w + "&exact=1&kind=ellipsoid&no-trace=1"},
      {"solve", w + "&arithmetic=extended&unit=m"},
      {"solve", w + "&analyze=1&wavelength=2&taper=-10&feed=gaussian"},
      {"solve", w + "&analyze=1&frequency=3e9&unit=cm&mask=s580&elevation=30&receiver-temperature=50"},
      {"solve", w + "&exact=1&analyze=1&wavelength=4&method=po&feed-diameter=0&po-sampling=0.5"},
      {"solve", lm + "&vary=Lm%3D60%3A140%3A10&require=sub_size+%3E%3D+20&without=blocked&sort=sub_size"
                     "%3Adesc&best=3"},
      {"solve", lm + "&vary=Lm%3D60%3A140%3A20&with=blocked&sort=blocked_fraction"},
      {"solve", lm + "&vary=Lm%3D60%3A100%3A20&exact=1&analyze=1&wavelength=2&require=aperture_eff%3E0.5"},
      {"solve", w + "&analyze=1&vary=wavelength%3D1%3A3%3A1"},
      {"solve", lm + "&vary=Lm%3D60%3A140&optimize=sub_size%3Amin&without=blocked&max-evaluations=60&seed=2"},
      {"solve", lm + "&vary=Lm%3D40%3A80&optimize=Lm%3Amax&require=Lm%3E100"},
      {"solve", "option=1&Dm=100&Lm=60&Te=15&To=-1&Tp=-100&exact=1"},
      {"solve", "option=2&Dm=100&F=10&Lm=60&Te=15&Tp=-100&exact=1"},
      // Refusals and bad values, some quoting text that is not ASCII.
      {"solve", "option=1&Dm=%C3%A9%E2%82%AC&Lm=60&Te=15&To=-50&Tp=-100"},
      {"solve", w + "&require=sub_size%E2%89%A520"},
      {"solve", w + "&mask=caf%C3%A9.csv"},
      {"solve", "option=1&Dm=100&Te=15&To=-50&Tp=-100"},
      {"solve", "option=7"},
      {"solve", w + "&input=%2Fetc%2Fpasswd"},
      {"solve", w + "&nonsense=1"},
      {"solve", w + "&exact=yes"},
      {"solve", "Dm=%4"},
      {"solve", w + "&analyze=1&wavelength=1&method=po"},
      {"solve", w + "&Te=16"},
      {"drawing", w},
      {"drawing", w + "&exact=1&solution=2"},
      {"drawing", "option=1&Dm=100&Lm=60&Te=15&To=-1&Tp=-100"},
      {"drawing", "option=2&Dm=100&F=10&Lm=60&Te=15&Tp=-100&exact=1"},
      {"cuts", w + "&exact=1&wavelength=2"},
      {"cuts", w + "&wavelength=5&cut-points=11&cut-phi=0,30,45,90"},
      {"cuts", w + "&wavelength=5&cut-points=7&method=po"},
      {"cuts", w + "&exact=1&wavelength=2&solution=5"},
      {"cuts", "option=2&Dm=100&F=10&Lm=60&Te=15&Tp=-100&exact=1&wavelength=2"},
      {"cuts", w + "&wavelength=-1"},
      {"export", w + "&format=stl&part=main&mesh=8"},
      {"export", w + "&format=csv&part=sub&mesh=8"},
      {"export", w + "&format=obj&mesh=8&unit=m&export-scale=mm"},
      {"export", w + "&format=svg"},
      {"export", w + "&format=cut&wavelength=5&cut-points=5"},
      {"export", w + "&analyze=1&wavelength=5&format=grid-csv&grid=5,4"},
      {"export", w + "&analyze=1&wavelength=5&format=grid&grid=3,2&method=po"},
      {"export", w + "&format=pdf"},
      {"envelope", "mask=s465&size=50"},
  };
}

TEST(Responses, AreTheRecordedOnes) {
  std::string table;
  for (const Case& c : cases()) table += record(c, answer(c));
  if (const char* path = std::getenv("REFLSYN_RECORD_RESPONSES")) {
    reflsyn_test::write_file(path, table);
    GTEST_SKIP() << "recorded " << path;
  }
  const std::string recorded =
      reflsyn_test::read_file(std::filesystem::path(__FILE__).parent_path() / "responses.txt");
  ASSERT_FALSE(recorded.empty());
  // Case by case, so a difference names its query.
  size_t at = 0;
  for (const Case& c : cases()) {
    const std::string mine = record(c, answer(c));
    EXPECT_EQ(recorded.substr(at, mine.size()), mine) << c.endpoint << " " << c.query;
    at += mine.size();
  }
  EXPECT_EQ(at, recorded.size());
}

}  // namespace
