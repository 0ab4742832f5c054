// Unbalanced binary search trees of half-edges in a fixed slot array: search,
// successor, minimum, insertion, deletion and the two printing aids.
#include "edgestore/tree_internal.h"

using kv::edgestore::kTreeSlots;

std::uint32_t EdgetreeSearch(std::uint32_t a, std::uint32_t b, EdgetreeNode* edges) {
  // A number beyond the array is no tree at all; valid callers never pass one.
  if (a >= kTreeSlots) return 0;
  std::uint32_t x = a;
  while (x != 0 && edges[x].value != b)
    x = b < edges[x].value ? edges[x].left : edges[x].right;
  return x;
}

std::uint32_t EdgetreeMinimum(EdgetreeNode* edges, std::uint32_t x) {
  while (edges[x].left != 0) x = edges[x].left;
  return x;
}

std::uint32_t EdgetreeSuccessor(EdgetreeNode* edges, std::uint32_t x) {
  if (edges[x].right != 0) return EdgetreeMinimum(edges, edges[x].right);
  std::uint32_t y = edges[x].parent;
  while (y != 0 && x == edges[y].right) {
    x = y;
    y = edges[y].parent;
  }
  return y;
}

namespace kv::edgestore {

// The insertion proper; false when it was refused and nothing changed.
bool insert_halfedge(std::uint32_t a, std::uint32_t b, EdgetreeNode* edges,
                     std::uint32_t* next_edge) {
  if (a == 0 || a >= kTreeSlots) return false;
  if (edges[a].value == 0) {
    edges[a].value = b;
    return true;
  }
  const std::uint32_t s = *next_edge;
  // The counter reads kTreeSlots once the pool is used up: never take a slot past it.
  if (s == 0 || s >= kTreeSlots) return false;
  edges[s].value = b;
  edges[s].left = 0;
  edges[s].right = 0;
  std::uint32_t p = a;
  for (;;) {
    const std::uint32_t next = b < edges[p].value ? edges[p].left : edges[p].right;
    if (next == 0) break;
    p = next;
  }
  edges[s].parent = p;
  if (b < edges[p].value)
    edges[p].left = s;
  else
    edges[p].right = s;
  // Forward scan for the next free slot; the slots below s are all taken.
  std::uint32_t i = s + 1;
  for (;;) {
    *next_edge = i;
    if (i > kTreeSlots - 1) break;
    if (edges[i].value == 0) break;
    ++i;
  }
  return true;
}

// Whether an insertion into the tree of a would find a slot.
bool has_room(std::uint32_t a, const EdgetreeNode* edges, std::uint32_t next_edge) {
  if (a == 0 || a >= kTreeSlots) return false;
  return edges[a].value == 0 || (next_edge != 0 && next_edge < kTreeSlots);
}

}  // namespace kv::edgestore

void AddHalfedgeToTree(std::uint32_t a, std::uint32_t b, EdgetreeNode* edges,
                       std::uint32_t* next_edge) {
  kv::edgestore::insert_halfedge(a, b, edges, next_edge);
}

namespace {

void free_slot(EdgetreeNode* edges, std::uint32_t y, std::uint32_t* next_edge) {
  edges[y].value = 0;
  if (y < *next_edge) *next_edge = y;
}

}  // namespace

int DeleteHalfedgeFromTree(std::uint32_t a, std::uint32_t b, EdgetreeNode* edges,
                           std::uint32_t* next_edge) {
  const std::uint32_t z = EdgetreeSearch(a, b, edges);
  if (z == 0) return 0;
  std::uint32_t y = z;
  if (edges[z].left != 0 && edges[z].right != 0) {
    y = EdgetreeMinimum(edges, edges[z].right);
    edges[z].value = edges[y].value;
  }
  const std::uint32_t x = edges[y].left != 0 ? edges[y].left : edges[y].right;
  if (y != a) {
    const std::uint32_t p = edges[y].parent;
    if (x != 0) edges[x].parent = p;
    if (edges[p].left == y)
      edges[p].left = x;
    else
      edges[p].right = x;
    free_slot(edges, y, next_edge);
  } else {
    // The root never moves: its only child moves up into it instead. With no child,
    // slot 0's value (0) empties the tree.
    edges[a].value = edges[x].value;
    if (x == 0) return 1;
    edges[a].left = edges[x].left;
    edges[a].right = edges[x].right;
    if (edges[a].left != 0) edges[edges[a].left].parent = a;
    if (edges[a].right != 0) edges[edges[a].right].parent = a;
    free_slot(edges, x, next_edge);
  }
  return 1;
}

// In order by parent links rather than recursion: a tree built from sorted input can be
// 99999 levels deep, too deep for the C stack.
void InOrderTreeWalk(EdgetreeNode* edges, std::uint32_t x) {
  if (x == 0) return;
  std::uint32_t cur = EdgetreeMinimum(edges, x);
  for (;;) {
    kv::host::print(" %d ", static_cast<int>(edges[cur].value));
    if (edges[cur].right != 0) {
      cur = EdgetreeMinimum(edges, edges[cur].right);
      continue;
    }
    // Climb until we leave a left subtree; leaving x's own subtree ends the walk.
    for (;;) {
      if (cur == x) return;
      const std::uint32_t p = edges[cur].parent;
      const bool from_left = edges[p].left == cur;
      cur = p;
      if (from_left) break;
    }
  }
}

void printedge(std::uint32_t x, EdgetreeNode* edges) {
  kv::host::print("Edge structure [%d]:\n", static_cast<int>(x));
  kv::host::print("\t.value=%d\n", static_cast<int>(edges[x].value));
  kv::host::print("\t.parent=%d\n", static_cast<int>(edges[x].parent));
  kv::host::print("\t.left=%d\n", static_cast<int>(edges[x].left));
  kv::host::print("\t.right=%d\n", static_cast<int>(edges[x].right));
}
