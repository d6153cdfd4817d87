// The program reflsyn-draw: parse everything first, then write one SVG per block.
#include "draw/files.hpp"

#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <system_error>

#include "draw/outfile.hpp"
#include "draw/svg.hpp"

namespace draw {
namespace {

constexpr std::string_view kProgram = "reflsyn-draw";
constexpr std::string_view kUsage = "usage: reflsyn-draw OUTPUT_FILE [--out DIR]";

}  // namespace

std::string write_atomically(const std::filesystem::path& dir, const std::string& name,
                             std::string_view content) {
  std::random_device random;
  const std::filesystem::path target = dir / name;
  const std::filesystem::path temporary =
      dir / ("." + name + "." + std::to_string(random() % 1000000) + ".tmp");
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return "cannot create " + temporary.string();
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return "cannot write " + temporary.string();
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return "cannot rename " + temporary.string() + " to " + target.string() + ": " + ec.message();
  }
  return {};
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string input;
  std::filesystem::path dir = ".";
  bool dir_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      out << kUsage << "\n";
      return 0;
    }
    if (args[i] == "--out") {
      if (i + 1 == args.size() || dir_given) {
        err << kProgram << ": " << kUsage << "\n";
        return 2;
      }
      dir = args[++i];
      dir_given = true;
    } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
      input = args[i];
    } else {
      err << kProgram << ": " << kUsage << "\n";
      return 2;
    }
  }
  if (input.empty()) {
    err << kProgram << ": " << kUsage << "\n";
    return 2;
  }

  if (std::error_code ignored; std::filesystem::is_directory(input, ignored)) {
    err << kProgram << ": " << input << ": is a directory, not an output file\n";
    return 1;
  }
  std::ifstream file(input, std::ios::binary);
  if (!file) {
    err << kProgram << ": " << input << ": cannot open the file\n";
    return 1;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    err << kProgram << ": " << input << ": cannot read the file\n";
    return 1;
  }

  // Everything is read and drawn before the first file is written: a bad file writes nothing.
  std::vector<std::pair<std::string, std::string>> documents;
  try {
    const OutputFile parsed = parse(text.str(), input);
    const std::string stem = std::filesystem::path(input).stem().string();
    const std::string source = std::filesystem::path(input).filename().string();
    for (size_t i = 0; i < parsed.designs.size(); ++i)
      documents.push_back({stem + "-design-" + std::to_string(i + 1) + ".svg",
                           design_svg(parsed.designs[i], source, static_cast<int>(i + 1))});
    for (size_t i = 0; i < parsed.sweeps.size(); ++i)
      documents.push_back({stem + "-sweep-" + std::to_string(i + 1) + ".svg",
                           sweep_svg(parsed.sweeps[i], source, static_cast<int>(i + 1))});
  } catch (const ParseError& e) {
    err << kProgram << ": " << e.what() << "\n";
    return 1;
  }
  if (documents.empty()) {
    out << input << ": no design report or sweep table to draw\n";
    return 0;
  }

  std::error_code ec;
  if (dir_given) std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    err << kProgram << ": " << dir.string() << ": not a directory that can be written\n";
    return 1;
  }
  for (const auto& [name, content] : documents) {
    const std::string problem = write_atomically(dir, name, content);
    if (!problem.empty()) {
      err << kProgram << ": " << problem << "\n";
      return 1;
    }
    out << (dir_given ? (dir / name).string() : name) << "\n";
  }
  return 0;
}

}  // namespace draw
