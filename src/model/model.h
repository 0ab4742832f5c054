// Exported names of the model subsystem: the term registry and the change-statistic
// signature, degree bounds, and the pseudo-likelihood data.
#ifndef KORVANE_MODEL_MODEL_H
#define KORVANE_MODEL_MODEL_H

#include <cstdint>

#include "edgestore/edgestore.h"
#include "host/host.h"

struct ModelOption;

// Every term's change-statistic function: m toggles (heads[k], tails[k]), the term's
// record and the network. Writes the term's n_stats total changes to stat_buf and
// leaves the network as it found it.
typedef void (*ChangeStatisticFn)(int m, std::uint32_t* heads, std::uint32_t* tails,
                                  ModelOption* term, GraphHandle handle);

struct ModelOption {
  ChangeStatisticFn stat_fn;
  double* attr_data;
  int n_stats;
  double* stat_buf;
  int n_inputs;
  double* input_data;
};

// The model registry.
KV_EXPORT int n_options;
KV_EXPORT ModelOption* selected_options;
KV_EXPORT int n_param;
KV_EXPORT double* change_statistics;
KV_EXPORT int g_fDistanceMetric;

// 1 = built; 0 = a description error (message printed) or an allocation failure. Each
// term t resolves to the routine d_t of its package. ModelDestroy releases everything
// a build took, also after a failed one.
KV_EXPORT int ModelInitialize(char* fnames, char* sonames, double* inputs);
KV_EXPORT void ModelDestroy(void);

// Degree bounds.
KV_EXPORT int g_fBoundDegByAttr;
KV_EXPORT int g_attrcount;
KV_EXPORT int* g_attribs;
KV_EXPORT int* g_maxout;
KV_EXPORT int* g_maxin;
KV_EXPORT int* g_minout;
KV_EXPORT int* g_minin;

// Installs bounds copied from the five tables (each `attriblength` ints, column-major
// n_nodes x classes) or, with condAllDegExact, fixed at the graph's current degrees.
// Replaces (and releases) the bounds of an earlier call.
KV_EXPORT void DegreeBoundInitialize(int* attribs, int* maxout, int* maxin, int* minout,
                                     int* minin, int condAllDegExact, int attriblength);

// Pseudo-likelihood data for dyads start..end (host entry point and its inner walk).
KV_EXPORT void plinfo_wrapper(double* heads, double* tails, double* dnedges, double* dn,
                              int* dflag, int* optionnum, char** fnames, char** sonames,
                              double* inputs, double* responsevec, double* covmat,
                              int* start, int* end);
KV_EXPORT void plinfoInitialize(double* responsevec, double* covmat, int* start, int* end,
                                GraphHandle handle);

// Dyad covariates of node attributes. Kind codes as the R objects carry them: 0 a
// caller's n x n matrix (column-major), 1 same category, 2 absolute gap, 3 sender's
// value, 4 receiver's value; x(i, j) for the ordered dyad i -> j is
// (x_i == x_j), |x_i - x_j|, x_i and x_j.
namespace kv::model {
enum class DyadKind { matrix = 0, same = 1, gap = 2, sender = 3, receiver = 4 };
// x(i, j) of an attribute kind (not a matrix) from the n attribute values.
double dyad_value(DyadKind kind, const double* values, int i, int j);
// One n x n block: x(i, j) at i n + j (row_major) or at j n + i, the diagonal 0 for
// an attribute kind; a matrix term (`values` its n x n column-major entries) is
// copied, its diagonal as given. O(n^2) on the worker pool.
void fill_dyad_block(DyadKind kind, const double* values, int n, bool row_major,
                     double* block);
}  // namespace kv::model

// .Call form: the blocks of every term of the list `terms` (the kinds' codes in
// `kinds`; a matrix as n x n doubles, an attribute as n doubles), after a block of
// ones when `intercept` is TRUE, in one double vector, row_major as above.
KV_EXPORT SEXP dyad_covariate_blocks_R(SEXP kinds, SEXP terms, SEXP node_count,
                                       SEXP intercept, SEXP row_major);

#endif
