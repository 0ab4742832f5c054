// Pointwise dyad log-likelihoods of stored draws: the S x D matrix of every draw's
// term per observed dyad, or per dyad the two WAIC summaries over the draws, streamed
// so the matrix is never held. Dyads run over "outer" nodes in chunks on the pool.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/model.h"
#include "engine/walk.h"
#include "host/host.h"
#include "samplers/dyad_terms.h"

namespace kv::engine {

namespace {

// Dyads per chunk of outer nodes: each costs S evaluations, so even at a few draws a
// chunk is tens of microseconds of work, and its scratch stays in cache.
constexpr std::size_t kChunkDyads = 4096;

// The stored draws: positions n x d x S, per draw an intercept, p coefficients (an
// S x p matrix), a distance scale, and the sender and receiver effects (S x n); a
// null intercept or effect is 0, a null scale is 1. Covariates as p column-major
// n x n blocks, and the offset block after them when there is one.
struct Draws {
  int n, dim, count, covariates;
  const double* X;
  const double* positions;
  const double* intercepts;
  const double* beta;
  const double* scales;
  const double* senders;
  const double* receivers;
  const double* offset;       // an n x n block read as X's (null: none)
  Family family;              // the normal family's precision is per draw:
  const double* residual_sd;  // S values (null for the other families)
};

// The observed dyads in column order. Undirected: outer node o, then each k > o
// (the dyad {o, k}). Directed: outer node j, then each sender i != j (the dyad
// i -> j). Masked dyads are skipped.
class DyadOrder {
 public:
  explicit DyadOrder(const NodewiseNetwork& network)
      : network_(network), start_(static_cast<std::size_t>(network.node_count()) + 1, 0) {
    const int n = network.node_count();
    for (int o = 0; o < n; ++o) {
      const NodeList masked = masked_of(o);
      const long long skipped =
          network.directed()
              ? static_cast<long long>(masked.size())
              : masked.end() - std::upper_bound(masked.begin(), masked.end(), o);
      const long long partners = network.directed() ? n - 1 : n - 1 - o;
      start_[o + 1] = start_[o] + (partners - skipped);
    }
  }
  long long total() const { return start_.back(); }
  long long start(int o) const { return start_[o]; }

  // The dyads of outer nodes [o0, o1): sender, receiver, value (0 for a non-tie) and
  // its fixed constant, and the index of the covariate entry in a block (undirected
  // dyads read the lower triangle).
  void collect(int o0, int o1, std::vector<int>& from, std::vector<int>& to,
               std::vector<double>& tie, std::vector<double>& fixed,
               std::vector<std::size_t>& entry) const {
    from.clear();
    to.clear();
    tie.clear();
    fixed.clear();
    entry.clear();
    const int n = network_.node_count();
    const bool directed = network_.directed();
    const std::size_t rows = static_cast<std::size_t>(n);
    for (int o = o0; o < o1; ++o) {
      const int first = directed ? 0 : o + 1;
      DyadCursor ties(directed ? network_.in(o) : network_.out(o), first);
      DyadCursor masked(masked_of(o), first);
      for (int k = first; k < n; ++k) {
        if (k == o || masked.has(k)) continue;
        const bool linked = ties.has(k);
        // Directed: k sends to o. Undirected: {o, k} with o < k, covariate (k, o).
        from.push_back(directed ? k : o);
        to.push_back(directed ? o : k);
        tie.push_back(linked ? ties.value() : 0.0);
        fixed.push_back(linked ? ties.fixed() : 0.0);
        entry.push_back(static_cast<std::size_t>(o) * rows + static_cast<std::size_t>(k));
      }
    }
  }

 private:
  NodeList masked_of(int o) const {
    return network_.directed() ? network_.masked_in(o) : network_.masked_out(o);
  }
  const NodewiseNetwork& network_;
  std::vector<long long> start_;
};

// The log-likelihood terms of draw s for the collected dyads, into values; eta and
// soft are scratch of the same length. Each value is the family's
// (y != 0 ? w y eta + c(y) : 0) - g(eta) (family.h) on the engine's kernels, with
//   eta = intercept + sum_k beta_k x_k + a_from + b_to - scale |z_from - z_to|.
void draw_terms(const Draws& draws, int s, const std::vector<int>& from,
                const std::vector<int>& to, const std::vector<double>& tie,
                const std::vector<double>& fixed, const std::vector<std::size_t>& entry,
                double* eta, double* soft, double* values) {
  const std::size_t count = from.size();
  const std::size_t n = static_cast<std::size_t>(draws.n);
  const std::size_t S = static_cast<std::size_t>(draws.count);
  const std::size_t draw = static_cast<std::size_t>(s);
  const double* z = draws.positions + draw * n * static_cast<std::size_t>(draws.dim);
  const double intercept = draws.intercepts ? draws.intercepts[draw] : 0.0;
  const double scale = draws.scales ? draws.scales[draw] : 1.0;
  for (std::size_t q = 0; q < count; ++q) {
    const std::size_t i = static_cast<std::size_t>(from[q]);
    const std::size_t j = static_cast<std::size_t>(to[q]);
    double sum = 0.0;
    for (int m = 0; m < draws.dim; ++m) {
      const double diff = z[m * n + i] - z[m * n + j];
      sum = sum + diff * diff;
    }
    const double dist = std::sqrt(sum);
    double covariate = draws.offset != nullptr ? draws.offset[entry[q]] : 0.0;
    for (int k = 0; k < draws.covariates; ++k)
      covariate = covariate + draws.beta[static_cast<std::size_t>(k) * S + draw] *
                                  draws.X[static_cast<std::size_t>(k) * n * n + entry[q]];
    double value = intercept + covariate;
    if (draws.senders) value = value + draws.senders[i * S + draw];
    if (draws.receivers) value = value + draws.receivers[j * S + draw];
    eta[q] = draws.scales ? value - scale * dist : value - dist;
  }
  Family family = draws.family;
  if (draws.residual_sd != nullptr)
    family.precision = 1.0 / (draws.residual_sd[draw] * draws.residual_sd[draw]);
  family.cumulant_values(host::current_kernel(), eta, soft, count);
  for (std::size_t q = 0; q < count; ++q)
    values[q] =
        (tie[q] != 0.0 ? family.tie_term(tie[q], fixed[q], eta[q]) : 0.0) - soft[q];
}

// Per dyad over the draws in order: log of the mean of exp(value) (running maximum
// and rescaled sum, so no exp overflows or underflows to nothing) and the sample
// variance (Welford's update). Each dyad's result depends only on its own values.
struct DrawSummary {
  double peak = 0.0, scaled = 0.0, mean = 0.0, squares = 0.0;
  void add(double value, int k) {
    if (k == 0) {
      peak = value;
      scaled = 1.0;
      mean = value;
      return;
    }
    if (value > peak) {
      scaled = scaled * std::exp(peak - value) + 1.0;
      peak = value;
    } else {
      scaled = scaled + std::exp(value - peak);
    }
    const double delta = value - mean;
    mean = mean + delta / (k + 1);
    squares = squares + delta * (value - mean);
  }
  double log_mean_exp(int count) const {
    return peak + (std::log(scaled) - std::log(static_cast<double>(count)));
  }
  double variance(int count) const {
    return count > 1 ? squares / (count - 1) : std::numeric_limits<double>::quiet_NaN();
  }
};

// The collected dyads of one chunk of outer nodes and the scratch of their terms.
class ChunkTerms {
 public:
  ChunkTerms(const DyadOrder& order, const Draws& draws, std::size_t begin,
             std::size_t end)
      : draws_(draws),
        offset_(static_cast<std::size_t>(order.start(static_cast<int>(begin)))) {
    order.collect(static_cast<int>(begin), static_cast<int>(end), from_, to_, tie_,
                  fixed_, entry_);
    eta_.assign(from_.size(), 0.0);
    soft_.assign(from_.size(), 0.0);
    values_.assign(from_.size(), 0.0);
  }
  // The chunk's first dyad in column order, and its number of dyads.
  std::size_t offset() const { return offset_; }
  std::size_t count() const { return from_.size(); }
  // The terms of draw s, valid until the next call.
  const double* draw(int s) {
    draw_terms(draws_, s, from_, to_, tie_, fixed_, entry_, eta_.data(), soft_.data(),
               values_.data());
    return values_.data();
  }

 private:
  const Draws& draws_;
  std::size_t offset_;
  std::vector<int> from_, to_;
  std::vector<double> tie_, fixed_;
  std::vector<std::size_t> entry_;
  std::vector<double> eta_, soft_, values_;
};

// Runs work(terms) for every chunk of outer nodes on any thread; each chunk writes
// only its own dyads' results. The calling thread polls for interrupts between chunks.
template <class Work>
void for_each_chunk(const DyadOrder& order, const Draws& draws, Work&& work) {
  const int n = draws.n;
  if (n < 2) return;
  const std::size_t grain =
      std::max<std::size_t>(1, kChunkDyads / static_cast<std::size_t>(n));
  host::InterruptPoller poll;
  host::parallel_chunks(
      static_cast<std::size_t>(n), grain,
      [&](std::size_t b, std::size_t e) {
        ChunkTerms terms(order, draws, b, e);
        work(terms);
      },
      [&](std::size_t b, std::size_t e) {
        const long long dyads =
            order.start(static_cast<int>(e)) - order.start(static_cast<int>(b));
        poll.step(static_cast<double>(dyads) * draws.count);
      });
}

void check_length(std::size_t length, std::size_t expected, const char* name,
                  bool optional) {
  if (length == expected || (optional && length == 0)) return;
  throw host::Error(std::string("'") + name + "' must hold " + std::to_string(expected) +
                    " values" + (optional ? " (or none)" : "") + ", not " +
                    std::to_string(length));
}

}  // namespace

}  // namespace kv::engine

SEXP pointwise_loglik_R(SEXP ties, SEXP masked, SEXP sizes, SEXP covariates,
                        SEXP positions, SEXP intercepts, SEXP coefficients, SEXP scales,
                        SEXP senders, SEXP receivers, SEXP summarise, SEXP family,
                        SEXP tie_values, SEXP residual_sd) {
  using namespace kv::engine;
  using kv::host::Error;
  SEXP result = nullptr;
  kv::host::guarded("pointwise_loglik_R", [&] {
    kv::host::select_kernel();
    const kv::host::IntegerArgument tie_ids = kv::host::integer_argument(ties, "ties");
    const kv::host::IntegerArgument mask_ids =
        kv::host::integer_argument(masked, "masked");
    const kv::host::IntegerArgument size = kv::host::integer_argument(sizes, "sizes");
    const bool waic = kv::host::flag_argument(summarise, "summarise");
    if (size.length != 5) throw Error("'sizes' must hold n, dim, draws, p and directed");
    const int n = size.data[0], d = size.data[1], S = size.data[2], p = size.data[3];
    const bool directed = size.data[4] != 0;
    if (n < 0 || d < 1 || S < 1 || p < 0) throw Error("'sizes' holds an invalid count");
    if (tie_ids.length % 2 != 0 || mask_ids.length % 2 != 0)
      throw Error("'ties' and 'masked' must hold pairs of node ids");
    const std::size_t nn = static_cast<std::size_t>(n),
                      draws_count = static_cast<std::size_t>(S);
    const auto X = kv::host::double_argument(covariates, "covariates");
    const auto Z = kv::host::double_argument(positions, "positions");
    const auto a = kv::host::double_argument(intercepts, "intercepts");
    const auto beta = kv::host::double_argument(coefficients, "coefficients");
    const auto c = kv::host::double_argument(scales, "scales");
    const auto from = kv::host::double_argument(senders, "senders");
    const auto to = kv::host::double_argument(receivers, "receivers");
    const auto family_values = kv::host::double_argument(family, "family");
    check_length(family_values.length, 3, "family", false);
    const bool has_offset = family_values.data[2] != 0.0;
    check_length(X.length, (static_cast<std::size_t>(p) + (has_offset ? 1 : 0)) * nn * nn,
                 "covariates", false);
    check_length(Z.length, nn * static_cast<std::size_t>(d) * draws_count, "positions",
                 false);
    check_length(a.length, draws_count, "intercepts", true);
    check_length(beta.length, draws_count * static_cast<std::size_t>(p), "coefficients",
                 false);
    check_length(c.length, draws_count, "scales", true);
    check_length(from.length, draws_count * nn, "senders", true);
    check_length(to.length, draws_count * nn, "receivers", true);
    const int tie_count = tie_ids.length / 2, mask_count = mask_ids.length / 2;
    const auto y = kv::host::double_argument(tie_values, "tie_values");
    const auto sd = kv::host::double_argument(residual_sd, "residual_sd");
    const Family kind = Family::of(family_values.data[0], family_values.data[1], 1.0);
    check_length(y.length, static_cast<std::size_t>(tie_count), "tie_values", true);
    check_length(sd.length, kind.kind == FamilyKind::normal ? draws_count : 0,
                 "residual_sd", false);
    for (std::size_t k = 0; k < sd.length; ++k)
      if (!(sd.data[k] > 0.0 && std::isfinite(sd.data[k])))
        throw Error("'residual_sd' must hold positive numbers");
    NodewiseNetwork network(
        n, directed, tie_ids.data, tie_ids.data + tie_count, tie_count, mask_ids.data,
        mask_ids.data + mask_count, mask_count,
        kind.is_bernoulli() || y.length == 0 ? nullptr : y.data, &kind);
    const DyadOrder order(network);
    const long long D = order.total();
    // An empty optional argument is read as its neutral value (see Draws).
    auto optional = [](const kv::host::DoubleArgument& x) {
      return x.length ? x.data : nullptr;
    };
    const Draws draws{
        n,
        d,
        S,
        p,
        X.data,
        Z.data,
        optional(a),
        beta.data,
        optional(c),
        optional(from),
        optional(to),
        has_offset ? X.data + static_cast<std::size_t>(p) * nn * nn : nullptr,
        kind,
        optional(sd)};
    const long long rows = waic ? D : S, columns = waic ? 2 : D;
    if (rows > std::numeric_limits<int>::max() ||
        columns > std::numeric_limits<int>::max() ||
        rows * columns > kv::host::kMaxMatrixCells)
      throw Error("the result of " + std::to_string(S) + " draws and " +
                  std::to_string(D) + " dyads exceeds R's vectors");
    const kv::host::NumericMatrix out =
        kv::host::new_numeric_matrix(static_cast<int>(rows), static_cast<int>(columns));
    result = out.object;
    double* values = out.values;
    const std::size_t dyads = static_cast<std::size_t>(D);
    if (!waic) {
      for_each_chunk(order, draws, [&](ChunkTerms& terms) {
        double* column = values + terms.offset() * draws_count;
        for (int s = 0; s < S; ++s) {
          const double* v = terms.draw(s);
          for (std::size_t q = 0; q < terms.count(); ++q)
            column[q * draws_count + s] = v[q];
        }
      });
      return;
    }
    for_each_chunk(order, draws, [&](ChunkTerms& terms) {
      std::vector<DrawSummary> summaries(terms.count());
      for (int s = 0; s < S; ++s) {
        const double* v = terms.draw(s);
        for (std::size_t q = 0; q < terms.count(); ++q) summaries[q].add(v[q], s);
      }
      for (std::size_t q = 0; q < terms.count(); ++q) {
        values[terms.offset() + q] = summaries[q].log_mean_exp(S);
        values[dyads + terms.offset() + q] = summaries[q].variance(S);
      }
    });
  });
  kv::host::unprotect(1);
  return result;
}
