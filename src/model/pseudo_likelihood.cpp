// Pseudo-likelihood data: per dyad of a block, the observed response and every term's
// change statistics for adding the edge, written packed into the caller's arrays.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "model/model.h"

namespace {

using kv::host::Error;

// Dyads walked between two interrupt checks, for a model of `terms` terms. A term from
// another package may cost far more than a tree search, so each call counts as 128
// units of the usual 2e6-unit budget: a slow term stays interruptible within a
// fraction of a second, a cheap one costs one check per some ten thousand dyads.
long long dyads_per_check(int terms, long long n) {
  const double work_per_dyad = 1.0 + 128.0 * (terms > 0 ? terms : 0);
  const long long dyads = static_cast<long long>(2e6 / work_per_dyad);
  // Skipping to a block's first dyad walks the rows once: keep that below the block.
  return dyads > n ? dyads : n;
}

// The first row i whose dyads (i, j) reach the running index `start`, and in k the
// index of the dyad before it: whole rows before a block hold nothing to write.
std::uint32_t first_row_of_block(long long n, long long start, long long& k) {
  std::uint32_t i = 1;
  for (k = 0; i < n && k + (n - i) < start; ++i) k += n - i;
  return i;
}

// Whether term t is the library's own latentcov, declared with its three statistics
// over a covariate that covers every node: its values can be formed in the walk,
// from the dyad's two edge bits, without the routine's own searches.
bool own_latentcov(const ModelOption& term, std::size_t n) {
  return term.stat_fn == &d_latentcov && term.n_stats == 3 &&
         kv::edgestore::latentcov_dimension(term) >= n;
}

// The values of node i's tree greater than i, ascending.
void tree_values_above(std::uint32_t i, const EdgetreeNode* edges,
                       std::vector<std::uint32_t>& out) {
  out.clear();
  auto* tree = const_cast<EdgetreeNode*>(edges);
  if (tree[i].value == 0) return;
  for (std::uint32_t x = EdgetreeMinimum(tree, i); x != 0; x = EdgetreeSuccessor(tree, x))
    if (tree[x].value > i) out.push_back(tree[x].value);
}

// Visits the dyads (i, j), i < j, with running index start..end, row by row: a row's
// edges come from one in-order pass over i's two trees instead of searches per dyad
// (a term's routine leaves the network as it found it, so they stay valid), the own
// latentcov terms are formed here (the covariate of (j, i), a stride-n read, from a
// copy of a few rows' worth made with contiguous reads), and every other term's
// routine is called per dyad and direction in term order. O(n + block · terms).
void walk_dyads(double* responsevec, double* covmat, long long start, long long end,
                const GraphHandle& handle) {
  const std::uint32_t n = *handle.n_nodes;
  if (n <= 1) return;
  const bool directed = *handle.directed_flag != 0;
  const std::size_t D = static_cast<std::size_t>(n) * (n - 1) / 2;
  const std::size_t reverse_rows = D * static_cast<std::size_t>(n_param);
  const int terms = n_options > 0 ? n_options : 0;
  std::vector<char> inline_term(static_cast<std::size_t>(terms));
  for (int t = 0; t < terms; ++t)
    inline_term[static_cast<std::size_t>(t)] = own_latentcov(selected_options[t], n);
  // Rows per copy: about 256 kB of covariates per term.
  const std::uint32_t rows_per_copy = std::max<std::uint32_t>(1, 32768 / n);
  std::vector<std::vector<double>> reverse(
      static_cast<std::size_t>(directed ? terms : 0));
  for (int t = 0; t < static_cast<int>(reverse.size()); ++t)
    if (inline_term[static_cast<std::size_t>(t)])
      reverse[static_cast<std::size_t>(t)].resize(
          static_cast<std::size_t>(rows_per_copy) * n);
  std::vector<std::uint32_t> out_row, in_row;
  std::size_t response = 0, row = 0;
  long long k = 0;
  std::uint32_t copied_from = 0, copied_to = 0;  // rows [from, to) in `reverse`
  for (std::uint32_t i = first_row_of_block(n, start, k); i < n; ++i) {
    // Rows after the block hold nothing to write.
    if (k >= end) break;
    if (directed && i >= copied_to) {
      copied_from = i;
      copied_to = std::min<std::uint32_t>(n, i + rows_per_copy);
      for (int t = 0; t < terms; ++t) {
        if (!inline_term[static_cast<std::size_t>(t)]) continue;
        const ModelOption& term = selected_options[t];
        const std::size_t nc = kv::edgestore::latentcov_dimension(term);
        const double* cov = term.input_data + 1;
        double* copy = reverse[static_cast<std::size_t>(t)].data();
        for (std::uint32_t j = copied_from + 1; j <= n; ++j) {
          const double* from = cov + (static_cast<std::size_t>(j) - 1) * nc;
          const std::uint32_t last = std::min(copied_to, j);
          for (std::uint32_t r = copied_from; r < last; ++r)
            copy[static_cast<std::size_t>(r - copied_from) * n + (j - 1)] = from[r - 1];
        }
      }
    }
    // A present edge i -> j sits in i's out-tree, j -> i in i's in-tree.
    tree_values_above(i, handle.outedges, out_row);
    if (directed) tree_values_above(i, handle.inedges, in_row);
    auto next_out = out_row.begin(), next_in = in_row.begin();
    for (std::uint32_t j = i + 1; j <= n; ++j) {
      ++k;
      const bool forward = next_out != out_row.end() && *next_out == j;
      if (forward) ++next_out;
      const bool reverse_edge = directed && next_in != in_row.end() && *next_in == j;
      if (reverse_edge) ++next_in;
      if (k < start || k > end) continue;
      if (directed) responsevec[D + response] = reverse_edge ? 1.0 : 0.0;
      responsevec[response] = forward ? 1.0 : 0.0;
      ++response;
      for (int t = 0; t < terms; ++t) {
        ModelOption& term = selected_options[t];
        double* s = covmat + row;
        if (inline_term[static_cast<std::size_t>(t)]) {
          const std::size_t nc = kv::edgestore::latentcov_dimension(term);
          s[0] = s[1] = s[2] = 0.0;
          kv::edgestore::latentcov_add(forward, reverse_edge, true,
                                       term.input_data[1 + (i - 1) * nc + (j - 1)], s);
          if (forward)
            for (int q = 0; q < 3; ++q) s[q] = -s[q];
          if (directed) {
            double* b = s + reverse_rows;
            b[0] = b[1] = b[2] = 0.0;
            const double x =
                reverse[static_cast<std::size_t>(t)]
                       [static_cast<std::size_t>(i - copied_from) * n + (j - 1)];
            kv::edgestore::latentcov_add(reverse_edge, forward, false, x, b);
            if (reverse_edge)
              for (int q = 0; q < 3; ++q) b[q] = -b[q];
          }
        } else {
          std::uint32_t head = i, tail = j;
          term.stat_buf = s;
          term.stat_fn(1, &head, &tail, &term, handle);
          // The routine reported the change for removing a present edge.
          if (forward)
            for (int q = 0; q < term.n_stats; ++q) s[q] = -s[q];
          if (directed) {
            head = j;
            tail = i;
            term.stat_buf = s + reverse_rows;
            term.stat_fn(1, &head, &tail, &term, handle);
            if (reverse_edge)
              for (int q = 0; q < term.n_stats; ++q) term.stat_buf[q] = -term.stat_buf[q];
          }
        }
        row += static_cast<std::size_t>(term.n_stats);
      }
    }
  }
}

struct WalkArgs {
  double* responsevec;
  double* covmat;
  long long start, end;
  const GraphHandle* handle;
  std::exception_ptr failure;
};

// Nothing may unwind through R's frames: an exception is kept and rethrown once the
// protected call has returned. The walk itself throws nothing, so it came from a
// term's routine and is reported as that routine's failure, not as a bug here.
void walk_body(void* data) {
  auto* args = static_cast<WalkArgs*>(data);
  try {
    walk_dyads(args->responsevec, args->covmat, args->start, args->end, *args->handle);
  } catch (const std::exception& e) {
    args->failure = std::make_exception_ptr(
        Error(std::string("a model term's routine threw an exception: ") + e.what()));
  } catch (...) {
    args->failure =
        std::make_exception_ptr(Error("a model term's routine threw an exception"));
  }
}

// The model registry for one entry point; destroyed on every path.
class ModelScope {
 public:
  ModelScope(char* fnames, char* sonames, double* inputs)
      : built_(ModelInitialize(fnames, sonames, inputs) == 1) {}
  ~ModelScope() { ModelDestroy(); }
  ModelScope(const ModelScope&) = delete;
  ModelScope& operator=(const ModelScope&) = delete;
  bool built() const { return built_; }

 private:
  bool built_;
};

// Everything from R that could index past an array is checked before anything runs.
void check_arguments(double* heads, double* tails, double nedges, double nodes,
                     int n_terms, long long start, long long end) {
  if (!(nodes >= 0.0) || std::trunc(nodes) > kv::edgestore::kMaxNodes)
    throw Error("the number of nodes must be from 0 to " +
                std::to_string(kv::edgestore::kMaxNodes));
  if (!(nedges >= 0.0) || nedges > 2147483647.0)
    throw Error("the number of edges must be a non-negative count");
  if (n_terms < 0) throw Error("the number of model terms must not be negative");
  const double n = std::trunc(nodes);
  const long long edges = static_cast<long long>(nedges);
  for (long long e = 0; e < edges; ++e) {
    const double h = std::trunc(heads[e]), t = std::trunc(tails[e]);
    if (!(h >= 1.0 && h <= n && t >= 1.0 && t <= n))
      throw Error("edge " + std::to_string(e + 1) + " has a node number outside 1 to " +
                  std::to_string(static_cast<long long>(n)));
  }
  const long long count = static_cast<long long>(n);
  if (count <= 1) return;
  const long long D = count * (count - 1) / 2;
  if (start < 1 || start > D || end < 1 || end > D)
    throw Error("start and end must be dyad indices from 1 to " + std::to_string(D) +
                ", not " + std::to_string(start) + " and " + std::to_string(end));
}

}  // namespace

void plinfoInitialize(double* responsevec, double* covmat, int* start, int* end,
                      GraphHandle handle) {
  walk_dyads(responsevec, covmat, *start, *end, handle);
}

void plinfo_wrapper(double* heads, double* tails, double* dnedges, double* dn, int* dflag,
                    int* optionnum, char** fnames, char** sonames, double* inputs,
                    double* responsevec, double* covmat, int* start, int* end) {
  kv::host::guarded("plinfo_wrapper", [&] {
    kv::edgestore::RegistryClaim claim;
    check_arguments(heads, tails, *dnedges, *dn, *optionnum, *start, *end);
    g_fDistanceMetric = 0;
    kv::host::RngScope rng;
    n_nodes = static_cast<std::uint32_t>(*dn);
    n_options = *optionnum;
    directed_flag = *dflag;
    kv::edgestore::GraphScope graph(heads, tails, static_cast<int>(*dnedges));
    ModelScope model(fnames[0], sonames[0], inputs);
    // A description error has printed its message; the outputs stay as they were.
    if (!model.built()) return;
    const long long n = static_cast<long long>(n_nodes);
    if (n <= 1) return;
    // The terms may call R. Any R condition they raise (an error, an interrupt, a
    // time limit) unwinds the C++ frames first and is then resumed as it was. The
    // walk goes in blocks with an interrupt check between them, so a slow term
    // that never checks stays interruptible. Block b writes from its first dyad's
    // slot on, so the outputs are those of one walk.
    const long long block = dyads_per_check(n_options, n);
    kv::edgestore::RegistryWalk walk;
    for (long long from = *start; from <= *end; from += block) {
      const long long to = std::min<long long>(*end, from + block - 1);
      const std::size_t shift = static_cast<std::size_t>(from - *start);
      WalkArgs args{responsevec + shift,
                    covmat + shift * static_cast<std::size_t>(n_param),
                    from,
                    to,
                    &graph.handle(),
                    nullptr};
      kv::host::run_protected(walk_body, &args);
      if (args.failure) std::rethrow_exception(args.failure);
      kv::host::check_interrupt();
    }
  });
}
