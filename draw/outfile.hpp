// Reading a reflsyn output file: the banner, the echo lines, the design reports and the sweep tables.
//
// The file is a sequence of fixed-form lines ending in CR LF. An echo or report line is a 36-character
// label followed by an F8.3 or F8.2 field (the ellipse centre: F8.3 then F9.3); a sweep table row is
// seven or eight F9.3 fields. A field holds a decimal number, all asterisks (too wide for the field),
// "Infinity"/"Inf", "-Infinity"/"-Inf" or "NaN". Both builds of reflsyn write the same format.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/dialogue.hpp"
#include "geometry/geometry.hpp"

namespace draw {

// The single-precision degree factor reflsyn converts typed angles with.
using dialogue::kDegree;

// What a fixed-form field held.
enum class Field : uint8_t { kMissing, kNumber, kOverflow, kInfinity, kMinusInfinity, kNaN };

struct Value {
  float v = 0;  // the number; +-inf or NaN for the special words; NaN when missing or all asterisks
  Field kind = Field::kMissing;
  int line = 0;  // line number it was read from (1-based), 0 when missing

  bool number() const { return kind == Field::kNumber; }
};

// The quantities of a design, in the order of the design record. Angles are kept in degrees, as printed.
enum Quantity : uint8_t {
  kDm,
  kF,
  kLm,
  kLs,
  kTe,
  kTo,
  kTp,  // the seven parameters
  kH,
  kTu,
  kTl,
  kE,
  kA,
  kC,
  kXc,
  kZc,
  kDSX,
  kDSY,
  kBeta,
  kDfMr,
  kDsrMr,
  kQuantityCount
};

// Short symbol ("Dm", "Beta", "Df-mr", ...) and whether the quantity is an angle.
std::string_view symbol(Quantity q);
bool is_angle(Quantity q);
int decimals(Quantity q);  // of its field in the file: 2 for angles but Beta, 3 otherwise

// The prescribed parameters of input options 1 to 5, in the column order of the option menu: the
// dialogue's table, whose parameters are the first seven quantities in the same order.
static_assert(kDm == +dialogue::kDm && kF == +dialogue::kF && kLm == +dialogue::kLm &&
              kLs == +dialogue::kLs && kTe == +dialogue::kTe && kTo == +dialogue::kTo &&
              kTp == +dialogue::kTp);
inline constexpr auto kPrescribed = [] {
  std::array<std::array<Quantity, 5>, 5> table{};
  for (size_t option = 0; option < 5; ++option)
    for (size_t k = 0; k < 5; ++k) table[option][k] = static_cast<Quantity>(dialogue::kPrescribed[option][k]);
  return table;
}();

// One design report with the echoed parameters in force when it was written.
struct DesignBlock {
  int option = 0;     // 1 to 5, recognised from the report's layout
  int line = 0;       // line of " Outputs:"
  int echo_line = 0;  // line of the " Dragonian Reflector" that opened the design
  std::array<Value, kQuantityCount> values;

  const Value& operator[](Quantity q) const { return values[q]; }
};

// One column of a sweep table: the two header words, e.g. "Focal" / "Length".
struct Column {
  std::string upper, lower;
  std::string title() const { return upper + " " + lower; }
};

struct SweepBlock {
  int option = 0;                 // option of the design the sweep belongs to
  int line = 0;                   // line of the header's first label line
  Quantity varied = kDm;          // the swept parameter (first column)
  std::vector<Column> columns;    // first the swept parameter, then the results (6 or 7)
  std::vector<Quantity> results;  // quantity of each result column; kC stands for 2*C (= 2 e a)
  std::vector<std::vector<Value>> rows;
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

// Parses the whole text of an output file; `name` appears in error messages. Throws ParseError.
OutputFile parse(std::string_view text, const std::string& name);

// Reads one right-justified Fw.d field. Returns false when the text is no such field.
bool read_field(std::string_view field, int decimals, Value& out);

// The record of a design as reflsyn held it: lengths as printed, angles in radians. Quantities that are
// not numbers in the file (missing, asterisks) are NaN.
geometry::Design to_record(const DesignBlock& d);

// Fills the fields of `d` that overflowed (asterisks) by solving the design again from its prescribed
// parameters, when those are all numbers. Returns the quantities so recomputed.
std::vector<Quantity> recompute_overflow(DesignBlock& d);

}  // namespace draw
