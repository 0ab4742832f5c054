// The model term registry, d_latentcov and the degree bounds through their exported
// names, with the graph registry built by GraphInitialize inside an RNG bracket.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <stdexcept>
#include <vector>

#include "edgestore/edgestore.h"
#include "harness.h"
#include "model/model.h"

using kvt::named_list;

namespace {

SEXP reals(const double* v, int n) {
  if (v == nullptr) return R_NilValue;
  SEXP out = Rf_allocVector(REALSXP, n);
  for (int i = 0; i < n; ++i) REAL(out)[i] = v[i];
  return out;
}

SEXP ints(const int* v, int n) {
  if (v == nullptr) return R_NilValue;
  SEXP out = Rf_allocVector(INTSXP, n);
  for (int i = 0; i < n; ++i) INTEGER(out)[i] = v[i];
  return out;
}

// The graph's edges read from its out-trees, as a flat head, tail, head, tail, ...
std::vector<int> graph_edges() {
  std::vector<int> flat;
  for (std::uint32_t v = 1; v <= n_nodes; ++v) {
    if (outedges[v].value == 0) continue;
    for (std::uint32_t x = EdgetreeMinimum(outedges, v); x != 0;
         x = EdgetreeSuccessor(outedges, x)) {
      flat.push_back(static_cast<int>(v));
      flat.push_back(static_cast<int>(outedges[x].value));
    }
  }
  return flat;
}

GraphHandle build_graph(SEXP edges, SEXP nodes, SEXP directed) {
  n_nodes = static_cast<std::uint32_t>(Rf_asInteger(nodes));
  directed_flag = Rf_asInteger(directed);
  const int m = Rf_nrows(edges);
  std::vector<double> heads(m), tails(m);
  for (int e = 0; e < m; ++e) {
    heads[e] = REAL(edges)[e];
    tails[e] = REAL(edges)[e + m];
  }
  GetRNGstate();
  const GraphHandle g = GraphInitialize(heads.data(), tails.data(), m);
  PutRNGstate();
  return g;
}

}  // namespace

extern "C" {

SEXP kvt_find_latentcov(SEXP name, SEXP package) {
  DL_FUNC found =
      R_FindSymbol(CHAR(STRING_ELT(name, 0)), CHAR(STRING_ELT(package, 0)), nullptr);
  return Rf_ScalarLogical(found == reinterpret_cast<DL_FUNC>(&d_latentcov));
}

// Runs ModelInitialize and describes the registry; input positions are reported as
// indices into `inputs` (NA for a null pointer).
SEXP kvt_model_init(SEXP options, SEXP fnames, SEXP sonames, SEXP inputs, SEXP distance) {
  n_options = Rf_asInteger(options);
  g_fDistanceMetric = Rf_asInteger(distance);
  const int built =
      ModelInitialize(const_cast<char*>(CHAR(STRING_ELT(fnames, 0))),
                      const_cast<char*>(CHAR(STRING_ELT(sonames, 0))), REAL(inputs));
  const int k = built ? n_options : 0;
  SEXP terms = PROTECT(Rf_allocVector(VECSXP, k));
  for (int i = 0; i < k; ++i) {
    const ModelOption& t = selected_options[i];
    auto where = [&](const double* p) {
      return p == nullptr ? NA_INTEGER : static_cast<int>(p - REAL(inputs));
    };
    SET_VECTOR_ELT(terms, i,
                   named_list({{"latentcov", Rf_ScalarLogical(t.stat_fn == &d_latentcov)},
                               {"n_stats", Rf_ScalarInteger(t.n_stats)},
                               {"n_inputs", Rf_ScalarInteger(t.n_inputs)},
                               {"input_data", Rf_ScalarInteger(where(t.input_data))},
                               {"attr_data", Rf_ScalarInteger(where(t.attr_data))},
                               {"stat_buf", reals(t.stat_buf, t.n_stats)}}));
  }
  SEXP out = named_list(
      {{"built", Rf_ScalarInteger(built)},
       {"n_param", Rf_ScalarInteger(built ? n_param : NA_INTEGER)},
       {"change_statistics", built ? reals(change_statistics, n_param) : R_NilValue},
       {"terms", terms}});
  UNPROTECT(1);
  return out;
}

SEXP kvt_model_destroy() {
  ModelDestroy();
  return Rf_ScalarLogical(selected_options == nullptr && change_statistics == nullptr);
}

// d_latentcov on the graph built from `edges`, with a record declaring `n_stats`
// (stat_buf sized to hold max(n_stats, 3) + 1 values, the last a guard).
SEXP kvt_latentcov(SEXP edges, SEXP nodes, SEXP directed, SEXP heads, SEXP tails,
                   SEXP inputs, SEXP n_stats) {
  const GraphHandle g = build_graph(edges, nodes, directed);
  const std::vector<int> before = graph_edges();
  const int m = Rf_length(heads);
  std::vector<std::uint32_t> h(m), t(m);
  for (int k = 0; k < m; ++k) {
    h[k] = static_cast<std::uint32_t>(INTEGER(heads)[k]);
    t[k] = static_cast<std::uint32_t>(INTEGER(tails)[k]);
  }
  const int declared = Rf_asInteger(n_stats);
  const int size = (declared > 3 ? declared : 3) + 1;
  std::vector<double> buf(size, -99.0);
  ModelOption term{};
  term.stat_fn = &d_latentcov;
  term.n_stats = declared;
  term.stat_buf = buf.data();
  term.n_inputs = Rf_length(inputs);
  term.input_data = term.n_inputs ? REAL(inputs) : nullptr;
  term.attr_data = term.input_data;
  term.stat_fn(m, h.data(), t.data(), &term, g);
  const bool unchanged = graph_edges() == before && *g.n_edges * 2 == before.size();
  GraphDestroy();
  return named_list(
      {{"stats", reals(buf.data(), size)}, {"unchanged", Rf_ScalarLogical(unchanged)}});
}

// DegreeBoundInitialize after building the graph (or with n_nodes 0 when `nodes` is 0).
SEXP kvt_degree_bounds(SEXP edges, SEXP nodes, SEXP tables, SEXP exact, SEXP length) {
  build_graph(edges, nodes, Rf_ScalarInteger(1));
  int* t[5];
  for (int k = 0; k < 5; ++k) t[k] = INTEGER(VECTOR_ELT(tables, k));
  const int L = Rf_asInteger(length);
  DegreeBoundInitialize(t[0], t[1], t[2], t[3], t[4], Rf_asInteger(exact), L);
  GraphDestroy();
  return named_list({{"flag", Rf_ScalarInteger(g_fBoundDegByAttr)},
                     {"attrcount", Rf_ScalarInteger(g_attrcount)},
                     {"attribs", ints(g_attribs, L)},
                     {"maxout", ints(g_maxout, L)},
                     {"maxin", ints(g_maxin, L)},
                     {"minout", ints(g_minout, L)},
                     {"minin", ints(g_minin, L)}});
}

// Whether the graph and model registries hold nothing (after an entry point returned).
SEXP kvt_registries_released() {
  bool clear = indegree == nullptr && outdegree == nullptr &&
               selected_options == nullptr && change_statistics == nullptr;
  for (std::uint32_t i = 0; i < kv::edgestore::kTreeSlots && clear; ++i)
    clear = inedges[i].value == 0 && outedges[i].value == 0 && inedges[i].left == 0 &&
            outedges[i].left == 0 && inedges[i].right == 0 && outedges[i].right == 0;
  return Rf_ScalarLogical(clear);
}

// A foreign term (found by name in this test library) that raises an R error.
__attribute__((visibility("default"))) void d_kvt_raise(int, std::uint32_t*,
                                                        std::uint32_t*, ModelOption*,
                                                        GraphHandle) {
  Rf_error("kvt_raise was called");
}

// A foreign term that throws a C++ exception of its own.
__attribute__((visibility("default"))) void d_kvt_throw(int, std::uint32_t*,
                                                        std::uint32_t*, ModelOption*,
                                                        GraphHandle) {
  throw std::runtime_error("kvt_throw failed");
}

// A foreign term that never returns but checks for interrupts (a time limit stops it).
__attribute__((visibility("default"))) void d_kvt_spin(int, std::uint32_t*,
                                                       std::uint32_t*, ModelOption*,
                                                       GraphHandle) {
  for (;;) R_CheckUserInterrupt();
}

// A foreign term that calls the pseudo-likelihood entry point again, under the walk.
__attribute__((visibility("default"))) void d_kvt_reenter(int, std::uint32_t*,
                                                          std::uint32_t*,
                                                          ModelOption* term,
                                                          GraphHandle) {
  double heads[] = {1.0}, tails[] = {2.0}, edges = 1.0, nodes = 3.0;
  int directed = 0, options = 1, start = 1, end = 3;
  char names[] = "latentcov", packages[] = "korvane";
  char* fnames = names;
  char* sonames = packages;
  double inputs[] = {0, 3, 10, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  double response[3], statistics[9];
  plinfo_wrapper(heads, tails, &edges, &nodes, &directed, &options, &fnames, &sonames,
                 inputs, response, statistics, &start, &end);
  term->stat_buf[0] = 0.0;
}

// A foreign term that tries to rebuild and destroy the registries under the walk;
// writes 1 for each attempt that was refused.
__attribute__((visibility("default"))) void d_kvt_rebuild(int, std::uint32_t*,
                                                          std::uint32_t*,
                                                          ModelOption* term,
                                                          GraphHandle) {
  double heads[] = {1.0}, tails[] = {2.0};
  const GraphHandle graph = GraphInitialize(heads, tails, 1);
  char names[] = "kvt_dyad", packages[] = "korvane_native_tests";
  double inputs[] = {0, 2, 0};
  const int built = ModelInitialize(names, packages, inputs);
  GraphDestroy();
  ModelDestroy();
  const bool refused = graph.indegree == nullptr &&
                       kv::edgestore::last_build(kv::edgestore::Registry::graph).in_use;
  term->stat_buf[0] = refused ? 1.0 : 0.0;
  term->stat_buf[1] = built == 0 ? 1.0 : 0.0;
}

// A foreign term writing the dyad's head and tail: checks the calling convention.
__attribute__((visibility("default"))) void d_kvt_dyad(int m, std::uint32_t* heads,
                                                       std::uint32_t* tails,
                                                       ModelOption* term, GraphHandle) {
  term->stat_buf[0] = m == 1 ? heads[0] : -1.0;
  term->stat_buf[1] = m == 1 ? tails[0] : -1.0;
}

// A foreign edges term: the change in the edge count for toggling the dyad.
__attribute__((visibility("default"))) void d_kvt_edges(int m, std::uint32_t* heads,
                                                        std::uint32_t* tails,
                                                        ModelOption* term,
                                                        GraphHandle handle) {
  double change = 0.0;
  for (int k = 0; k < m; ++k)
    change += EdgetreeSearch(heads[k], tails[k], handle.outedges) != 0 ? -1.0 : 1.0;
  term->stat_buf[0] = change;
}

}  // extern "C"
