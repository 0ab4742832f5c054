// A second, plain transcription of the edge trees, the graph registry, the model term
// parser, the latentcov statistic and the pseudo-likelihood walk, on arrays of its
// own, so the library's slot contents and outputs can be compared field by field.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edgestore/edgestore.h"
#include "model/model.h"

namespace {

// Holds each node's neighbours in a binary search tree inside a fixed array: slot v is the root
// for node v, higher slots form a shared pool, and slot 0 stands for null. Edges go into an
// out-tree and an in-tree together, and the term and dyad code reads the graph through these
// trees. The R entry points drive either the library's globals or the r_ globals here, then copy
// the resulting state into R lists. r_nodes and r_directed must be set before r_initialize, which
// has to run before edges are added or a handle is taken.
typedef std::uint32_t u32;
const u32 kSlots = 100000;

// ---- trees --------------------------------------------------------------------------

u32 r_search(u32 a, u32 b, EdgetreeNode* e) {
  // The walk starts in the root slot a, so a doubles as the node number. An absent value ends at
  // 0; for a nonzero b an empty root (value 0, no children) gives 0 too.
  u32 x = a;
  while (x != 0 && e[x].value != b) {
    if (b < e[x].value)
      x = e[x].left;
    else
      x = e[x].right;
  }
  return x;
}

u32 r_minimum(EdgetreeNode* e, u32 x) {
  while (e[x].left != 0) x = e[x].left;
  return x;
}

u32 r_successor(EdgetreeNode* e, u32 x) {
  // The next larger value is the smallest one in the right subtree. Without such a subtree it is
  // the nearest ancestor reached from its left side.
  if (e[x].right != 0) return r_minimum(e, e[x].right);
  u32 y = e[x].parent;
  // Climbing continues while x is a right child, since those parents hold smaller values. For the
  // largest value the climb passes the root, whose parent is 0, and 0 is returned.
  while (y != 0 && x == e[y].right) {
    x = y;
    y = e[y].parent;
  }
  return y;
}

// 0 = stored, -1 = no pool slot (nothing changed).
int r_add_half(u32 a, u32 b, EdgetreeNode* e, u32* next) {
  // An empty root takes the value in place and uses no pool slot, so this case succeeds even when
  // the pool is full.
  if (e[a].value == 0) {
    e[a].value = b;
    return 0;
  }
  u32 s = *next;
  if (s > 99999) return -1;
  e[s].value = b;
  e[s].left = 0;
  e[s].right = 0;
  u32 x = a, p = a;
  // Descends to the null link where b belongs, with p trailing one step behind as the future
  // parent. Equal values go right, so keeping duplicates out is up to the caller, as r_add_edge
  // does with its search.
  while (x != 0) {
    p = x;
    if (b < e[x].value)
      x = e[x].left;
    else
      x = e[x].right;
  }
  e[s].parent = p;
  if (b < e[p].value)
    e[p].left = s;
  else
    e[p].right = s;
  // Moves *next to the following free slot, free meaning value 0. With slot 7 just used, 8
  // occupied and 9 free, it becomes 9. Slots below s need no look because r_delete_half lowers
  // *next whenever it frees a smaller one. A full pool leaves *next at 100000, which the check
  // above refuses.
  u32 i = s + 1;
  for (;;) {
    *next = i;
    if (i > 99999) break;
    if (e[i].value == 0) break;
    i = i + 1;
  }
  return 0;
}

// Removes b from the tree rooted at slot a; returns 1 if it was there and 0 if not. The root slot
// cannot be unlinked because its index is the node number, so it is handled apart from pool slots.
int r_delete_half(u32 a, u32 b, EdgetreeNode* e, u32* next) {
  u32 z = r_search(a, b, e);
  if (z == 0) return 0;
  u32 y;
  // With two children, z keeps its slot and takes over the value of its in-order successor y. That
  // y has no left child, so the slot actually removed has at most one child.
  if (e[z].left != 0 && e[z].right != 0) {
    y = r_minimum(e, e[z].right);
    e[z].value = e[y].value;
  } else {
    y = z;
  }
  u32 x = e[y].left != 0 ? e[y].left : e[y].right;
  if (y != a) {
    // The guard keeps slot 0 untouched, as it stands for null in every tree.
    if (x != 0) e[x].parent = e[y].parent;
    u32 p = e[y].parent;
    if (e[p].left == y)
      e[p].left = x;
    else
      e[p].right = x;
    // Clearing the value is what marks the slot free; its links stay behind. Lowering *next makes
    // the smallest free slot the next one used, which keeps slot numbering reproducible.
    e[y].value = 0;
    if (y < *next) *next = y;
  } else {
    // The root has at most one child x here, so x's contents move up into slot a. With no child, x
    // is 0 and the zero value of slot 0 empties the root.
    e[a].value = e[x].value;
    if (x == 0) return 1;
    e[a].left = e[x].left;
    e[a].right = e[x].right;
    // The grandchildren still name x as their parent and must be pointed at a, otherwise
    // r_successor and later deletions would follow a freed slot.
    if (e[a].left != 0) e[e[a].left].parent = a;
    if (e[a].right != 0) e[e[a].right].parent = a;
    e[x].value = 0;
    if (x < *next) *next = x;
  }
  return 1;
}

// Left subtree, slot, right subtree: values print in ascending order, and slot 0 prints nothing.
// Recursion goes as deep as the tree is high.
void r_walk(EdgetreeNode* e, u32 x) {
  if (x != 0) {
    r_walk(e, e[x].left);
    Rprintf(" %d ", e[x].value);
    r_walk(e, e[x].right);
  }
}

void r_printedge(u32 x, EdgetreeNode* e) {
  Rprintf("Edge structure [%d]:\n", x);
  Rprintf("\t.value=%d\n", e[x].value);
  Rprintf("\t.parent=%d\n", e[x].parent);
  Rprintf("\t.left=%d\n", e[x].left);
  Rprintf("\t.right=%d\n", e[x].right);
}

// ---- one registry -------------------------------------------------------------------

EdgetreeNode r_in[kSlots], r_out[kSlots];
u32 r_nodes = 0, r_edges = 0, r_next_in = 0, r_next_out = 0;
int r_directed = 0, r_empty = 0;
std::vector<int> r_indeg, r_outdeg;

// The handle points at the live counters and into the degree vectors. r_initialize and r_destroy
// resize those vectors, so a handle taken earlier must not be used afterwards.
GraphHandle r_handle() {
  GraphHandle h;
  h.inedges = r_in;
  h.outedges = r_out;
  h.directed_flag = &r_directed;
  h.n_nodes = &r_nodes;
  h.n_edges = &r_edges;
  h.next_inedge = &r_next_in;
  h.next_outedge = &r_next_out;
  h.indegree = r_indeg.data();
  h.outdegree = r_outdeg.data();
  h.designempty = &r_empty;
  return h;
}

// Returns 1 when added, 0 when the edge exists already and -1 when a pool is full. Both trees,
// both degrees and the edge count change together or not at all.
int r_add_edge(u32 h, u32 t) {
  if (r_search(h, t, r_out) != 0) return 0;
  // The refusal of a full pool must leave both trees as they were.
  if (r_out[h].value != 0 && r_next_out > 99999) return -1;
  if (r_in[t].value != 0 && r_next_in > 99999) return -1;
  r_add_half(h, t, r_out, &r_next_out);
  r_add_half(t, h, r_in, &r_next_in);
  r_outdeg[h] += 1;
  r_indeg[t] += 1;
  r_edges += 1;
  return 1;
}

// The out-tree decides whether the edge exists; its mirror entry in the in-tree is then removed
// without a further check.
int r_delete_edge(u32 h, u32 t) {
  if (r_delete_half(h, t, r_out, &r_next_out) == 0) return 0;
  r_delete_half(t, h, r_in, &r_next_in);
  r_outdeg[h] -= 1;
  r_indeg[t] -= 1;
  r_edges -= 1;
  return 1;
}

int r_toggle(u32 a, u32 b) {
  // An undirected edge is stored once, from the lower to the higher node, so toggling (5, 2) and
  // (2, 5) acts on the same entry.
  if (!r_directed && a > b) {
    u32 c = a;
    a = b;
    b = c;
  }
  int added = r_add_edge(a, b);
  // 1 means added and -1 refused for lack of space. Only 0, an edge already present, leads on to
  // the deletion, so a refusal removes nothing.
  if (added != 0) return added;
  r_delete_edge(a, b);
  return 0;
}

// Returns the number of refused edges.
int r_initialize(double* heads, double* tails, int nedges, bool design) {
  // The pool begins right after the root slots: with 10 nodes, slots 1 to 10 are roots and 11 is
  // the first free one.
  r_next_in = r_nodes + 1;
  r_next_out = r_nodes + 1;
  r_outdeg.assign(r_nodes + 1, 0);
  r_indeg.assign(r_nodes + 1, 0);
  for (u32 i = 0; i <= r_nodes; i++) {
    r_in[i] = EdgetreeNode{0, 0, 0, 0};
    r_out[i] = EdgetreeNode{0, 0, 0, 0};
  }
  // Pool slots lose only their value, so links from an earlier graph survive here. r_destroy is
  // what wipes them.
  for (u32 i = r_nodes + 1; i <= 99999; i++) {
    r_in[i].value = 0;
    r_out[i].value = 0;
  }
  r_edges = 0;
  if (design) r_empty = nedges == 0 ? 1 : 0;
  int refused = 0;
  // Inserts the edges in random order, drawing one uniform number per edge and swapping each pick
  // to the end of the remaining range. With i = 3 and u = 0.5, j is 1, so the second edge is
  // inserted and trades places with the third. The caller's arrays come back permuted, and the
  // order decides the slot layout.
  for (int i = nedges; i >= 1; i--) {
    double u = unif_rand();
    int j = (int)(u * i);
    u32 h = (u32)heads[j];
    u32 t = (u32)tails[j];
    heads[j] = heads[i - 1];
    tails[j] = tails[i - 1];
    heads[i - 1] = h;
    tails[i - 1] = t;
    int r;
    // Only the stored edge is reordered; heads and tails keep the orientation given. A duplicate
    // returns 0 and is not counted as refused.
    if (!r_directed && h > t)
      r = r_add_edge(t, h);
    else
      r = r_add_edge(h, t);
    if (r < 0) refused++;
  }
  return refused;
}

// Wipes links as well as values in the whole arrays, slot 0 included. The node count, edge count
// and next-free indices keep their last values.
void r_destroy() {
  for (u32 i = 0; i < kSlots; i++) {
    r_in[i] = EdgetreeNode{0, 0, 0, 0};
    r_out[i] = EdgetreeNode{0, 0, 0, 0};
  }
  r_indeg.clear();
  r_outdeg.clear();
}

// The result is a slot number or a sum of two, to be read as zero or nonzero: slots 3 and 7 give
// 10. In a directed registry the second search finds the edge from b to a.
u32 r_design_missing(u32 a, u32 b) {
  u32 s = r_search(a, b, r_out);
  if (r_directed) s = s + r_search(a, b, r_in);
  return s;
}

// ---- latentcov ------------------------------------------------------------------------

void r_latentcov(int m, u32* heads, u32* tails, ModelOption* term) {
  double* s = term->stat_buf;
  s[0] = 0.0;
  s[1] = 0.0;
  s[2] = 0.0;
  if (m <= 0) return;
  int n = (int)term->input_data[0];
  for (int k = 1; k <= m; k++) {
    u32 h = heads[k - 1], t = tails[k - 1];
    bool E = r_search(h, t, r_out) != 0;
    bool R = r_search(t, h, r_out) != 0;
    // The first input is the matrix size n, followed by the matrix row by row. With n = 3, h = 2
    // and t = 3 the index is 1 + 3 + 2 = 6.
    double x = term->input_data[1 + (h - 1) * n + (t - 1)];
    if (R && E) {
      if (t > h) {
        s[0] -= x;
        s[1] += x;
      } else {
        s[0] -= x;
        s[2] += x;
      }
    } else if (R && !E) {
      if (t > h) {
        s[1] -= x;
        s[0] += x;
      } else {
        s[2] -= x;
        s[0] += x;
      }
    } else if (!R && E) {
      if (t > h)
        s[2] -= x;
      else
        s[1] -= x;
    } else {
      if (t > h)
        s[2] += x;
      else
        s[1] += x;
    }
    // Each toggle but the last is applied so that the following ones see its effect; the last is
    // only evaluated.
    if (k < m) r_toggle(h, t);
  }
  // Undoes the applied toggles in reverse. This brings back the edge set, though an edge removed
  // and put back may occupy another slot.
  for (int k = m - 1; k >= 1; k--) r_toggle(heads[k - 1], tails[k - 1]);
}

// ---- model terms ----------------------------------------------------------------------

struct RTerm {
  DL_FUNC fn;
  bool own_latentcov;
  double* attr;
  int n_stats;
  double* buf;
  int n_inputs;
  double* input;
};
std::vector<RTerm> r_terms;
int r_param = 0;

// Reads one space-separated name and advances p. Unless it is the last one expected, a name that
// ends at the terminator fails: "a b" with three terms expected fails at b. Names beyond the
// expected count are ignored.
bool next_name(const char*& p, std::string& out, bool last) {
  while (*p == ' ') p++;
  if (*p == '\0') return false;
  out.clear();
  while (*p != ' ' && *p != '\0') out.push_back(*p++);
  if (*p == '\0' && !last) return false;
  return true;
}

// Walks the two name strings and the inputs array in step, one block per term. Returns 0 at the
// first problem, leaving r_terms and r_param partly filled, so callers must check the result
// before using them.
int r_model_init(int options, const char* fnames, const char* sonames, double* inputs,
                 int distance) {
  r_terms.assign(options, RTerm{});
  r_param = 0;
  double* cur = inputs;
  const char* fp = fnames;
  const char* sp = sonames;
  for (int i = 0; i < options; i++) {
    std::string fn, sn;
    if (!next_name(fp, fn, i == options - 1)) {
      Rprintf("Error in ModelInitialize:  Too few options named.\n");
      return 0;
    }
    if (!next_name(sp, sn, i == options - 1)) {
      Rprintf("Error in ModelInitialize:  Too few options named.\n");
      return 0;
    }
    std::string sym = "d_" + fn;
    DL_FUNC f = R_FindSymbol(sym.c_str(), sn.c_str(), nullptr);
    if (f == nullptr) {
      Rprintf(
          "Error in ModelInitialize: could not find function %s in namespace for "
          "package %s.\n",
          sym.c_str(), sn.c_str());
      return 0;
    }
    RTerm& t = r_terms[i];
    t.fn = f;
    // Comparing addresses picks out the library's own latentcov, for which r_call_term runs
    // r_latentcov instead. Other terms are called through the pointer found.
    t.own_latentcov = f == reinterpret_cast<DL_FUNC>(&d_latentcov);
    // A block is offset, statistic count, input count, then the inputs. For 0 1 2 5 6 there is one
    // statistic, the two inputs start at index 3, and the next block starts at index 5. The offset
    // is counted from the first input to the attribute data.
    int offset = (int)cur[0];
    t.n_stats = (int)cur[1];
    if (t.n_stats <= 0) {
      Rprintf(
          "Error in ModelInitialize:  Option %s cannot return %d                "
          "statistics.\n",
          fn.c_str(), t.n_stats);
      return 0;
    }
    r_param += t.n_stats;
    t.n_inputs = (int)cur[2];
    t.input = t.n_inputs != 0 ? cur + 3 : nullptr;
    t.attr = cur + 3 + offset;
    cur += 3 + t.n_inputs;
  }
  if (distance) r_param += 1;
  return 1;
}

// Evaluates one toggle of (h, tl), writing t.n_stats values at buf. With a single toggle
// r_latentcov leaves the graph unchanged.
void r_call_term(RTerm& t, u32 h, u32 tl, double* buf) {
  ModelOption rec;
  rec.stat_fn = nullptr;
  rec.attr_data = t.attr;
  rec.n_stats = t.n_stats;
  rec.stat_buf = buf;
  rec.n_inputs = t.n_inputs;
  rec.input_data = t.input;
  if (t.own_latentcov) {
    r_latentcov(1, &h, &tl, &rec);
  } else {
    reinterpret_cast<ChangeStatisticFn>(t.fn)(1, &h, &tl, &rec, r_handle());
  }
}

void r_plinfo_walk(double* resp, double* cov, int start, int end) {
  int n = (int)r_nodes;
  if (n <= 1) return;
  // D is the number of unordered pairs. In a directed graph the results for (j, i) lie D
  // responses, and D rows of r_param statistics, after those for (i, j). With 4 nodes and 2
  // statistics that is 6 and 12 places.
  int D = n * (n - 1) / 2;
  int k = 0;
  double* rc = resp;
  double* cc = cov;
  for (int i = 1; i < n; i++) {
    for (int j = i + 1; j <= n; j++) {
      k = k + 1;
      // Pairs are numbered from 1 and both bounds are inclusive. Skipped pairs do not advance rc
      // or cc, so output is packed from the start of each block whatever start is.
      if (k < start || k > end) continue;
      bool reverse = false;
      if (r_directed) {
        reverse = r_search(i, j, r_in) != 0;
        rc[D] = reverse ? 1.0 : 0.0;
      }
      bool forward = r_search(i, j, r_out) != 0;
      rc[0] = forward ? 1.0 : 0.0;
      rc++;
      for (RTerm& t : r_terms) {
        r_call_term(t, i, j, cc);
        // A term reports the change caused by toggling. For an existing edge that is a removal, so
        // the sign is flipped to give the change for adding it.
        if (forward)
          for (int q = 0; q < t.n_stats; q++) cc[q] = -cc[q];
        if (r_directed) {
          // cc has moved past the earlier terms of this pair, so the fixed distance lands on the
          // same term in the reverse block.
          double* b = cc + D * r_param;
          r_call_term(t, j, i, b);
          if (reverse)
            for (int q = 0; q < t.n_stats; q++) b[q] = -b[q];
        }
        cc += t.n_stats;
      }
    }
  }
}

// ---- R glue ---------------------------------------------------------------------------

// Items are built before the list exists, so each is preserved as soon as it is made.
struct Items {
  std::vector<std::pair<const char*, SEXP>> v;
  Items& operator()(const char* name, SEXP x) {
    R_PreserveObject(x);
    v.emplace_back(name, x);
    return *this;
  }
  // Meant for one call, since it drops the hold on each item. The returned list is unprotected, so
  // the caller must protect it before allocating again.
  SEXP list() {
    const int k = (int)v.size();
    SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, k));
    for (int i = 0; i < k; i++) {
      SET_VECTOR_ELT(out, i, v[i].second);
      SET_STRING_ELT(names, i, Rf_mkChar(v[i].first));
      // Released only once the protected list refers to the item; the other order would leave it
      // open to garbage collection.
      R_ReleaseObject(v[i].second);
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
  }
};

SEXP doubles(const double* x, int n) {
  SEXP v = Rf_allocVector(REALSXP, n);
  for (int i = 0; i < n; i++) REAL(v)[i] = x[i];
  return v;
}

SEXP int_vec(const int* x, int n) {
  SEXP v = Rf_allocVector(INTSXP, n);
  // A null array becomes a vector of NA, which tells it apart from an array of zeros.
  for (int i = 0; i < n; i++) INTEGER(v)[i] = x ? x[i] : NA_INTEGER;
  return v;
}

// All four fields of every slot up to the last one that is not all zero. Free slots
// keep stale links, which both sides must leave alike (runs start from cleared arrays).
SEXP dump_tree(const EdgetreeNode* e, u32 nodes) {
  // Root slots are included even when empty, so the result has at least 4 * (nodes + 1) integers.
  // Field f of slot i sits at 4 * i + f.
  u32 last = nodes;
  for (u32 i = kSlots - 1; i > nodes; i--)
    if (e[i].value || e[i].parent || e[i].left || e[i].right) {
      last = i;
      break;
    }
  SEXP v = Rf_allocVector(INTSXP, 4 * (last + 1));
  for (u32 i = 0; i <= last; i++) {
    INTEGER(v)[4 * i] = (int)e[i].value;
    INTEGER(v)[4 * i + 1] = (int)e[i].parent;
    INTEGER(v)[4 * i + 2] = (int)e[i].left;
    INTEGER(v)[4 * i + 3] = (int)e[i].right;
  }
  return v;
}

// The k-th (cyclically) occupied pool slot of a tree, or 0 when there is none.
u32 occupied_slot(const EdgetreeNode* e, u32 nodes, int k) {
  std::vector<u32> used;
  for (u32 i = nodes + 1; i < kSlots; i++)
    if (e[i].value != 0) used.push_back(i);
  // k counts from 0 and wraps: with three occupied slots, k = 4 picks the second.
  return used.empty() ? 0 : used[(u32)k % used.size()];
}

bool all_clear(const EdgetreeNode* e) {
  for (u32 i = 0; i < kSlots; i++)
    if (e[i].value || e[i].parent || e[i].left || e[i].right) return false;
  return true;
}

// The registry under test: which 0 = graph, 1 = second graph, 2 = design.
struct LibRegistry {
  EdgetreeNode *in, *out;
  u32 *edges, *next_in, *next_out;
  int **indeg, **outdeg;
};
LibRegistry lib_registry(int which) {
  if (which == 0)
    return {inedges,       outedges,  &n_edges,  &next_inedge,
            &next_outedge, &indegree, &outdegree};
  if (which == 1)
    return {inedges0,       outedges0,  &n_edges0,  &next_inedge0,
            &next_outedge0, &indegree0, &outdegree0};
  return {minedges,       moutedges,  &n_medges,  &next_minedge,
          &next_moutedge, &mindegree, &moutdegree};
}

}  // namespace

extern "C" {

// Builds a registry from (heads, tails), applies the operations ops (rows of kind, a,
// b: 0 add, 1 delete, 2 toggle, 3 design lookup, 4 in-order walk of the out-tree from
// slot a, 5 printedge of out-tree slot a, 6 walk of the in-tree, 7 successor and
// minimum of out-tree slot a, 8 in-tree search, 9 walk, successor and minimum from an
// occupied out-tree pool slot and printedge of that in-tree slot), then dumps the
// state and destroys the registry.
// impl 0 = the library, 1 = this transcription.
SEXP kvr_edgestore_registry_run(SEXP impl, SEXP which_, SEXP heads_, SEXP tails_,
                                SEXP nodes, SEXP directed, SEXP ops) {
  const bool ref = Rf_asInteger(impl) == 1;
  const int which = Rf_asInteger(which_);
  const int m = Rf_length(heads_);
  // Initialization shuffles its arrays in place, so it works on copies; the permuted copies are
  // returned for comparison.
  SEXP heads = PROTECT(Rf_duplicate(heads_));
  SEXP tails = PROTECT(Rf_duplicate(tails_));
  const u32 nn = (u32)Rf_asInteger(nodes);
  const int nops = Rf_length(ops) / 3;
  const int* op = INTEGER(ops);
  SEXP results = PROTECT(Rf_allocVector(INTSXP, nops));
  GraphHandle g;
  LibRegistry L = lib_registry(which);
  // Clears the registry before the build, as links left in free slots by an earlier run would show
  // up in the dump.
  if (ref) {
    r_destroy();
  } else if (which == 0) {
    GraphDestroy();
  } else if (which == 1) {
    GraphDestroy0();
  } else {
    DesignDestroy();
  }
  // R's generator state must be loaded before the shuffle draws from it and stored afterwards.
  // Comparing slot layouts across two runs needs the same seed before each.
  GetRNGstate();
  if (ref) {
    r_nodes = nn;
    r_directed = Rf_asInteger(directed);
    r_initialize(REAL(heads), REAL(tails), m, which == 2);
    g = r_handle();
  } else {
    n_nodes = nn;
    directed_flag = Rf_asInteger(directed);
    if (which == 0)
      g = GraphInitialize(REAL(heads), REAL(tails), m);
    else if (which == 1)
      g = GraphInitialize0(REAL(heads), REAL(tails), m);
    else
      g = DesignInitialize(REAL(heads), REAL(tails), m);
  }
  PutRNGstate();
  for (int q = 0; q < nops; q++) {
    // ops is a matrix stored by column: kinds first, then the a values, then the b values.
    const int kind = op[q], a = op[q + nops], b = op[q + 2 * nops];
    int r = NA_INTEGER;
    EdgetreeNode* out = ref ? r_out : g.outedges;
    EdgetreeNode* in = ref ? r_in : g.inedges;
    switch (kind) {
      case 0:
        r = ref ? r_add_edge(a, b) : AddEdgeToTrees(a, b, g);
        break;
      case 1:
        r = ref ? r_delete_edge(a, b) : DeleteEdgeFromTrees(a, b, g);
        break;
      case 2:
        r = ref ? r_toggle(a, b) : ToggleEdge(a, b, g);
        break;
      case 3:
        r = (int)(ref ? r_design_missing(a, b) : DesignMissing(a, b, g));
        break;
      case 4:
        if (ref)
          r_walk(out, a);
        else
          InOrderTreeWalk(out, a);
        Rprintf("|\n");
        break;
      case 5:
        if (ref)
          r_printedge(a, out);
        else
          printedge(a, out);
        break;
      case 6:
        if (ref)
          r_walk(in, a);
        else
          InOrderTreeWalk(in, a);
        Rprintf("|\n");
        break;
      case 7:
        // Packs two slot numbers into one integer, the minimum in the low five digits: successor
        // 12 and minimum 7 give 1200007.
        r = (int)(ref ? r_successor(out, a) : EdgetreeSuccessor(out, a)) * 100000 +
            (int)(ref ? r_minimum(out, a) : EdgetreeMinimum(out, a));
        break;
      case 8:
        r = (int)(ref ? r_search(a, b, in) : EdgetreeSearch(a, b, in));
        break;
      case 9: {
        // If no pool slot is in use x is 0: the walk over the transcribed tree prints nothing and
        // its result is 0.
        const u32 x = occupied_slot(out, ref ? r_nodes : n_nodes, a + b);
        if (ref)
          r_walk(out, x);
        else
          InOrderTreeWalk(out, x);
        if (ref)
          r_printedge(x, in);
        else
          printedge(x, in);
        r = (int)(ref ? r_successor(out, x) : EdgetreeSuccessor(out, x)) * 100000 +
            (int)(ref ? r_minimum(out, x) : EdgetreeMinimum(out, x));
        break;
      }
    }
    INTEGER(results)[q] = r;
  }
  const u32 nn_now = ref ? r_nodes : n_nodes;
  // The state is copied before the registry is destroyed. handle_degrees tells whether the
  // library's returned handle points at the same arrays as its globals; for the transcription it
  // is true by definition.
  SEXP state =
      Items()("heads", Rf_duplicate(heads))("tails", Rf_duplicate(tails))(
          "results", Rf_duplicate(results))("out",
                                            dump_tree(ref ? r_out : L.out, nn_now))(
          "in", dump_tree(ref ? r_in : L.in, nn_now))(
          "next_out", Rf_ScalarInteger((int)(ref ? r_next_out : *L.next_out)))(
          "next_in", Rf_ScalarInteger((int)(ref ? r_next_in : *L.next_in)))(
          "n_edges", Rf_ScalarInteger((int)(ref ? r_edges : *L.edges)))(
          "outdeg", int_vec(ref ? r_outdeg.data() : *L.outdeg, nn_now + 1))(
          "indeg", int_vec(ref ? r_indeg.data() : *L.indeg, nn_now + 1))(
          "designempty",
          Rf_ScalarInteger(which == 2 ? (ref ? r_empty : designempty) : 0))(
          "handle_degrees",
          Rf_ScalarLogical(ref || (g.indegree == *L.indeg && g.outdegree == *L.outdeg &&
                                   g.inedges == L.in && g.outedges == L.out)))
          .list();
  PROTECT(state);
  bool cleared;
  if (ref) {
    r_destroy();
    cleared = all_clear(r_in) && all_clear(r_out);
  } else {
    if (which == 0)
      GraphDestroy();
    else if (which == 1)
      GraphDestroy0();
    else
      DesignDestroy();
    cleared = all_clear(L.in) && all_clear(L.out);
  }
  SEXP out = Items()("state", state)("cleared", Rf_ScalarLogical(cleared)).list();
  UNPROTECT(4);
  return out;
}

// d_latentcov (impl 0) or the transcription (impl 1) on a directed or undirected graph
// built from an edge list; returns the three changes and the registry afterwards.
SEXP kvr_edgestore_latentcov_run(SEXP impl, SEXP heads_, SEXP tails_, SEXP nodes,
                                 SEXP directed, SEXP th, SEXP tt, SEXP inputs) {
  const bool ref = Rf_asInteger(impl) == 1;
  const int m = Rf_length(heads_);
  std::vector<double> heads(REAL(heads_), REAL(heads_) + m);
  std::vector<double> tails(REAL(tails_), REAL(tails_) + m);
  const int k = Rf_length(th);
  std::vector<u32> h(k), t(k);
  for (int q = 0; q < k; q++) {
    h[q] = (u32)INTEGER(th)[q];
    t[q] = (u32)INTEGER(tt)[q];
  }
  // A -1 survives wherever a statistic is left unwritten. r_latentcov sets the three to 0 first,
  // even with no toggles.
  double buf[3] = {-1, -1, -1};
  ModelOption rec;
  rec.stat_fn = &d_latentcov;
  rec.attr_data = REAL(inputs);
  rec.n_stats = 3;
  rec.stat_buf = buf;
  rec.n_inputs = Rf_length(inputs);
  rec.input_data = REAL(inputs);
  if (ref)
    r_destroy();
  else
    GraphDestroy();
  GetRNGstate();
  SEXP before, after;
  if (ref) {
    r_nodes = (u32)Rf_asInteger(nodes);
    r_directed = Rf_asInteger(directed);
    r_initialize(heads.data(), tails.data(), m, false);
    // Taken before the toggles, so the two dumps show what applying and undoing them did to the
    // slots.
    before = PROTECT(
        Items()("out", dump_tree(r_out, r_nodes))("in", dump_tree(r_in, r_nodes)).list());
    r_latentcov(k, h.data(), t.data(), &rec);
    after =
        PROTECT(Items()("out", dump_tree(r_out, r_nodes))("in", dump_tree(r_in, r_nodes))(
                    "n", Rf_ScalarInteger((int)r_edges))
                    .list());
    r_destroy();
  } else {
    n_nodes = (u32)Rf_asInteger(nodes);
    directed_flag = Rf_asInteger(directed);
    GraphHandle g = GraphInitialize(heads.data(), tails.data(), m);
    before = PROTECT(
        Items()("out", dump_tree(outedges, n_nodes))("in", dump_tree(inedges, n_nodes))
            .list());
    d_latentcov(k, h.data(), t.data(), &rec, g);
    after = PROTECT(
        Items()("out", dump_tree(outedges, n_nodes))("in", dump_tree(inedges, n_nodes))(
            "n", Rf_ScalarInteger((int)n_edges))
            .list());
    GraphDestroy();
  }
  PutRNGstate();
  SEXP out = Items()("stats", doubles(buf, 3))("before", before)("after", after).list();
  UNPROTECT(2);
  return out;
}

// The transcribed pseudo-likelihood entry point: the arguments of plinfo_wrapper as R
// vectors; returns the modified copies of heads, tails, responses and statistics.
SEXP kvr_edgestore_plinfo(SEXP heads_, SEXP tails_, SEXP dnedges, SEXP dn, SEXP dflag,
                          SEXP optionnum, SEXP fnames, SEXP sonames, SEXP inputs_,
                          SEXP resp_, SEXP cov_, SEXP start, SEXP end) {
  SEXP heads = PROTECT(Rf_duplicate(heads_));
  SEXP tails = PROTECT(Rf_duplicate(tails_));
  SEXP inputs = PROTECT(Rf_duplicate(inputs_));
  SEXP resp = PROTECT(Rf_duplicate(resp_));
  SEXP cov = PROTECT(Rf_duplicate(cov_));
  GetRNGstate();
  r_nodes = (u32)(int)REAL(dn)[0];
  r_directed = INTEGER(dflag)[0];
  r_initialize(REAL(heads), REAL(tails), (int)REAL(dnedges)[0], false);
  // If the terms cannot be set up, the walk is skipped and the responses and statistics go back as
  // they came.
  if (r_model_init(INTEGER(optionnum)[0], CHAR(STRING_ELT(fnames, 0)),
                   CHAR(STRING_ELT(sonames, 0)), REAL(inputs), 0))
    r_plinfo_walk(REAL(resp), REAL(cov), INTEGER(start)[0], INTEGER(end)[0]);
  // The terms point into the inputs copy, so they are dropped before its protection ends.
  r_terms.clear();
  r_destroy();
  PutRNGstate();
  SEXP out =
      Items()("heads", heads)("tails", tails)("responsevec", resp)("covmat", cov).list();
  UNPROTECT(5);
  return out;
}

// ModelInitialize (impl 0) or the transcription (impl 1); terms described by the index
// of their pointers into `inputs` (NA for null) and their routine's address.
SEXP kvr_edgestore_model_run(SEXP impl, SEXP options, SEXP fnames, SEXP sonames,
                             SEXP inputs, SEXP distance) {
  const bool ref = Rf_asInteger(impl) == 1;
  const int opt = Rf_asInteger(options);
  int built, param;
  std::vector<RTerm> terms;
  std::vector<double> zeros;
  if (ref) {
    built = r_model_init(opt, CHAR(STRING_ELT(fnames, 0)), CHAR(STRING_ELT(sonames, 0)),
                         REAL(inputs), Rf_asInteger(distance));
    param = r_param;
    // Copied before the list is cleared. The pointers stay usable because they refer to the inputs
    // argument, which lives through the call.
    if (built) terms = r_terms;
    zeros.assign(built ? param : 0, 0.0);
    r_terms.clear();
  } else {
    n_options = opt;
    g_fDistanceMetric = Rf_asInteger(distance);
    built =
        ModelInitialize(const_cast<char*>(CHAR(STRING_ELT(fnames, 0))),
                        const_cast<char*>(CHAR(STRING_ELT(sonames, 0))), REAL(inputs));
    param = n_param;
    // Terms and statistics are read out before ModelDestroy runs. After a failed setup nothing is
    // read, and the result has zero rows.
    if (built) {
      for (int i = 0; i < opt; i++) {
        const ModelOption& o = selected_options[i];
        RTerm t{};
        t.fn = reinterpret_cast<DL_FUNC>(o.stat_fn);
        t.attr = o.attr_data;
        t.n_stats = o.n_stats;
        t.n_inputs = o.n_inputs;
        t.input = o.input_data;
        terms.push_back(t);
      }
      zeros.assign(change_statistics, change_statistics + param);
    }
    ModelDestroy();
    // Resets the global so that the distance setting does not carry over into later calls.
    g_fDistanceMetric = 0;
  }
  const int k = (int)terms.size();
  SEXP desc = PROTECT(Rf_allocMatrix(REALSXP, k, 5));
  for (int i = 0; i < k; i++) {
    // Turns a pointer into its distance from the start of inputs, counted in doubles, so a first
    // term with inputs gives 3.
    auto where = [&](const double* p) {
      return p == nullptr ? NA_REAL : (double)(p - REAL(inputs));
    };
    // The matrix is filled by column, one row per term. The address is meaningful only within the
    // running process.
    REAL(desc)[i] = (double)(std::uintptr_t)terms[i].fn;
    REAL(desc)[i + k] = terms[i].n_stats;
    REAL(desc)[i + 2 * k] = terms[i].n_inputs;
    REAL(desc)[i + 3 * k] = where(terms[i].input);
    REAL(desc)[i + 4 * k] = where(terms[i].attr);
  }
  SEXP out = Items()("built", Rf_ScalarInteger(built))(
                 "n_param", Rf_ScalarInteger(built ? param : NA_INTEGER))(
                 "zeros", doubles(zeros.data(), (int)zeros.size()))("terms", desc)
                 .list();
  UNPROTECT(1);
  return out;
}

// DegreeBoundInitialize on the library's graph built from (heads, tails); returns the
// installed globals (NA where an array is null) and the graph's degrees.
SEXP kvr_edgestore_degree_bounds(SEXP heads_, SEXP tails_, SEXP nodes, SEXP directed,
                                 SEXP tables, SEXP exact, SEXP length) {
  const int m = Rf_length(heads_);
  std::vector<double> heads(REAL(heads_), REAL(heads_) + m);
  std::vector<double> tails(REAL(tails_), REAL(tails_) + m);
  n_nodes = (u32)Rf_asInteger(nodes);
  directed_flag = Rf_asInteger(directed);
  GetRNGstate();
  GraphInitialize(heads.data(), tails.data(), m);
  PutRNGstate();
  int* t[5];
  for (int q = 0; q < 5; q++) t[q] = INTEGER(VECTOR_ELT(tables, q));
  const int L = Rf_asInteger(length);
  DegreeBoundInitialize(t[0], t[1], t[2], t[3], t[4], Rf_asInteger(exact), L);
  // Bounds and degrees are copied into R vectors before GraphDestroy is called.
  SEXP out =
      Items()("flag", Rf_ScalarInteger(g_fBoundDegByAttr))(
          "attrcount", Rf_ScalarInteger(g_attrcount))("attribs", int_vec(g_attribs, L))(
          "maxout", int_vec(g_maxout, L))("maxin", int_vec(g_maxin, L))(
          "minout", int_vec(g_minout, L))("minin", int_vec(g_minin, L))(
          "outdeg", int_vec(outdegree, (int)n_nodes + 1))(
          "indeg", int_vec(indegree, (int)n_nodes + 1))
          .list();
  GraphDestroy();
  return out;
}

// A read-only foreign term for the comparisons: it reports the dyad, degrees, edge
// count, tree lookups through the handle, and its inputs and attribute values.
__attribute__((visibility("default"))) void d_kvr_edgestore_probe(
    int m, std::uint32_t* heads, std::uint32_t* tails, ModelOption* term, GraphHandle g) {
  // Only the first toggle is looked at, while m itself enters v[0]: m = 1, h = 2, t = 3 gives
  // 1023.
  const u32 h = heads[0], t = tails[0];
  double v[6];
  v[0] = m * 1000.0 + h * 10.0 + t;
  v[1] = g.outdegree[h] * 100.0 + g.indegree[t] + 0.25;
  v[2] = *g.n_edges + *g.n_nodes * 1000.0 + *g.directed_flag * 1e6;
  // The same edge is looked up from both sides: 3 means both trees hold it, 0 neither, and 1 or 2
  // that they disagree.
  v[3] = (r_search(h, t, g.outedges) != 0) * 2.0 + (r_search(t, h, g.inedges) != 0);
  // The fallback avoids a remainder by zero and a read through the null input pointer of a term
  // without inputs.
  v[4] = term->n_inputs ? term->input_data[(h + t) % term->n_inputs] : -0.5;
  v[5] = term->attr_data[0] * 3.0 + term->n_inputs;
  // Beyond six statistics the values repeat, but adding q sets the repeats apart: statistic 6 is
  // v[0] + 6.
  for (int q = 0; q < term->n_stats; q++) term->stat_buf[q] = v[q % 6] + q;
}

}  // extern "C"
