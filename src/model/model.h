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

#endif
