// The field table and the writers of CSV (RFC 4180), JSON, JSON lines and the text block.
#include "solve/columns.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "dialogue/labels.hpp"
#include "solve/reading.hpp"

namespace reflsyn::solve {
namespace {

using reflsyn::dialogue::kDegree;

// Wraps a single-precision value, the form in which the solver leaves its design values; the CSV
// and JSON writers print it as the shortest decimal that reads back as that float.
Cell single(float v) {
  Cell c;
  c.kind = Cell::single;
  c.f = v;
  return c;
}
// Wraps a double: the exact designs' values, the traced measures and the analysis figures.
Cell real(double v) {
  Cell c;
  c.kind = Cell::real;
  c.d = v;
  return c;
}

// A prescribable parameter: the value as given when the option prescribes it, else as the solver left it
// (an angle divided by the degree factor in single precision, as the report prints it), or with --exact
// the exact design's value.
template <int P, float reflsyn::geometry::Design::*M, double reflsyn::model::Record::*X, bool Angle>
Cell parameter(const Result& r) {
  // An unsolved design keeps its prescribed values, so that the rows of a grid can be told apart.
  if (r.prescribed[P]) return r.exact ? real(r.typed[P]) : single(static_cast<float>(r.typed[P]));
  // An unsolved design that was not prescribed this value gets a default-constructed Cell, which
  // the writers print as no value.
  if (!r.solved) return {};
  // The exact record holds angles in radians, so an angle is scaled to degrees here; for example
  // 0.5 rad gives about 28.648 degrees.
  if (r.exact) return real(Angle ? r.record.*X * (180 / std::numbers::pi) : r.record.*X);
  return single(Angle ? r.design.*M / kDegree : r.design.*M);
}

// A derived value as the solver left it, or with --exact the exact design's: a value of its record, or
// for the report's edge, rim and clearance quantities the traced one (which the exact designs always have).
template <float reflsyn::geometry::Design::*M, auto X, bool Angle = false>
Cell derived(const Result& r) {
  // Derived values exist only for a solved design, whichever precision is asked for.
  if (!r.solved) return {};
  // The scale is a compile-time constant: 1 for lengths and ratios, so the multiplication below
  // changes nothing for them.
  constexpr double scale = Angle ? 180 / std::numbers::pi : 1;
  if (r.exact) {
    // The member pointer's type decides at compile time where the exact value comes from: a Record
    // member reads the exact record, and any other (a Measures member in the table) reads the
    // traced measures.
    if constexpr (std::is_same_v<decltype(X), double reflsyn::model::Record::*>)
      return real(r.record.*X * scale);
    else
      return real(r.measures.*X * scale);
  }
  // Without --exact, angles are divided by the degree factor in single precision, the same way the
  // non-exact branch of parameter does it.
  return single(Angle ? r.design.*M / kDegree : r.design.*M);
}
template <int I, double reflsyn::model::Measures::*X>
Cell centre(const Result& r) {
  if (!r.solved) return {};
  if (r.exact) return real(r.measures.*X);
  return single(r.design.Csr[I]);
}

// The model's measures: lengths as they are, angles from radians to degrees.
template <double reflsyn::model::Measures::*M>
Cell traced(const Result& r) {
  // Traced measures are real cells only when the trace ran; otherwise the cell is empty, whatever
  // the solve state.
  return r.traced ? real(r.measures.*M) : Cell{};
}
template <double reflsyn::model::Measures::*M>
Cell traced_angle(const Result& r) {
  // Same as traced, with the stored radians turned into degrees.
  return r.traced ? real(r.measures.*M * (180 / std::numbers::pi)) : Cell{};
}

// The analysis (--analyze): efficiencies and levels as they are, angles from radians to degrees.
template <double reflsyn::model::Efficiencies::*M>
Cell efficiency(const Result& r) {
  // Efficiencies are printed as the analysis left them, with no scaling.
  return r.analysed ? real(r.efficiencies.*M) : Cell{};
}
template <double reflsyn::model::PatternFigures::*M, bool Angle>
Cell figure(const Result& r) {
  // Angle is chosen per column in the table: beamwidths and the sidelobe angle convert to degrees,
  // while dB levels do not.
  return r.analysed ? real(Angle ? r.pattern.*M * (180 / std::numbers::pi) : r.pattern.*M) : Cell{};
}
Cell directivity(const Result& r) {
  return r.analysed ? real(r.directivity_dBi) : Cell{};
}
// A physical-optics figure: empty where the method has none (geometric optics, a fixed sampling's
// convergence).
template <double reflsyn::Design::*M>
Cell po_figure(const Result& r) {
  // Only NaN marks the absence here, so an infinite figure still becomes a real cell; extra uses
  // isfinite and drops infinities as well.
  return r.analysed && !std::isnan(r.*M) ? real(r.*M) : Cell{};
}

template <double reflsyn::Design::*M, bool Angle>
Cell analysed(const Result& r) {
  // Unlike extra, a non-finite value still yields a real cell, which JSON then writes as null and
  // CSV as nan or inf.
  return r.analysed ? real(Angle ? r.*M * (180 / std::numbers::pi) : r.*M) : Cell{};
}

// The envelope's margins and the noise figures: nothing when the analysis did not give them.
template <double reflsyn::Design::*M, bool Angle>
Cell extra(const Result& r) {
  // Any non-finite value, NaN or infinity, means the figure was not given, so the cell is empty
  // rather than nan or inf.
  return r.analysed && std::isfinite(r.*M) ? real(Angle ? r.*M * (180 / std::numbers::pi) : r.*M) : Cell{};
}

// The antenna's size (with the trace), and in wavelengths (with --analyze).
template <double Shape::*M>
Cell size(const Result& r) {
  // Sizes come from the shape, which exists only when shaped is set.
  return r.shaped ? real(r.shape.*M) : Cell{};
}
template <double Shape::*M>
Cell size_lambda(const Result& r) {
  // A length divided by the wavelength, e.g. a 1.2 subreflector at a wavelength of 0.01 gives 120;
  // a non-finite wavelength leaves the cell empty instead of dividing by it.
  return r.shaped && std::isfinite(r.wavelength) ? real(r.shape.*M / r.wavelength) : Cell{};
}
template <double reflsyn::model::Measures::*M>
Cell traced_lambda(const Result& r) {
  // Same wavelength guard as size_lambda, applied to a traced clearance.
  return r.traced && std::isfinite(r.wavelength) ? real(r.measures.*M / r.wavelength) : Cell{};
}

// The option number is an integer cell for every result, solved or not, so every row carries it.
Cell option(const Result& r) {
  Cell c;
  c.kind = Cell::integer;
  c.i = r.option;
  return c;
}
// The solution number is filled only with --exact; otherwise the cell stays default-constructed.
Cell solution(const Result& r) {
  Cell c;
  if (!r.exact) return c;
  c.kind = Cell::integer;
  c.i = r.solution;
  return c;
}
Cell kind(const Result& r) {
  Cell c;
  // The subreflector kind is text from the exact model, so it needs both a solution and --exact.
  if (!r.solved || !r.exact) return c;
  c.kind = Cell::text;
  c.s = reflsyn::model::kind_text(r.kind);
  return c;
}
// The cell points at the result's own findings rather than copying them, so it is valid only while
// that Result lives.
Cell findings(const Result& r) {
  Cell c;
  c.kind = Cell::findings;
  c.list = &r.findings;
  return c;
}

using reflsyn::geometry::Design;
using reflsyn::model::Measures;
using reflsyn::model::Record;
namespace L = reflsyn::dialogue::labels;
// One- and two-letter aliases for the groups keep each row of the table on a line or two.
constexpr Group R = Group::report;
constexpr Group M = Group::model;
constexpr Group A = Group::analysis;
using reflsyn::model::Efficiencies;
using reflsyn::model::PatternFigures;
constexpr Group X = Group::exact;
constexpr Group S = Group::size;
constexpr Group SL = Group::size_lambda;
constexpr Group MK = Group::mask;
constexpr Group NZ = Group::noise;
constexpr Group SF = Group::surface;
constexpr Group BD = Group::band;
constexpr Group SC = Group::scan;

// The table's order is the output order for every writer. Each row gives the name, group, label,
// decimals, the index of the prescribable parameter (-1 if none), the name of a column the text
// block prints beside it, and the getter. The beside names must match names in this table, or the
// text block silently drops the partner.
constexpr Column kColumns[] = {
    {"option", R, " Option:", 0, -1, "", option},
    {"solution", X, " Solution:", 0, -1, "", solution},
    {"kind", X, " Subreflector kind:", 0, -1, "", kind},
    {"Dm", R, L::kDiameter, 3, reflsyn::dialogue::kDm, "",
     parameter<reflsyn::dialogue::kDm, &Design::Dm, &Record::Dm, false>},
    {"F", R, L::kFocalLength, 3, reflsyn::dialogue::kF, "",
     parameter<reflsyn::dialogue::kF, &Design::F, &Record::F, false>},
    {"Lm", R, L::kLmDistance, 3, reflsyn::dialogue::kLm, "",
     parameter<reflsyn::dialogue::kLm, &Design::Lm, &Record::Lm, false>},
    {"Ls", R, L::kLsDistance, 3, reflsyn::dialogue::kLs, "",
     parameter<reflsyn::dialogue::kLs, &Design::Ls, &Record::Ls, false>},
    {"Te", R, L::kFeedHalfAngle, 2, reflsyn::dialogue::kTe, "",
     parameter<reflsyn::dialogue::kTe, &Design::Te, &Record::Te, true>},
    {"To", R, L::kOffsetAngle, 2, reflsyn::dialogue::kTo, "",
     parameter<reflsyn::dialogue::kTo, &Design::To, &Record::To, true>},
    {"Tp", R, L::kFeedRotation, 2, reflsyn::dialogue::kTp, "",
     parameter<reflsyn::dialogue::kTp, &Design::Tp, &Record::Tp, true>},
    {"H", R, L::kCentreOffset, 3, -1, "", derived<&Design::H, &Record::H>},
    {"Tu", R, L::kTopEdge, 2, -1, "traced_Tu", derived<&Design::Tu, &Measures::Tu, true>},
    {"Tl", R, L::kBottomEdge, 2, -1, "traced_Tl", derived<&Design::Tl, &Measures::Tl, true>},
    {"e", R, L::kEccentricity, 3, -1, "", derived<&Design::e, &Record::e>},
    {"a", R, L::kParameterA, 3, -1, "", derived<&Design::a, &Record::a>},
    {"C", R, L::kHalfInterfocal, 3, -1, "", derived<&Design::C, &Record::C>},
    {"Csr_x", R, " Center of approx. SR ellipse Xc:", 3, -1, "traced_Csr_x", centre<0, &Measures::Csr_x>},
    {"Csr_z", R, " Center of approx. SR ellipse Zc:", 3, -1, "traced_Csr_z", centre<2, &Measures::Csr_z>},
    {"DSX", R, L::kMajorAxis, 3, -1, "traced_DSX", derived<&Design::DSX, &Measures::DSX>},
    {"DSY", R, L::kMinorAxis, 3, -1, "traced_DSY", derived<&Design::DSY, &Measures::DSY>},
    {"Beta", R, L::kBetaTilt, 3, -1, "", derived<&Design::Beta, &Record::Beta, true>},
    {"Df_mr", R, L::kFeedClearance, 3, -1, "traced_Df_mr", derived<&Design::Df_mr, &Measures::Df_mr>},
    {"Dsr_mr", R, L::kRimClearance, 3, -1, "traced_Dsr_mr", derived<&Design::Dsr_mr, &Measures::Dsr_mr>},
    {"F_over_D", S, " Focal ratio F/Dm:", 3, -1, "", size<&Shape::F_over_D>},
    {"sub_size", S, " Subreflector size (longest chord):", 3, -1, "", size<&Shape::sub_size>},
    {"sub_length", S, " Subreflector length (sym. plane):", 3, -1, "", size<&Shape::sub_length>},
    {"sub_width", S, " Subreflector width (across plane):", 3, -1, "", size<&Shape::sub_width>},
    {"envelope_height", S, " Envelope across the axis:", 3, -1, "", size<&Shape::envelope_height>},
    {"envelope_depth", S, " Envelope along the axis:", 3, -1, "", size<&Shape::envelope_depth>},
    {"sub_size_lambda", SL, " Subreflector size (wavelengths):", 2, -1, "", size_lambda<&Shape::sub_size>},
    {"sub_length_lambda", SL, " Subreflector length (wavelengths):", 2, -1, "",
     size_lambda<&Shape::sub_length>},
    {"sub_width_lambda", SL, " Subreflector width (wavelengths):", 2, -1, "", size_lambda<&Shape::sub_width>},
    {"traced_Df_mr_lambda", SL, " Traced Df-mr (wavelengths):", 2, -1, "", traced_lambda<&Measures::Df_mr>},
    {"traced_Dsr_mr_lambda", SL, " Traced Dsr-mr (wavelengths):", 2, -1, "",
     traced_lambda<&Measures::Dsr_mr>},
    {"traced_Tu", M, " Traced top edge angle:", 2, -1, "", traced_angle<&Measures::Tu>},
    {"traced_Tl", M, " Traced bottom edge angle:", 2, -1, "", traced_angle<&Measures::Tl>},
    {"traced_Csr_x", M, " Traced rim centre Xc:", 3, -1, "", traced<&Measures::Csr_x>},
    {"traced_Csr_z", M, " Traced rim centre Zc:", 3, -1, "", traced<&Measures::Csr_z>},
    {"traced_DSX", M, " Traced rim extent DSX:", 3, -1, "", traced<&Measures::DSX>},
    {"traced_DSY", M, " Traced rim extent DSY:", 3, -1, "", traced<&Measures::DSY>},
    {"traced_Df_mr", M, " Traced Df-mr:", 3, -1, "", traced<&Measures::Df_mr>},
    {"traced_Dsr_mr", M, " Traced Dsr-mr:", 3, -1, "", traced<&Measures::Dsr_mr>},
    {"traced_aperture", M, " Traced aperture diameter:", 3, -1, "", traced<&Measures::aperture>},
    {"blocked_fraction", M, " Blocked fraction of the aperture:", 3, -1, "",
     traced<&Measures::blocked_fraction>},
    {"spillover_eff", A, " Spillover efficiency:", 4, -1, "", efficiency<&Efficiencies::spillover>},
    {"taper_eff", A, " Taper efficiency:", 4, -1, "", efficiency<&Efficiencies::taper>},
    {"polarisation_eff", A, " Polarisation efficiency:", 4, -1, "", efficiency<&Efficiencies::polarisation>},
    {"blockage_eff", A, " Blockage efficiency:", 4, -1, "", efficiency<&Efficiencies::blockage>},
    {"aperture_eff", A, " Aperture efficiency:", 4, -1, "", efficiency<&Efficiencies::aperture>},
    {"directivity_dBi", A, " Directivity (dBi):", 2, -1, "", directivity},
    {"hpbw_0_deg", A, " Half-power beamwidth, 0 deg plane:", 3, -1, "",
     figure<&PatternFigures::hpbw_0, true>},
    {"hpbw_90_deg", A, " Half-power beamwidth, 90 deg plane:", 3, -1, "",
     figure<&PatternFigures::hpbw_90, true>},
    {"sidelobe_dB", A, " First sidelobe level (dB):", 2, -1, "", figure<&PatternFigures::sidelobe_dB, false>},
    {"sidelobe_deg", A, " First sidelobe angle:", 3, -1, "", figure<&PatternFigures::sidelobe_angle, true>},
    {"xpol_peak_dB", A, " Peak cross-polar level (dB):", 1, -1, "",
     figure<&PatternFigures::xpol_peak_dB, false>},
    {"spillover_sub_eff", A, " Spillover efficiency, sub:", 4, -1, "",
     analysed<&reflsyn::Design::spillover_sub_eff, false>},
    {"spillover_main_eff", A, " Spillover efficiency, main:", 4, -1, "",
     analysed<&reflsyn::Design::spillover_main_eff, false>},
    {"feed_blockage_eff", A, " Feed blockage efficiency:", 4, -1, "",
     analysed<&reflsyn::Design::feed_blockage_eff, false>},
    {"beam_deg", A, " Beam direction from the axis:", 4, -1, "", analysed<&reflsyn::Design::beam, true>},
    {"po_sub_samples", A, " PO subreflector samples:", 0, -1, "",
     po_figure<&reflsyn::Design::po_sub_samples>},
    {"po_main_samples", A, " PO main-reflector samples:", 0, -1, "",
     po_figure<&reflsyn::Design::po_main_samples>},
    {"po_convergence_dB", A, " PO convergence (dB of the peak):", 1, -1, "",
     po_figure<&reflsyn::Design::po_convergence_dB>},
    {"feed_taper_dB", A, " Feed taper at Te (dB):", 2, -1, "",
     analysed<&reflsyn::Design::feed_taper_dB, false>},
    {"feed_xpol_dB", A, " Feed cross-polar within Te (dB):", 1, -1, "",
     analysed<&reflsyn::Design::feed_xpol_dB, false>},
    {"feed_phase_centre", A, " Feed phase centre along its axis:", 4, -1, "",
     analysed<&reflsyn::Design::feed_phase_centre, false>},
    {"mask_margin_dB", MK, " Envelope margin (dB):", 2, -1, "",
     extra<&reflsyn::Design::mask_margin_dB, false>},
    {"mask_worst_deg", MK, " Envelope's worst angle:", 2, -1, "", extra<&reflsyn::Design::mask_worst, true>},
    {"mask_worst_phi_deg", MK, " Envelope's worst azimuth:", 1, -1, "",
     extra<&reflsyn::Design::mask_worst_phi, true>},
    {"mask_xpol_margin_dB", MK, " Cross-polar envelope margin (dB):", 2, -1, "",
     extra<&reflsyn::Design::mask_xpol_margin_dB, false>},
    {"antenna_temperature_K", NZ, " Antenna temperature (K):", 1, -1, "",
     extra<&reflsyn::Design::antenna_temperature_K, false>},
    {"G_over_T_dBK", NZ, " G/T (dB/K):", 2, -1, "", extra<&reflsyn::Design::G_over_T_dBK, false>},
    {"beam_phi_deg", SC, " Beam azimuth:", 2, -1, "", extra<&reflsyn::Design::beam_phi, true>},
    {"scan_loss_dB", SC, " Scan loss (dB):", 4, -1, "", extra<&reflsyn::Design::scan_loss_dB, false>},
    {"wavelength", BD, " Wavelength:", 6, -1, "", extra<&reflsyn::Design::wavelength, false>},
    {"frequency_Hz", BD, " Frequency (Hz):", 0, -1, "", extra<&reflsyn::Design::frequency_Hz, false>},
    {"surface_seed", SF, " Surface errors' seed:", 0, -1, "", extra<&reflsyn::Design::surface_seed, false>},
    {"ruze_eff", SF, " Surface efficiency (Ruze's estimate):", 4, -1, "",
     extra<&reflsyn::Design::ruze_eff, false>},
    {"findings", R, " Findings:", 0, -1, "", findings},
};

// The shortest decimal that reads back to the value, into `buffer` (32 characters); "nan", "inf", "-inf"
// for the others. Returns the end.
template <class T>
char* format_number(char* buffer, T value) {
  // Only floating types can be NaN or infinite; integers go straight to to_chars.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) return std::copy_n("nan", 3, buffer);
    if (std::isinf(value)) return value < 0 ? std::copy_n("-inf", 4, buffer) : std::copy_n("inf", 3, buffer);
  }
  // to_chars with no format yields the shortest round-trip decimal, or the plain digits for an
  // integer; 32 characters hold the longest of these for a double or an int64.
  return std::to_chars(buffer, buffer + 32, value).ptr;
}

template <class T>
void append_number(std::string& out, T value) {
  // The stack buffer spares a heap allocation per number; format_number returns the end, so no
  // terminator is needed.
  char buffer[32];
  out.append(buffer, format_number(buffer, value));
}

// The text of a column's last single-precision value: in a grid most fields keep their value from one
// design to the next (the fixed values, and what depends on them alone), and copying the text is faster
// than finding the shortest decimal again.
class Memo {
 public:
  // Keyed on the float's bit pattern, not its value: 0.0 and -0.0 get their own texts, and a NaN,
  // which never equals itself, still reuses its cached text.
  void append(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // known_ is needed because the initial bits_ of 0 are +0.0, a real value that has no text yet.
    if (!known_ || bits != bits_) {
      // The length fits in uint8_t because format_number writes at most 32 characters.
      size_ = static_cast<uint8_t>(format_number(text_, value) - text_);
      bits_ = bits;
      known_ = true;
    }
    // Only single-precision cells go through the memo; real and integer cells are formatted afresh
    // each time in append_plain.
    out.append(text_, size_);
  }

 private:
  uint32_t bits_ = 0;
  bool known_ = false;
  uint8_t size_ = 0;
  char text_[32];
};

// A number cell as its shortest decimal ("nan", "inf", "-inf" for the others); nothing for no value.
void append_plain(std::string& out, const Cell& c, Memo& memo) {
  // Text, findings and empty cells append nothing here; callers handle text and findings before
  // calling, so an empty cell leaves an empty CSV field.
  if (c.kind == Cell::single)
    memo.append(out, c.f);
  else if (c.kind == Cell::real)
    append_number(out, c.d);
  else if (c.kind == Cell::integer)
    append_number(out, c.i);
}

// Integer, text, findings and empty cells count as finite; only a single or real NaN or infinity
// fails.
bool finite(const Cell& c) {
  return (c.kind != Cell::single || std::isfinite(c.f)) && (c.kind != Cell::real || std::isfinite(c.d));
}

// The result written first: the first in input order, or in a ranked output the first ranked.
bool first(const Result& r) {
  // A nonzero order means a ranked output, where rank 1 comes first. Otherwise the first is input
  // index 1 with solution 0 or 1, so index 1 with solution 2, the second exact solution of the
  // same design, is not first.
  return r.order ? r.order == 1 : r.index == 1 && r.solution <= 1;
}

// ---------------------------------------------------------------------------------------------------------
// CSV, RFC 4180: a header line, one record a line, CR LF line ends, a field quoted when it holds a comma,
// a double quote or a line break (a quote doubled inside).
void append_csv_field(std::string& out, std::string_view text) {
  // Fast path: a field with no special character is copied as is.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  // For example a"b becomes "a""b", and x,y becomes "x,y".
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

class CsvWriter final : public Writer {
 public:
  // memo_ holds one Memo per field, indexed by the same k as fields_, so each column compares its
  // value only against that column's last value.
  explicit CsvWriter(std::vector<const Column*> fields) : fields_(std::move(fields)), memo_(fields_.size()) {}
  // The header writes names without quoting, which the table's names need since none holds a
  // comma, quote or line break.
  void begin(std::string& out) override {
    for (size_t k = 0; k < fields_.size(); ++k) {
      if (k) out += ',';
      out += fields_[k]->name;
    }
    out += "\r\n";
  }
  void write(std::string& out, const Result& result) override {
    for (size_t k = 0; k < fields_.size(); ++k) {
      if (k) out += ',';
      const Cell c = fields_[k]->get(result);
      // Findings become one field of their codes joined by semicolons, e.g. a;b; the messages are
      // left out of CSV.
      if (c.kind == Cell::findings) {
        scratch_.clear();
        for (const reflsyn::model::Finding& f : *c.list) {
          if (!scratch_.empty()) scratch_ += ';';
          scratch_ += f.code;
        }
        append_csv_field(out, scratch_);
      } else if (c.kind == Cell::text) {
        append_csv_field(out, c.s);
      } else {
        append_plain(out, c, memo_[k]);
      }
    }
    out += "\r\n";
  }
  // CSV needs no trailer; the written count is ignored.
  void end(std::string&, int64_t) override {}

 private:
  std::vector<const Column*> fields_;
  std::vector<Memo> memo_;
  // scratch_ is reused across rows so joining the codes does not allocate per row.
  std::string scratch_;
};

// ---------------------------------------------------------------------------------------------------------
// JSON: one object per design; a non-finite number is null (the finding not-finite says which). Strings
// are valid UTF-8 whatever they quote: a byte that is no character becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    // Any byte of 0x80 or more starts a multi-byte sequence, which is checked as a whole.
    if (c >= 0x80) {
      // utf8_sequence gives the length of the valid sequence at the start of the rest of the text,
      // or 0 when it is not valid.
      const size_t n = utf8_sequence(text.substr(k));
      if (n == 0) {
        out += "\\ufffd";
      } else {
        out.append(text.substr(k, n));
        // n - 1 because the loop's own increment steps past the last byte of the sequence.
        k += n - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

class JsonWriter final : public Writer {
 public:
  JsonWriter(std::vector<const Column*> fields, bool lines)
      : fields_(std::move(fields)), memo_(fields_.size()), lines_(lines) {}
  void begin(std::string& out) override {
    // Plain JSON wraps the objects in an array; JSON lines writes bare objects, one per line.
    if (!lines_) out += "[\n";
  }
  void write(std::string& out, const Result& result) override {
    // The separating comma goes before every object except the first, so first() must agree with
    // the result actually written first; otherwise a stray comma or a missing one appears.
    if (!lines_) out += first(result) ? "  " : ",\n  ";
    out += '{';
    for (size_t k = 0; k < fields_.size(); ++k) {
      if (k) out += ", ";
      append_json_string(out, fields_[k]->name);
      out += ": ";
      const Cell c = fields_[k]->get(result);
      // JSON has no NaN or infinity, so these and empty cells become null; a not-finite finding
      // can name such fields.
      if (c.kind == Cell::none || !finite(c)) {
        out += "null";
      } else if (c.kind == Cell::findings) {
        // Findings keep both code and message in JSON, as an array of objects.
        out += '[';
        for (size_t n = 0; n < c.list->size(); ++n) {
          if (n) out += ", ";
          out += "{\"code\": ";
          append_json_string(out, (*c.list)[n].code);
          out += ", \"message\": ";
          append_json_string(out, (*c.list)[n].message);
          out += '}';
        }
        out += ']';
      } else if (c.kind == Cell::text) {
        append_json_string(out, c.s);
      } else {
        append_plain(out, c, memo_[k]);
      }
    }
    // In JSON lines each object ends its own line; in an array the next write or end adds the line
    // break.
    out += lines_ ? "}\n" : "}";
  }
  void end(std::string& out, int64_t written) override {
    // With nothing written the output is "[\n]\n"; otherwise the line break closes the last
    // object's line.
    if (!lines_) out += written == 0 ? "]\n" : "\n]\n";
  }

 private:
  std::vector<const Column*> fields_;
  std::vector<Memo> memo_;
  bool lines_;
};

// ---------------------------------------------------------------------------------------------------------
// The text block: like the report, a label of 36 characters and the value, the prescribed values first,
// the traced values beside the reported ones, the findings as warnings.
void append_fixed(std::string& out, const Cell& c, int decimals, size_t width) {
  char buffer[64];
  std::string_view text;
  // v is read from f or d before the kind is known; it is used only in the numeric branches below.
  const double v = c.kind == Cell::single ? c.f : c.d;
  if (c.kind == Cell::none) {
    text = "-";
  } else if (c.kind == Cell::text) {
    text = c.s;
  } else if (c.kind == Cell::integer) {
    // Integers are printed as they are, ignoring decimals.
    text =
        std::string_view(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + 32, c.i).ptr - buffer));
  } else if (std::isnan(v)) {
    text = "NaN";
  } else if (std::isinf(v)) {
    text = v < 0 ? "-Infinity" : "Infinity";
  } else if (std::fabs(v) >= 1e15) {
    // Beyond fifteen digits, the shortest decimal (with an exponent) reads better than fixed decimals.
    text = c.kind == Cell::single ? std::string_view(buffer, format_number(buffer, c.f))
                                  : std::string_view(buffer, format_number(buffer, c.d));
  } else {
    // Fixed decimals as the report prints them, e.g. 12.3456 with 3 decimals gives 12.346; below
    // 1e15, 64 characters are ample for the sign, digits and decimals.
    const auto end =
        c.kind == Cell::single
            ? std::to_chars(buffer, buffer + sizeof buffer, c.f, std::chars_format::fixed, decimals).ptr
            : std::to_chars(buffer, buffer + sizeof buffer, c.d, std::chars_format::fixed, decimals).ptr;
    // For example -0.0004 with 3 decimals gives -0.000, and the check below strips the sign to
    // give 0.000.
    text = std::string_view(buffer, static_cast<size_t>(end - buffer));
    // A negative value that rounds to zero prints without its sign, as the report prints it.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) text.remove_prefix(1);
  }
  // A value as wide as its field or wider keeps one blank before it, apart from the label or value before.
  out.append(text.size() < width ? width - text.size() : 1, ' ');
  // The value is right-aligned in its field, so 12.346 in a width of 12 gets six blanks before it.
  out += text;
}

void append_label(std::string& out, std::string_view label) {
  out += label;
  // Labels of 36 characters or more are not cut; the value's own padding then follows them
  // directly.
  if (label.size() < 36) out.append(36 - label.size(), ' ');
}

class TextWriter final : public Writer {
 public:
  // arithmetic_ is a view, so the text passed in must outlive the writer.
  TextWriter(std::vector<const Column*> fields, std::string_view arithmetic)
      : fields_(std::move(fields)), arithmetic_(arithmetic) {
    // The findings column is found by name; if it is not selected, findings_ stays null and no
    // warnings are printed.
    for (const Column* c : fields_)
      if (c->name == "findings") findings_ = c;
  }
  void begin(std::string&) override {}
  void write(std::string& out, const Result& r) override {
    // A blank line separates designs, with none before the first.
    if (!first(r)) out += '\n';
    out += " Design ";
    append_number(out, r.index);
    out += ", option ";
    append_number(out, int64_t{r.option});
    out += ", ";
    out += arithmetic_;
    out += " arithmetic\n";
    // An unsolved design prints only its header line and its warnings.
    if (r.solved) {
      for (const Column* c : fields_)
        if (c->parameter >= 0 && r.prescribed[static_cast<size_t>(c->parameter)]) line(out, *c, r, 12);
      // Any selected model-group column means the trace ran, which switches on the two-column
      // heading.
      bool traced = false;
      for (const Column* c : fields_) traced = traced || c->group == Group::model;
      out += " Outputs:";
      // The heading lines up with the value fields: 9 characters of " Outputs:" plus 31 blanks
      // plus "reported" end at column 48, which is the 36-character label plus a 12-wide value; "
      // traced" ends at 60, the end of the partner's 12-wide field.
      if (traced) out += std::string(31, ' ') + "reported      traced";
      out += '\n';
      for (const Column* c : fields_) {
        const bool prescribed = c->parameter >= 0 && r.prescribed[static_cast<size_t>(c->parameter)];
        // Prescribed values were printed above, the option is in the header, findings become
        // warnings, and a column that is another's partner appears on that partner's line instead
        // of its own.
        if (prescribed || c->name == "option" || c == findings_ || is_beside(*c)) continue;
        const Column* partner = beside(*c);
        // A model column with no partner gets width 24, so its value ends at column 60, under
        // "traced".
        line(out, *c, r, c->group == Group::model ? 24 : 12, partner);
      }
    }
    // Warnings follow the outputs, one line each, as code and message.
    if (findings_)
      for (const reflsyn::model::Finding& f : r.findings) {
        out += " warning (";
        out += f.code;
        out += "): ";
        out += f.message;
        out += '\n';
      }
  }
  void end(std::string&, int64_t) override {}

 private:
  void line(std::string& out, const Column& c, const Result& r, size_t width,
            const Column* partner = nullptr) {
    // Every line is the padded label, the value, and optionally the partner's value in a 12-wide
    // field.
    append_label(out, c.label);
    append_fixed(out, c.get(r), c.decimals, width);
    if (partner) append_fixed(out, partner->get(r), partner->decimals, 12);
    out += '\n';
  }
  // Linear search over the selected fields; nullptr when the partner is not selected (e.g. traced
  // columns without the trace), so the reported value stands alone.
  const Column* beside(const Column& c) const {
    if (c.beside.empty()) return nullptr;
    for (const Column* f : fields_)
      if (f->name == c.beside) return f;
    return nullptr;
  }
  // True when some selected column names this one as its partner; the scan runs per column per
  // design, which is quadratic in the number of fields.
  bool is_beside(const Column& c) const {
    for (const Column* f : fields_)
      if (f->beside == c.name) return true;
    return false;
  }

  std::vector<const Column*> fields_;
  std::string_view arithmetic_;
  const Column* findings_ = nullptr;
};

}  // namespace

std::span<const Column> columns() {
  return kColumns;
}

// Linear search in table order; nullptr for an unknown name.
const Column* column_named(std::string_view name) {
  for (const Column& c : kColumns)
    if (c.name == name) return &c;
  return nullptr;
}

// Gives any numeric cell as a double; an integer beyond 2^53 may round.
double number_of(const Cell& c) {
  switch (c.kind) {
    case Cell::single:
      return c.f;
    case Cell::real:
      return c.d;
    case Cell::integer:
      return static_cast<double>(c.i);
    default:
      // Empty, text and findings cells have no number, so they give NaN.
      return NAN;
  }
}

// Report columns are always on. Model and size need the trace, size in wavelengths needs the trace
// and the analysis, and the mask, noise, surface, band and scan groups each need the analysis plus
// their own switch.
bool enabled(Group group, const Selection& selection) {
  switch (group) {
    case Group::report:
      return true;
    case Group::model:
      return selection.trace;
    case Group::analysis:
      return selection.analysis;
    case Group::exact:
      return selection.exact;
    case Group::size:
      return selection.trace;
    case Group::size_lambda:
      return selection.trace && selection.analysis;
    case Group::mask:
      return selection.analysis && selection.mask;
    case Group::noise:
      return selection.analysis && selection.noise;
    case Group::surface:
      return selection.analysis && selection.surface;
    case Group::band:
      return selection.analysis && selection.band;
    case Group::scan:
      return selection.analysis && selection.scan;
  }
  // Reached only for a value outside the listed groups.
  return false;
}

// Keeps the table's order, which is the order every writer prints.
std::vector<const Column*> selected_columns(const Selection& selection) {
  std::vector<const Column*> fields;
  for (const Column& c : kColumns)
    if (enabled(c.group, selection)) fields.push_back(&c);
  return fields;
}

void add_not_finite(Result& result, std::span<const Column* const> fields, Group group,
                    std::string_view why) {
  // Unsolved results are skipped; their empty cells count as finite anyway.
  if (!result.solved) return;
  std::string names;
  for (const Column* c : fields) {
    if (c->group != group) continue;
    // Each getter runs again here, so the check sees exactly the cells a writer will print.
    if (!finite(c->get(result))) {
      if (!names.empty()) names += ", ";
      names += c->name;
    }
  }
  if (names.empty()) return;
  // The reason follows the names, e.g. "wavelength, frequency_Hz: " and then why.
  if (!why.empty()) names += ": " + std::string(why);
  // At most one not-finite finding is kept: a later group's names are appended to the first one's
  // message rather than added as a second finding.
  for (reflsyn::model::Finding& f : result.findings)
    if (f.code == "not-finite") {
      f.message += "; reported values not finite: " + names;
      return;
    }
  result.findings.push_back({"not-finite", "reported values not finite: " + names});
}

// The fields are moved into the writer, which keeps them for every write.
std::unique_ptr<Writer> make_writer(Format format, std::vector<const Column*> fields,
                                    std::string_view arithmetic) {
  switch (format) {
    case Format::csv:
      return std::make_unique<CsvWriter>(std::move(fields));
    case Format::json:
      return std::make_unique<JsonWriter>(std::move(fields), false);
    case Format::jsonl:
      return std::make_unique<JsonWriter>(std::move(fields), true);
    case Format::text:
      return std::make_unique<TextWriter>(std::move(fields), arithmetic);
  }
  // Reached only for a value outside the listed formats; the caller then gets a null writer.
  return nullptr;
}

// The float overload prints the float's own shortest form: 0.1f gives 0.1, where widening it to
// double first would give 0.10000000149011612.
void append_shortest(std::string& out, float value) {
  append_number(out, value);
}
// The double overload gives the shortest text that reads back as the same double.
void append_shortest(std::string& out, double value) {
  append_number(out, value);
}

}  // namespace reflsyn::solve
