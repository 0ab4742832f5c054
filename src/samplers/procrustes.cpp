// Procrustes alignment of a configuration onto a reference: translation to the
// reference's centroid, then the orthogonal map (A A^T)^(-1/2) A about the origin.
#include <algorithm>
#include <cmath>

#include "linalg/linalg.h"
#include "samplers/samplers.h"

KV_EXPORT int procr_transform2(double** Z, double** Z_ref, int node_count, int dim,
                               double** out, double** cross, double** Zt,
                               double** Z_ref_t, double** root, double** root_inverse,
                               double** result_t, double** eigenvectors,
                               double** root_values, double** eigenvectors_t,
                               double* mean_Z, double* mean_ref, double* eigenvalues,
                               double** product, double** unused_gg, double** unused_gd,
                               double** A_Z_ref_t, double** At_J) {
  (void)unused_gg;
  (void)unused_gd;
  const int g = node_count;
  int d = dim;

  init_dvector(mean_Z, d, 0.0);
  init_dvector(mean_ref, d, 0.0);
  for (int m = 0; m < d; ++m)
    for (int r = 0; r < g; ++r) {
      mean_Z[m] += Z[r][m] / g;
      mean_ref[m] += Z_ref[r][m] / g;
    }
  for (int r = 0; r < g; ++r)
    for (int m = 0; m < d; ++m) Z[r][m] = Z[r][m] - (mean_Z[m] - mean_ref[m]);

  t(Z, g, d, Zt);
  t(Z_ref, g, d, Z_ref_t);
  init_dmatrix(product, d, d, 0.0);
  dmatrix_multiply(Zt, d, g, Z_ref, d, product);  // A = Z'^T Z_ref
  init_dmatrix(A_Z_ref_t, d, g, 0.0);
  dmatrix_multiply(product, d, d, Z_ref_t, g, A_Z_ref_t);
  init_dmatrix(cross, d, d, 0.0);
  dmatrix_multiply(A_Z_ref_t, d, g, Z, d, cross);  // M = A A^T

  if (sym_eigen(cross, d, 1, eigenvalues, eigenvectors) != 0) return 1;
  for (int i = 0; i < d; ++i) root_values[i][i] = std::sqrt(eigenvalues[i]);
  t(eigenvectors, d, d, eigenvectors_t);
  init_dmatrix(product, d, d, 0.0);
  dmatrix_multiply(eigenvectors, d, d, root_values, d, product);
  init_dmatrix(root, d, d, 0.0);
  dmatrix_multiply(product, d, d, eigenvectors_t, d, root);  // H = M^(1/2)

  // A singular or rounded-negative M gives a root without a finite inverse; the
  // configuration then stays as translated.
  if (inverse(root, &d, root_inverse) != 0) return 1;

  init_dmatrix(product, d, d, 0.0);
  dmatrix_multiply(Z_ref_t, d, g, Z, d, product);  // N = A^T
  init_dmatrix(At_J, d, d, 0.0);
  dmatrix_multiply(product, d, d, root_inverse, d, At_J);
  init_dmatrix(result_t, d, g, 0.0);
  dmatrix_multiply(At_J, d, d, Zt, g, result_t);
  // A finite but huge J (a barely non-singular root) can still overflow here; out
  // is then left alone like any other failed alignment.
  for (int i = 0; i < d; ++i)
    for (int r = 0; r < g; ++r)
      if (!std::isfinite(result_t[i][r])) return 1;
  t(result_t, d, g, out);
  return 0;
}

KV_EXPORT int procr_transform(double** Z, double** Z_ref, int node_count, int dim,
                              double** out) {
  using kv::linalg::Matrix;
  const int g = node_count, d = dim;
  Matrix cross(d, d), Zt(d, g), Z_ref_t(d, g), root(d, d), root_inverse(d, d),
      result_t(d, g), eigenvectors(d, d), root_values(d, d), eigenvectors_t(d, d),
      product(d, d), unused_gg(0, 0), unused_gd(0, 0), A_Z_ref_t(d, g), At_J(d, d);
  std::vector<double> mean_Z = kv::linalg::dzeros(static_cast<std::size_t>(d));
  std::vector<double> mean_ref = kv::linalg::dzeros(static_cast<std::size_t>(d));
  std::vector<double> eigenvalues = kv::linalg::dzeros(static_cast<std::size_t>(d));
  return procr_transform2(
      Z, Z_ref, g, d, out, cross.rows(), Zt.rows(), Z_ref_t.rows(), root.rows(),
      root_inverse.rows(), result_t.rows(), eigenvectors.rows(), root_values.rows(),
      eigenvectors_t.rows(), mean_Z.data(), mean_ref.data(), eigenvalues.data(),
      product.rows(), unused_gg.rows(), unused_gd.rows(), A_Z_ref_t.rows(), At_J.rows());
}

namespace {

// Binary exponent of the largest finite magnitude in the two configurations (0 when
// all are 0); scaling by 2^-e brings it into [1, 2).
int common_exponent(const double* Z, const double* Z_ref, std::size_t count) {
  double largest = 0.0;
  for (std::size_t k = 0; k < count; ++k)
    largest = std::max({largest, std::fabs(Z[k]), std::fabs(Z_ref[k])});
  return largest > 0.0 && std::isfinite(largest) ? std::ilogb(largest) : 0;
}

void scale_by_power_of_two(kv::linalg::Matrix& m, int e) {
  for (int i = 0; i < m.nrow(); ++i)
    for (int j = 0; j < m.ncol(); ++j) m[i][j] = std::scalbn(m[i][j], e);
}

}  // namespace

KV_EXPORT void procr_transform_wrapper(double* Z, double* Z_ref, int* node_count,
                                       int* dim, double* out, int* status) {
  kv::host::guarded("procr_transform_wrapper", [&] {
    using kv::linalg::Matrix;
    const int g = *node_count, d = *dim;
    Matrix z(g, d), reference(g, d), aligned(g, d);
    kv::linalg::fill_from_column_major(z, Z);
    kv::linalg::fill_from_column_major(reference, Z_ref);
    *status = procr_transform(z.rows(), reference.rows(), g, d, aligned.rows());
    if (*status != 0) {
      // Coordinates near 1e160 or 1e-160 overflow or underflow the cross-products
      // and look singular. The map is the same for both configurations scaled by one
      // power of two (exactly), so the alignment is retried at unit scale.
      const int e = common_exponent(Z, Z_ref, static_cast<std::size_t>(g) * d);
      if (e == 0) return;
      kv::linalg::fill_from_column_major(z, Z);
      kv::linalg::fill_from_column_major(reference, Z_ref);
      scale_by_power_of_two(z, -e);
      scale_by_power_of_two(reference, -e);
      *status = procr_transform(z.rows(), reference.rows(), g, d, aligned.rows());
      if (*status != 0) return;
      scale_by_power_of_two(aligned, e);
    }
    kv::linalg::copy_to_column_major(aligned, out);
  });
}
