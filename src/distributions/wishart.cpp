// Wishart draws by the Bartlett construction in packed upper-triangular storage,
// and the inverse-Wishart draws built on them.
#include <cmath>

#include "distributions/distributions.h"
#include "linalg/linalg.h"

namespace {

// Element (r, k), r <= k, of a packed upper triangle stored column by column.
inline std::size_t packed(int r, int k) {
  return static_cast<std::size_t>(k) * static_cast<std::size_t>(k + 1) / 2 +
         static_cast<std::size_t>(r);
}

// Element (i, j) of a symmetric matrix kept as its packed upper triangle.
inline double symmetric_at(const double* W, int i, int j) {
  return i <= j ? W[packed(i, j)] : W[packed(j, i)];
}

void print_leading_block(double** M, int p) {
  if (p >= 2) {
    kv::host::print("blah = [%1.4g, %1.4g; %1.4g, %1.4g]\n", M[0][0], M[0][1], M[1][0],
                    M[1][1]);
  } else if (p == 1) {
    // A 1 x 1 draw has no leading 2 x 2 block; print the one element it has.
    kv::host::print("blah = [%1.4g]\n", M[0][0]);
  }
}

}  // namespace

KV_EXPORT void WishartRandom(int df, int p, double* U, double* W, double* work) {
  // Each product below costs O(p^3): a large scale stays interruptible.
  kv::host::InterruptPoller poll;
  // T, upper triangular, in storage order; the diagonal slot keeps kappa_k itself.
  for (int k = 0; k < p; ++k) {
    for (int r = 0; r < k; ++r) W[packed(r, k)] = kv::host::normal_draw(0.0, 1.0);
    W[packed(k, k)] = kv::host::chisq_draw(static_cast<double>(df - k));
  }
  // A = T^T T over T: last column first, each from the diagonal up, so every T entry
  // read below is still the drawn value.
  for (int d = p - 1; d >= 0; --d) {
    poll.step(static_cast<double>(d) * d + 1.0);
    for (int j = d; j >= 0; --j) {
      double sum = 0.0;
      if (j == d) {
        for (int i = 0; i < d; ++i) sum = sum + W[packed(i, d)] * W[packed(i, d)];
        W[packed(d, d)] = sum + W[packed(d, d)];
      } else {
        for (int i = 0; i < j; ++i) sum = sum + W[packed(i, j)] * W[packed(i, d)];
        W[packed(j, d)] = sum + std::sqrt(W[packed(j, j)]) * W[packed(j, d)];
      }
    }
  }
  // work = U^T A, row-major.
  for (int i = 0; i < p; ++i) {
    poll.step(static_cast<double>(p) * (i + 1));
    for (int j = 0; j < p; ++j) {
      double sum = 0.0;
      for (int m = 0; m <= i; ++m) sum = sum + U[packed(m, i)] * symmetric_at(W, m, j);
      work[static_cast<std::size_t>(i) * p + j] = sum;
    }
  }
  // W = work U, upper triangle in packed order.
  for (int jj = 0; jj < p; ++jj) {
    poll.step(static_cast<double>(jj + 1) * (jj + 1));
    for (int kk = 0; kk <= jj; ++kk) {
      double sum = 0.0;
      for (int m = 0; m <= kk; ++m)
        sum = sum + work[static_cast<std::size_t>(jj) * p + m] * U[packed(m, kk)];
      W[packed(kk, jj)] = sum;
    }
  }
}

KV_EXPORT void rwish_wrapper(int* df, int* p, double* U, double* W) {
  kv::host::guarded("rwish_wrapper", [&] {
    const int size = *p;
    if (size <= 0) return;
    std::vector<double> work = kv::linalg::dzeros(static_cast<std::size_t>(size) *
                                                  static_cast<std::size_t>(size));
    kv::host::RngScope rng;
    WishartRandom(*df, size, U, W, work.data());
  });
}

KV_EXPORT void riwish_wrapper(int* df, int* p, double* U, double* W, double** Wm,
                              double** Winv, double* work) {
  int size = *p;
  if (size <= 0) return;
  WishartRandom(*df, size, U, W, work);
  for (int i = 0; i < size; ++i)
    for (int j = 0; j <= i; ++j) Wm[i][j] = Wm[j][i] = W[packed(j, i)];
  print_leading_block(Wm, size);
  if (size == 2) {
    const double det = Wm[0][0] * Wm[1][1] - Wm[0][1] * Wm[1][0];
    Winv[0][0] = Wm[1][1] / det;
    Winv[1][1] = Wm[0][0] / det;
    Winv[0][1] = Winv[1][0] = -Wm[1][0] / det;
  } else {
    inverse(Wm, &size, Winv);
  }
  print_leading_block(Winv, size);
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) W[static_cast<std::size_t>(i) * size + j] = Winv[j][i];
}

KV_EXPORT void call_riwish(int df, int p, double* U, double** A, double** Wm,
                           double** Winv, double* flat, double* work) {
  riwish_wrapper(&df, &p, U, flat, Wm, Winv, work);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) A[i][j] = flat[i + static_cast<std::size_t>(j) * p];
}
