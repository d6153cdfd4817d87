// The one description of the output file that reflsyn writes and reflsyn-draw reads back: its fixed
// lines, the fields of a design with their labels and edits, the layout of each option's design report
// and the headers and columns of the sweep tables. The writer and the reader both loop over these tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "geometry/geometry.hpp"

namespace reflsyn::dialogue {

// The single-precision degree factor (pi/180). A typed angle is multiplied by it once, after its echo;
// a printed angle is the held value divided by it.
inline constexpr float kDegree = 0.017453292f;

namespace labels {

// Fixed lines of the output file: the banner's first two lines, which mark a file as reflsyn's, the line
// that opens each design and the line that opens each design report.
inline constexpr std::string_view kBannerTitle = " Designing Dragonian Offset Dual-Reflector";
inline constexpr std::string_view kBannerSubtitle = " Antennas from Combinations of Prescribed Parameters";
inline constexpr std::string_view kDesignStart = " Dragonian Reflector";
inline constexpr std::string_view kOutputs = " Outputs:";

// Echo and report labels, 36 characters: a leading blank, the text, blanks up to column 36. The edited
// value follows directly.
inline constexpr size_t kLabelWidth = 36;
inline constexpr std::string_view kDiameter = " Main Reflector Diameter:           ";
inline constexpr std::string_view kFeedRotation = " Feed rotation from Z-axis:         ";
inline constexpr std::string_view kFocalLength = " Main Reflector focal length:       ";
inline constexpr std::string_view kLmDistance = " Lm Distance from SR Po to MR Qo:   ";
inline constexpr std::string_view kLsDistance = " Ls  feed to subreflector:          ";
inline constexpr std::string_view kFeedHalfAngle = " Feed half subtended angle:         ";
inline constexpr std::string_view kOffsetAngle = " Offset angle of main reflector:    ";
inline constexpr std::string_view kCentreOffset = " Main Reflector Center Offset:      ";
inline constexpr std::string_view kTopEdge = " MR top edge offset angle:          ";
inline constexpr std::string_view kBottomEdge = " MR bottom edge offset angle:       ";
inline constexpr std::string_view kEccentricity = " Subreflector eccentricity:         ";
inline constexpr std::string_view kParameterA = " Subreflector parameter a:          ";
inline constexpr std::string_view kHalfInterfocal = " SR half interfocal distance:       ";
inline constexpr std::string_view kEllipseCentre = " Center of approx. SR ellipse:      ";
inline constexpr std::string_view kMajorAxis = " Major axis of SR ellipse DSX:      ";
inline constexpr std::string_view kMinorAxis = " Minor axis of SR ellipse DSY:      ";
inline constexpr std::string_view kBetaTilt = " Beta Tilt between SR and MR coord: ";
inline constexpr std::string_view kFeedClearance = " Df-mr  Fo and upper point:         ";
inline constexpr std::string_view kRimClearance = " Dsr-mr  Fo to lower point:         ";

}  // namespace labels

// The fields of a design, in the order of the design record: the seven parameters, then the results.
// Xc and Zc are the two coordinates of the ellipse centre Csr (height, position along the axis).
enum Quantity : uint8_t {
  kDm,
  kF,
  kLm,
  kLs,
  kTe,
  kTo,
  kTp,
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

struct QuantityText {
  std::string_view symbol;  // "Dm", "Beta", "Df-mr", ...
  std::string_view label;   // echo or report label; empty for Zc, which shares the centre line with Xc
  bool angle;               // held in radians, printed in degrees
  int decimals;             // of its F8.d field (Zc: of its F9.3 field)
};

inline constexpr QuantityText kQuantities[kQuantityCount] = {
    {"Dm", labels::kDiameter, false, 3},
    {"F", labels::kFocalLength, false, 3},
    {"Lm", labels::kLmDistance, false, 3},
    {"Ls", labels::kLsDistance, false, 3},
    {"Te", labels::kFeedHalfAngle, true, 2},
    {"To", labels::kOffsetAngle, true, 2},
    {"Tp", labels::kFeedRotation, true, 2},
    {"H", labels::kCentreOffset, false, 3},
    {"Tu", labels::kTopEdge, true, 2},
    {"Tl", labels::kBottomEdge, true, 2},
    {"e", labels::kEccentricity, false, 3},
    {"a", labels::kParameterA, false, 3},
    {"C", labels::kHalfInterfocal, false, 3},
    {"Xc", labels::kEllipseCentre, false, 3},
    {"Zc", "", false, 3},
    {"DSX", labels::kMajorAxis, false, 3},
    {"DSY", labels::kMinorAxis, false, 3},
    {"Beta", labels::kBetaTilt, true, 3},
    {"Df-mr", labels::kFeedClearance, false, 3},
    {"Dsr-mr", labels::kRimClearance, false, 3},
};

// The record's variable that holds quantity q.
inline float& field(reflsyn::geometry::Design& d, Quantity q) {
  switch (q) {
    case kDm:
      return d.Dm;
    case kF:
      return d.F;
    case kLm:
      return d.Lm;
    case kLs:
      return d.Ls;
    case kTe:
      return d.Te;
    case kTo:
      return d.To;
    case kTp:
      return d.Tp;
    case kH:
      return d.H;
    case kTu:
      return d.Tu;
    case kTl:
      return d.Tl;
    case kE:
      return d.e;
    case kA:
      return d.a;
    case kC:
      return d.C;
    case kXc:
      return d.Csr[0];
    case kZc:
      return d.Csr[2];
    case kDSX:
      return d.DSX;
    case kDSY:
      return d.DSY;
    case kBeta:
      return d.Beta;
    case kDfMr:
      return d.Df_mr;
    case kDsrMr:
      return d.Dsr_mr;
    case kQuantityCount:
      break;
  }
  return d.Csr[1];  // never reached: every quantity has its variable
}
inline float field(const reflsyn::geometry::Design& d, Quantity q) {
  return field(const_cast<reflsyn::geometry::Design&>(d), q);
}

// The parameters an option can prescribe are the first seven quantities.
using ParameterIndex = Quantity;

// The prescribed parameters of options 1 to 5, in the column order of the option menu. Vary choice k
// selects the k-th of them.
inline constexpr Quantity kPrescribed[5][5] = {
    {kDm, kLm, kTe, kTo, kTp}, {kDm, kF, kLm, kTe, kTp},  {kDm, kF, kLs, kTe, kTp},
    {kDm, kLs, kTe, kTo, kTp}, {kDm, kLm, kLs, kTo, kTp},
};

// The fourteen value lines of each option's design report. The first shows the derived one of F and To;
// options 1 to 4 show the derived one of Lm and Ls after Beta, option 5 its derived Te fifth. kXc stands
// for the ellipse-centre line, which carries Xc (F8.3) and then Zc (F9.3).
inline constexpr int kReportLines = 14;
inline constexpr Quantity kReportLayouts[5][kReportLines] = {
    {kF, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLs, kDfMr, kDsrMr},
    {kTo, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLs, kDfMr, kDsrMr},
    {kTo, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLm, kDfMr, kDsrMr},
    {kF, kH, kTu, kTl, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kLm, kDfMr, kDsrMr},
    {kF, kH, kTu, kTl, kTe, kE, kA, kC, kXc, kDSX, kDSY, kBeta, kDfMr, kDsrMr},
};

// Sweep tables. A row is the swept value, then the result columns, each F9.3; options 2 and 3 prescribe
// F, so their tables have no Focal Length column. The last column, kC, stands for 2 C as 2 e a.
inline constexpr Quantity kTableResults[7] = {kF, kH, kDfMr, kDsrMr, kDSX, kDSY, kC};
inline constexpr int kTableField = 9;
inline constexpr int kTableDecimals = 3;
inline bool has_focal_column(int option) {
  return option != 2 && option != 3;
}

// The fifteen header texts, two lines each: the first column names the swept parameter, the others the
// results. Header 4 starts its lower line with a TAB, as it always has.
struct TableHeader {
  std::string_view upper, lower;
};
inline constexpr TableHeader kTableHeaders[15] = {
    {"   Main    Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "   Dia.    Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 1
    {" Subref    Focal     Main    Feed to  Subref   Subref   Subref  Subref",
     " t Main    Length   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 2
    {" Feed 1/2  Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     " Subtend.  Length    Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 3
    {"   Main    Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "\t Offset   Length   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 4
    {"  Feed A   Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Length   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 5
    {"   Main     Main    Feed to  Subref   Subref   Subref   Subref",
     "   Dia.    Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 6
    {"   Main     Main    Feed to  Subref   Subref   Subref   Subref",
     "   Focal   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 7
    {" Subref     Main    Feed to  Subref   Subref   Subref   Subref",
     " t Main    Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 8
    {" Feed 1/2   Main    Feed to  Subref   Subref   Subref   Subref",
     " Subtend.  Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 9
    {"  Feed A    Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 10
    {"  Feed t    Main    Feed to  Subref   Subref   Subref   Subref",
     "  Subref   Offset    Main    t Main   Dia X    Dia Y     2*C"},  // 11
    {"  Feed t   Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Subref   Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 12
    {" Feed 1/2  Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     " Subtend.  Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 13
    {"   Main    Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 14
    {"  Feed A   Focal     Main    Feed to  Subref   Subref   Subref   Subref",
     "  Offset   Length    Offset   Main    t Main   Dia X    Dia Y     2*C"},  // 15
};

// The header of the table of `option` (1 to 5) and vary choice (1 to 5): its swept parameter is
// kPrescribed[option - 1][choice - 1].
inline const TableHeader& table_header(int option, int choice) {
  constexpr uint8_t kHeaderOf[5][5] = {
      {1, 2, 3, 4, 5},      // option 1
      {6, 7, 8, 9, 10},     // option 2
      {6, 7, 11, 9, 10},    // option 3
      {1, 12, 13, 14, 15},  // option 4
      {1, 2, 12, 14, 15},   // option 5
  };
  return kTableHeaders[kHeaderOf[option - 1][choice - 1] - 1];
}

// The block that reflsyn --check writes after each design report (dialogue/check.hpp).
namespace check_labels {
// Labels of the block, 36 characters like the report's.
inline constexpr std::string_view kHeading = " Traced geometry (exact):";
inline constexpr std::string_view kKind = " Subreflector kind:                 ";
inline constexpr std::string_view kConic = " Eccentricity and parameter a:      ";
inline constexpr std::string_view kTopEdge = " MR top edge offset angle:          ";
inline constexpr std::string_view kBottomEdge = " MR bottom edge offset angle:       ";
inline constexpr std::string_view kRimCentre = " Center of SR rim ellipse:          ";
inline constexpr std::string_view kRimX = " SR rim extent DSX:                 ";
inline constexpr std::string_view kRimY = " SR rim extent DSY:                 ";
inline constexpr std::string_view kFeedClearance = " Df-mr  feed to beam edge:          ";
inline constexpr std::string_view kRimClearance = " Dsr-mr  beam edge to SR:           ";
inline constexpr std::string_view kAperture = " Aperture diameter traced:          ";
inline constexpr std::string_view kBlocked = " Aperture area blocked (%):         ";
static_assert(kKind.size() == 36 && kConic.size() == 36 && kTopEdge.size() == 36 &&
              kBottomEdge.size() == 36 && kRimCentre.size() == 36 && kRimX.size() == 36 &&
              kRimY.size() == 36 && kFeedClearance.size() == 36 && kRimClearance.size() == 36 &&
              kAperture.size() == 36 && kBlocked.size() == 36);
// Every value line's label, in the block's order.
inline constexpr std::string_view kValueLabels[] = {kKind,         kConic,    kTopEdge, kBottomEdge,
                                                    kRimCentre,    kRimX,     kRimY,    kFeedClearance,
                                                    kRimClearance, kAperture, kBlocked};
// The start of a finding's line.
inline constexpr std::string_view kWarning = " warning (";
}  // namespace check_labels

}  // namespace reflsyn::dialogue
