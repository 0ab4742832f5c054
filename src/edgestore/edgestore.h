// Exported names of the edge store: binary search trees of half-edges in fixed slot
// arrays, the three graph registries built on them, and geodesic distances.
#ifndef KORVANE_EDGESTORE_EDGESTORE_H
#define KORVANE_EDGESTORE_EDGESTORE_H

#include <cstddef>
#include <cstdint>

#include "host/host.h"

// One slot of a tree array. Slot 0 is the null index, slots 1..n_nodes are the roots
// (node v's tree lives at slot v), the rest is the pool; `value` 0 marks a free slot.
struct EdgetreeNode {
  std::uint32_t value;
  std::uint32_t parent;
  std::uint32_t left;
  std::uint32_t right;
};

// One registry, by pointers to its globals; passed by value and owns nothing.
struct GraphHandle {
  EdgetreeNode* inedges;
  EdgetreeNode* outedges;
  int* directed_flag;
  std::uint32_t* n_nodes;
  std::uint32_t* n_edges;
  std::uint32_t* next_inedge;
  std::uint32_t* next_outedge;
  int* indegree;
  int* outdegree;
  int* designempty;
};

// C++ names the native tests reach in the loaded library.
#define KV_EDGESTORE_API __attribute__((visibility("default")))

namespace kv::edgestore {
// Slots per tree array: enough for the networks the pseudo-likelihood code is used on
// (about 100k half-edges per direction) at 1.6 MB per array, allocated once.
inline constexpr std::uint32_t kTreeSlots = 100000;
// Largest node count a registry can hold: every node needs its own root slot.
inline constexpr std::uint32_t kMaxNodes = kTreeSlots - 1;
}  // namespace kv::edgestore

// Tree operations. Each costs one root-to-leaf path.
KV_EXPORT std::uint32_t EdgetreeSearch(std::uint32_t a, std::uint32_t b,
                                       EdgetreeNode* edges);
KV_EXPORT std::uint32_t EdgetreeSuccessor(EdgetreeNode* edges, std::uint32_t x);
KV_EXPORT std::uint32_t EdgetreeMinimum(EdgetreeNode* edges, std::uint32_t x);
// Refuses (and changes nothing) when b needs a pool slot and none is left below
// kTreeSlots; AddEdgeToTrees reports that case, this single-tree form cannot.
KV_EXPORT void AddHalfedgeToTree(std::uint32_t a, std::uint32_t b, EdgetreeNode* edges,
                                 std::uint32_t* next_edge);
KV_EXPORT int DeleteHalfedgeFromTree(std::uint32_t a, std::uint32_t b,
                                     EdgetreeNode* edges, std::uint32_t* next_edge);
KV_EXPORT void InOrderTreeWalk(EdgetreeNode* edges, std::uint32_t x);
KV_EXPORT void printedge(std::uint32_t x, EdgetreeNode* edges);

// Shared by the three registries.
KV_EXPORT std::uint32_t n_nodes;
KV_EXPORT int directed_flag;

// The graph.
KV_EXPORT EdgetreeNode inedges[kv::edgestore::kTreeSlots];
KV_EXPORT EdgetreeNode outedges[kv::edgestore::kTreeSlots];
KV_EXPORT std::uint32_t n_edges;
KV_EXPORT std::uint32_t next_inedge;
KV_EXPORT std::uint32_t next_outedge;
KV_EXPORT int* indegree;
KV_EXPORT int* outdegree;

// The second graph.
KV_EXPORT EdgetreeNode inedges0[kv::edgestore::kTreeSlots];
KV_EXPORT EdgetreeNode outedges0[kv::edgestore::kTreeSlots];
KV_EXPORT std::uint32_t n_edges0;
KV_EXPORT std::uint32_t next_inedge0;
KV_EXPORT std::uint32_t next_outedge0;
KV_EXPORT int* indegree0;
KV_EXPORT int* outdegree0;

// The design.
KV_EXPORT EdgetreeNode minedges[kv::edgestore::kTreeSlots];
KV_EXPORT EdgetreeNode moutedges[kv::edgestore::kTreeSlots];
KV_EXPORT std::uint32_t n_medges;
KV_EXPORT std::uint32_t next_minedge;
KV_EXPORT std::uint32_t next_moutedge;
KV_EXPORT int* mindegree;
KV_EXPORT int* moutdegree;
KV_EXPORT int designempty;

// Registry operations. The initialisers draw one unif_rand per edge (inside the
// caller's RNG bracket) and return the caller's heads/tails permuted and truncated.
// A registry that could not be built (see kv::edgestore::last_build) comes back with
// null degree arrays.
KV_EXPORT GraphHandle GraphInitialize(double* heads, double* tails, int nedges);
KV_EXPORT GraphHandle GraphInitialize0(double* heads, double* tails, int nedges);
KV_EXPORT GraphHandle DesignInitialize(double* heads, double* tails, int nedges);
// 1 = added, 0 = already present, -1 = refused for want of a pool slot (nothing changed).
KV_EXPORT int AddEdgeToTrees(std::uint32_t head, std::uint32_t tail, GraphHandle handle);
KV_EXPORT int DeleteEdgeFromTrees(std::uint32_t head, std::uint32_t tail,
                                  GraphHandle handle);
// 1 = present afterwards, 0 = absent afterwards, -1 = an addition was refused.
KV_EXPORT int ToggleEdge(std::uint32_t head, std::uint32_t tail, GraphHandle handle);
KV_EXPORT void GraphDestroy(void);
KV_EXPORT void GraphDestroy0(void);
KV_EXPORT void DesignDestroy(void);
KV_EXPORT std::uint32_t DesignMissing(std::uint32_t a, std::uint32_t b,
                                      GraphHandle handle);

// Geodesic distances by breadth-first search over a sorted pair list (host entry points).
KV_EXPORT void node_geodesics(int* edgelist, int* n, int* nodelist, int* edges,
                              int* nodecolor, int* dist, int* queue, int* source);
KV_EXPORT void geodesic_matrix(int* edgelist, int* n, int* nodelist, int* edges,
                               int* nodecolor, int* dist, int* queue);
// .Call form: the n x n matrix of distances (n = length(nodelist)) from the row node
// to the column node, allocated once and written in place; unreachable pairs hold n,
// or Inf in a double matrix when unreachable_infinite is TRUE. O(n (n + pairs)).
KV_EXPORT SEXP geodesic_distances_R(SEXP edgelist, SEXP nodelist,
                                    SEXP unreachable_infinite);
// Hop distances from `landmark_count` landmarks chosen by farthest-point search
// (lowest number on ties). Fills `landmarks` (1-based) and `dist`, one block of n per
// landmark, unreachable = n. O(k (n + pairs) + pairs log n) time, O(n) working memory.
KV_EXPORT void landmark_geodesics(int* edgelist, int* n, int* nodelist, int* edges,
                                  int* landmark_count, int* landmarks, int* dist);

namespace kv::edgestore {
// Breadth-first search of one 1-based source over the sorted pair list; unreachable
// nodes keep the distance n. Returns the number of nodes queued. O(n + pairs).
int search_from(const int* edgelist, int n, const int* nodelist, int pairs, int* color,
                int* dist, int* queue, int source);
// Throws unless every pair entry is a node 1..n and every node index is non-negative:
// the entries come straight from R and would otherwise index past the arrays.
void check_input(const int* edgelist, int n, const int* nodelist, int pairs);
}  // namespace kv::edgestore

// The library's own change statistic, the model term latentcov (signature of
// ChangeStatisticFn, model/model.h): the dyadic covariate summed over mutual dyads,
// dyads with only the downward edge, and dyads with only the upward edge.
struct ModelOption;
KV_EXPORT void d_latentcov(int ntoggles, std::uint32_t* heads, std::uint32_t* tails,
                           ModelOption* term, GraphHandle handle);

namespace kv::edgestore {
// latentcov's covariate dimension n when its inputs hold the whole n x n matrix (row h
// from input_data + 1 + (h - 1) n), else 0.
std::size_t latentcov_dimension(const ModelOption& term);
// Adds to s[0..2] the change of toggling (h, t): E and R say whether h -> t and t -> h
// are present, upward whether t > h, x the covariate of (h, t).
inline void latentcov_add(bool E, bool R, bool upward, double x, double* s) {
  if (R && E) {
    s[0] -= x;
    if (upward)
      s[1] += x;
    else
      s[2] += x;
  } else if (R) {
    if (upward)
      s[1] -= x;
    else
      s[2] -= x;
    s[0] += x;
  } else if (E) {
    if (upward)
      s[2] -= x;
    else
      s[1] -= x;
  } else {
    if (upward)
      s[2] += x;
    else
      s[1] += x;
  }
}
}  // namespace kv::edgestore

namespace kv::edgestore {

enum class Registry { graph, second_graph, design };

// What the most recent initialisation of a registry could not do. A registry is usable
// only when `built`; refused edges are missing from it.
struct BuildReport {
  bool built = false;               // degree arrays allocated and n_nodes within range
  bool too_many_nodes = false;      // n_nodes above kMaxNodes; nothing was touched
  bool no_memory = false;           // a degree array could not be allocated
  std::uint32_t pool_refused = 0;   // edges refused because a tree's pool was full
  std::uint32_t range_refused = 0;  // edges with a node number outside 1..n_nodes
  bool in_use = false;              // refused during a walk (RegistryWalk); untouched
};
KV_EDGESTORE_API BuildReport last_build(Registry registry);

// The allocator of the degree arrays (std::calloc by default); tests swap in a failing
// one. Returns the previous allocator.
using DegreeAllocator = void* (*)(std::size_t count, std::size_t size);
KV_EDGESTORE_API DegreeAllocator set_degree_allocator(DegreeAllocator allocator);

// Holds the global registries for one entry point while it lives. A second claim
// while one is held (a model term calling back into the library under a walk) throws
// kv::host::Error instead of rebuilding the registries under the running walk.
class RegistryClaim {
 public:
  RegistryClaim();
  ~RegistryClaim();
  RegistryClaim(const RegistryClaim&) = delete;
  RegistryClaim& operator=(const RegistryClaim&) = delete;
};

// Marks a walk over the graph and model registries in progress while it lives.
// Meanwhile neither is rebuilt nor destroyed under the walk (by a model term calling
// the registry functions): GraphInitialize reports in_use and returns a handle with
// null degree arrays, through which nothing can be added or deleted; GraphDestroy,
// ModelInitialize (which returns 0) and ModelDestroy leave everything as it is.
class RegistryWalk {
 public:
  RegistryWalk();
  ~RegistryWalk();
  RegistryWalk(const RegistryWalk&) = delete;
  RegistryWalk& operator=(const RegistryWalk&) = delete;
};
KV_EDGESTORE_API bool registry_walk_in_progress();

// Builds the graph registry for an entry point and destroys it when the scope ends,
// also on an exception. Throws kv::host::Error when the registry cannot hold the
// edge list, after destroying it.
class GraphScope {
 public:
  GraphScope(double* heads, double* tails, int nedges);
  ~GraphScope();
  GraphScope(const GraphScope&) = delete;
  GraphScope& operator=(const GraphScope&) = delete;
  const GraphHandle& handle() const { return handle_; }

 private:
  GraphHandle handle_;
};

}  // namespace kv::edgestore

#endif
