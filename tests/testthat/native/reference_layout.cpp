// Plain transcriptions of the network object readers and both layouts, written
// without the library's code, used to check the library bit for bit. Only R's own
// API is called here: the readers, the adjacency test and the draws are our own.
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Reads adjacency out of a network stored as nested R lists, and computes two graph layouts: an
// annealed one that draws from R's generator and a force-directed one that draws nothing. The two
// force entry points share ref_fr and differ in how they answer whether a pair is joined, by a
// matrix or by ref_is_adjacent. The layouts work on duplicated coordinates, so the caller's
// vectors keep their values. Vertex numbers are 1-based inside the network object and 0-based in
// the layout loops.
SEXP ref_list_element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (int i = 0; i < Rf_length(list); i++) {
    // The first match wins, so with duplicate names the earliest element is returned.
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  }
  return R_NilValue;
}

// Returns 1 as soon as an edge with a zero "na" flag joins u to v. If the matching edges are all
// flagged, the answer is NA when ignore_missing is 0 and 0 otherwise; with no match it is 0. Each
// coerced vector stays protected until return, which is why nprot is counted rather than fixed.
int ref_is_adjacent(SEXP x, int u, int v, int ignore_missing) {
  int nprot = 0;
  SEXP mel = ref_list_element(x, "mel");
  SEXP out_ids =
      Rf_protect(Rf_coerceVector(VECTOR_ELT(ref_list_element(x, "oel"), u - 1), INTSXP));
  nprot++;
  int missing = 0;
  for (int i = 0; i < Rf_length(out_ids); i++) {
    SEXP rec = VECTOR_ELT(mel, INTEGER(out_ids)[i] - 1);
    int flag = INTEGER(ref_list_element(ref_list_element(rec, "atl"), "na"))[0];
    SEXP inl = Rf_protect(Rf_coerceVector(ref_list_element(rec, "inl"), INTSXP));
    nprot++;
    for (int j = 0; j < Rf_length(inl); j++) {
      if (INTEGER(inl)[j] == v) {
        if (flag == 0) {
          Rf_unprotect(nprot);
          return 1;
        }
        // A flagged match must not end the search, since a later unflagged edge still turns the
        // answer into 1. The break counts this edge once even if v is listed twice.
        missing++;
        break;
      }
    }
  }
  SEXP dir = Rf_protect(
      Rf_coerceVector(ref_list_element(ref_list_element(x, "gal"), "directed"), LGLSXP));
  nprot++;
  // In a directed network the edges leaving u settle the answer. Otherwise the edges arriving at u
  // are scanned too, with missing carried over from the first scan.
  if (LOGICAL(dir)[0] != 0) {
    Rf_unprotect(nprot);
    return (missing > 0 && ignore_missing == 0) ? R_NaInt : 0;
  }
  SEXP in_ids =
      Rf_protect(Rf_coerceVector(VECTOR_ELT(ref_list_element(x, "iel"), u - 1), INTSXP));
  nprot++;
  for (int i = 0; i < Rf_length(in_ids); i++) {
    SEXP rec = VECTOR_ELT(mel, INTEGER(in_ids)[i] - 1);
    int flag = INTEGER(ref_list_element(ref_list_element(rec, "atl"), "na"))[0];
    SEXP outl = Rf_protect(Rf_coerceVector(ref_list_element(rec, "outl"), INTSXP));
    nprot++;
    for (int j = 0; j < Rf_length(outl); j++) {
      if (INTEGER(outl)[j] == v) {
        if (flag == 0) {
          Rf_unprotect(nprot);
          return 1;
        }
        missing++;
        break;
      }
    }
  }
  Rf_unprotect(nprot);
  return (missing > 0 && ignore_missing == 0) ? R_NaInt : 0;
}

// Truncation toward zero; a value no int holds counts as 0 vertices.
int ref_count(double n) {
  // Written as a negated range test so that NaN also gives 0. The open bounds admit values that
  // truncate into range, such as 2147483647.9, which becomes 2147483647.
  if (!(n > -2147483649.0 && n < 2147483648.0)) return 0;
  return (int)n;
}

// One Fruchterman-Reingold run; joined(a, b) says whether the pair attracts.
template <class Joined>
void ref_fr(int n, int P, double M, double A, double gamma, double rho, double* x,
            double* y, Joined joined) {
  double k = sqrt(A / n);
  double* dx = (double*)R_alloc(n > 0 ? n : 0, sizeof(double));
  double* dy = (double*)R_alloc(n > 0 ? n : 0, sizeof(double));
  if (P < 0) return;
  // Makes P + 1 passes with a falling limit t on each move. With M = 10, P = 4 and gamma = 1 the
  // limits are 10, 7.5, 5, 2.5 and 0, so the last pass moves nothing.
  for (int i = P; i >= 0; i--) {
    double ratio = (P == 0) ? 0.0 : (double)i / (double)P;
    double t = M * pow(ratio, gamma);
    if (n <= 0) continue;
    for (int v = 0; v < n; v++) {
      dx[v] = 0.0;
      dy[v] = 0.0;
    }
    for (int a = 0; a <= n - 2; a++) {
      for (int b = a + 1; b <= n - 1; b++) {
        double xd = x[a] - x[b];
        double yd = y[a] - y[b];
        double d = sqrt(xd * xd + yd * yd);
        double ux = xd / d;
        double uy = yd / d;
        // Repulsion that turns into a pull once d cubed exceeds rho. With k = 2 and rho = 1000, f
        // is 4 * (0.2 - 0.025) = 0.7 at d = 5, and zero at d = 10.
        double f = (k * k) * ((1.0 / d) - ((d * d) / rho));
        dx[a] = dx[a] + ux * f;
        dx[b] = dx[b] - ux * f;
        dy[a] = dy[a] + uy * f;
        dy[b] = dy[b] - uy * f;
        if (joined(a, b)) {
          // Joined pairs also pull together by d squared over k, which is 12.5 for d = 5 and k =
          // 2.
          double g = (d * d) / k;
          dx[a] = dx[a] - ux * g;
          dx[b] = dx[b] + ux * g;
          dy[a] = dy[a] - uy * g;
          dy[b] = dy[b] + uy * g;
        }
      }
    }
    // Vertices move after all pairs have been summed, so every force in a pass is based on the
    // same positions. A displacement longer than t is shortened to length t and keeps its
    // direction.
    for (int v = 0; v < n; v++) {
      double l = sqrt(dx[v] * dx[v] + dy[v] * dy[v]);
      if (l > t) {
        dx[v] = dx[v] * (t / l);
        dy[v] = dy[v] * (t / l);
      }
      x[v] = x[v] + dx[v];
      y[v] = y[v] + dy[v];
    }
  }
}

}  // namespace

extern "C" {

SEXP kvr_6_list_element(SEXP list, SEXP name) {
  return ref_list_element(list, R_CHAR(STRING_ELT(name, 0)));
}

// Adjacency of every ordered pair (u, v), u, v = 1..n, as an n x n integer matrix.
SEXP kvr_6_adjacency(SEXP x, SEXP n_sexp, SEXP ignore_missing) {
  int n = INTEGER(n_sexp)[0];
  // Stays protected through the loops because ref_is_adjacent allocates while it coerces vectors.
  SEXP out = Rf_protect(Rf_allocMatrix(INTSXP, n, n));
  for (int u = 1; u <= n; u++)
    for (int v = 1; v <= n; v++) INTEGER(out)
  [(u - 1) + (v - 1) * n] = ref_is_adjacent(x, u, v, INTEGER(ignore_missing)[0]);
  Rf_unprotect(1);
  return out;
}

// Kamada-Kawai annealing on copies of x and y; returns list(x, y).
SEXP kvr_6_kamada_kawai(SEXP n_sexp, SEXP sweeps_sexp, SEXP targets, SEXP t0_sexp,
                        SEXP cool_sexp, SEXP k_sexp, SEXP sigma_sexp, SEXP x_in,
                        SEXP y_in) {
  int n = ref_count(REAL(n_sexp)[0]);
  int sweeps = INTEGER(sweeps_sexp)[0];
  double T0 = REAL(t0_sexp)[0];
  double cool = REAL(cool_sexp)[0];
  double K = REAL(k_sexp)[0];
  double sigma = REAL(sigma_sexp)[0];
  SEXP out = Rf_protect(Rf_allocVector(VECSXP, 2));
  SEXP xs = Rf_duplicate(x_in);
  SET_VECTOR_ELT(out, 0, xs);
  SEXP ys = Rf_duplicate(y_in);
  SET_VECTOR_ELT(out, 1, ys);
  double* x = REAL(xs);
  double* y = REAL(ys);
  double* e_all = REAL(targets);
  GetRNGstate();
  double T = T0;
  for (int s = 0; s < sweeps; s++) {
    for (int i = 0; i < n; i++) {
      // The proposal spread shrinks with the temperature: sigma = 2 and cool = 0.5 give 2, 1, 0.5
      // over three sweeps. Each vertex draws x, then y, then the uniform, and this order fixes the
      // random stream.
      double sd = sigma * T / T0;
      double cx = Rf_rnorm(x[i], sd);
      double cy = Rf_rnorm(y[i], sd);
      double delta = 0.0;
      for (int j = 0; j < n; j++) {
        if (j == i) continue;
        double e = e_all[i + j * n];
        double d_old =
            sqrt((x[i] - x[j]) * (x[i] - x[j]) + (y[i] - y[j]) * (y[i] - y[j]));
        double d_new = sqrt((cx - x[j]) * (cx - x[j]) + (cy - y[j]) * (cy - y[j]));
        // Positive when the candidate lies nearer its target distance. With K = 1, e = 2, d_old =
        // 4 and d_new = 3 the term is (4 - 1) / 4 = 0.75.
        delta =
            delta + K * ((d_old - e) * (d_old - e) - (d_new - e) * (d_new - e)) / (e * e);
      }
      double u = Rf_runif(0.0, 1.0);
      // log(u) is negative, so a move with delta of zero or more is accepted. Later vertices in
      // the same sweep already see the new position.
      if (log(u) < delta / T) {
        x[i] = cx;
        y[i] = cy;
      }
    }
    if (s != sweeps - 1) T = T * cool;
  }
  PutRNGstate();
  Rf_unprotect(1);
  return out;
}

// Array-style force layout on copies; adjacency is an integer n x n matrix.
SEXP kvr_6_fr_array(SEXP adj, SEXP n_sexp, SEXP p_sexp, SEXP m_sexp, SEXP a_sexp,
                    SEXP g_sexp, SEXP r_sexp, SEXP x_in, SEXP y_in) {
  int n = ref_count(REAL(n_sexp)[0]);
  int* m = INTEGER(adj);
  SEXP out = Rf_protect(Rf_allocVector(VECSXP, 2));
  SEXP xs = Rf_duplicate(x_in);
  SET_VECTOR_ELT(out, 0, xs);
  SEXP ys = Rf_duplicate(y_in);
  SET_VECTOR_ELT(out, 1, ys);
  // A nonzero entry in either direction joins the pair, and NA counts as nonzero.
  ref_fr(n, INTEGER(p_sexp)[0], REAL(m_sexp)[0], REAL(a_sexp)[0], REAL(g_sexp)[0],
         REAL(r_sexp)[0], REAL(xs), REAL(ys),
         [&](int a, int b) { return m[a + b * n] != 0 || m[b + a * n] != 0; });
  Rf_unprotect(1);
  return out;
}

// Object-style force layout on a copy of coord, asking our own adjacency test for
// every pair in every pass.
SEXP kvr_6_fr_object(SEXP network, SEXP passes, SEXP params, SEXP coord) {
  SEXP nv = Rf_protect(
      Rf_coerceVector(ref_list_element(ref_list_element(network, "gal"), "n"), INTSXP));
  int n = INTEGER(nv)[0];
  int P = (int)REAL(passes)[0];
  double* par = REAL(params);
  SEXP out = Rf_protect(Rf_duplicate(coord));
  double* x = REAL(out);
  // coord is stored by column, so the y values start n entries after the x values.
  double* y = REAL(out) + n;
  // Missing edges are not ignored here: NA differs from 0, so a pair linked by a flagged edge
  // attracts as well.
  ref_fr(n, P, par[0], par[1], par[2], par[3], x, y, [&](int a, int b) {
    if (ref_is_adjacent(network, a + 1, b + 1, 0) != 0) return true;
    return ref_is_adjacent(network, b + 1, a + 1, 0) != 0;
  });
  Rf_unprotect(2);
  return out;
}

}  // extern "C"
