// Pseudo-likelihood data: per dyad of a block, the observed response and every term's
// change statistics for adding the edge, written packed into the caller's arrays.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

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

// Visits the dyads (i, j), i < j, with running index start..end. O(n + block · terms).
void walk_dyads(double* responsevec, double* covmat, long long start, long long end,
                const GraphHandle& handle) {
  const long long n = *handle.n_nodes;
  if (n <= 1) return;
  const bool directed = *handle.directed_flag != 0;
  const std::size_t D = static_cast<std::size_t>(n * (n - 1) / 2);
  const std::size_t reverse_rows = D * static_cast<std::size_t>(n_param);
  std::size_t response = 0, row = 0;
  long long k = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    const long long row_dyads = n - i;
    // Whole rows before the block or after it hold nothing to write.
    if (k + row_dyads < start) {
      k += row_dyads;
      continue;
    }
    if (k >= end) break;
    for (std::uint32_t j = i + 1; j <= n; ++j) {
      ++k;
      if (k < start || k > end) continue;
      bool reverse = false;
      if (directed) {
        reverse = EdgetreeSearch(i, j, handle.inedges) != 0;
        responsevec[D + response] = reverse ? 1.0 : 0.0;
      }
      const bool forward = EdgetreeSearch(i, j, handle.outedges) != 0;
      responsevec[response] = forward ? 1.0 : 0.0;
      ++response;
      for (int t = 0; t < n_options; ++t) {
        ModelOption& term = selected_options[t];
        std::uint32_t head = i, tail = j;
        term.stat_buf = covmat + row;
        term.stat_fn(1, &head, &tail, &term, handle);
        // The routine reported the change for removing a present edge.
        if (forward)
          for (int s = 0; s < term.n_stats; ++s) term.stat_buf[s] = -term.stat_buf[s];
        if (directed) {
          head = j;
          tail = i;
          term.stat_buf = covmat + row + reverse_rows;
          term.stat_fn(1, &head, &tail, &term, handle);
          if (reverse)
            for (int s = 0; s < term.n_stats; ++s) term.stat_buf[s] = -term.stat_buf[s];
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
      WalkArgs args{responsevec + shift, covmat + shift * static_cast<std::size_t>(n_param),
                    from, to, &graph.handle(), nullptr};
      kv::host::run_protected(walk_body, &args);
      if (args.failure) std::rethrow_exception(args.failure);
      kv::host::check_interrupt();
    }
  });
}
