// A feed's far field tabulated on polar cuts: the .cut file of the analysis suites, read and interpolated.
//
// The file. Any number of polar cuts (ICUT 1), each a title line, the line "V_INI V_INC V_NUM C ICOMP ICUT
// NCOMP" and V_NUM lines of real and imaginary parts; theta runs from 0 or from a negative angle (the cut
// then crosses the axis and its negative half is the half-plane phi = C + 180 degrees) over equal steps.
// Components: ICOMP 1 (E_theta, E_phi), 2 (right- and left-hand circular, the right-hand unit vector
// (theta^ - j phi^) / sqrt 2 for exp(+j omega t)) or 3 (Ludwig's third definition, co-polar along x, cross
// along y: cos phi theta^ - sin phi phi^ and sin phi theta^ + cos phi phi^); NCOMP 2 or 3 (the third, a
// radial component, is not read). The file's x, y and z are the feed's frame: z its axis, x in the plane of
// symmetry. Every component is turned into Ludwig-3 x and y components on reading: both are smooth over
// the sphere (E_theta and E_phi are not, on the axis) and a feed symmetric about its two planes has only
// their harmonics 0 and 2 in phi.
//
// Interpolation. In theta, 6-point Lagrange on each cut's own equal steps, of the real and imaginary parts:
// unlike amplitude and unwrapped phase they have no branch to choose at the nulls (the cross-polar field
// has one on every principal plane), and their error falls as the sixth power of the step. In phi, over the
// half-cuts (a cut's positive half at C, its negative half at C + 180 degrees): trigonometric interpolation
// when there are at most 16 and they are equally spaced round their period (exact for a field of harmonics
// below half their count), otherwise periodic cubic Hermite with centred slopes (four half-cuts a value).
// When every half-cut lies in [0, 180) degrees, the field is taken to repeat after half a turn, as the
// Ludwig-3 components of any feed unchanged by a turn of 180 degrees about its axis do (a linearly polarised
// horn; not a squinting or offset feed, whose file must then cover the whole turn). A single cut stands for
// every azimuth. Past a half-cut's last angle the field is zero, and past theta_max() (the least of their
// reaches) every half-cut's.
//
// Units: angles in radians (the file's degrees converted), fields as written (any scale; the analyses
// normalise by the total power). Nothing here is mutable after reading; safe on any number of threads.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reflsyn::model {

// One cut of a .cut file as written: its title, its header's numbers (angles in degrees) and its two
// components' complex values (the third of NCOMP 3 is not kept), and the file's line of its header.
struct CutRecord {
  std::string title;
  double start = 0, step = 0, constant = 0;  // V_INI, V_INC, C
  int icomp = 0, icut = 0, ncomp = 0;
  std::vector<std::complex<double>> first, second;
  int line = 0;
};
// The cuts of a .cut file's text, checked for the layout alone: a header of seven numbers whose counts are
// whole (V_NUM at least 1, ICOMP 1 to 9, ICUT 1 or 2, NCOMP 2 or 3), V_NUM lines of 2 NCOMP finite numbers
// after it, and nothing but whole cuts. On failure nullopt and one line "NAME:LINE: what is wrong" in
// `error`; an empty text is an error too. `max_bytes` of FeedTable bounds what read_cut_file reads.
std::optional<std::vector<CutRecord>> parse_cuts(std::string_view text, const std::string& name,
                                                 std::string& error);
std::optional<std::vector<CutRecord>> read_cut_file(const std::string& path, std::string& error);

// The Ludwig-3 components along the frame's x and y of a feed's far field in one direction.
struct FeedComponents {
  std::complex<double> x, y;
};

class FeedTable {
 public:
  // The largest file read: some 900,000 lines of four numbers.
  static constexpr std::size_t max_bytes = 64u << 20;

  // The table of a .cut file's text; `name` heads the errors. nullopt, and in `error` one line
  // "NAME:LINE: what is wrong" (or "NAME: ..." where no line is to blame), for what parse_cuts refuses and
  // for: a cut not polar (ICUT 1), components not a field's (ICOMP 1 to 3), fewer than 2 angles, V_INC not
  // positive, a cut that does not start on the axis or at a negative angle or does not pass the axis, or
  // two half-cuts at the same azimuth.
  static std::optional<FeedTable> parse(std::string_view text, const std::string& name, std::string& error);
  // The same from a file: also "NAME: cannot read it: REASON" and "NAME: N bytes, more than ...".
  static std::optional<FeedTable> read(const std::string& path, std::string& error);
  static std::optional<FeedTable> of_cuts(const std::vector<CutRecord>& cuts, const std::string& name,
                                          std::string& error);

  // The components at (theta, phi) in the feed's frame, radians; zero past the half-cuts' reach.
  FeedComponents at(double theta, double phi) const;
  // The angle every half-cut reaches, and the file's line of the cut that reaches only that far.
  double theta_max() const { return theta_max_; }
  int theta_max_line() const { return theta_max_line_; }
  std::size_t cuts() const { return lines_.size(); }
  // The field's power |x|^2 + |y|^2 over the sphere within theta_max() (Gauss-Legendre, 16 nodes on each
  // degree, 72 azimuths), and the largest power and co-polar power (along the field's polarisation on the
  // axis) among the file's samples.
  double total_power() const { return total_; }
  double peak_power() const { return peak_; }
  double co_peak_power() const { return co_peak_; }
  // The phase centre along the axis, in wavelengths, from the file's own phase: the least-squares fit of
  // the co-polar phase (polarisation of the field on the axis), unwrapped outwards from the axis along each
  // half-cut, by a constant per half-cut plus 2 pi z cos theta, over the samples within 10 dB of the
  // co-polar peak. A field e^{-j k r} far from a source at z on the axis reads e^{+j k z cos theta} at the
  // origin. NaN when fewer than three samples lie in the beam, or they fix no slope.
  double phase_centre_wavelengths() const { return phase_centre_; }

 private:
  struct Line {  // one cut as read, its theta signed
    double phi = 0, start = 0, step = 1;
    std::vector<FeedComponents> v;  // Ludwig-3 x and y
    int line = 0;                   // the file's line of its header
    double end() const { return start + step * static_cast<double>(v.size() - 1); }
  };
  struct Half {  // one half-cut: a line read outwards from the axis at azimuth phi
    double phi = 0;
    std::size_t line = 0;
    double sign = 1;
    double reach = 0;
  };
  FeedComponents on_line(const Line& l, double signed_theta) const;
  FeedComponents on_half(const Half& h, double theta) const;
  void fit_phase_centre();

  std::vector<Line> lines_;
  std::vector<Half> halves_;  // ascending in phi over [0, period)
  double period_ = 0;
  bool equal_ = false;  // halves equally spaced round the period
  double theta_max_ = 0, phase_centre_ = 0, total_ = 0, peak_ = 0, co_peak_ = 0;
  int theta_max_line_ = 0;
};

}  // namespace reflsyn::model
