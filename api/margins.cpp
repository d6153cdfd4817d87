/*
 * Works out the envelope margin and the antenna temperature that an analysis may be asked for. For
 * physical optics, prepare_po checks that the work fits one analysis and sets a visit callback on
 * the options, which fills PoExtras once the far field exists; finish_po then copies the results
 * into the design. prepare_po must run before the analysis, and the extras must outlive it,
 * because the callback holds them by reference. For geometric optics, finish_go sums the aperture
 * field directly for the margin and estimates the temperature from the spillover.
 * add_margin_findings is shared by both paths.
 */
#include "api/margins.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>

#include "model/aperture.hpp"
#include "model/feed.hpp"

namespace reflsyn::detail {
namespace {

constexpr double pi = std::numbers::pi;

int threads_of(const AnalysisSettings& s) {
  // hardware_concurrency may answer 0, so at least one thread is always used.
  return s.threads > 0 ? s.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// One decimal in degrees: 0.1 rad gives "5.7".
std::string degrees(double radians) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", radians * 180 / pi);
  return text;
}

// The far field about the beam's peak (theta', phi') turned into the angles about +z.
struct BeamFrame {
  reflsyn::model::Vec3 p, e1, e2;
  BeamFrame(double beam, double beam_phi) {
    p = {std::sin(beam) * std::cos(beam_phi), std::sin(beam) * std::sin(beam_phi), std::cos(beam)};
    if (!p.finite()) p = {0, 0, 1};
    e1 = reflsyn::model::unit(reflsyn::model::Vec3{1, 0, 0} - p.x * p);
    e2 = reflsyn::model::cross(p, e1);
  }
  void about_axis(double theta, double phi, double& t, double& f) const {
    const reflsyn::model::Vec3 d =
        std::sin(theta) * std::cos(phi) * e1 + std::sin(theta) * std::sin(phi) * e2 + std::cos(theta) * p;
    // The clamp keeps acos defined when rounding puts z just past ±1; theta 0 gives back the
    // beam's own angles.
    t = std::acos(std::clamp(d.z, -1.0, 1.0));
    f = std::atan2(d.y, d.x);
  }
};

void add_margin_findings(Design& r, const AnalysisSettings& s, const reflsyn::model::MaskMargin& m, bool go) {
  // A refused margin leaves the design's margin fields as they were and only records why.
  if (!m.ok) {
    r.findings.push_back({"mask-refused", "the envelope " + s.mask->rule_name() + ": " + m.refused});
    return;
  }
  r.mask_margin_dB = m.margin_dB, r.mask_worst = m.worst_theta, r.mask_worst_phi = m.worst_phi;
  r.mask_xpol_margin_dB = m.xpol_margin_dB;
  if (m.partial)
    r.findings.push_back(
        {"mask-partial",
         std::string(go ? "geometric optics' aperture field holds neither the spillover nor the "
                          "rims' diffraction: "
                        : "") +
             "the margin covers the envelope only out to " + degrees(m.examined_to) +
             " degrees from the beam" + (go ? " (use --method po for the whole range)" : "")});
}

}  // namespace

void prepare_po(const AnalysisSettings& s, const reflsyn::model::Antenna& antenna,
                reflsyn::model::PoOptions& options, PoExtras& extras) {
  extras.asked_mask = s.mask.has_value();
  extras.asked_noise = s.scene.has_value();
  // With neither a margin nor a temperature asked for, no visit is installed and the options are
  // left unchanged.
  if (!extras.asked_mask && !extras.asked_noise) return;
  const double size = antenna.Dm() / s.wavelength;
  const int threads = threads_of(s);
  const reflsyn::model::Envelope envelope =
      s.mask ? s.mask->envelope(antenna.Dm() / s.wavelength) : reflsyn::model::Envelope{};
  std::optional<reflsyn::model::Scene> scene = s.scene;
  if (scene) scene->side = antenna.H() >= 0 ? 1 : -1;
  // The sampling reaches as far as the envelope runs (past the squint), or the whole sphere for the noise.
  const double envelope_to = std::max(envelope.co.empty() ? 0.0 : envelope.co.to(),
                                      envelope.cross.empty() ? 0.0 : envelope.cross.to());
  // The envelope's end is in degrees: an envelope out to 30 degrees gives 0.524 + 0.05 = 0.574 rad
  // of half-width, capped at pi.
  options.visit_half_width = s.scene ? pi : std::min(pi, envelope_to * pi / 180 + 0.05);
  // The work, known before it starts: each direction is a sum over every sample of both reflectors, and
  // counts against the pairs' bound of one analysis as the grid's directions do.
  {
    reflsyn::model::PoOptions with_reach = options;
    // The copy carries an empty visit so that the sampling is measured for options that have one,
    // without installing the real callback yet.
    with_reach.visit = [](const reflsyn::model::FarField&, const reflsyn::model::PoAnalysis&) {};
    const reflsyn::model::PoSampling g = reflsyn::model::po_sampling(antenna, s.feed, with_reach);
    reflsyn::model::MaskOptions mo;
    mo.size = size;
    reflsyn::model::NoiseOptions no;
    no.size = size;
    const double directions = (s.mask ? reflsyn::model::mask_directions(envelope, mo) : 0) +
                              (scene ? reflsyn::model::noise_directions(no) : 0);
    const double pairs = directions * (g.sub_samples + g.main_samples);
    // Written as a negated test, so a NaN count of pairs is refused too. On refusal no visit is
    // installed and both results carry the same reason, which finish_po then reports. For example,
    // 10,000 directions over 50,000 samples make 5e8 pairs.
    if (!g.refused.empty() || !(pairs <= options.max_pairs)) {
      const std::string why = std::to_string(static_cast<long long>(directions)) + " directions over " +
                              std::to_string(static_cast<long long>(g.sub_samples + g.main_samples)) +
                              " samples are beyond the bounds of one analysis";
      extras.margin.refused = extras.noise.refused = why;
      return;
    }
  }
  // The envelope and the scene are captured by copy, but extras by reference.
  options.visit = [&extras, envelope, scene, size, threads, asked = extras.asked_mask](
                      const reflsyn::model::FarField& field, const reflsyn::model::PoAnalysis& po) {
    if (asked) {
      const BeamFrame frame(po.beam, po.beam_phi);
      reflsyn::model::MaskOptions mo;
      mo.size = size, mo.threads = threads;
      extras.margin = reflsyn::model::mask_margin(
          envelope,
          [&](double theta, double phi) {
            double t = 0, f = 0;
            // The envelope's angles are measured from the beam's peak, so each is turned into
            // angles about +z before the field is asked.
            frame.about_axis(theta, phi, t, f);
            const reflsyn::model::FarFieldValue v = field(t, f);
            return reflsyn::model::PatternPower{std::norm(v.co), std::norm(v.cross)};
          },
          mo);
    }
    if (scene) {
      reflsyn::model::NoiseOptions no;
      no.size = size, no.threads = threads;
      extras.noise = reflsyn::model::antenna_temperature(
          [&](double theta, double phi) {
            // The temperature takes the total power, co-polar plus cross-polar, in angles about +z
            // rather than about the beam.
            const reflsyn::model::FarFieldValue v = field(theta, phi);
            return std::norm(v.co) + std::norm(v.cross);
          },
          *scene, no);
    }
  };
}

void finish_po(Design& r, const AnalysisSettings& s, const PoExtras& extras) {
  if (extras.asked_mask) add_margin_findings(r, s, extras.margin, false);
  if (extras.asked_noise) {
    if (!extras.noise.ok) {
      r.findings.push_back({"noise-refused", "the antenna temperature: " + extras.noise.refused});
      return;
    }
    r.antenna_temperature_K = extras.noise.antenna_K;
    // With 40 dBi, 50 K for the antenna and 50 K for the receiver, G/T is 40 − 10 log10(100) = 20
    // dB/K.
    r.G_over_T_dBK = r.directivity_dBi - 10 * std::log10(extras.noise.antenna_K + s.receiver_K);
  }
}

void finish_go(Design& r, const AnalysisSettings& s, const reflsyn::model::Antenna& antenna, double disc) {
  if (s.mask) {
    // The aperture field fine enough for the reach (the envelope's own end when nearer), summed directly in
    // each direction.
    const reflsyn::model::Envelope envelope = s.mask->envelope(antenna.Dm() / s.wavelength);
    // The envelope's end is converted from degrees to radians and capped at kGoMaskReach.
    const double reach =
        std::min(kGoMaskReach,
                 std::max(envelope.co.to(), envelope.cross.empty() ? 0.0 : envelope.cross.to()) * pi / 180);
    const reflsyn::model::ApertureField field =
        reflsyn::model::aperture_field(reflsyn::model::DualReflector(antenna, disc), s.feed, s.wavelength,
                                       reflsyn::model::grid_for(antenna.Dm(), s.wavelength, std::sin(reach)));
    const double k = 2 * pi / s.wavelength;
    // Each direction is a direct sum over the weighted aperture samples with phase k(xu + yv),
    // times the obliquity (1 + cos theta)/2, which is 1 on the axis and 0.5 at 90 degrees.
    const auto sum = [&](double theta, double phi) {
      std::complex<double> co = 0, cross = 0;
      const double u = std::sin(theta) * std::cos(phi), v = std::sin(theta) * std::sin(phi);
      for (const reflsyn::model::ApertureSample& a : field.samples) {
        const std::complex<double> p = std::polar(a.w, k * (a.x * u + a.y * v));
        co += p * a.co, cross += p * a.cross;
      }
      const double obliquity = (1 + std::cos(theta)) / 2;
      return reflsyn::model::PatternPower{std::norm(obliquity * co), std::norm(obliquity * cross)};
    };
    // The sums are rescaled so that the co-polar power on the axis equals the directivity as a
    // ratio: 40 dBi gives 10^4.
    const double axis = sum(0, 0).co, peak = std::pow(10.0, r.directivity_dBi / 10);
    reflsyn::model::MaskOptions mo;
    mo.size = antenna.Dm() / s.wavelength, mo.threads = threads_of(s), mo.reach = reach;
    const reflsyn::model::MaskMargin m = reflsyn::model::mask_margin(
        envelope,
        [&](double theta, double phi) {
          reflsyn::model::PatternPower p = sum(theta, phi);
          p.co *= peak / axis, p.cross *= peak / axis;
          return p;
        },
        mo);
    add_margin_findings(r, s, m, true);
  }
  if (s.scene) {
    reflsyn::model::Scene scene = *s.scene;
    scene.side = antenna.H() >= 0 ? 1 : -1;
    const reflsyn::model::FeedPower power(s.feed, antenna.Te());
    // The scale makes the feed's power over the sphere average to 1, a directivity-like pattern;
    // the spillover efficiency gives the share of power that misses the reflectors.
    const double scale = 4 * pi / power.total_power();
    const double eta = r.efficiencies.spillover;
    r.antenna_temperature_K = reflsyn::model::spillover_noise_K(
        scene, eta, 0, [&](double theta) { return scale * power.power(theta); }, antenna.Te(),
        antenna.feed_axis());
    r.G_over_T_dBK = r.directivity_dBi - 10 * std::log10(r.antenna_temperature_K + s.receiver_K);
    r.findings.push_back({"noise-estimate",
                          "geometric optics estimates the antenna temperature from its spillover: the beam "
                          "sees the sky along the beam, the feed's spillover what lies in its direction; "
                          "the sidelobes and the rims' diffraction are left out (use --method po)"});
  }
}

}  // namespace reflsyn::detail
