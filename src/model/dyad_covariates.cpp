// The n x n covariate blocks the samplers read, filled straight from node attributes
// (equal categories, absolute gaps, the sender's or the receiver's value) or copied
// from caller matrices, so R never holds a second n x n array per covariate.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "host/host.h"
#include "model/model.h"

namespace kv::model {

namespace {

using host::Error;

// Block entries per chunk of the fill: tens of microseconds of work each.
constexpr std::size_t kFillChunk = 32768;

}  // namespace

// Indices i and j count from 0. With values {2, 5}, the dyad (0, 1) gives 0 for same, 3 for gap, 2
// for sender and 5 for receiver. Categories are compared exactly, so a NaN matches nothing, not
// even another NaN.
double dyad_value(DyadKind kind, const double* values, int i, int j) {
  switch (kind) {
    case DyadKind::same:
      return values[i] == values[j] ? 1.0 : 0.0;
    case DyadKind::gap:
      return std::fabs(values[i] - values[j]);
    case DyadKind::sender:
      return values[i];
    case DyadKind::receiver:
      return values[j];
    // A matrix has no per-node values to combine; fill_dyad_block copies its entries itself and
    // must not come here.
    case DyadKind::matrix:
      break;
  }
  KV_BUG("dyad_value() of a matrix term");
}

void fill_dyad_block(DyadKind kind, const double* values, int n, bool row_major,
                     double* block) {
  const std::size_t size = static_cast<std::size_t>(n);
  // Needs n >= 1, since size is the divisor. A chunk is whole lines: 32 of them for n = 1000, and
  // still one when a single line exceeds kFillChunk.
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, kFillChunk / size);
  host::InterruptPoller poll;
  // Output line a holds x(a, b) row-major and x(b, a) column-major; each chunk of
  // lines is written by one thread alone.
  host::parallel_chunks(
      size, rows_per_chunk,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t a = begin; a < end; ++a) {
          double* line = block + a * size;
          const int first = static_cast<int>(a);
          for (std::size_t b = 0; b < size; ++b) {
            const int second = static_cast<int>(b);
            // Tested before the diagonal case so that a matrix keeps its own diagonal. The source
            // is column-major, so row-major output transposes it: for n = 3, x(0, 2) is read from
            // values[6]. Column-major output is a straight copy.
            if (kind == DyadKind::matrix)
              line[b] = row_major ? values[b * size + a] : values[a * size + b];
            else if (a == b)
              line[b] = 0.0;
            else
              line[b] = row_major ? dyad_value(kind, values, first, second)
                                  : dyad_value(kind, values, second, first);
          }
        }
      },
      [&](std::size_t begin, std::size_t end) {
        // Work is counted in entries rather than lines, so 32 lines of n = 1000 count as 32000.
        poll.step(static_cast<double>(end - begin) * static_cast<double>(size));
      });
}

}  // namespace kv::model

SEXP dyad_covariate_blocks_R(SEXP kinds, SEXP terms, SEXP node_count, SEXP intercept,
                             SEXP row_major) {
  using kv::host::Error;
  using kv::model::DyadKind;
  // Declared outside the guarded body, which hands the finished vector out through it.
  SEXP result = nullptr;
  kv::host::guarded("dyad_covariate_blocks_R", [&] {
    const kv::host::IntegerArgument codes = kv::host::integer_argument(kinds, "kinds");
    const int count = kv::host::list_length(terms, "terms");
    const kv::host::IntegerArgument nodes =
        kv::host::integer_argument(node_count, "node_count");
    const bool ones = kv::host::flag_argument(intercept, "intercept");
    const bool rows = kv::host::flag_argument(row_major, "row_major");
    // A zero count must stop here, because the fill divides by it.
    if (nodes.length != 1 || nodes.data[0] < 1)
      throw Error("'node_count' must be one positive whole number");
    if (codes.length != count)
      throw Error("'kinds' must give one kind per element of 'terms'");
    const int n = nodes.data[0];
    const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    // Kept as a double so the size check below cannot wrap around as an integer product could.
    const double blocks = static_cast<double>(count) + (ones ? 1.0 : 0.0);
    if (static_cast<double>(size) * blocks >
        static_cast<double>(kv::host::kMaxMatrixCells))
      throw Error("the covariate blocks of " + std::to_string(n) +
                  " nodes exceed R's vectors");
    // Every term is checked before the result is allocated.
    std::vector<const double*> values_of(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      const std::string name = "terms[[" + std::to_string(k + 1) + "]]";
      const kv::host::DoubleArgument values =
          kv::host::double_argument(kv::host::list_element(terms, k), name.c_str());
      const int code = codes.data[k];
      // Must precede the cast to DyadKind in the fill loop, which checks nothing.
      if (code < 0 || code > 4)
        throw Error("'kinds' entry " + std::to_string(k + 1) + " is " +
                    std::to_string(code) + ", not a kind between 0 and 4");
      // For 4 nodes a matrix needs 16 values and an attribute 4; the fill reads that many without
      // further checks.
      const std::size_t expected = code == 0 ? size : static_cast<std::size_t>(n);
      if (values.length != expected)
        throw Error("'" + name + "' must hold " + std::to_string(expected) +
                    " values, not " + std::to_string(values.length));
      values_of[static_cast<std::size_t>(k)] = values.data;
    }
    const kv::host::DoubleVector out =
        kv::host::new_double_vector(size * static_cast<std::size_t>(blocks));
    result = out.object;
    double* block = out.values;
    // The intercept's ones cover the diagonal too. Moving block on puts term k at (k + 1) * size,
    // or at k * size without an intercept.
    if (ones) {
      std::fill(block, block + size, 1.0);
      block += size;
    }
    for (int k = 0; k < count; ++k, block += size)
      kv::model::fill_dyad_block(static_cast<DyadKind>(codes.data[k]),
                                 values_of[static_cast<std::size_t>(k)], n, rows, block);
  });
  // Protection is dropped only after the last block is written, and nothing allocates between here
  // and the return.
  kv::host::unprotect(1);
  return result;
}
