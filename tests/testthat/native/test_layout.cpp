// Network object readers called through their exported C names, and the object-style
// force layout in its ask-every-pair form (isAdjacent for every pair in every pass),
// kept as the reference that the cached layout must match bit for bit.
#include <R.h>
#include <Rinternals.h>

#include <cmath>

#include "layout/layout.h"

extern "C" {

SEXP kvt_get_list_element(SEXP list, SEXP name) {
  return getListElement(list, R_CHAR(STRING_ELT(name, 0)));
}

SEXP kvt_network_attribute(SEXP x, SEXP name) {
  return getNetworkAttribute(x, R_CHAR(STRING_ELT(name, 0)));
}

SEXP kvt_is_directed(SEXP x) { return Rf_ScalarInteger(isDirected(x)); }

SEXP kvt_network_size(SEXP x) { return Rf_ScalarInteger(networkSize(x)); }

// isAdjacent for every row of the integer matrix uv (u, v), with ignoreMissing.
SEXP kvt_is_adjacent(SEXP x, SEXP uv, SEXP ignore_missing) {
  const int rows = Rf_nrows(uv);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, rows));
  for (int r = 0; r < rows; ++r) INTEGER(out)
  [r] =
      isAdjacent(x, INTEGER(uv)[r], INTEGER(uv)[r + rows], Rf_asInteger(ignore_missing));
  UNPROTECT(1);
  return out;
}

// The layout exactly as the object-style entry point defines it, asking isAdjacent
// afresh for every pair in every pass. Works on a copy of coord, which it returns.
SEXP kvt_fg_ask_every_pair(SEXP network, SEXP passes, SEXP parameters, SEXP coord) {
  const int n = networkSize(network);
  const int P = static_cast<int>(Rf_asReal(passes));
  const double* par = REAL(parameters);
  const double M = par[0], A = par[1], gamma = par[2], rho = par[3];
  SEXP out = PROTECT(Rf_duplicate(coord));
  double* x = REAL(out);
  double* y = x + n;
  const double k = std::sqrt(A / n);
  double* dx = reinterpret_cast<double*>(R_alloc(n, sizeof(double)));
  double* dy = reinterpret_cast<double*>(R_alloc(n, sizeof(double)));
  for (int i = P; i >= 0 && P >= 0; --i) {
    const double t = M * std::pow(static_cast<double>(i) / static_cast<double>(P), gamma);
    if (n <= 0) continue;
    for (int v = 0; v < n; ++v) dx[v] = dy[v] = 0.0;
    for (int a = 0; a < n - 1; ++a) {
      for (int b = a + 1; b < n; ++b) {
        const double xd = x[a] - x[b], yd = y[a] - y[b];
        const double d = std::sqrt(xd * xd + yd * yd);
        const double ux = xd / d, uy = yd / d;
        const double f = k * k * (1.0 / d - d * d / rho);
        dx[a] += ux * f;
        dx[b] -= ux * f;
        dy[a] += uy * f;
        dy[b] -= uy * f;
        bool joined = isAdjacent(network, a + 1, b + 1, 0) != 0;
        if (!joined) joined = isAdjacent(network, b + 1, a + 1, 0) != 0;
        if (joined) {
          const double g = d * d / k;
          dx[a] -= ux * g;
          dx[b] += ux * g;
          dy[a] -= uy * g;
          dy[b] += uy * g;
        }
      }
    }
    for (int v = 0; v < n; ++v) {
      const double len = std::sqrt(dx[v] * dx[v] + dy[v] * dy[v]);
      if (len > t) {
        dx[v] *= t / len;
        dy[v] *= t / len;
      }
      x[v] += dx[v];
      y[v] += dy[v];
    }
  }
  UNPROTECT(1);
  return out;
}

}  // extern "C"
