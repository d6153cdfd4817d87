// The program reflsyn-draw: read the output file as a stream, draw each block as soon as it is read into
// a temporary file, and give the files their names once the whole file has been read.
#include "draw/files.hpp"

#include <fstream>
#include <optional>
#include <ostream>
#include <system_error>

#include "draw/cut_plot.hpp"
#include "draw/outfile.hpp"
#include "draw/svg.hpp"
#include "reflsyn/files.hpp"
#include "reflsyn/version.hpp"

namespace reflsyn::draw {
namespace {

constexpr std::string_view kProgram = "reflsyn-draw";
constexpr std::string_view kUsage =
    "usage: reflsyn-draw [--out DIR] OUTPUT_FILE (- for standard input) | FILE.cut [FILE2.cut]";

// The options, each with its value's placeholder and its line of help; --help lists them.
struct Flag {
  std::string_view name, value, help;
};
constexpr Flag kFlags[] = {
    {"--out", "DIR", "write the drawings into DIR (made when missing; default: the current directory)"},
    {"--help", "", "this text"},
    {"--version", "", "the version"},
};

std::string help_text() {
  std::string h =
      std::string(kUsage) +
      "\nDraws the designs and sweeps of an output file that reflsyn (or reflsyn --check) wrote:\n"
      "STEM-design-K.svg for each design report, STEM-sweep-K.svg for each sweep table, named\n"
      "once the whole file has been read; one line per file written. Given a .cut file (field cuts, as\n"
      "reflsyn-solve --patterns writes them), draws its cuts, co- and cross-polar in dB against the angle,\n"
      "one panel per cut, into STEM-cuts.svg; given two, the second's over the first's, into\n"
      "STEM-vs-STEM2-cuts.svg. Options:\n";
  for (const Flag& f : kFlags) {
    std::string left = "  ";
    left.append(f.name);
    if (!f.value.empty()) left.append(" ").append(f.value);
    if (left.size() < 18) left.append(18 - left.size(), ' ');
    h += left + " " + std::string(f.help) + "\n";
  }
  h += "Exit status: 0 done, 1 a file that cannot be read or drawn or a failed write, 2 bad usage.\n";
  return h;
}

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ignored;
  std::filesystem::remove(p, ignored);
}

using reflsyn::rename_into_place;
using reflsyn::write_temporary;

// The drawings of one run: each written to a temporary file as soon as it is drawn, so that memory holds
// one drawing at a time; renamed into place only when the whole output file has been read. Whatever has
// not been renamed is removed when the run ends, so a bad file leaves no drawing behind.
class Drawings {
 public:
  Drawings(std::filesystem::path dir, bool dir_given) : dir_(std::move(dir)), dir_given_(dir_given) {}
  ~Drawings() {
    for (const auto& [temporary, name] : designs_) remove_quietly(temporary);
    for (const auto& [temporary, name] : sweeps_) remove_quietly(temporary);
  }
  Drawings(const Drawings&) = delete;
  Drawings& operator=(const Drawings&) = delete;

  // Returns an empty string or the reason of the failure.
  std::string add(bool design, const std::string& name, std::string_view content) {
    if (!dir_ready_) {
      std::error_code ec;
      if (dir_given_) std::filesystem::create_directories(dir_, ec);
      if (ec || !std::filesystem::is_directory(dir_))
        return dir_.string() + ": not a directory that can be written";
      dir_ready_ = true;
    }
    // A device or FIFO at the name is written through at the commit, a link refused.
    bool through = false;
    if (std::string why = reflsyn::output_target(dir_ / name, through); !why.empty()) return why;
    if (through) {
      through_.emplace_back(name, std::string(content));
      return {};
    }
    std::string problem;
    const std::filesystem::path temporary = write_temporary(dir_, name, content, problem);
    if (temporary.empty()) return problem;
    (design ? designs_ : sweeps_).push_back({temporary, name});
    return {};
  }
  bool empty() const { return designs_.empty() && sweeps_.empty() && through_.empty(); }

  // Renames the designs' files, then the sweeps', writing one line per file to `out`. Returns an empty
  // string or the reason of the first failure.
  std::string commit(std::ostream& out) {
    for (auto* list : {&designs_, &sweeps_}) {
      while (!list->empty()) {
        const auto [temporary, name] = list->front();
        list->erase(list->begin());
        if (std::string problem = rename_into_place(temporary, dir_ / name); !problem.empty()) return problem;
        out << (dir_given_ ? (dir_ / name).string() : name) << "\n";
      }
    }
    for (const auto& [name, content] : through_) {
      if (std::string problem = reflsyn::write_through(dir_ / name, content); !problem.empty())
        return problem;
      out << (dir_given_ ? (dir_ / name).string() : name) << "\n";
    }
    through_.clear();
    return {};
  }

 private:
  std::filesystem::path dir_;
  bool dir_given_;
  bool dir_ready_ = false;
  std::vector<std::pair<std::filesystem::path, std::string>> designs_, sweeps_;
  std::vector<std::pair<std::string, std::string>> through_;  // name, content
};

// A failed write of the list of files, the help or the version (standard output closed, or a full disk) is
// an error that says what was lost.
int finish(std::ostream& out, std::ostream& err, int status, std::string_view what = "the list of files") {
  out.flush();
  if (!out) {
    err << kProgram << ": cannot write " << what << " to standard output\n";
    return 1;
  }
  return status;
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  std::string input, second;
  std::filesystem::path dir = ".";
  bool dir_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      out << help_text();
      return finish(out, err, 0, "the help text");
    }
    if (args[i] == "--version") {
      out << kProgram << " " << reflsyn::version() << "\n";
      return finish(out, err, 0, "the version");
    }
    if (args[i] == "--out") {
      if (i + 1 == args.size() || dir_given) {
        err << kProgram << ": " << kUsage << "\n";
        return 2;
      }
      dir = args[++i];
      dir_given = true;
    } else if (input.empty() && !args[i].empty() && (args[i][0] != '-' || args[i] == "-")) {
      input = args[i];
    } else if (!input.empty() && second.empty() && input.ends_with(".cut") && args[i].ends_with(".cut")) {
      second = args[i];
    } else {
      err << kProgram << ": " << kUsage << "\n";
      return 2;
    }
  }
  if (input.empty()) {
    err << kProgram << ": " << kUsage << "\n";
    return 2;
  }

  // .cut files: their cuts.
  if (input.ends_with(".cut")) {
    std::vector<CutFile> files;
    for (const std::string& name : {input, second}) {
      if (name.empty()) continue;
      std::string error;
      std::optional<std::vector<reflsyn::model::CutRecord>> cuts = reflsyn::model::read_cut_file(name, error);
      if (!cuts) {
        err << kProgram << ": " << printable(error) << "\n";
        return 1;
      }
      files.push_back({std::filesystem::path(name).filename().string(), std::move(*cuts)});
    }
    std::string stem = std::filesystem::path(input).stem().string();
    if (!second.empty()) stem += "-vs-" + std::filesystem::path(second).stem().string();
    Drawings drawings(dir, dir_given);
    std::string problem = drawings.add(true, stem + "-cuts.svg", cut_file_svg(files));
    if (problem.empty()) problem = drawings.commit(out);
    if (!problem.empty()) {
      err << kProgram << ": " << printable(problem) << "\n";
      return finish(out, err, 1);
    }
    return finish(out, err, 0);
  }

  // "-" is standard input: its drawings are named stdin-design-K.svg and so on.
  const bool standard_input = input == "-";
  const std::string shown = standard_input ? "stdin" : printable(input);
  if (std::error_code ignored; !standard_input && std::filesystem::is_directory(input, ignored)) {
    err << kProgram << ": " << shown << ": is a directory, not an output file\n";
    return 1;
  }
  std::ifstream opened;
  if (!standard_input) {
    opened.open(input, std::ios::binary);
    if (!opened) {
      err << kProgram << ": " << shown << ": cannot open the file\n";
      return 1;
    }
  }
  std::istream& file = standard_input ? in : opened;
  if (standard_input) input = "stdin";

  const std::string stem = std::filesystem::path(input).stem().string();
  const std::string source = std::filesystem::path(input).filename().string();
  Drawings drawings(dir, dir_given);
  int designs = 0, sweeps = 0;
  std::string problem;
  try {
    read(file, input,
         {[&](const DesignBlock& d) {
            ++designs;
            if (problem.empty())
              problem = drawings.add(true, stem + "-design-" + std::to_string(designs) + ".svg",
                                     design_svg(d, source, designs));
          },
          [&](const SweepBlock& s) {
            ++sweeps;
            if (problem.empty())
              problem = drawings.add(false, stem + "-sweep-" + std::to_string(sweeps) + ".svg",
                                     sweep_svg(s, source, sweeps));
          }});
  } catch (const ParseError& e) {
    err << kProgram << ": " << e.what() << "\n";
    return 1;
  }
  if (!problem.empty()) {
    err << kProgram << ": " << printable(problem) << "\n";
    return 1;
  }
  if (designs + sweeps == 0) {
    out << input << ": no design report or sweep table to draw\n";
    return finish(out, err, 0);
  }
  if (std::string failed = drawings.commit(out); !failed.empty()) {
    err << kProgram << ": " << printable(failed) << "\n";
    return finish(out, err, 1);
  }
  return finish(out, err, 0);
}

}  // namespace reflsyn::draw
