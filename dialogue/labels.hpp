// Texts of the output file that reflsyn writes and reflsyn-draw reads back: its fixed lines and the
// labels of its echo and report lines.
#pragma once

#include <string_view>

namespace dialogue::labels {

// Fixed lines of the output file: the banner's first two lines, which mark a file as reflsyn's, the line
// that opens each design and the line that opens each design report.
inline constexpr std::string_view kBannerTitle = " Designing Dragonian Offset Dual-Reflector";
inline constexpr std::string_view kBannerSubtitle = " Antennas from Combinations of Prescribed Parameters";
inline constexpr std::string_view kDesignStart = " Dragonian Reflector";
inline constexpr std::string_view kOutputs = " Outputs:";

// Echo and report labels, 36 characters: a leading blank, the text, blanks up to column 36. The edited
// value follows directly.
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

}  // namespace dialogue::labels
