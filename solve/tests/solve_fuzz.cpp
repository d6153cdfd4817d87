// libFuzzer target: any bytes as an input file of reflsyn-solve, and as a line, a range, a limit (--require)
// and an order (--sort) for the option readers. The first byte picks the format, the model on or off,
// --keep-going, the option and --exact; the rest is the input. Each line is read or refused with one
// diagnostic line naming it; the run ends with status 0 or 1; JSON output is valid JSON in valid UTF-8 (an
// array closed even after a bad line), JSON lines each valid, CSV records all as wide as the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "solve/choose.hpp"
#include "solve/solve.hpp"
#include "solve/tests/formats_check.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The line parser alone: a value read is finite, a diagnostic is one line.
  {
    const std::string_view names[5] = {"Dm", "Lm", "Te", "To", "Tp"};
    float values[5];
    bool blank = false;
    const std::string why = reflsyn::solve::parse_line(input, names, values, blank);
    check(why.find('\n') == std::string::npos);
    if (why.empty() && !blank)
      for (float v : values) check(v == v && v - v == 0);
    reflsyn::solve::Range range;
    if (reflsyn::solve::parse_range(input, range).empty()) check(range.count >= 1);
    // A limit of --require and an order of --sort: read or refused with one line naming the character;
    // a limit read compares a field with a finite number or another field.
    reflsyn::solve::Requirement requirement;
    const std::string refused = reflsyn::solve::parse_requirement(input, requirement);
    check(refused.find('\n') == std::string::npos);
    if (refused.empty()) {
      check(requirement.left.field || requirement.right.field);
      for (const reflsyn::solve::Operand* o : {&requirement.left, &requirement.right})
        check(o->field || (o->number == o->number && o->number - o->number == 0));
    }
    reflsyn::solve::SortKey key;
    check(reflsyn::solve::parse_sort(input, key).find('\n') == std::string::npos);
  }

  static const char* const kFormats[] = {"csv", "json", "jsonl", "text"};
  const std::string format = kFormats[choice % 4];
  std::vector<std::string> args = {
      "--option", std::to_string(1 + (choice >> 4) % 5), "--input", "-", "--format", format, "--threads",
      "1"};
  if (!(choice & 4)) args.push_back("--no-trace");
  if (choice & 8) args.push_back("--keep-going");
  if ((choice >> 4) >= 10) args.push_back("--exact");  // the exact designs: several records to one line
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = reflsyn::solve::run(args, in, out, err);
  check(status == 0 || status == 1);
  const std::string text = out.str(), errors = err.str();
  check((status == 0) == errors.empty());
  check(errors.empty() || errors.rfind("stdin:", 0) == 0 || errors.rfind("reflsyn-solve: stdin:", 0) == 0);
  if (format == "json") check(reflsyn::solve::testing::JsonChecker(text).problem().empty());
  if (format == "jsonl")
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      check(reflsyn::solve::testing::JsonChecker(std::string_view(text).substr(start, end - start))
                .problem()
                .empty());
  if (format == "csv") {
    std::string problem;
    const auto records = reflsyn::solve::testing::csv_records(text, problem);
    check(problem.empty() && !records.empty());
    for (const auto& r : records) check(r.size() == records[0].size());
  }
  return 0;
}
