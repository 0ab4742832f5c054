// Checks of what a raw sampler call passes that could index past an array: counts,
// edge node numbers and memberships. R cannot check these for a .C call.
#include <string>

#include "samplers/latent_model.h"

namespace kv::samplers {

namespace {

using host::Error;

// Rejects bad counts, node numbers and memberships by throwing host::Error at the first one found,
// with the argument's name and value in the message. CovariateRows separately gives flat covariate
// blocks the [k][i][j] form, holding pointers into the caller's memory, which must outlive it.
void check_count(int value, int minimum, const char* name) {
  if (value < minimum)
    throw Error("'" + std::string(name) + "' must be at least " +
                std::to_string(minimum) + ", not " + std::to_string(value));
}

// The entry is reported counting from 1, the node from 0: with five nodes, ids[2] = 5 reads as
// entry 3 being 5, outside 0 to 4.
void check_node(const int* ids, int e, int node_count, const char* name) {
  if (ids[e] < 0 || ids[e] >= node_count)
    throw Error("'" + std::string(name) + "' entry " + std::to_string(e + 1) + " is " +
                std::to_string(ids[e]) + ", outside the 0-based nodes 0 to " +
                std::to_string(node_count - 1));
}

}  // namespace

void check_sampler_input(const int* heads, const int* tails, int edge_count,
                         int node_count, int dim, int covariate_count) {
  check_count(node_count, 0, "node_count");
  check_count(dim, 1, "dim");
  check_count(edge_count, 0, "edge_count");
  check_count(covariate_count, 0, "covariate_count");
  // The counts are checked first, since they bound this loop and the node range. With zero nodes
  // any edge fails.
  for (int e = 0; e < edge_count; ++e) {
    check_node(heads, e, node_count, "heads");
    check_node(tails, e, node_count, "tails");
  }
}

void check_memberships(const int* memberships, int node_count, int group_count) {
  for (int i = 0; i < node_count; ++i)
    if (memberships[i] < 1 || memberships[i] > group_count)
      throw Error("'memberships' entry " + std::to_string(i + 1) + " is " +
                  std::to_string(memberships[i]) + ", outside the groups 1 to " +
                  std::to_string(group_count));
}

CovariateRows::CovariateRows(double* blocks, int count, int n) {
  const std::size_t p = count > 0 ? static_cast<std::size_t>(count) : 0;
  const std::size_t rows = n > 0 ? static_cast<std::size_t>(n) : 0;
  try {
    // Both tables get their full size before any pointer into rows_ is taken; a later resize could
    // move it.
    rows_.resize(p * rows);
    tables_.resize(p);
  } catch (const std::bad_alloc&) {
    host::print("%s", linalg::kDoubleMatrixMessage);
    throw linalg::AllocationFailure();
  }
  for (std::size_t k = 0; k < p; ++k) {
    // For n = 3, row 2 of covariate 1 starts at blocks + (1 * 3 + 2) * 3 = blocks + 15.
    tables_[k] = rows_.data() + k * rows;
    for (std::size_t i = 0; i < rows; ++i)
      rows_[k * rows + i] = blocks + (k * rows + i) * rows;
  }
}

}  // namespace kv::samplers
