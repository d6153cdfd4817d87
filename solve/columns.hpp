// What reflsyn-solve writes for one design: the result record, the one table of its fields (CSV columns,
// JSON keys, text lines) and the writers of the four formats.
//
// Each field is one row of the column table: its name, the group that switches it on (a flag such as
// --no-trace switches a group off), its label and decimals in the text block, and how it is read off
// the result. A new field is a new row; a new group of fields is a new Group and a line in `enabled`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry.hpp"
#include "model/analysis.hpp"
#include "model/model.hpp"
#include "reflsyn/design.hpp"

namespace reflsyn::solve {

// One design as written: the library's design value type (reflsyn/design.hpp).
using Result = reflsyn::Design;

// A field's value: a single-precision number (written as the shortest decimal that reads back to it), a
// double, an integer, the findings, or nothing known (CSV: empty, JSON: null).
struct Cell {
  enum Kind : uint8_t { none, single, real, integer, findings, text } kind = none;
  float f = 0;
  double d = 0;
  int64_t i = 0;
  const std::vector<reflsyn::model::Finding>* list = nullptr;
  std::string_view s;  // text
};

// size: the antenna's size (with the trace); size_lambda: sizes in wavelengths (with the trace and
// --analyze); mask: the envelope's margins (--analyze with --mask); noise: the antenna temperature and G/T
// (--analyze with --elevation); surface: Ruze's estimate of the surface errors (--analyze with
// --surface-rms); band: each record's wavelength and frequency (--vary wavelength or frequency); scan: the
// moved feed's beam azimuth and scan loss (--feed-offset).
enum class Group : uint8_t {
  report,
  model,
  exact,
  analysis,
  size,
  size_lambda,
  mask,
  noise,
  surface,
  band,
  scan
};

struct Column {
  std::string_view name;  // CSV header, JSON key
  Group group;
  std::string_view label;  // text block: the label before the value (padded to 36 characters)
  int decimals;            // text block: decimals of the value
  int parameter;  // reflsyn::dialogue::ParameterIndex when the field is a prescribable parameter, else -1
  std::string_view beside;  // text block: the traced field written beside this one
  Cell (*get)(const Result&);
};

// Every field, in output order.
std::span<const Column> columns();
// The field of that name, or nullptr.
const Column* column_named(std::string_view name);

// A field's value as a number: NaN when it holds none (nothing known, the findings, a text).
double number_of(const Cell& cell);

// The switches that pick the groups of fields.
struct Selection {
  bool trace = true;
  bool analysis = false;  // --analyze
  bool exact = false;     // the exact designs' kind and solution
  bool mask = false;      // --mask (with --analyze)
  bool noise = false;     // --elevation (with --analyze)
  bool surface = false;   // --surface-rms (with --analyze)
  bool band = false;      // --vary wavelength or frequency (with --analyze)
  bool scan = false;      // --feed-offset (with --analyze)
};
bool enabled(Group group, const Selection& selection);
std::vector<const Column*> selected_columns(const Selection& selection);

// Adds the finding not-finite when a field of the group of a solved result is not finite, with the reason
// when one is given (joined to the model's not-finite finding when there is one).
void add_not_finite(Result& result, std::span<const Column* const> fields, Group group = Group::report,
                    std::string_view why = {});

enum class Format : uint8_t { csv, json, jsonl, text };

// Writes results in one format, appending to a byte buffer that the caller drains. begin() before the
// first result, end() after the last (also after a bad input line, so a JSON array is closed). write()
// depends only on the result (its index says whether it is the first), so several writers of one format
// may write consecutive results into separate buffers that are joined in order.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void begin(std::string& out) = 0;
  virtual void write(std::string& out, const Result& result) = 0;
  virtual void end(std::string& out, int64_t written) = 0;
};
std::unique_ptr<Writer> make_writer(Format format, std::vector<const Column*> fields,
                                    std::string_view arithmetic);

// The shortest decimal that reads back to the same value; "nan", "inf", "-inf" for the others.
//   311.95468f -> "311.95468"   1e20f -> "1e+20"   -0.0f -> "-0"
void append_shortest(std::string& out, float value);
void append_shortest(std::string& out, double value);

}  // namespace reflsyn::solve
