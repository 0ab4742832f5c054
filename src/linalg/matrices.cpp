// Row-pointer double and integer matrices: allocation, fill, copy, transpose and
// arithmetic with the fixed accumulate-or-overwrite rules; and the owning Matrix.
#include <cstdlib>

#include "linalg/linalg.h"

namespace {

// The row table first, then each row in order; every refused block prints once.
// On any refusal everything taken is released and NULL returned.
template <class T>
T** row_pointer_matrix(int nrow, int ncol, const char* message) {
  // A zero or negative dimension is raised to 1 because calloc may answer a zero-size request with
  // NULL, which would read as a refusal here. With nrow 3 and ncol 0 the caller gets three
  // one-element rows.
  std::size_t rows = nrow > 0 ? static_cast<std::size_t>(nrow) : 1;
  std::size_t cols = ncol > 0 ? static_cast<std::size_t>(ncol) : 1;
  T** m = static_cast<T**>(std::calloc(rows, sizeof(T*)));
  if (m == nullptr) {
    kv::host::print("%s", message);
    return nullptr;
  }
  bool refused = false;
  for (int i = 0; i < nrow; ++i) {
    m[i] = static_cast<T*>(std::calloc(cols, sizeof(T)));
    if (m[i] == nullptr) {
      kv::host::print("%s", message);
      refused = true;
    }
  }
  if (refused) {
    // The table came zeroed from calloc and free ignores NULL, so refused rows need no test.
    for (int i = 0; i < nrow; ++i) std::free(m[i]);
    std::free(m);
    return nullptr;
  }
  return m;
}

template <class T>
void free_rows(T** m, int nrow) {
  // The loop below reads m[0] onwards, so a NULL table must leave first. nrow has to match the
  // allocation: a smaller one leaks rows, a larger one reads past the table.
  if (m == nullptr) return;
  for (int i = 0; i < nrow; ++i) std::free(m[i]);
  std::free(m);
}

}  // namespace

KV_EXPORT double** dmatrix(int nrow, int ncol) {
  return row_pointer_matrix<double>(nrow, ncol, kv::linalg::kDoubleMatrixMessage);
}

KV_EXPORT int** imatrix(int nrow, int ncol) {
  return row_pointer_matrix<int>(nrow, ncol, "Not enough memory to make integer matrix");
}

KV_EXPORT void free_dmatrix(double** m, int nrow) { free_rows(m, nrow); }
KV_EXPORT void free_imatrix(int** m, int nrow) { free_rows(m, nrow); }

KV_EXPORT void init_dmatrix(double** m, int nrow, int ncol, double value) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) m[i][j] = value;
}

KV_EXPORT void init_imatrix(int** m, int nrow, int ncol, int value) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) m[i][j] = value;
}

KV_EXPORT void copy_dmatrix(double** source, double** destination, int nrow, int ncol) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) destination[i][j] = source[i][j];
}

// B needs ncol rows of nrow elements and must not be A: in place, B[1][0] = A[0][1] would
// overwrite A[1][0] before it is read.
KV_EXPORT void t(double** A, int nrow, int ncol, double** B) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) B[j][i] = A[i][j];
}

KV_EXPORT void dscaler_times_matrix(double s, double** A, int nrow, int ncol,
                                    double** B) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) B[i][j] = s * A[i][j];
}

// The sum replaces A; B is only read.
KV_EXPORT void dmatrix_addition(double** A, int nrow, int ncol, double** B) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) A[i][j] = A[i][j] + B[i][j];
}

// Products are added to what P already holds, so a plain product needs P zeroed first: with P = 5,
// A = 2 and B = 3 the result is 11. P must not share rows with A or B, which are still being read.
KV_EXPORT void dmatrix_multiply(double** A, int m, int k, double** B, int n, double** P) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < k; ++l) P[i][j] += A[i][l] * B[l][j];
}

KV_EXPORT void imatrix_multiply(int** A, int m, int k, int** B, int n, int** P) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < k; ++l) P[i][j] += A[i][l] * B[l][j];
}

namespace kv::linalg {

Matrix::Matrix(int nrow, int ncol)
    : nrow_(nrow > 0 ? nrow : 0), ncol_(ncol > 0 ? ncol : 0) {
  try {
    // Both factors are widened before multiplying, since 50000 x 50000 would overflow int.
    data_.assign(static_cast<std::size_t>(nrow_) * static_cast<std::size_t>(ncol_), 0.0);
    rows_.resize(static_cast<std::size_t>(nrow_));
  } catch (const std::bad_alloc&) {
    host::print("%s", kDoubleMatrixMessage);
    throw AllocationFailure();
  }
  // Row pointers are set only once data_ has its final size. Moving a vector hands over its
  // buffer, so they survive a move of the Matrix.
  for (int i = 0; i < nrow_; ++i)
    rows_[static_cast<std::size_t>(i)] =
        data_.data() + static_cast<std::size_t>(i) * ncol_;
}

void Matrix::fill(double value) {
  for (double& x : data_) x = value;
}

// Element (i, j) sits at i + j * r: in a 2 x 3 matrix, (1, 2) is read from source[5].
void fill_from_column_major(Matrix& m, const double* source) {
  int r = m.nrow();
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < m.ncol(); ++j)
      m[i][j] = source[i + static_cast<std::size_t>(j) * r];
}

void copy_to_column_major(const Matrix& m, double* target) {
  int r = m.nrow();
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < m.ncol(); ++j)
      target[i + static_cast<std::size_t>(j) * r] = m[i][j];
}

}  // namespace kv::linalg
