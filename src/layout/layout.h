// Exported names of the layout subsystem: the readers of R's network object and the
// Kamada-Kawai and Fruchterman-Reingold layout entry points.
#ifndef KORVANE_LAYOUT_LAYOUT_H
#define KORVANE_LAYOUT_LAYOUT_H

#include "host/host.h"

// R's object handle, declared as Rinternals.h declares it so that this header does
// not pull R's headers into every file of the subsystem.
typedef struct SEXPREC* SEXP;

// Readers of the network object (a named R list with "gal", "mel", "oel", "iel").
// They only read it; each call walks the object afresh. A malformed object (an
// element missing or of the wrong type, an id outside the stored lists) raises an R
// error naming the reader.
KV_EXPORT SEXP getListElement(SEXP list, const char* str);
KV_EXPORT SEXP getNetworkAttribute(SEXP x, const char* str);
KV_EXPORT int isDirected(SEXP x);
KV_EXPORT int networkSize(SEXP x);
// 1 if an observed edge joins u to v (either direction when undirected); otherwise
// R's integer NA if only missing edges do and ignoreMissing is 0; otherwise 0.
// Cost: the edges of u, each scanned for v.
KV_EXPORT int isAdjacent(SEXP x, int u, int v, int ignoreMissing);

// Kamada-Kawai spring layout by simulated annealing; x and y updated in place. The
// first argument (registered as a numeric vector) is not read.
// Cost: sweeps * n * n. Draws two normals and one uniform per vertex and sweep.
KV_EXPORT void network_layout_kamadakawai_R(void* unused, double* node_count, int* sweeps,
                                            double* targets, double* initial_temperature,
                                            double* cooling, double* spring,
                                            double* step_sd, double* x, double* y);

// Fruchterman-Reingold force layout on an n x n adjacency matrix (column-major);
// x and y updated in place. Cost: (P + 1) * n * n / 2. No random numbers.
KV_EXPORT void network_layout_fruchtermanreingold_R(int* adjacency, double* node_count,
                                                    int* passes, double* max_step,
                                                    double* area, double* cooling,
                                                    double* repulsion, double* x,
                                                    double* y);

// The same layout on a network object; parameters are c(M, A, gamma, rho) and coord
// an n x 2 double matrix, updated in place and returned when nothing else shares it,
// otherwise copied first (the copy is returned: callers use the returned value). The
// joined pairs are read from the object once per call: O(edges) plus the layout's (P + 1)
// * n * n / 2.
KV_EXPORT SEXP network_layout_fg_R(SEXP network, SEXP passes, SEXP parameters,
                                   SEXP coord);

// The same layout on an edge list: edges holds the 0-based tails then the heads (an
// m x 2 integer matrix), either direction joining a pair, repeats and self-edges
// joining nothing more; passes is one integer, parameters c(M, A, gamma, rho) and coords
// the n x 2 double starting matrix. Returns a fresh n x 2 matrix of the coordinates the
// array-style entry point computes for the adjacency matrix of those edges.
// Cost: O(edges + n * n / 64) plus the layout's (P + 1) * n * n / 2.
KV_EXPORT SEXP network_layout_fr_edges_R(SEXP edges, SEXP passes, SEXP parameters,
                                         SEXP coords);

#endif
