// Double and integer vectors with zero fill and the fixed failure messages.
#include <cstdlib>
#include <cstring>

#include "linalg/linalg.h"

namespace {

// calloc(0) may return NULL; one element keeps the block releasable and non-NULL.
template <class T>
T* zeroed_block(int n, const char* message) {
  // A negative n is also clamped to one element; cast straight to std::size_t it would wrap to an
  // enormous count.
  std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 1;
  T* block = static_cast<T*>(std::calloc(count, sizeof(T)));
  if (block == nullptr) kv::host::print("%s", message);
  return block;
}

}  // namespace

KV_EXPORT double* dvector(int n) {
  return zeroed_block<double>(n, kv::linalg::kDoubleVectorMessage);
}

KV_EXPORT int* ivector(int n) {
  return zeroed_block<int>(n, kv::linalg::kIntegerVectorMessage);
}

// The result is a new block that the caller releases with free_dvector; a and b are only read. b
// starts at index na.
KV_EXPORT double* cat_dvectors(double* a, int na, double* b, int nb) {
  double* joined = dvector(na + nb);
  if (joined == nullptr) return nullptr;
  for (int i = 0; i < na; ++i) joined[i] = a[i];
  for (int i = 0; i < nb; ++i) joined[na + i] = b[i];
  return joined;
}

// Flag 0 appends x and any other flag prepends it: a = {1, 2} with x = 9 gives {1, 2, 9} or {9, 1,
// 2}.
KV_EXPORT double* cat_dvector_scaler(double* a, int n, double x, int flag) {
  double* joined = dvector(n + 1);
  if (joined == nullptr) return nullptr;
  int offset = flag == 0 ? 0 : 1;
  for (int i = 0; i < n; ++i) joined[offset + i] = a[i];
  joined[flag == 0 ? n : 0] = x;
  return joined;
}

KV_EXPORT void free_dvector(double* v) { std::free(v); }
KV_EXPORT void free_ivector(int* v) { std::free(v); }

KV_EXPORT void init_dvector(double* v, int n, double value) {
  for (int i = 0; i < n; ++i) v[i] = value;
}

// Adds x'A onto what y already holds, so the caller must zero y first to get the plain product.
KV_EXPORT double* dvector_times_matrix(double* x, int n, double** A, int p, double* y) {
  for (int j = 0; j < p; ++j)
    for (int i = 0; i < n; ++i) y[j] += x[i] * A[i][j];
  return y;
}

// With n = 0 the division is 0.0 / 0, which gives NaN rather than an error.
KV_EXPORT double mean(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i];
  return sum / n;
}
