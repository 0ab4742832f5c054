// Dense double and integer vectors and matrices, QR solving, inversion and the
// symmetric eigen-decomposition. The C names keep their fixed argument orders; the
// C++ types below own their storage so every path out of a routine releases it.
#ifndef KORVANE_LINALG_LINALG_H
#define KORVANE_LINALG_LINALG_H

#include <cstddef>
#include <memory>
#include <vector>

#include "host/host.h"

// Allocators: zero-filled blocks from the heap. A refused block prints the fixed
// message of its kind and yields NULL (the matrix allocators release what they took).
KV_EXPORT double* dvector(int n);
KV_EXPORT int* ivector(int n);
KV_EXPORT double** dmatrix(int nrow, int ncol);
KV_EXPORT int** imatrix(int nrow, int ncol);
KV_EXPORT double* cat_dvectors(double* a, int na, double* b, int nb);
KV_EXPORT double* cat_dvector_scaler(double* a, int n, double x, int flag);

KV_EXPORT void free_dvector(double* v);
KV_EXPORT void free_ivector(int* v);
KV_EXPORT void free_dmatrix(double** m, int nrow);
KV_EXPORT void free_imatrix(int** m, int nrow);

KV_EXPORT void init_dvector(double* v, int n, double value);
KV_EXPORT void init_dmatrix(double** m, int nrow, int ncol, double value);
KV_EXPORT void init_imatrix(int** m, int nrow, int ncol, int value);
KV_EXPORT void copy_dmatrix(double** source, double** destination, int nrow, int ncol);
KV_EXPORT void t(double** A, int nrow, int ncol, double** B);

KV_EXPORT void dscaler_times_matrix(double s, double** A, int nrow, int ncol, double** B);
KV_EXPORT void dmatrix_addition(double** A, int nrow, int ncol, double** B);
KV_EXPORT void dmatrix_multiply(double** A, int m, int k, double** B, int n, double** P);
KV_EXPORT void imatrix_multiply(int** A, int m, int k, int** B, int n, int** P);
KV_EXPORT double* dvector_times_matrix(double* x, int n, double** A, int p, double* y);
KV_EXPORT double mean(double* x, int n);

// Solvers over row-pointer matrices. qr_solve: X may alias A or B. inverse returns 0
// on success and 1 when A is rank-deficient at the QR tolerance or the result is not
// finite (Ainv is written either way). sym_eigen returns LAPACK's info (0 = success);
// values come largest first with their eigenvectors as the columns of `vectors`.
KV_EXPORT void qr_solve(double** A, int* n, double** B, double** X);
KV_EXPORT int inverse(double** A, int* n, double** Ainv);
KV_EXPORT int sym_eigen(double** A, int n, int matz, double* values, double** vectors);

namespace kv::linalg {

inline constexpr const char* kDoubleVectorMessage =
    "Not enough memory to make double vector";
inline constexpr const char* kIntegerVectorMessage =
    "Not enough memory to make integer vector";
inline constexpr const char* kDoubleMatrixMessage =
    "Not enough memory to make double matrix";

// Thrown after the fixed message is printed; the entry point turns it into an R error.
class AllocationFailure : public host::Error {
 public:
  AllocationFailure() : host::Error("not enough memory for a working block") {}
};

// A zero-filled std::vector; a refused block prints `message` and throws.
template <class T>
std::vector<T> zeros(std::size_t n, const char* message) {
  try {
    return std::vector<T>(n, T{});
  } catch (const std::bad_alloc&) {
    host::print("%s", message);
    throw AllocationFailure();
  }
}
inline std::vector<double> dzeros(std::size_t n) {
  return zeros<double>(n, kDoubleVectorMessage);
}
inline std::vector<int> izeros(std::size_t n) {
  return zeros<int>(n, kIntegerVectorMessage);
}

// Working doubles left unset, for tables that are written in full before they are
// read: no zero fill, and the first writes (in the pool's chunks) share the page
// faults. Blocks of 2 MB and more ask the system for huge pages, which cut those
// faults 512-fold. A refused block prints the double vector message and throws.
class UnsetDoubles {
 public:
  UnsetDoubles() = default;
  explicit UnsetDoubles(std::size_t n) { ensure(n); }
  // At least n doubles; the contents are not kept when it grows.
  void ensure(std::size_t n);
  double* data() { return data_.get(); }
  const double* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Release {
    void operator()(double* p) const;
  };
  std::unique_ptr<double[], Release> data_;
  std::size_t size_ = 0;
};

// nrow x ncol doubles, zero-filled, in one contiguous row-major block with a row
// table, so it hands out the double** of the fixed API and frees itself.
class Matrix {
 public:
  Matrix() = default;
  Matrix(int nrow, int ncol);
  Matrix(Matrix&&) noexcept = default;
  Matrix& operator=(Matrix&&) noexcept = default;
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  double** rows() { return rows_.data(); }
  double* operator[](int i) { return rows_[static_cast<std::size_t>(i)]; }
  const double* operator[](int i) const { return rows_[static_cast<std::size_t>(i)]; }
  double* data() { return data_.data(); }
  const double* data() const { return data_.data(); }
  int nrow() const { return nrow_; }
  int ncol() const { return ncol_; }
  void fill(double value);

 private:
  int nrow_ = 0;
  int ncol_ = 0;
  std::vector<double> data_;
  std::vector<double*> rows_;
};

// Host layouts (column-major) to and from a matrix.
void fill_from_column_major(Matrix& m, const double* source);
void copy_to_column_major(const Matrix& m, double* target);

}  // namespace kv::linalg

#endif
