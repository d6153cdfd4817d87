// The design report: " Outputs:" and fourteen value lines, to the output file only.
#include <cstdint>

#include "dialogue/dialogue.hpp"
#include "dialogue/labels.hpp"

namespace dialogue {
namespace {

// The kinds of value line, in the order in which they can occur.
enum Line : uint8_t {
  kFocal = 1,
  kOffset,
  kCentreOffset,
  kTopEdge,
  kBottomEdge,
  kHalfAngle,
  kEccentricity,
  kParameterA,
  kHalfInterfocal,
  kEllipseCentre,
  kMajorAxis,
  kMinorAxis,
  kBeta,
  kLmDistance,
  kLsDistance,
  kFeedClearance,
  kRimClearance
};

// The layout of each option: the first line shows the derived one of F and To; options 1 to 4 show
// the derived one of Lm and Ls after Beta, option 5 its derived Te fifth.
constexpr Line kLayouts[5][14] = {
    {kFocal, kCentreOffset, kTopEdge, kBottomEdge, kEccentricity, kParameterA, kHalfInterfocal,
     kEllipseCentre, kMajorAxis, kMinorAxis, kBeta, kLsDistance, kFeedClearance, kRimClearance},
    {kOffset, kCentreOffset, kTopEdge, kBottomEdge, kEccentricity, kParameterA, kHalfInterfocal,
     kEllipseCentre, kMajorAxis, kMinorAxis, kBeta, kLsDistance, kFeedClearance, kRimClearance},
    {kOffset, kCentreOffset, kTopEdge, kBottomEdge, kEccentricity, kParameterA, kHalfInterfocal,
     kEllipseCentre, kMajorAxis, kMinorAxis, kBeta, kLmDistance, kFeedClearance, kRimClearance},
    {kFocal, kCentreOffset, kTopEdge, kBottomEdge, kEccentricity, kParameterA, kHalfInterfocal,
     kEllipseCentre, kMajorAxis, kMinorAxis, kBeta, kLmDistance, kFeedClearance, kRimClearance},
    {kFocal, kCentreOffset, kTopEdge, kBottomEdge, kHalfAngle, kEccentricity, kParameterA, kHalfInterfocal,
     kEllipseCentre, kMajorAxis, kMinorAxis, kBeta, kFeedClearance, kRimClearance},
};

void length(std::string& line, std::string_view label, float value) {
  line.assign(label);
  textio::edit_f(line, value, 8, 3);
}

// An angle held in radians, printed in degrees: the held value divided by the degree factor.
void angle(std::string& line, std::string_view label, float radians, int decimals = 2) {
  line.assign(label);
  textio::edit_f(line, radians / kDegree, 8, decimals);
}

}  // namespace

void write_report(textio::TextLayer& io, int option, const geometry::Design& d) {
  io.file_line(labels::kOutputs);
  std::string line;
  for (Line kind : kLayouts[option - 1]) {
    switch (kind) {
      case kFocal:
        length(line, labels::kFocalLength, d.F);
        break;
      case kOffset:
        angle(line, labels::kOffsetAngle, d.To);
        break;
      case kCentreOffset:
        length(line, labels::kCentreOffset, d.H);
        break;
      case kTopEdge:
        angle(line, labels::kTopEdge, d.Tu);
        break;
      case kBottomEdge:
        angle(line, labels::kBottomEdge, d.Tl);
        break;
      case kHalfAngle:
        angle(line, labels::kFeedHalfAngle, d.Te);
        break;
      case kEccentricity:
        length(line, labels::kEccentricity, d.e);
        break;
      case kParameterA:
        length(line, labels::kParameterA, d.a);
        break;
      case kHalfInterfocal:
        length(line, labels::kHalfInterfocal, d.C);
        break;
      case kEllipseCentre:
        length(line, labels::kEllipseCentre, d.Csr[0]);
        textio::edit_f(line, d.Csr[2], 9, 3);
        break;
      case kMajorAxis:
        length(line, labels::kMajorAxis, d.DSX);
        break;
      case kMinorAxis:
        length(line, labels::kMinorAxis, d.DSY);
        break;
      case kBeta:
        angle(line, labels::kBetaTilt, d.Beta, 3);
        break;
      case kLmDistance:
        length(line, labels::kLmDistance, d.Lm);
        break;
      case kLsDistance:
        length(line, labels::kLsDistance, d.Ls);
        break;
      case kFeedClearance:
        length(line, labels::kFeedClearance, d.Df_mr);
        break;
      case kRimClearance:
        length(line, labels::kRimClearance, d.Dsr_mr);
        break;
    }
    io.file_line(line);
  }
}

}  // namespace dialogue
