// Reading a reflsyn output file: the banner, the echo lines, the design reports and the sweep tables.
//
// The file is a sequence of fixed-form lines ending in CR LF. An echo or report line is a 36-character
// label followed by an F8.3 or F8.2 field (the ellipse centre: F8.3 then F9.3); a sweep table row is
// seven or eight F9.3 fields. A field holds a decimal number, all asterisks (too wide for the field),
// "Infinity"/"Inf", "-Infinity"/"-Inf" or "NaN". Both builds of reflsyn write the same format.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/labels.hpp"
#include "geometry/geometry.hpp"
#include "model/model.hpp"

namespace reflsyn::draw {

// The single-precision degree factor reflsyn converts typed angles with.
using reflsyn::dialogue::kDegree;

// The quantities of a design and the options' prescribed parameters, as the output file's description
// in the dialogue names them. Angles are kept in degrees, as printed.
using reflsyn::dialogue::Quantity;
using enum reflsyn::dialogue::Quantity;
using reflsyn::dialogue::kPrescribed;

// Short symbol ("Dm", "Beta", "Df-mr", ...) and whether the quantity is an angle.
std::string_view symbol(Quantity q);
bool is_angle(Quantity q);
int decimals(Quantity q);  // of its field in the file: 2 for angles but Beta, 3 otherwise

// What a fixed-form field held.
enum class Field : uint8_t { kMissing, kNumber, kOverflow, kInfinity, kMinusInfinity, kNaN };

struct Value {
  float v = 0;  // the number; +-inf or NaN for the special words; NaN when missing or all asterisks
  Field kind = Field::kMissing;
  int line = 0;  // line number it was read from (1-based), 0 when missing

  bool number() const { return kind == Field::kNumber; }
};

// One design report with the echoed parameters in force when it was written.
struct DesignBlock {
  int option = 0;     // 1 to 5, recognised from the report's layout
  int line = 0;       // line of " Outputs:"
  int echo_line = 0;  // line of the " Dragonian Reflector" that opened the design
  std::array<Value, kQuantityCount> values;
  std::string unit;  // the length unit's name when known ("mm"); empty: the design's unit, unnamed
  // An exact design (reflsyn-solve --exact): its own double record, drawn as it is meshed; the values
  // above are then its rounding, and no report stands beside the traced values.
  std::optional<reflsyn::model::Record> exact;

  const Value& operator[](Quantity q) const { return values[q]; }
};

// One column of a sweep table: the two header words, e.g. "Focal" / "Length".
struct Column {
  std::string upper, lower;
  std::string title() const { return upper + " " + lower; }
};

// A point of a sweep chart: a row's swept value and its value in one column.
struct Sample {
  float x = 0, y = 0;
  uint32_t row = 0;  // 0-based row of the table
};

// The rows of a sweep table in bounded memory, whatever their number. Up to kRuns rows every row is
// kept. Beyond, consecutive rows are grouped into runs of equal length (a power of two), and of each run
// and column only the first, lowest, highest and last points are kept, with the number of rows whose
// field (or swept value) was not a number: all that a chart a few hundred pixels wide can show of them.
class SweepRows {
 public:
  static constexpr size_t kRuns = 4096;

  explicit SweepRows(size_t columns = 0) : columns_(columns) {}
  // Adds a row: the swept value, then one value per result column.
  void add(const std::vector<Value>& row);
  size_t count() const { return count_; }
  bool exact() const { return span_ == 1; }  // every row kept

  // Result column c (0-based, after the swept value) in row order: the kept points, in pieces
  // separated by rows that are not numbers, and the number of such rows.
  struct Series {
    std::vector<std::vector<Sample>> pieces;
    size_t skipped = 0;
    size_t points() const;
  };
  Series series(size_t c) const;

 private:
  struct Run {
    Sample first, lo, hi, last;
    uint32_t numbers = 0, skipped = 0;
  };
  void halve();

  size_t columns_;
  size_t count_ = 0;
  size_t span_ = 1;        // rows per run
  std::vector<Run> runs_;  // run-major: runs_[run * columns_ + c]
};

struct SweepBlock {
  int option = 0;                 // option of the design the sweep belongs to
  int line = 0;                   // line of the header's first label line
  Quantity varied = kDm;          // the swept parameter (first column)
  std::vector<Column> columns;    // first the swept parameter, then the results (6 or 7)
  std::vector<Quantity> results;  // quantity of each result column; kC stands for 2*C (= 2 e a)
  SweepRows rows;
  DesignBlock design;  // the design swept: its values when the table began
};

struct OutputFile {
  std::vector<DesignBlock> designs;
  std::vector<SweepBlock> sweeps;
};

// A file that is not a readable reflsyn output file. what() is "NAME:LINE: message".
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& name, int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

// What the reader hands on, block by block, as soon as each is complete.
struct BlockSink {
  std::function<void(const DesignBlock&)> design;
  std::function<void(const SweepBlock&)> sweep;
};

// Reads an output file as a stream: the banner is checked first, a line longer than kMaxLine refuses the
// file at once, and memory stays bounded however long the file is (a sweep's rows are kept compactly).
// `name` appears in error messages. Throws ParseError; blocks handed on before it stay handed on.
inline constexpr size_t kMaxLine = 4096;
void read(std::istream& in, const std::string& name, const BlockSink& sink);

// Parses the whole text of an output file and keeps every block. Throws ParseError.
OutputFile parse(std::string_view text, const std::string& name);

// Text with the bytes a terminal would act on (control characters, bytes that are not UTF-8) shown as
// \xNN, for error messages that quote a file.
std::string printable(std::string_view text);

// Reads one right-justified Fw.d field. Returns false when the text is no such field.
bool read_field(std::string_view field, int decimals, Value& out);

// The record of a design as reflsyn held it: lengths as printed, angles in radians. Quantities that are
// not numbers in the file (missing, asterisks) are NaN.
reflsyn::geometry::Design to_record(const DesignBlock& d);

// Fills the fields of `d` that overflowed (asterisks) by solving the design again from its prescribed
// parameters, when those are all numbers. Returns the quantities so recomputed.
std::vector<Quantity> recompute_overflow(DesignBlock& d);

}  // namespace reflsyn::draw
