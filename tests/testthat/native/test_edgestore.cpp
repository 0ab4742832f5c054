// The edge trees on a scratch array, the graph registries through their real
// globals, and model checks of both against plain ordered sets.
#include <R.h>
#include <Rinternals.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edgestore/edgestore.h"
#include "harness.h"

using kvt::named_list;

namespace {

using kv::edgestore::kTreeSlots;
using kv::edgestore::Registry;

// Drives the edge trees in two settings, a private scratch array used by the kvt_tree functions
// and the library's own registries reached through stored handles. check_trees compares a tree
// array with a plain model and returns the first broken rule as text, which both random model
// checks run after every step. The scratch array needs kvt_tree_reset, or a function that resets
// it itself, before other tree calls. A registry has to be built before its state, operations,
// slots or destruction are asked for, because the build fills in the handle.
EdgetreeNode scratch[kTreeSlots];
// Position of the lowest free pool slot, passed by pointer so that insertions and deletions can
// move it.
std::uint32_t scratch_counter = 0;
std::uint32_t scratch_nodes = 0;

// Slot 0 stands for "no node" and slots 1 to nodes are the tree roots, so the pool begins right
// after them. With 5 nodes the roots are 1 to 5 and the counter starts at 6.
void reset_scratch(std::uint32_t nodes) {
  for (auto& slot : scratch) slot = EdgetreeNode{0, 0, 0, 0};
  scratch_nodes = nodes;
  scratch_counter = nodes + 1;
}

// Gives one row per requested slot, with the columns value, parent, left and right. The slots are
// raw array indices and are not range checked, so the caller must keep them below kTreeSlots.
SEXP slot_fields(const EdgetreeNode* edges, SEXP slots) {
  const int k = Rf_length(slots);
  SEXP out = PROTECT(Rf_allocMatrix(INTSXP, k, 4));
  for (int i = 0; i < k; ++i) {
    const EdgetreeNode& s = edges[INTEGER(slots)[i]];
    INTEGER(out)[i] = static_cast<int>(s.value);
    INTEGER(out)[i + k] = static_cast<int>(s.parent);
    INTEGER(out)[i + 2 * k] = static_cast<int>(s.left);
    INTEGER(out)[i + 3 * k] = static_cast<int>(s.right);
  }
  UNPROTECT(1);
  return out;
}

// In-order values of the tree rooted at slot v, by EdgetreeMinimum/EdgetreeSuccessor.
std::vector<std::uint32_t> tree_values(EdgetreeNode* edges, std::uint32_t v) {
  std::vector<std::uint32_t> values;
  // A root holding value 0 marks an empty tree. Without this test the walk would report that 0 as
  // a stored value.
  if (edges[v].value == 0) return values;
  for (std::uint32_t x = EdgetreeMinimum(edges, v); x != 0;
       x = EdgetreeSuccessor(edges, x))
    values.push_back(edges[x].value);
  return values;
}

// Every structural promise of one tree array; returns "" or the first broken one.
std::string check_trees(
    const EdgetreeNode* edges, std::uint32_t nodes, std::uint32_t counter,
    const std::map<std::uint32_t, std::multiset<std::uint32_t>>& model) {
  // Slot 0 ends every parent and child link, so a write to it would corrupt the meaning of all of
  // them.
  const EdgetreeNode& null = edges[0];
  if (null.value || null.parent || null.left || null.right) return "slot 0 was written";
  // Shared by all trees of the array, so it catches a loop inside one tree as well as a slot
  // hanging in two trees.
  std::vector<char> seen(kTreeSlots, 0);
  std::size_t reached_pool = 0;
  for (std::uint32_t v = 1; v <= nodes; ++v) {
    if (edges[v].parent != 0) return "root " + std::to_string(v) + " has a parent";
    std::multiset<std::uint32_t> got;
    if (edges[v].value != 0) {
      // Depth-first with the bounds every key must respect.
      struct Frame {
        std::uint32_t slot;
        std::uint64_t lo, hi;
      };
      // Keys must lie in [lo, hi): the left side is strictly smaller than its parent and the right
      // side may equal it. Under a root of 5, a second 5 is valid on the right and an error on the
      // left. The bounds are 64 bits wide so that the starting hi lies above every 32-bit key.
      std::vector<Frame> stack{{v, 0, UINT64_MAX}};
      while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        // Has to come before the lookup in seen, which has kTreeSlots entries.
        if (f.slot >= kTreeSlots) return "child index beyond the array";
        if (seen[f.slot]) return "slot " + std::to_string(f.slot) + " reached twice";
        seen[f.slot] = 1;
        const EdgetreeNode& s = edges[f.slot];
        if (s.value == 0) return "slot " + std::to_string(f.slot) + " in a tree is free";
        if (s.value < f.lo || s.value >= f.hi)
          return "order broken at " + std::to_string(f.slot);
        // Root slots belong to their own tree, so meeting another one below the root means a link
        // points into the wrong region.
        if (f.slot != v && f.slot <= nodes) return "a root slot hangs in another tree";
        if (f.slot > nodes) ++reached_pool;
        got.insert(s.value);
        if (s.left) {
          if (edges[s.left].parent != f.slot)
            return "bad parent of " + std::to_string(s.left);
          stack.push_back({s.left, f.lo, s.value});
        }
        if (s.right) {
          if (edges[s.right].parent != f.slot)
            return "bad parent of " + std::to_string(s.right);
          stack.push_back({s.right, s.value, f.hi});
        }
      }
    } else if (edges[v].left || edges[v].right) {
      return "empty root " + std::to_string(v) + " has children";
    }
    // A node without an entry in the model is expected to have an empty tree, so callers need not
    // list every node.
    auto it = model.find(v);
    const std::multiset<std::uint32_t> want =
        it == model.end() ? std::multiset<std::uint32_t>{} : it->second;
    if (got != want) return "tree " + std::to_string(v) + " differs from the model";
  }
  std::size_t used_pool = 0;
  // Compares the pool slots in use with those reached from the roots, which exposes nodes that
  // were cut off but not freed. Together with the counter test below, it also requires the counter
  // to be the lowest free slot: with 5 nodes and slots 6, 7 and 8 taken it must be 9. Slots above
  // the counter may be in use.
  for (std::uint32_t i = nodes + 1; i < kTreeSlots; ++i) {
    if (edges[i].value != 0) ++used_pool;
    if (i < counter && edges[i].value == 0) return "free slot below the counter";
  }
  if (used_pool != reached_pool) return "a pool slot is in use but in no tree";
  // The counter equals kTreeSlots when the pool is full, so that value is allowed, and the next
  // test must not read the array there.
  if (counter > kTreeSlots || counter <= nodes) return "counter out of range";
  if (counter < kTreeSlots && edges[counter].value != 0) return "counter slot is taken";
  return "";
}

// Indexed by registry number. A handle stays as it was built until the next build of that
// registry, even after the registry is destroyed.
GraphHandle handles[3];

Registry registry_of(SEXP which) { return static_cast<Registry>(Rf_asInteger(which)); }

// A null pointer becomes R's NULL, so a missing array can be told from one of zeros. The result is
// unprotected and the caller must protect it before allocating again.
SEXP int_vector(const int* values, std::size_t n) {
  if (values == nullptr) return R_NilValue;
  SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n));
  for (std::size_t i = 0; i < n; ++i) INTEGER(out)[i] = values[i];
  return out;
}

void* refuse_allocation(std::size_t, std::size_t) { return nullptr; }
// Number of allocations fail_after still grants. With 1, the first request gets memory and the
// second gets a null pointer, which makes a build fail halfway.
int allocations_left = 0;
void* fail_after(std::size_t count, std::size_t size) {
  return allocations_left-- > 0 ? calloc(count, size) : nullptr;
}

}  // namespace

extern "C" {

// ---- edge trees on the scratch array ----

SEXP kvt_tree_reset(SEXP nodes) {
  reset_scratch(static_cast<std::uint32_t>(Rf_asInteger(nodes)));
  return R_NilValue;
}

// Inserts each (a[i], b[i]) in turn; returns the counter after each insertion.
SEXP kvt_tree_add(SEXP a, SEXP b) {
  // The length of a sets the number of insertions, so b must be at least as long.
  const int k = Rf_length(a);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, k));
  for (int i = 0; i < k; ++i) {
    AddHalfedgeToTree(static_cast<std::uint32_t>(INTEGER(a)[i]),
                      static_cast<std::uint32_t>(INTEGER(b)[i]), scratch,
                      &scratch_counter);
    INTEGER(out)[i] = static_cast<int>(scratch_counter);
  }
  UNPROTECT(1);
  return out;
}

// Passes on the library's result, which the model check expects to be 1 for a stored value and 0
// for an absent one.
SEXP kvt_tree_delete(SEXP a, SEXP b) {
  const int r = DeleteHalfedgeFromTree(static_cast<std::uint32_t>(Rf_asInteger(a)),
                                       static_cast<std::uint32_t>(Rf_asInteger(b)),
                                       scratch, &scratch_counter);
  return Rf_ScalarInteger(r);
}

// Returns the slot that holds b in tree a, or 0 when it is not found.
SEXP kvt_tree_search(SEXP a, SEXP b) {
  return Rf_ScalarInteger(static_cast<int>(
      EdgetreeSearch(static_cast<std::uint32_t>(Rf_asInteger(a)),
                     static_cast<std::uint32_t>(Rf_asInteger(b)), scratch)));
}

SEXP kvt_tree_successor(SEXP x) {
  return Rf_ScalarInteger(static_cast<int>(
      EdgetreeSuccessor(scratch, static_cast<std::uint32_t>(Rf_asInteger(x)))));
}

SEXP kvt_tree_minimum(SEXP x) {
  return Rf_ScalarInteger(static_cast<int>(
      EdgetreeMinimum(scratch, static_cast<std::uint32_t>(Rf_asInteger(x)))));
}

SEXP kvt_tree_slots(SEXP slots) { return slot_fields(scratch, slots); }
SEXP kvt_tree_counter() { return Rf_ScalarInteger(static_cast<int>(scratch_counter)); }

SEXP kvt_tree_walk(SEXP x) {
  InOrderTreeWalk(scratch, static_cast<std::uint32_t>(Rf_asInteger(x)));
  return R_NilValue;
}

SEXP kvt_tree_print(SEXP x) {
  printedge(static_cast<std::uint32_t>(Rf_asInteger(x)), scratch);
  return R_NilValue;
}

// Fills every pool slot through trees 1..nodes with distinct scattered keys (so the
// trees stay shallow); returns the number of insertions that took a pool slot.
SEXP kvt_tree_fill(SEXP nodes) {
  const auto n = static_cast<std::uint32_t>(Rf_asInteger(nodes));
  reset_scratch(n);
  int taken = 0;
  // Deals keys to the trees in turn until the counter reaches the end of the array. With 3 nodes
  // the order is tree 2, 3, 1, 2 and so on. nodes must be at least 1, or the remainder would
  // divide by zero.
  for (std::uint32_t i = 1; scratch_counter < kTreeSlots; ++i) {
    const std::uint32_t a = 1 + i % n;
    // Has to be read before the insertion: the first key of a tree goes into its root slot and
    // uses no pool slot.
    const bool root = scratch[a].value == 0;
    // The product wraps at 32 bits, which scatters the keys, and setting the lowest bit keeps a
    // key from being 0, the mark of a free slot. For i = 2 the product wraps to 1013904226 and the
    // key is 1013904227.
    AddHalfedgeToTree(a, i * 2654435761u | 1u, scratch, &scratch_counter);
    if (!root) ++taken;
  }
  return Rf_ScalarInteger(taken);
}

// Random inserts and deletes on `nodes` trees, checked after every step against a
// multiset per tree; returns "" or the first failure.
SEXP kvt_tree_model_check(SEXP seed, SEXP steps, SEXP nodes, SEXP max_value) {
  const auto n = static_cast<std::uint32_t>(Rf_asInteger(nodes));
  const auto top = static_cast<std::uint32_t>(Rf_asInteger(max_value));
  reset_scratch(n);
  // The generator is seeded from the argument and independent of R's, so a failing step can be
  // replayed with the same seed and no RNG bracket is needed.
  std::mt19937 gen(static_cast<std::uint32_t>(Rf_asInteger(seed)));
  std::uniform_int_distribution<std::uint32_t> pick_node(1, n), pick_value(1, top);
  std::map<std::uint32_t, std::multiset<std::uint32_t>> model;
  std::string failure;
  const int total = Rf_asInteger(steps);
  for (int step = 0; step < total && failure.empty(); ++step) {
    const std::uint32_t a = pick_node(gen), b = pick_value(gen);
    // Creates an empty set on first use, which check_trees treats like a node without an entry.
    auto& set = model[a];
    const bool present = set.count(b) > 0;
    // About two steps in three try an insertion, so the trees tend to fill up while deletions
    // still occur often.
    if (gen() % 3 != 0) {
      // Insertion with the caller's duplicate check, as the registries do it.
      if (present) {
        if (EdgetreeSearch(a, b, scratch) == 0) failure = "search missed a stored value";
      } else {
        AddHalfedgeToTree(a, b, scratch, &scratch_counter);
        set.insert(b);
      }
    } else {
      const int r = DeleteHalfedgeFromTree(a, b, scratch, &scratch_counter);
      if (r != (present ? 1 : 0)) failure = "delete result differs from the model";
      // Erases every copy of b, which is at most one because present values are not inserted
      // again. Erasing an absent value changes nothing.
      set.erase(b);
    }
    if (failure.empty()) failure = check_trees(scratch, n, scratch_counter, model);
    if (failure.empty()) {
      const auto values = tree_values(scratch, a);
      // Compares both ranges with their ends, so a walk that stops early or runs too long fails as
      // well as one in the wrong order.
      if (!std::equal(values.begin(), values.end(), set.begin(), set.end()))
        failure = "successor walk out of order";
    }
    if (!failure.empty()) failure = "step " + std::to_string(step) + ": " + failure;
  }
  return Rf_mkString(failure.c_str());
}

// ---- graph registries through their globals ----

// Sets n_nodes and directed_flag, builds registry `which` (0 graph, 1 second graph,
// 2 design) inside an RNG bracket; `allocations` >= 0 lets only that many degree
// arrays be allocated.
SEXP kvt_registry_build(SEXP which, SEXP heads, SEXP tails, SEXP nodes, SEXP directed,
                        SEXP allocations) {
  // Read as a double so that a test can pass node counts larger than an R integer holds.
  n_nodes = static_cast<std::uint32_t>(Rf_asReal(nodes));
  directed_flag = Rf_asInteger(directed);
  // The build works on copies, which are returned as heads and tails, so the caller sees any
  // change made to the endpoints while its own vectors stay as they were.
  SEXP h = PROTECT(Rf_duplicate(heads));
  SEXP t = PROTECT(Rf_duplicate(tails));
  const int limit = Rf_asInteger(allocations);
  // A negative limit leaves the allocator alone, 0 refuses every request, and a positive limit
  // grants that many before refusing.
  if (limit >= 0) {
    allocations_left = limit;
    kv::edgestore::set_degree_allocator(limit == 0 ? refuse_allocation : fail_after);
  }
  const Registry r = registry_of(which);
  GetRNGstate();
  const int m = Rf_length(h);
  handles[static_cast<int>(r)] =
      r == Registry::graph          ? GraphInitialize(REAL(h), REAL(t), m)
      : r == Registry::second_graph ? GraphInitialize0(REAL(h), REAL(t), m)
                                    : DesignInitialize(REAL(h), REAL(t), m);
  PutRNGstate();
  // Takes the test allocator out again, so the limit does not carry over into later builds.
  kv::edgestore::set_degree_allocator(nullptr);
  const auto report = kv::edgestore::last_build(r);
  SEXP out = named_list(
      {{"heads", h},
       {"tails", t},
       {"built", Rf_ScalarLogical(report.built)},
       {"too_many_nodes", Rf_ScalarLogical(report.too_many_nodes)},
       {"no_memory", Rf_ScalarLogical(report.no_memory)},
       {"pool_refused", Rf_ScalarInteger(static_cast<int>(report.pool_refused))},
       {"range_refused", Rf_ScalarInteger(static_cast<int>(report.range_refused))}});
  UNPROTECT(2);
  return out;
}

// Edge count, counters, degree arrays (NULL when missing), designempty, and the edges
// read from both trees as (head, tail) matrices.
SEXP kvt_registry_state(SEXP which) {
  const GraphHandle& g = handles[Rf_asInteger(which)];
  const std::uint32_t n = *g.n_nodes;
  std::vector<int> from_out, from_in;
  // The second bound keeps the root index inside the array when n_nodes is larger than the trees
  // can hold.
  for (std::uint32_t v = 1; v <= n && v < kTreeSlots; ++v) {
    for (std::uint32_t w : tree_values(g.outedges, v)) {
      from_out.push_back(static_cast<int>(v));
      from_out.push_back(static_cast<int>(w));
    }
    // The in-tree of v stores the heads of edges that end at v, so the two are swapped to give
    // (head, tail) rows in both matrices.
    for (std::uint32_t w : tree_values(g.inedges, v)) {
      from_in.push_back(static_cast<int>(w));
      from_in.push_back(static_cast<int>(v));
    }
  }
  // Returns an unprotected matrix, so each call below is wrapped in PROTECT before the next
  // allocation.
  auto pairs = [](const std::vector<int>& flat) {
    const int k = static_cast<int>(flat.size() / 2);
    SEXP m = Rf_allocMatrix(INTSXP, k, 2);
    for (int i = 0; i < k; ++i) {
      INTEGER(m)[i] = flat[2 * i];
      INTEGER(m)[i + k] = flat[2 * i + 1];
    }
    return m;
  };
  SEXP out_edges = PROTECT(pairs(from_out));
  SEXP in_edges = PROTECT(pairs(from_in));
  // The arrays have n + 1 entries because nodes count from 1. In R, node v is therefore found at
  // element v + 1.
  SEXP in_deg = PROTECT(int_vector(g.indegree, n + 1));
  SEXP out_deg = PROTECT(int_vector(g.outdegree, n + 1));
  SEXP out = named_list(
      {{"n_edges", Rf_ScalarInteger(static_cast<int>(*g.n_edges))},
       {"next_inedge", Rf_ScalarInteger(static_cast<int>(*g.next_inedge))},
       {"next_outedge", Rf_ScalarInteger(static_cast<int>(*g.next_outedge))},
       {"indegree", in_deg},
       {"outdegree", out_deg},
       {"designempty", g.designempty ? Rf_ScalarInteger(*g.designempty) : R_NilValue},
       {"out_edges", out_edges},
       {"in_edges", in_edges}});
  UNPROTECT(4);
  return out;
}

// op: 0 add, 1 delete, 2 toggle, 3 design lookup; applied to each (a[i], b[i]).
SEXP kvt_registry_op(SEXP which, SEXP op, SEXP a, SEXP b) {
  const GraphHandle g = handles[Rf_asInteger(which)];
  const int k = Rf_length(a), code = Rf_asInteger(op);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, k));
  // Operations run in order on the same registry, so each one sees the effect of those before it.
  // Toggling the same pair twice in one call adds and then removes it.
  for (int i = 0; i < k; ++i) {
    const auto x = static_cast<std::uint32_t>(INTEGER(a)[i]);
    const auto y = static_cast<std::uint32_t>(INTEGER(b)[i]);
    INTEGER(out)
    [i] = code == 0   ? AddEdgeToTrees(x, y, g)
          : code == 1 ? DeleteEdgeFromTrees(x, y, g)
          : code == 2 ? ToggleEdge(x, y, g)
                      : static_cast<int>(DesignMissing(x, y, g));
  }
  UNPROTECT(1);
  return out;
}

SEXP kvt_registry_slots(SEXP which, SEXP tree, SEXP slots) {
  // Tree 0 selects the in-edges and any other number the out-edges.
  const GraphHandle& g = handles[Rf_asInteger(which)];
  return slot_fields(Rf_asInteger(tree) == 0 ? g.inedges : g.outedges, slots);
}

SEXP kvt_registry_destroy(SEXP which) {
  switch (registry_of(which)) {
    case Registry::graph:
      GraphDestroy();
      break;
    case Registry::second_graph:
      GraphDestroy0();
      break;
    case Registry::design:
      DesignDestroy();
      break;
  }
  // The handle still refers to the tree arrays after the destroy call, which lets the loop check
  // that every slot of both, slot 0 included, was zeroed.
  const GraphHandle& g = handles[Rf_asInteger(which)];
  bool clear = true;
  for (std::uint32_t i = 0; i < kTreeSlots; ++i) {
    const EdgetreeNode& s = g.inedges[i];
    const EdgetreeNode& o = g.outedges[i];
    if (s.value || s.parent || s.left || s.right || o.value || o.parent || o.left ||
        o.right)
      clear = false;
  }
  // Looks at the global pointers and not at the handle, whose own copies the destroy call does not
  // change.
  const bool released =
      Rf_asInteger(which) == 0   ? indegree == nullptr && outdegree == nullptr
      : Rf_asInteger(which) == 1 ? indegree0 == nullptr && outdegree0 == nullptr
                                 : mindegree == nullptr && moutdegree == nullptr;
  return Rf_ScalarLogical(clear && released);
}

// Random adds, deletes and toggles on the graph registry against a set of edges,
// checking both trees, degrees and the edge count after every step.
SEXP kvt_registry_model_check(SEXP seed, SEXP steps, SEXP nodes, SEXP directed) {
  // Replaces the global node count and direction flag and rebuilds the graph registry, so a graph
  // built earlier through kvt_registry_build is gone afterwards and must be built again.
  n_nodes = static_cast<std::uint32_t>(Rf_asInteger(nodes));
  directed_flag = Rf_asInteger(directed);
  const std::uint32_t n = n_nodes;
  GetRNGstate();
  const GraphHandle g = GraphInitialize(nullptr, nullptr, 0);
  PutRNGstate();
  std::mt19937 gen(static_cast<std::uint32_t>(Rf_asInteger(seed)));
  std::uniform_int_distribution<std::uint32_t> pick(1, n);
  std::set<std::pair<std::uint32_t, std::uint32_t>> model;
  std::string failure;
  const int total = Rf_asInteger(steps);
  for (int step = 0; step < total && failure.empty(); ++step) {
    std::uint32_t a = pick(gen), b = pick(gen);
    const int op = static_cast<int>(gen() % 3);
    if (op == 2) {
      // In an undirected graph a toggle stores the smaller endpoint first, so toggling (5, 2) is
      // tracked as (2, 5). Directed toggles keep the order given.
      std::pair<std::uint32_t, std::uint32_t> key =
          directed_flag == 0 && a > b ? std::make_pair(b, a) : std::make_pair(a, b);
      const bool was = model.count(key) > 0;
      // A toggle reports 1 when it added the edge and 0 when it removed it, the reverse of whether
      // the edge was there before.
      if (ToggleEdge(a, b, g) != (was ? 0 : 1)) failure = "toggle result";
      if (was)
        model.erase(key);
      else
        model.insert(key);
    } else {
      // The two-tree operations take the endpoints as given.
      const bool was = model.count({a, b}) > 0;
      if (op == 0) {
        if (AddEdgeToTrees(a, b, g) != (was ? 0 : 1)) failure = "add result";
        model.insert({a, b});
      } else {
        if (DeleteEdgeFromTrees(a, b, g) != (was ? 1 : 0)) failure = "delete result";
        model.erase({a, b});
      }
    }
    // The expected trees and degrees are derived afresh from the edge set in every step, so an
    // error in one step cannot hide in running totals. The edge (2, 5) puts 5 in out-tree 2 and 2
    // in in-tree 5, and raises outdeg[2] and indeg[5].
    std::map<std::uint32_t, std::multiset<std::uint32_t>> outs, ins;
    std::vector<int> outdeg(n + 1, 0), indeg(n + 1, 0);
    for (const auto& e : model) {
      outs[e.first].insert(e.second);
      ins[e.second].insert(e.first);
      ++outdeg[e.first];
      ++indeg[e.second];
    }
    if (failure.empty()) failure = check_trees(g.outedges, n, *g.next_outedge, outs);
    if (failure.empty()) failure = check_trees(g.inedges, n, *g.next_inedge, ins);
    if (failure.empty() && *g.n_edges != model.size()) failure = "edge count";
    // Starts at 0 so that a stray write to the entry that belongs to no node is noticed too.
    for (std::uint32_t v = 0; v <= n && failure.empty(); ++v)
      if (g.outdegree[v] != outdeg[v] || g.indegree[v] != indeg[v]) failure = "degrees";
    if (!failure.empty()) failure = "step " + std::to_string(step) + ": " + failure;
  }
  // Reached after success and failure alike, because a failure ends the loop instead of returning
  // from it.
  GraphDestroy();
  return Rf_mkString(failure.c_str());
}

}  // extern "C"
