// The three graph registries (graph, second graph, design): their globals, the
// initialisers that insert an edge list in random order, the two-tree edge
// operations, the destroyers and the design lookup.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "edgestore/tree_internal.h"

using kv::edgestore::BuildReport;
using kv::edgestore::kMaxNodes;
using kv::edgestore::kTreeSlots;

extern "C" {
// Shared by all three registries and read by their initialisers, so the caller must set it before
// building one. Every handle points at this variable, so changing it after a build also changes
// which node numbers the edge operations accept.
__attribute__((visibility("default"))) std::uint32_t n_nodes = 0;
// Zero means undirected: GraphInitialize, its two siblings and ToggleEdge then store each edge
// with the lower node number as head, so 5-2 and 2-5 are one edge.
__attribute__((visibility("default"))) int directed_flag = 0;

// Slot v is the root of node v's tree for v from 1 to n_nodes; the slots from n_nodes + 1 up form
// the pool for further half-edges.
__attribute__((visibility("default"))) EdgetreeNode inedges[kTreeSlots];
__attribute__((visibility("default"))) EdgetreeNode outedges[kTreeSlots];
__attribute__((visibility("default"))) std::uint32_t n_edges = 0;
__attribute__((visibility("default"))) std::uint32_t next_inedge = 0;
__attribute__((visibility("default"))) std::uint32_t next_outedge = 0;
__attribute__((visibility("default"))) int* indegree = nullptr;
__attribute__((visibility("default"))) int* outdegree = nullptr;

__attribute__((visibility("default"))) EdgetreeNode inedges0[kTreeSlots];
__attribute__((visibility("default"))) EdgetreeNode outedges0[kTreeSlots];
__attribute__((visibility("default"))) std::uint32_t n_edges0 = 0;
__attribute__((visibility("default"))) std::uint32_t next_inedge0 = 0;
__attribute__((visibility("default"))) std::uint32_t next_outedge0 = 0;
__attribute__((visibility("default"))) int* indegree0 = nullptr;
__attribute__((visibility("default"))) int* outdegree0 = nullptr;

__attribute__((visibility("default"))) EdgetreeNode minedges[kTreeSlots];
__attribute__((visibility("default"))) EdgetreeNode moutedges[kTreeSlots];
__attribute__((visibility("default"))) std::uint32_t n_medges = 0;
__attribute__((visibility("default"))) std::uint32_t next_minedge = 0;
__attribute__((visibility("default"))) std::uint32_t next_moutedge = 0;
__attribute__((visibility("default"))) int* mindegree = nullptr;
__attribute__((visibility("default"))) int* moutdegree = nullptr;
// Set from the edge count passed to DesignInitialize, not from the number of edges that were
// actually inserted.
__attribute__((visibility("default"))) int designempty = 0;
}

namespace {

// Set by RegistryWalk: the graph and model registries are being read by a walk.
bool walk_in_progress = false;

// One registry, by the addresses of its globals.
struct RegistryGlobals {
  EdgetreeNode* in;
  EdgetreeNode* out;
  std::uint32_t* edge_count;
  std::uint32_t* next_in;
  std::uint32_t* next_out;
  int** in_degree;
  int** out_degree;
  int* empty_flag;  // the design's designempty; null for the two graphs
  // Outcome of the latest initialiser call on this registry, replaced at the start of each call
  // and read through last_build.
  BuildReport report;
};

RegistryGlobals graph_globals{inedges,      outedges,      &n_edges,
                              &next_inedge, &next_outedge, &indegree,
                              &outdegree,   nullptr,       {}};
RegistryGlobals second_globals{inedges0,      outedges0,      &n_edges0,
                               &next_inedge0, &next_outedge0, &indegree0,
                               &outdegree0,   nullptr,        {}};
RegistryGlobals design_globals{minedges,      moutedges,      &n_medges,
                               &next_minedge, &next_moutedge, &mindegree,
                               &moutdegree,   &designempty,   {}};

// A replacement must return memory that std::free accepts, because release_degrees frees it that
// way.
void* default_degree_allocator(std::size_t count, std::size_t size) {
  return std::calloc(count, size);
}
kv::edgestore::DegreeAllocator degree_allocator = default_degree_allocator;

// Nulling both pointers makes a second release harmless, since free ignores null, and it makes a
// handle taken afterwards refuse edge changes.
void release_degrees(RegistryGlobals& r) {
  std::free(*r.out_degree);
  std::free(*r.in_degree);
  *r.out_degree = nullptr;
  *r.in_degree = nullptr;
}

// The counters and flags are passed by address and stay live, but the two degree pointers are
// copied as they are now. A handle taken before a rebuild or a destroy therefore holds freed
// arrays and must not be used afterwards.
GraphHandle handle_of(RegistryGlobals& r) {
  GraphHandle h{};
  h.inedges = r.in;
  h.outedges = r.out;
  h.directed_flag = &directed_flag;
  h.n_nodes = &n_nodes;
  h.n_edges = r.edge_count;
  h.next_inedge = r.next_in;
  h.next_outedge = r.next_out;
  h.indegree = *r.in_degree;
  h.outdegree = *r.out_degree;
  h.designempty = r.empty_flag;
  return h;
}

bool node_in_range(std::uint32_t v, const GraphHandle& handle) {
  return v >= 1 && v <= *handle.n_nodes && v < kTreeSlots;
}

// Resets one registry and inserts the list, permuting and truncating the caller's heads and tails
// in place. It draws from R's generator, so it must run inside an RngScope. Failures are recorded
// in the report rather than thrown; the caller has to read it.
GraphHandle initialize(RegistryGlobals& r, double* heads, double* tails, int nedges) {
  r.report = BuildReport{};
  // An earlier build that was never destroyed would otherwise leak its arrays.
  release_degrees(r);
  const std::uint32_t n = n_nodes;
  if (n > kMaxNodes) {
    // Root slots 1..n would run past the arrays: build nothing.
    r.report.too_many_nodes = true;
    // The degree pointers are null by now, so AddEdgeToTrees refuses every edge offered through
    // this handle.
    return handle_of(r);
  }
  *r.next_in = n + 1;
  *r.next_out = n + 1;
  // Nodes count from 1, so the arrays are indexed directly by node and entry 0 is spare: 3 nodes
  // take 4 entries.
  const std::size_t entries = static_cast<std::size_t>(n) + 1;
  *r.out_degree = static_cast<int*>(degree_allocator(entries, sizeof(int)));
  *r.in_degree = static_cast<int*>(degree_allocator(entries, sizeof(int)));
  const bool have_degrees = *r.out_degree != nullptr && *r.in_degree != nullptr;
  if (!have_degrees) {
    // One array may have been allocated while the other failed. Freeing both keeps the rule that a
    // registry has both degree arrays or neither.
    release_degrees(r);
    r.report.no_memory = true;
  }
  for (std::uint32_t i = 0; i <= n; ++i) {
    r.in[i] = EdgetreeNode{0, 0, 0, 0};
    r.out[i] = EdgetreeNode{0, 0, 0, 0};
    if (have_degrees) {
      (*r.in_degree)[i] = 0;
      (*r.out_degree)[i] = 0;
    }
  }
  // Pool slots only get their value cleared; their other fields keep what they held.
  for (std::uint32_t i = n + 1; i < kTreeSlots; ++i) {
    r.in[i].value = 0;
    r.out[i].value = 0;
  }
  *r.edge_count = 0;
  if (r.empty_flag != nullptr) *r.empty_flag = nedges == 0 ? 1 : 0;
  // Taken only after the allocation, because the handle copies the degree pointers.
  const GraphHandle handle = handle_of(r);
  if (!have_degrees) return handle;
  r.report.built = true;

  // Fisher-Yates from the end, one draw per edge, so sorted input gives shallow trees.
  for (int i = nedges; i >= 1; --i) {
    // The draw lies strictly between 0 and 1, so j falls in 0..i-1. With i = 3 and a draw of 0.5,
    // j is 1: that edge moves to position 2 and is inserted now, and the next round picks among
    // positions 0 and 1.
    const int j = static_cast<int>(kv::host::unif_rand() * i);
    const double hv = std::trunc(heads[j]);
    const double tv = std::trunc(tails[j]);
    heads[j] = heads[i - 1];
    tails[j] = tails[i - 1];
    heads[i - 1] = hv;
    tails[i - 1] = tv;
    // Checked as doubles: converting a value outside 0..2^32 to unsigned is undefined.
    if (!(hv >= 1.0 && hv <= static_cast<double>(n) && tv >= 1.0 &&
          tv <= static_cast<double>(n))) {
      // The negated test also catches NaN, for which every comparison is false. A refused edge
      // keeps its shuffled place in the caller's arrays.
      ++r.report.range_refused;
      continue;
    }
    const auto h = static_cast<std::uint32_t>(hv);
    const auto t = static_cast<std::uint32_t>(tv);
    const int added = directed_flag == 0 && h > t ? AddEdgeToTrees(t, h, handle)
                                                  : AddEdgeToTrees(h, t, handle);
    // A duplicate edge returns 0 and is counted nowhere, so the registry can hold fewer edges than
    // the list without any report.
    if (added < 0) ++r.report.pool_refused;
  }
  return handle;
}

void destroy(RegistryGlobals& r) {
  std::memset(r.in, 0, sizeof(EdgetreeNode) * kTreeSlots);
  std::memset(r.out, 0, sizeof(EdgetreeNode) * kTreeSlots);
  release_degrees(r);
}

// A value outside the enumeration ends in KV_BUG, which throws std::logic_error.
RegistryGlobals& globals_of(kv::edgestore::Registry registry) {
  switch (registry) {
    case kv::edgestore::Registry::graph:
      return graph_globals;
    case kv::edgestore::Registry::second_graph:
      return second_globals;
    case kv::edgestore::Registry::design:
      return design_globals;
  }
  KV_BUG("unknown registry");
}

}  // namespace

GraphHandle GraphInitialize(double* heads, double* tails, int nedges) {
  if (walk_in_progress) {
    // During a walk only the report changes: the trees, the counters and the caller's lists stay
    // as they are and no random number is drawn. The null degree pointers in the returned handle
    // make AddEdgeToTrees return -1 and DeleteEdgeFromTrees return 0.
    graph_globals.report = BuildReport{};
    graph_globals.report.in_use = true;
    GraphHandle handle = handle_of(graph_globals);
    handle.indegree = nullptr;
    handle.outdegree = nullptr;
    return handle;
  }
  return initialize(graph_globals, heads, tails, nedges);
}

GraphHandle GraphInitialize0(double* heads, double* tails, int nedges) {
  return initialize(second_globals, heads, tails, nedges);
}

GraphHandle DesignInitialize(double* heads, double* tails, int nedges) {
  return initialize(design_globals, heads, tails, nedges);
}

// Returns 1 when the edge was inserted, 0 when it was already there and -1 when it was refused. It
// does not reorder the nodes, so for an undirected network the caller passes the lower number
// first.
int AddEdgeToTrees(std::uint32_t head, std::uint32_t tail, GraphHandle handle) {
  // Nothing is written through a registry whose degree arrays are missing, and a number
  // above n_nodes would make a pool slot pass for a root.
  if (handle.outdegree == nullptr || handle.indegree == nullptr) return -1;
  if (!node_in_range(head, handle) || !node_in_range(tail, handle)) return -1;
  if (EdgetreeSearch(head, tail, handle.outedges) != 0) return 0;
  // Both halves or neither, so the two trees stay in step when a pool is full.
  if (!kv::edgestore::has_room(head, handle.outedges, *handle.next_outedge) ||
      !kv::edgestore::has_room(tail, handle.inedges, *handle.next_inedge))
    return -1;
  // The out tree is keyed by head and the in tree by tail. For 2 to 5, node 2's out tree gains 5
  // and node 5's in tree gains 2.
  kv::edgestore::insert_halfedge(head, tail, handle.outedges, handle.next_outedge);
  kv::edgestore::insert_halfedge(tail, head, handle.inedges, handle.next_inedge);
  ++handle.outdegree[head];
  ++handle.indegree[tail];
  ++*handle.n_edges;
  return 1;
}

int DeleteEdgeFromTrees(std::uint32_t head, std::uint32_t tail, GraphHandle handle) {
  if (handle.outdegree == nullptr || handle.indegree == nullptr) return 0;
  if (!node_in_range(head, handle) || !node_in_range(tail, handle)) return 0;
  // The out tree decides whether the edge exists. As both halves are inserted together, the in
  // tree's result needs no check.
  if (!DeleteHalfedgeFromTree(head, tail, handle.outedges, handle.next_outedge)) return 0;
  DeleteHalfedgeFromTree(tail, head, handle.inedges, handle.next_inedge);
  --handle.outdegree[head];
  --handle.indegree[tail];
  --*handle.n_edges;
  return 1;
}

// Returns 1 when the edge was added, 0 when it was removed and -1 when it was refused with nothing
// changed. Calling it again with the same pair undoes a toggle that was not refused.
int ToggleEdge(std::uint32_t head, std::uint32_t tail, GraphHandle handle) {
  if (*handle.directed_flag == 0 && head > tail) {
    const std::uint32_t swap = head;
    head = tail;
    tail = swap;
  }
  const int added = AddEdgeToTrees(head, tail, handle);
  if (added != 0) return added;
  // Reached only when the insertion found the edge present, so the nodes are already known to be
  // in range.
  DeleteEdgeFromTrees(head, tail, handle);
  return 0;
}

void GraphDestroy(void) {
  if (!walk_in_progress) destroy(graph_globals);
}
void GraphDestroy0(void) { destroy(second_globals); }
void DesignDestroy(void) { destroy(design_globals); }

// Test the result only against zero, as it may be the sum of two searches. In a directed network a
// design edge from b to a counts as well, found in a's in tree; in an undirected one only a to b
// is searched, so a must be the lower number.
std::uint32_t DesignMissing(std::uint32_t a, std::uint32_t b, GraphHandle handle) {
  std::uint32_t found = EdgetreeSearch(a, b, handle.outedges);
  if (*handle.directed_flag != 0) found += EdgetreeSearch(a, b, handle.inedges);
  return found;
}

namespace kv::edgestore {

BuildReport last_build(Registry registry) { return globals_of(registry).report; }

// Null restores the default, and the returned allocator lets the caller put the earlier one back.
DegreeAllocator set_degree_allocator(DegreeAllocator allocator) {
  const DegreeAllocator previous = degree_allocator;
  degree_allocator = allocator != nullptr ? allocator : default_degree_allocator;
  return previous;
}

namespace {
bool registries_claimed = false;
}  // namespace

// A refused claim throws before it sets the flag, and its destructor never runs, so the claim
// already held stays in force.
RegistryClaim::RegistryClaim() {
  if (registries_claimed)
    throw kv::host::Error(
        "the edge store and model registries are in use by a running call (a model "
        "term must not call back into this routine)");
  registries_claimed = true;
}

RegistryClaim::~RegistryClaim() { registries_claimed = false; }

// The flag is not a counter: the first walk to end lifts the protection, so walks must not
// overlap.
RegistryWalk::RegistryWalk() { walk_in_progress = true; }
RegistryWalk::~RegistryWalk() { walk_in_progress = false; }
bool registry_walk_in_progress() { return walk_in_progress; }

GraphScope::GraphScope(double* heads, double* tails, int nedges)
    : handle_(GraphInitialize(heads, tails, nedges)) {
  const BuildReport report = last_build(Registry::graph);
  std::string problem;
  if (report.too_many_nodes) {
    problem = "the edge store holds at most " + std::to_string(kMaxNodes) +
              " nodes, not " + std::to_string(n_nodes);
  } else if (report.no_memory) {
    problem =
        "could not allocate the degree arrays for " + std::to_string(n_nodes) + " nodes";
  } else if (report.range_refused > 0) {
    problem = std::to_string(report.range_refused) + " of " + std::to_string(nedges) +
              " edges have a node number outside 1 to " + std::to_string(n_nodes);
  } else if (report.pool_refused > 0) {
    problem = "the edge list does not fit the edge store: " +
              std::to_string(report.pool_refused) + " of " + std::to_string(nedges) +
              " edges found no free tree slot (each direction holds at most " +
              std::to_string(kMaxNodes) + " half-edges)";
  }
  if (!problem.empty()) {
    // A constructor that throws gets no destructor call, so the partly built registry has to be
    // released here.
    GraphDestroy();
    throw kv::host::Error(problem);
  }
}

GraphScope::~GraphScope() { GraphDestroy(); }

}  // namespace kv::edgestore
