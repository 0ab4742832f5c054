// QR solve and inverse through R's LINPACK dqrdc2/dqrcf, and the symmetric
// eigen-decomposition through LAPACK dsyevr, over row-pointer matrices.
#include <cmath>

#include "linalg/linalg.h"

namespace {

// dqrdc2 treats a column as dependent once its norm falls below this fraction of
// its original norm; R's own solve of a QR uses the same value.
constexpr double kQrTolerance = 1e-07;

// Solves A X = B and returns the QR rank, so callers can tell a rank-deficient A.
int qr_solve_with_rank(double** A, int n, double** B, double** X) {
  using kv::linalg::dzeros;
  using kv::linalg::izeros;
  std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  std::vector<double> qraux = dzeros(static_cast<std::size_t>(n));
  std::vector<int> pivot = izeros(static_cast<std::size_t>(n));
  std::vector<double> work = dzeros(2 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) pivot[static_cast<std::size_t>(i)] = i + 1;

  std::vector<double> qr = dzeros(nn);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) qr[i + static_cast<std::size_t>(j) * n] = A[i][j];
  int ld = n, rows = n, cols = n, rank = 0;
  double tolerance = kQrTolerance;
  kv::host::dqrdc2(qr.data(), &ld, &rows, &cols, &tolerance, &rank, qraux.data(),
                   pivot.data(), work.data());

  std::vector<double> solution = dzeros(nn);
  std::vector<double> rhs = dzeros(nn);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) rhs[i + static_cast<std::size_t>(j) * n] = B[i][j];
  int status = 0, right_hand_sides = n;
  kv::host::dqrcf(qr.data(), &rows, &rank, qraux.data(), rhs.data(), &right_hand_sides,
                  solution.data(), &status);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) X[i][j] = solution[i + static_cast<std::size_t>(j) * n];
  return rank;
}

}  // namespace

KV_EXPORT void qr_solve(double** A, int* n, double** B, double** X) {
  qr_solve_with_rank(A, *n, B, X);
}

KV_EXPORT int inverse(double** A, int* n, double** Ainv) {
  int size = *n;
  kv::linalg::Matrix identity(size, size);
  for (int i = 0; i < size; ++i) identity[i][i] = 1.0;
  int rank = qr_solve_with_rank(A, size, identity.rows(), Ainv);
  if (rank < size) return 1;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j)
      if (!std::isfinite(Ainv[i][j])) return 1;
  return 0;
}

KV_EXPORT int sym_eigen(double** A, int n, int matz, double* values, double** vectors) {
  (void)matz;  // eigenvectors are always computed
  using kv::linalg::dzeros;
  std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  std::vector<double> copy = dzeros(nn);
  std::vector<double> eigenvectors = dzeros(nn);
  std::vector<double> eigenvalues = dzeros(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) copy[i + static_cast<std::size_t>(j) * n] = A[i][j];
  int status =
      kv::host::symmetric_eigen(n, copy.data(), eigenvalues.data(), eigenvectors.data());
  if (status != 0) return status;
  for (int i = 0; i < n; ++i)
    values[i] = eigenvalues[static_cast<std::size_t>(n - 1 - i)];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      vectors[i][j] = eigenvectors[i + static_cast<std::size_t>(n - 1 - j) * n];
  return 0;
}
