// The files of a design's antenna: its reflectors' meshes and rims, and its cross-section.
#include "solve/export.hpp"

#include "reflsyn/design.hpp"
#include "reflsyn/files.hpp"

namespace reflsyn {
namespace {

// The design as a report holds it: the chosen arithmetic's record, or for an exact design its double
// record rounded to single precision with the traced edges, rim and clearances in place of the formulas'.
reflsyn::geometry::Design drawn_design(const Design& r) {
  if (!r.exact) return r.design;
  const reflsyn::model::Record& x = r.record;
  const reflsyn::model::Measures& m = r.measures;
  auto f = [](double v) { return static_cast<float>(v); };
  reflsyn::geometry::Design d;
  d.Dm = f(x.Dm), d.F = f(x.F), d.Lm = f(x.Lm), d.Ls = f(x.Ls), d.Te = f(x.Te), d.To = f(x.To),
  d.Tp = f(x.Tp);
  d.H = f(x.H), d.e = f(x.e), d.a = f(x.a), d.C = f(x.C), d.Beta = f(x.Beta);
  d.Tu = f(m.Tu), d.Tl = f(m.Tl), d.Csr[0] = f(m.Csr_x), d.Csr[2] = f(m.Csr_z);
  d.DSX = f(m.DSX), d.DSY = f(m.DSY), d.Df_mr = f(m.Df_mr), d.Dsr_mr = f(m.Dsr_mr);
  return d;
}

}  // namespace

std::string export_files(Design& r, FileSet& files, const std::string& dir, const std::string& name,
                         const ExportSettings& s) {
  std::vector<reflsyn::model::Finding> why;
  const std::optional<reflsyn::model::Antenna> antenna =
      reflsyn::model::Antenna::build(model_record(r), &why);
  std::string problem;
  if (antenna) {
    problem = reflsyn::solve::export_antenna(
        files, dir, name, *antenna, s.mesh, reflsyn::solve::FileUnit{s.file_unit, s.file_scale},
        s.local_frames ? reflsyn::solve::Frame::local : reflsyn::solve::Frame::focal);
    if (problem.empty())
      problem = reflsyn::solve::export_drawing(
          files, dir, name, r.option, drawn_design(r), s.unit,
          r.exact ? std::optional<reflsyn::model::Record>(r.record) : std::nullopt, r.solution);
    if (problem.rfind("cannot write", 0) == 0) return problem;
  } else {
    problem = "no surfaces exported for " + name;
    for (const reflsyn::model::Finding& f : why) problem += "; " + f.message;
  }
  if (!problem.empty()) r.findings.push_back({"not-exported", problem});
  return {};
}

}  // namespace reflsyn
