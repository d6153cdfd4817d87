// Physical optics' sums over current elements: their far field and near field, the field that lights the
// main reflector (directly or by the grouped sum) and the currents it induces there.
#include <array>
#include <atomic>
#include <thread>

#include "model/parallel.hpp"
#include "model/po_grouped.hpp"
#include "model/po_parts.hpp"

namespace reflsyn::model::po_parts {

namespace {

// The two sums that take the time (the subreflector's field on the main reflector and the far field) run
// several lanes at once (po_kernel.hpp).
inline v2d load2(const double* p) {
  return lanes_load<v2d>(p);
}

inline v2d splat(double x) {
  return lanes_splat<v2d>(x);
}

inline double sum2(v2d x) {
  return x[0] + x[1];
}

inline void sincos2(v2d x, v2d& s, v2d& c) {
  lanes_sincos<v2d, v2l>(x, s, c);
}

}  // namespace

int thread_count(const PoOptions& o) {
  if (o.threads > 0) return o.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

Elements elements_of(const CurrentSheet& s) {
  Elements e;
  e.reserve(s.points.size());
  for (std::size_t i = 0; i < s.points.size() && i < s.moments.size(); ++i) e.add(s.points[i], s.moments[i]);
  return e;
}

// S = sum M exp(j k d.p) over the elements (padded to an even count).
CVec3 gather(const Elements& e, Vec3 d, double k) {
  static const bool wide = wide_lanes();
  if (wide && e.size() % 8 == 0) {
    double t[6];
    gather_avx512(e.columns(), k * d.x, k * d.y, k * d.z, t);
    return {cd(t[0], t[3]), cd(t[1], t[4]), cd(t[2], t[5])};
  }
  v2d sr[3] = {splat(0), splat(0), splat(0)}, si[3] = {splat(0), splat(0), splat(0)};
  const v2d kx = splat(k * d.x), ky = splat(k * d.y), kz = splat(k * d.z);
  const std::size_t n = e.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    v2d c, s;
    sincos2(kx * load2(&e.x[i]) + ky * load2(&e.y[i]) + kz * load2(&e.z[i]), s, c);
    const v2d ar = load2(&e.mxr[i]), ai = load2(&e.mxi[i]), br = load2(&e.myr[i]), bi = load2(&e.myi[i]),
              cr = load2(&e.mzr[i]), ci = load2(&e.mzi[i]);
    sr[0] += ar * c - ai * s, si[0] += ar * s + ai * c;
    sr[1] += br * c - bi * s, si[1] += br * s + bi * c;
    sr[2] += cr * c - ci * s, si[2] += cr * s + ci * c;
  }
  CVec3 out{cd(sum2(sr[0]), sum2(si[0])), cd(sum2(sr[1]), sum2(si[1])), cd(sum2(sr[2]), sum2(si[2]))};
  for (std::size_t i = n; i < e.size(); ++i) {
    const cd p = std::polar(1.0, k * (d.x * e.x[i] + d.y * e.y[i] + d.z * e.z[i]));
    out.x += p * cd(e.mxr[i], e.mxi[i]), out.y += p * cd(e.myr[i], e.myi[i]),
        out.z += p * cd(e.mzr[i], e.mzi[i]);
  }
  return out;
}

// The field at m of the elements [begin, end): E and H, real and imaginary parts, without the 1/(4 pi).
void near_sum(const Elements& e, std::size_t begin, std::size_t end, Vec3 m, double k, double (&out)[12]) {
  double Er[3] = {0, 0, 0}, Ei[3] = {0, 0, 0}, Hr[3] = {0, 0, 0}, Hi[3] = {0, 0, 0};
  for (std::size_t i = begin; i < end; ++i) {
    const double Rx = m.x - e.x[i], Ry = m.y - e.y[i], Rz = m.z - e.z[i];
    const double R = std::sqrt(Rx * Rx + Ry * Ry + Rz * Rz), iR = 1 / R;
    const double rx = Rx * iR, ry = Ry * iR, rz = Rz * iR;
    const double kR = k * R, c = std::cos(kR), s = std::sin(kR);
    const double gr = c * iR, gi = -s * iR;  // exp(-j k R) / R
    // H: (j k + 1/R) g (M x r)
    const double hr = iR * gr - k * gi, hi = iR * gi + k * gr;
    const double mxr = e.mxr[i], mxi = e.mxi[i], myr = e.myr[i], myi = e.myi[i], mzr = e.mzr[i],
                 mzi = e.mzi[i];
    const double c0r = myr * rz - mzr * ry, c0i = myi * rz - mzi * ry;
    const double c1r = mzr * rx - mxr * rz, c1i = mzi * rx - mxi * rz;
    const double c2r = mxr * ry - myr * rx, c2i = mxi * ry - myi * rx;
    Hr[0] += hr * c0r - hi * c0i, Hi[0] += hr * c0i + hi * c0r;
    Hr[1] += hr * c1r - hi * c1i, Hi[1] += hr * c1i + hi * c1r;
    Hr[2] += hr * c2r - hi * c2i, Hi[2] += hr * c2i + hi * c2r;
    // E: -j k g [M a - (M.r) r b], a = 1 - j q - q^2, b = 1 - 3 j q - 3 q^2, q = 1/(kR)
    const double q = iR / k, q2 = q * q;
    const double pr = k * gi, pim = -k * gr;  // -j k g
    const double far = pr * (1 - q2) + pim * q, fai = -pr * q + pim * (1 - q2);
    const double fbr = pr * (1 - 3 * q2) + 3 * pim * q, fbi = -3 * pr * q + pim * (1 - 3 * q2);
    const double mrr = mxr * rx + myr * ry + mzr * rz, mri = mxi * rx + myi * ry + mzi * rz;
    const double tr = fbr * mrr - fbi * mri, ti = fbr * mri + fbi * mrr;
    Er[0] += far * mxr - fai * mxi - tr * rx, Ei[0] += far * mxi + fai * mxr - ti * rx;
    Er[1] += far * myr - fai * myi - tr * ry, Ei[1] += far * myi + fai * myr - ti * ry;
    Er[2] += far * mzr - fai * mzi - tr * rz, Ei[2] += far * mzi + fai * mzr - ti * rz;
  }
  for (int c = 0; c < 3; ++c) {
    out[c] = Er[c], out[3 + c] = Ei[c], out[6 + c] = Hr[c], out[9 + c] = Hi[c];
  }
}

// The far field of gathered moments: -j k / (4 pi) (S - (S.d) d).
CVec3 radiate(const CVec3& S, Vec3 d, double k) {
  const cd along = dot(d, S), f = cd(0, -k / (4 * pi));
  return {f * (S.x - along * d.x), f * (S.y - along * d.y), f * (S.z - along * d.z)};
}

FieldAt near_of(const Elements& e, Vec3 m, double k) {
  double s[12];
  near_sum(e, 0, e.size(), m, k, s);
  const double f = 1 / (4 * pi);
  FieldAt out;
  out.E = {f * cd(s[0], s[3]), f * cd(s[1], s[4]), f * cd(s[2], s[5])};
  out.H = {f * cd(s[6], s[9]), f * cd(s[7], s[10]), f * cd(s[8], s[11])};
  return out;
}

// The power a field carries into a patch of the main reflector from the focus side: 1/2 Re(E x H*) . (-n) dS,
// n the unit normal towards the focus side.
double incident_flux(const CVec3& E, const CVec3& H, Vec3 n, double dS) {
  const Vec3 er{E.x.real(), E.y.real(), E.z.real()}, ei{E.x.imag(), E.y.imag(), E.z.imag()};
  const Vec3 hr{H.x.real(), H.y.real(), H.z.real()}, hi{H.x.imag(), H.y.imag(), H.z.imag()};
  return -0.5 * dot(cross(er, hr) + cross(ei, hi), n) * dS;
}

// The field at the samples from the subreflector's sums: its factors, and the feed's own field where the
// sample stands behind the subreflector.
void finish_fields(const Source& src, const MainSample* first, std::size_t count, double k,
                   const std::array<double, 12>* sums, FieldAt* out) {
  const double c = 1 / (4 * pi), mk = -k * c;
  for (std::size_t i = 0; i < count; ++i) {
    const std::array<double, 12>& t = sums[i];
    FieldAt in;
    in.E = {cd(mk * t[0], mk * t[3]), cd(mk * t[1], mk * t[4]), cd(mk * t[2], mk * t[5])};
    in.H = {cd(c * t[6], c * t[9]), cd(c * t[7], c * t[10]), cd(c * t[8], c * t[11])};
    if (first[i].behind) {
      const FieldAt d = src.field(first[i].p, k);
      in.E = in.E + d.E, in.H = in.H + d.H;
    }
    out[i] = in;
  }
}

// The field that lights the main reflector at p: the subreflector's (its currents' sum without the
// 1/(4 pi) in f), with the feed's own added where the feed's ray to p has passed through the rimmed
// subreflector (there the subreflector's forward field only cancels the feed's, the shadow it casts, and
// what is left is what it reflects and diffracts); for a single reflector the feed's own field.
// The same for the samples [first, first + count): the subreflector's elements stream through the cache
// in chunks, each summed at every sample of the block before the next is read, so the sum runs at the
// speed of the arithmetic rather than of the memory.
void incident_block(const System& s, const Elements& sub, const Source& src, const MainSample* first,
                    std::size_t count, double k, FieldAt* out) {
  if (!s.antenna) {
    for (std::size_t i = 0; i < count; ++i) out[i] = src.field(first[i].p, k);
    return;
  }
  constexpr std::size_t kChunk = 1024;  // elements a pass: 72 kB, held in the level-2 cache
  std::vector<std::array<double, 12>> sums(count, std::array<double, 12>{});
  const ElementColumns all = sub.columns();
  for (std::size_t c0 = 0; c0 < all.n; c0 += kChunk) {
    const ElementColumns part{
        all.x + c0,   all.y + c0,   all.z + c0,   all.mxr + c0, all.mxi + c0,
        all.myr + c0, all.myi + c0, all.mzr + c0, all.mzi + c0, std::min(kChunk, all.n - c0)};
    for (std::size_t i = 0; i < count; ++i) {
      double t[12];
      const Vec3 p = first[i].p;
      field_sum(part, p.x, p.y, p.z, k, t);
      for (int c = 0; c < 12; ++c) sums[i][c] += t[c];
    }
  }
  finish_fields(src, first, count, k, sums.data(), out);
}

// The rims' elements for the edge corrections (ptd.hpp), three points a wavelength: the subreflector's lit
// by the feed, the main reflector's by the subreflector's field (with the feed's where the rim stands behind
// the subreflector as seen from the feed), or by the feed for a single reflector.
std::vector<EdgePoint> rim_edges(const System& s, const Source& src, const Elements& sub, double k,
                                 double lambda) {
  std::vector<EdgePoint> rims;
  const double radius = s.Dm / 2;
  const auto spaced = [&](const auto& rim_of) {
    const std::vector<Vec3> coarse = rim_of(64);
    double length = 0;
    for (std::size_t i = 0; i < coarse.size(); ++i)
      length += norm(coarse[(i + 1) % coarse.size()] - coarse[i]);
    return rim_of(std::max(64, static_cast<int>(std::ceil(3 * length / lambda))));
  };
  if (s.antenna) {
    const Antenna& a = *s.antenna;
    const std::optional<Vec3> centre = a.sub_point(a.feed_axis());
    const std::vector<EdgePoint> sub_rim = rim_points(
        spaced([&](int n) { return a.sub_rim(n); }), centre.value_or(a.Po()),
        [&](Vec3 p) { return a.sub_normal(p); },
        [&](Vec3 p) {
          const FieldAt f = src.field(p, k);
          return RimField{f.E, f.H};
        });
    rims.insert(rims.end(), sub_rim.begin(), sub_rim.end());
  }
  const auto main_rim = [&](int n) {
    std::vector<Vec3> out;
    for (int i = 0; i < n; ++i)
      out.push_back(
          s.main_point(s.centre + radius * std::cos(2 * pi * i / n), radius * std::sin(2 * pi * i / n)));
    return out;
  };
  const std::vector<EdgePoint> main_edge = rim_points(
      spaced(main_rim), s.main_point(s.centre, 0), [&](Vec3 p) { return s.main_normal(p); },
      [&](Vec3 p) {
        MainSample ms;
        ms.p = p;
        ms.behind = s.antenna && behind_sub(*s.antenna, p);
        FieldAt f;
        incident_block(s, sub, src, &ms, 1, k, &f);
        return RimField{f.E, f.H};
      });
  rims.insert(rims.end(), main_edge.begin(), main_edge.end());
  return rims;
}

// The incident field at every sample, on the threads, in blocks of samples; `pairs` gets the work done.
std::vector<FieldAt> incident_fields(const System& s, const Elements& sub, const Source& src, double k,
                                     int threads, const std::vector<MainSample>& main,
                                     const std::function<bool()>& stop, double& pairs, Grouping* grouping) {
  std::vector<FieldAt> out(main.size());
  if (grouping && grouping->allowed && s.antenna) {
    std::vector<double> x(main.size()), y(main.size());
    for (std::size_t i = 0; i < main.size(); ++i) x[i] = main[i].p.x, y[i] = main[i].p.y;
    GroupedSumOptions go;
    go.k = k, go.F = s.F, go.accuracy_dB = grouping->accuracy_dB, go.threads = threads, go.stop = stop;
    std::vector<std::array<double, 12>> sums;
    const GroupedSumReport r = grouped_field_sums(sub.columns(), x, y, go, sums);
    pairs += r.pairs;
    if (r.grouped) {
      grouping->worst_dB = std::max(grouping->worst_dB, r.error_dB);
      ++grouping->used;
      finish_fields(src, main.data(), main.size(), k, sums.data(), out.data());
      return out;
    }
  }
  constexpr std::size_t kBlock = 32;
  const std::size_t blocks = (main.size() + kBlock - 1) / kBlock;
  parallel_for(blocks, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end && !stop(); ++b) {
      const std::size_t first = b * kBlock, count = std::min(kBlock, main.size() - first);
      incident_block(s, sub, src, main.data() + first, count, k, out.data() + first);
    }
  });
  if (s.antenna) pairs += static_cast<double>(main.size()) * static_cast<double>(sub.size());
  return out;
}

// Steps 3 and 4 on the samples: their incident field, currents and the power they receive.
void illuminate(const System& s, const Elements& sub, const Source& src, double k, int threads,
                std::vector<MainSample>& main, const std::function<bool()>& stop, double& pairs,
                Grouping* grouping) {
  const std::vector<FieldAt> in = incident_fields(s, sub, src, k, threads, main, stop, pairs, grouping);
  for (std::size_t m = 0; m < main.size(); ++m) {
    MainSample& ms = main[m];
    const Vec3 n = s.main_normal(ms.p);
    const double dS = ms.dA / n.z;
    ms.moment = (2 * dS) * cross(n, in[m].H);
    // A rough surface: the path error 2 delta cos(incidence) of the reflection, the incidence that of the
    // ray the paraboloid reflects along +z (cos = n.z), as the element's phase exp(-j k 2 delta cos).
    if (s.main_surface)
      ms.moment = std::polar(1.0, -2 * k * s.main_surface->displacement(ms.p) * n.z) * ms.moment;
    ms.flux = incident_flux(in[m].E, in[m].H, n, dS);
  }
}

}  // namespace reflsyn::model::po_parts
