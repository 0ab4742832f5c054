// Readers of R's network object, and the one-pass reading of such an object for the
// object-style Fruchterman-Reingold layout. R calls here may longjmp (coercion,
// allocation, Rf_error), so nothing in this file owns a C++ object with a destructor.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "layout/internal.h"
#include "layout/layout.h"

namespace kv::layout {

namespace {

// Element `name` of the network object, which must be a list.
SEXP network_list(SEXP x, const char* name, const char* routine) {
  if (TYPEOF(x) != VECSXP) Rf_error("%s(): the network object must be a list", routine);
  SEXP element = getListElement(x, name);
  if (TYPEOF(element) != VECSXP)
    Rf_error("%s(): the network object has no list \"%s\"", routine, name);
  return element;
}

// First element of "gal" -> name coerced to `type`, as an int (NA stays R's NA).
int graph_attribute(SEXP x, const char* name, SEXPTYPE type, const char* routine) {
  SEXP gal = network_list(x, "gal", routine);
  SEXP value = getListElement(gal, name);
  if (!Rf_isVectorAtomic(value) || XLENGTH(value) < 1)
    Rf_error("%s(): the network object's \"gal\" has no \"%s\" value", routine, name);
  SEXP coerced = PROTECT(Rf_coerceVector(value, type));
  const int result = type == LGLSXP ? LOGICAL(coerced)[0] : INTEGER(coerced)[0];
  UNPROTECT(1);
  return result;
}

bool holds_numbers(SEXP v) {
  return TYPEOF(v) == INTSXP || TYPEOF(v) == LGLSXP || TYPEOF(v) == REALSXP;
}

// The edge ids of vertex `vertex` (1-based) in the list of edge lists `lists`
// ("oel" or "iel"), coerced to integer. Unprotected: the caller protects it.
SEXP vertex_edges(SEXP lists, const char* lists_name, int vertex, const char* routine) {
  if (vertex < 1 || vertex > XLENGTH(lists))
    Rf_error("%s(): vertex %d is outside the network's \"%s\" (%lld vertices)", routine,
             vertex, lists_name, static_cast<long long>(XLENGTH(lists)));
  SEXP ids = VECTOR_ELT(lists, vertex - 1);
  if (ids != R_NilValue && !holds_numbers(ids))
    Rf_error("%s(): element %d of the network's \"%s\" must hold edge ids", routine,
             vertex, lists_name);
  return Rf_coerceVector(ids, INTSXP);
}

// The record of edge id e, which must exist in "mel".
SEXP edge_record(SEXP mel, int e, int vertex, const char* routine) {
  if (e == NA_INTEGER || e < 1 || e > XLENGTH(mel)) {
    char shown[16];
    if (e == NA_INTEGER)
      std::strcpy(shown, "NA");
    else
      std::snprintf(shown, sizeof shown, "%d", e);
    Rf_error(
        "%s(): edge id %s of vertex %d is outside the network's \"mel\" (%lld edges)",
        routine, shown, vertex, static_cast<long long>(XLENGTH(mel)));
  }
  SEXP record = VECTOR_ELT(mel, e - 1);
  if (TYPEOF(record) != VECSXP)
    Rf_error("%s(): edge %d of vertex %d has no edge record in the network's \"mel\"",
             routine, e, vertex);
  return record;
}

// "atl" -> "na" of an edge record, read as an integer without coercion.
int missing_flag(SEXP record, int e, const char* routine) {
  SEXP atl = getListElement(record, "atl");
  SEXP na = TYPEOF(atl) == VECSXP ? getListElement(atl, "na") : R_NilValue;
  if ((TYPEOF(na) != LGLSXP && TYPEOF(na) != INTSXP) || XLENGTH(na) < 1)
    Rf_error("%s(): edge %d has no logical \"atl\" -> \"na\" flag", routine, e);
  return INTEGER(na)[0];
}

// The vertex ids "inl" or "outl" of an edge record, unconverted but checked.
SEXP edge_ends(SEXP record, const char* name, int e, const char* routine) {
  SEXP ends = getListElement(record, name);
  if (!holds_numbers(ends))
    Rf_error("%s(): edge %d has no \"%s\" vertex ids", routine, e, name);
  return ends;
}

bool contains(SEXP ids, int v) {
  const int* p = INTEGER(ids);
  const R_xlen_t count = XLENGTH(ids);
  for (R_xlen_t i = 0; i < count; ++i)
    if (p[i] == v) return true;
  return false;
}

// One half of the adjacency test: the edges of u in `lists` whose `ends` hold v.
// Returns 1 at the first observed match; counts missing matches into *missing.
// Each coerced vector is released before the next one is made, so the protection
// stack stays at two entries however many edges u has.
int scan_edges(SEXP x, SEXP mel, const char* lists_name, const char* ends_name, int u,
               int v, int* missing, const char* routine) {
  SEXP ids =
      PROTECT(vertex_edges(network_list(x, lists_name, routine), lists_name, u, routine));
  const R_xlen_t count = XLENGTH(ids);
  for (R_xlen_t i = 0; i < count; ++i) {
    const int e = INTEGER(ids)[i];
    SEXP record = edge_record(mel, e, u, routine);
    const int flag = missing_flag(record, e, routine);
    SEXP ends =
        PROTECT(Rf_coerceVector(edge_ends(record, ends_name, e, routine), INTSXP));
    const bool hit = contains(ends, v);
    UNPROTECT(1);
    if (!hit) continue;
    if (flag == 0) {
      UNPROTECT(1);
      return 1;
    }
    ++*missing;
  }
  UNPROTECT(1);
  return 0;
}

}  // namespace

}  // namespace kv::layout

KV_EXPORT SEXP getListElement(SEXP list, const char* str) {
  // A list without names (or not a list at all) has no element of any name.
  if (TYPEOF(list) != VECSXP) return R_NilValue;
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  const R_xlen_t count = std::min(XLENGTH(list), XLENGTH(names));
  for (R_xlen_t i = 0; i < count; ++i)
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), str) == 0) return VECTOR_ELT(list, i);
  return R_NilValue;
}

KV_EXPORT SEXP getNetworkAttribute(SEXP x, const char* str) {
  return getListElement(getListElement(x, "gal"), str);
}

KV_EXPORT int isDirected(SEXP x) {
  return kv::layout::graph_attribute(x, "directed", LGLSXP, "isDirected");
}

KV_EXPORT int networkSize(SEXP x) {
  return kv::layout::graph_attribute(x, "n", INTSXP, "networkSize");
}

KV_EXPORT int isAdjacent(SEXP x, int u, int v, int ignoreMissing) {
  using namespace kv::layout;
  const char* routine = "isAdjacent";
  SEXP mel = network_list(x, "mel", routine);
  int missing = 0;
  if (scan_edges(x, mel, "oel", "inl", u, v, &missing, routine) == 1) return 1;
  const bool directed = graph_attribute(x, "directed", LGLSXP, routine) != 0;
  if (!directed && scan_edges(x, mel, "iel", "outl", u, v, &missing, routine) == 1)
    return 1;
  return missing > 0 && ignoreMissing == 0 ? R_NaInt : 0;
}

namespace kv::layout {

namespace {

// Calls visit(u, w) for every vertex id w in the `ends` of every edge that the list
// `lists_name` gives vertex u, u = 1, ..., n, checking each edge on the way. With
// coerce false it only checks and visits w = the count of ids (no coercion).
template <class Visit>
void walk_edge_lists(SEXP x, SEXP mel, const char* lists_name, const char* ends_name,
                     int n, bool coerce, const char* routine, Visit&& visit) {
  SEXP lists = network_list(x, lists_name, routine);
  if (XLENGTH(lists) < n)
    Rf_error("%s(): the network's \"%s\" has %lld elements, fewer than its %d vertices",
             routine, lists_name, static_cast<long long>(XLENGTH(lists)), n);
  for (int u = 1; u <= n; ++u) {
    SEXP ids = PROTECT(vertex_edges(lists, lists_name, u, routine));
    const R_xlen_t count = XLENGTH(ids);
    for (R_xlen_t i = 0; i < count; ++i) {
      const int e = INTEGER(ids)[i];
      SEXP record = edge_record(mel, e, u, routine);
      missing_flag(record, e, routine);
      SEXP ends = edge_ends(record, ends_name, e, routine);
      if (!coerce) {
        visit(u, static_cast<int>(std::min<R_xlen_t>(XLENGTH(ends), 2147483647)));
        continue;
      }
      ends = PROTECT(Rf_coerceVector(ends, INTSXP));
      const int* w = INTEGER(ends);
      const R_xlen_t m = XLENGTH(ends);
      for (R_xlen_t j = 0; j < m; ++j) visit(u, w[j]);
      UNPROTECT(1);
    }
    UNPROTECT(1);
  }
}

double first_number(SEXP v, const char* what, const char* routine) {
  if ((TYPEOF(v) != REALSXP && TYPEOF(v) != INTSXP) || XLENGTH(v) < 1)
    Rf_error("%s(): %s must be a numeric vector", routine, what);
  return TYPEOF(v) == REALSXP ? REAL(v)[0]
                              : (INTEGER(v)[0] == NA_INTEGER ? NA_REAL : INTEGER(v)[0]);
}

}  // namespace

FgCall read_fg_call(SEXP network, SEXP passes, SEXP parameters, SEXP coord) {
  const char* routine = "network_layout_fg_R";
  FgCall call{};

  const double p = first_number(passes, "the pass count", routine);
  if (ISNAN(p)) Rf_error("%s(): the pass count must be a number, not NA", routine);
  if (!(p > -2147483649.0 && p < 2147483648.0))
    Rf_error("%s(): the pass count must be a number in the integer range, not %g",
             routine, p);
  call.passes = static_cast<int>(p);
  if ((TYPEOF(parameters) != REALSXP && TYPEOF(parameters) != INTSXP) ||
      XLENGTH(parameters) < 4)
    Rf_error(
        "%s(): the parameters must be a numeric vector of (maximum displacement, area, "
        "cooling exponent, repulsion)",
        routine);
  SEXP values = PROTECT(Rf_coerceVector(parameters, REALSXP));
  call.max_step = REAL(values)[0];
  call.area = REAL(values)[1];
  call.cooling = REAL(values)[2];
  call.repulsion = REAL(values)[3];
  UNPROTECT(1);

  const int n = graph_attribute(network, "n", INTSXP, routine);
  if (n == NA_INTEGER || n < 0)
    Rf_error("%s(): the network object's \"gal\" -> \"n\" must be a non-negative count",
             routine);
  call.n = n;
  if (TYPEOF(coord) != REALSXP || !Rf_isMatrix(coord) || Rf_nrows(coord) != n ||
      Rf_ncols(coord) != 2)
    Rf_error("%s(): the coordinates must be a %d x 2 double matrix", routine, n);
  call.x = REAL(coord);
  call.y = call.x + n;
  call.dx = scratch_doubles(n);
  call.dy = scratch_doubles(n);

  // isAdjacent(a, b) or isAdjacent(b, a) is non-zero exactly when some edge listed for
  // a or b in "oel" (or, undirected, in "iel") has the other among its far ends,
  // observed or missing alike: that relation, read once.
  SEXP mel = network_list(network, "mel", routine);
  const bool directed = graph_attribute(network, "directed", LGLSXP, routine) != 0;
  std::size_t listed = 0;
  auto count_ends = [&](int, int m) { listed += static_cast<std::size_t>(m); };
  walk_edge_lists(network, mel, "oel", "inl", n, false, routine, count_ends);
  if (!directed)
    walk_edge_lists(network, mel, "iel", "outl", n, false, routine, count_ends);

  int* low = reinterpret_cast<int*>(R_alloc(listed, sizeof(int)));
  int* high = reinterpret_cast<int*>(R_alloc(listed, sizeof(int)));
  std::size_t pairs = 0;
  auto keep_pair = [&](int u, int w) {
    if (w == NA_INTEGER || w < 1 || w > n || w == u || pairs == listed) return;
    low[pairs] = std::min(u, w) - 1;
    high[pairs] = std::max(u, w) - 1;
    ++pairs;
  };
  walk_edge_lists(network, mel, "oel", "inl", n, true, routine, keep_pair);
  if (!directed)
    walk_edge_lists(network, mel, "iel", "outl", n, true, routine, keep_pair);

  // Bucket the pairs by their lower vertex, then sort and deduplicate every bucket.
  std::size_t* start = reinterpret_cast<std::size_t*>(
      R_alloc(static_cast<std::size_t>(n) + 1, sizeof(std::size_t)));
  std::fill(start, start + n + 1, std::size_t{0});
  for (std::size_t q = 0; q < pairs; ++q) ++start[low[q] + 1];
  for (int a = 0; a < n; ++a) start[a + 1] += start[a];
  int* partner = reinterpret_cast<int*>(R_alloc(pairs, sizeof(int)));
  std::size_t* fill = reinterpret_cast<std::size_t*>(
      R_alloc(static_cast<std::size_t>(n) + 1, sizeof(std::size_t)));
  std::copy(start, start + n + 1, fill);
  for (std::size_t q = 0; q < pairs; ++q) partner[fill[low[q]]++] = high[q];
  std::size_t kept = 0;
  for (int a = 0; a < n; ++a) {
    int* first = partner + start[a];
    int* last = partner + start[a + 1];
    std::sort(first, last);
    last = std::unique(first, last);
    start[a] = kept;
    for (int* q = first; q != last; ++q) partner[kept++] = *q;
  }
  start[n] = kept;
  call.joined = JoinedPairs{start, partner};
  return call;
}

double* scratch_doubles(int n) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  return reinterpret_cast<double*>(R_alloc(count, sizeof(double)));
}

}  // namespace kv::layout
