// R's own LINPACK QR routines and LAPACK's symmetric eigen-solver.
#define USE_FC_LEN_T
#include <R.h>
#include <R_ext/Applic.h>
#include <R_ext/Lapack.h>

#include <vector>

#include "host/host.h"

namespace kv::host {

namespace {

// LAPACK's workspace is sym_eigen's scratch: a refused block prints the same fixed
// message as the library's vector allocators before the entry point stops.
template <class T>
std::vector<T> workspace(std::size_t n, const char* message) {
  try {
    return std::vector<T>(n, T{});
  } catch (const std::bad_alloc&) {
    print("%s", message);
    throw;
  }
}

constexpr const char* kDoubleBlock = "Not enough memory to make double vector";
constexpr const char* kIntegerBlock = "Not enough memory to make integer vector";

}  // namespace

void dqrdc2(double* x, int* ldx, int* n, int* p, double* tol, int* rank, double* qraux,
            int* pivot, double* work) {
  F77_CALL(dqrdc2)(x, ldx, n, p, tol, rank, qraux, pivot, work);
}

void dqrcf(double* x, int* n, int* k, double* qraux, double* y, int* ny, double* b,
           int* info) {
  F77_CALL(dqrcf)(x, n, k, qraux, y, ny, b, info);
}

// Called as R's symmetric eigen() calls it: all eigenpairs, lower triangle, abstol 0,
// workspace sizes from a query first.
int symmetric_eigen(int n, double* a, double* values, double* z) {
  if (n <= 0) return 0;
  char jobz = 'V', range = 'A', uplo = 'L';
  double vl = 0.0, vu = 0.0, abstol = 0.0;
  int il = 0, iu = 0, found = 0, lda = n, ldz = n, info = 0;
  std::vector<int> support =
      workspace<int>(2 * static_cast<std::size_t>(n), kIntegerBlock);
  int lwork = -1, liwork = -1, iwork_query = 0;
  double work_query = 0.0;
  F77_CALL(dsyevr)
  (&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu, &abstol, &found, values, z,
   &ldz, support.data(), &work_query, &lwork, &iwork_query, &liwork,
   &info FCONE FCONE FCONE);
  if (info != 0) return info;
  lwork = static_cast<int>(work_query);
  liwork = iwork_query;
  std::vector<double> work =
      workspace<double>(static_cast<std::size_t>(lwork), kDoubleBlock);
  std::vector<int> iwork =
      workspace<int>(static_cast<std::size_t>(liwork), kIntegerBlock);
  F77_CALL(dsyevr)
  (&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu, &abstol, &found, values, z,
   &ldz, support.data(), work.data(), &lwork, iwork.data(), &liwork,
   &info FCONE FCONE FCONE);
  return info;
}

}  // namespace kv::host
