// Internal: the group proposals shared by the plain and the cluster chain. A sweep of
// single-node moves cannot leave a local mode in which a whole group of nodes sits as
// the mirror image of where it belongs, or on the wrong side of the nodes it is tied
// to: every node of the group would have to cross the others alone. These proposals
// move such a group at once.
#ifndef KORVANE_ENGINE_REFLECTION_H
#define KORVANE_ENGINE_REFLECTION_H

#include <vector>

#include "engine/model.h"
#include "linalg/linalg.h"

namespace kv::engine {

// Scratch of the proposal, sized for n nodes in d dimensions.
struct ReflectionScratch {
  ReflectionScratch(int n, int d)
      : direction(static_cast<std::size_t>(d)),
        projection(static_cast<std::size_t>(n)),
        order(static_cast<std::size_t>(n)) {}
  std::vector<double> direction, projection;
  std::vector<int> order;
};

// Copies Z into `out` with the nodes whose projection on a random direction u lies
// strictly between those of the nodes of ranks a < b (two uniform ranks) reflected
// along u about the midpoint of the two: z + (p_a + p_b - 2 z.u) u. Every node keeps
// its rank's side of the two, so the same draws map `out` back to Z: the proposal is
// its own inverse and preserves volume, and its acceptance ratio is the ratio of the
// target alone. Draws d normals, then two uniforms. Returns the number of nodes
// moved; 0 (ranks less than two apart, or a zero direction) leaves `out` unset.
// O(n log n + n d).
int propose_group_reflection(const linalg::Matrix& Z, linalg::Matrix& out,
                             ReflectionScratch& scratch);

// Scratch of the group jump, sized for n nodes.
struct JumpScratch {
  explicit JumpScratch(int n)
      : in_group(static_cast<std::size_t>(n), 0), group(), candidates(), distance() {}
  std::vector<int> in_group, group, candidates;
  std::vector<double> distance;
};

// Largest group the jump moves.
inline constexpr int kMaxJumpGroup = 12;

// Copies Z into `out` with a tight group moved past its ties: node i and its k - 1
// nearest nodes (i and k uniform; k from 2 to min(kMaxJumpGroup, n - 2)) translated
// by twice the vector from their centroid to c, the centroid of the nodes outside the
// group tied to it (of all nodes outside it when none is), so the group lands as far
// on the other side of c. The group sits on the far side of its own neighbours in a
// local mode that single-node moves cannot leave (UK faculty network: six tightly
// tied nodes beyond their department's centre instead of before it). c does not move
// and the same group maps back, so the map is its own inverse and keeps volume; the
// proposal's reverse probability differs only in how many members of the group have
// it as their own k nearest: `log_ratio` receives log(count after / count before),
// -infinity when no member of the moved group would choose it. Draws two uniforms.
// Returns the group's size; 0 leaves `out` unset. O(k n d).
int propose_group_jump(const linalg::Matrix& Z, linalg::Matrix& out,
                       const NodewiseNetwork& network, JumpScratch& scratch,
                       double& log_ratio);

}  // namespace kv::engine

#endif
