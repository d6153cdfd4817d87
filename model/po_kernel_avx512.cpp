// The eight-lane build of physical optics' inner sums, compiled for AVX-512 and called only where the
// processor has it (po.cpp asks).
#include "model/po_kernel.hpp"

namespace reflsyn::model {

void field_sum_avx512(const ElementColumns& e, double mx, double my, double mz, double k, double (&out)[12]) {
#if defined(__AVX512F__)
  lanes_field_sum<v8d, v8l>(e, mx, my, mz, k, out);
#else
  (void)e, (void)mx, (void)my, (void)mz, (void)k;
  for (double& x : out) x = 0;
#endif
}

void gather_avx512(const ElementColumns& e, double kx, double ky, double kz, double (&out)[6]) {
#if defined(__AVX512F__)
  lanes_gather<v8d, v8l>(e, kx, ky, kz, out);
#else
  (void)e, (void)kx, (void)ky, (void)kz;
  for (double& x : out) x = 0;
#endif
}

void interpolate_avx512(const double* first, std::size_t stride, const double* wx, const double* wy,
                        double* out) {
#if defined(__AVX512F__)
  lanes_interpolate<v4d>(first, stride, wx, wy, out);  // 12 values: three of four lanes
#else
  (void)first, (void)stride, (void)wx, (void)wy;
  for (int i = 0; i < 12; ++i) out[i] = 0;
#endif
}

}  // namespace reflsyn::model
