// Tree operations the registries need beyond the exported ones.
#ifndef KORVANE_EDGESTORE_TREE_INTERNAL_H
#define KORVANE_EDGESTORE_TREE_INTERNAL_H

#include "edgestore/edgestore.h"

namespace kv::edgestore {

// AddHalfedgeToTree that says whether it inserted; false = refused, nothing changed.
bool insert_halfedge(std::uint32_t a, std::uint32_t b, EdgetreeNode* edges,
                     std::uint32_t* next_edge);
// Whether inserting into the tree of a would find a slot (its root or a pool slot).
bool has_room(std::uint32_t a, const EdgetreeNode* edges, std::uint32_t next_edge);

}  // namespace kv::edgestore

#endif
