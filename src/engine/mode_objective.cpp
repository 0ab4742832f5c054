// The log-likelihood of the node-wise model and its gradient for the posterior-mode
// search (R/mode.R): one pass over the observed dyads of dense n x n inputs, so an
// evaluation costs O(n^2 (d + p)) without the R temporaries of the same sums. The
// pass runs column by column on the calling thread; the exp and softplus values come
// from the engine's kernels, whose bits are the same on every kernel.
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/engine.h"
#include "engine/family.h"
#include "host/host.h"

namespace kv::engine {
namespace {

struct ModeInputs {
  int n = 0, d = 0, p = 0;
  const double* z = nullptr;         // n x d, column-major
  const double* y = nullptr;         // n x n
  const double* observed = nullptr;  // n x n, nonzero where the dyad counts
  const double* offset = nullptr;    // n x n or null
  std::vector<const double*> covariates;
  const double* slopes = nullptr;
  double intercept = 0.0;
  const double* sender = nullptr;    // n or null
  const double* receiver = nullptr;  // n or null
  Family family;
  bool gradient = false;
};

// Output layout: loglik, residual sd, the score's sum, its sums against each
// covariate (p), over each row (n) and each column (n), then the positions'
// gradient (n x d, column-major).
struct ModeOutputs {
  double* values;
  int n, d, p;
  double& loglik() { return values[0]; }
  double& sd() { return values[1]; }
  double& score_sum() { return values[2]; }
  double* covariate_sums() { return values + 3; }
  double* row_sums() { return covariate_sums() + p; }
  double* column_sums() { return row_sums() + n; }
  double* position_gradient() { return column_sums() + n; }
  static std::size_t length(int n, int d, int p) {
    return 3 + static_cast<std::size_t>(p) + 2 * static_cast<std::size_t>(n) +
           static_cast<std::size_t>(n) * d;
  }
};

class ModeObjective {
 public:
  explicit ModeObjective(const ModeInputs& in)
      : in_(in), rows_(in.n), eta_(in.n), dist_(in.n), cumulant_(in.n), extra_(in.n) {}

  void run(ModeOutputs out) {
    const bool normal = in_.family.kind == FamilyKind::normal;
    double sd = 1.0;
    if (normal) sd = residual_sd();
    out.sd() = sd;
    const double precision = 1.0 / (sd * sd);
    const double log_norm = 0.5 * std::log(6.283185307179586 * sd * sd);
    double loglik = 0.0, score_sum = 0.0;
    const std::size_t nn = static_cast<std::size_t>(in_.n);
    const host::Kernel kernel = host::current_kernel();
    host::InterruptPoller poll;
    for (int j = 0; j < in_.n; ++j) {
      const std::size_t count = column(j);
      if (count == 0) continue;
      const double* y = in_.y + static_cast<std::size_t>(j) * nn;
      switch (in_.family.kind) {
        case FamilyKind::bernoulli:
        case FamilyKind::binomial:
          host::softplus_values(kernel, eta_.data(), cumulant_.data(), count);
          if (in_.gradient) {
            for (std::size_t q = 0; q < count; ++q) extra_[q] = -eta_[q];
            host::exp_values(kernel, extra_.data(), extra_.data(), count);
          }
          break;
        case FamilyKind::poisson:
          host::exp_values(kernel, eta_.data(), cumulant_.data(), count);
          break;
        case FamilyKind::normal:
          break;
      }
      const double trials = in_.family.trials;
      for (std::size_t q = 0; q < count; ++q) {
        const int i = rows_[q];
        const double value = y[i], eta = eta_[q];
        double term = 0.0, score = 0.0;
        switch (in_.family.kind) {
          case FamilyKind::bernoulli:
            term = value * eta - cumulant_[q];
            score = value - 1.0 / (1.0 + extra_[q]);
            break;
          case FamilyKind::binomial:
            term = value * eta - trials * cumulant_[q];
            if (value != 0.0)
              term += std::lgamma(trials + 1.0) - std::lgamma(value + 1.0) -
                      std::lgamma(trials - value + 1.0);
            score = value - trials / (1.0 + extra_[q]);
            break;
          case FamilyKind::poisson:
            term = value * eta - cumulant_[q];
            if (value != 0.0) term -= std::lgamma(value + 1.0);
            score = value - cumulant_[q];
            break;
          case FamilyKind::normal: {
            const double r = value - eta;
            term = -log_norm - 0.5 * precision * (r * r);
            score = precision * r;
            break;
          }
        }
        loglik += term;
        if (in_.gradient) add_score(out, i, j, score, dist_[q], score_sum);
      }
      poll.step(static_cast<double>(count));
    }
    out.loglik() = loglik;
    out.score_sum() = score_sum;
  }

 private:
  // The observed rows of column j and their predictors and distances; the count.
  std::size_t column(int j) {
    const std::size_t nn = static_cast<std::size_t>(in_.n), col = j * nn;
    std::size_t count = 0;
    for (int i = 0; i < in_.n; ++i) {
      if (in_.observed[col + i] == 0.0) continue;
      double squared = 0.0;
      for (int m = 0; m < in_.d; ++m) {
        const double diff = in_.z[m * nn + i] - in_.z[m * nn + j];
        squared += diff * diff;
      }
      const double dist = std::sqrt(squared);
      double eta = in_.intercept - dist;
      for (int k = 0; k < in_.p; ++k) eta += in_.slopes[k] * in_.covariates[k][col + i];
      if (in_.sender != nullptr) eta += in_.sender[i] + in_.receiver[j];
      if (in_.offset != nullptr) eta += in_.offset[col + i];
      rows_[count] = i;
      eta_[count] = eta;
      dist_[count] = dist;
      ++count;
    }
    return count;
  }

  // The score of dyad (i, j) into the sums and the positions' gradient: the
  // predictor falls by the distance, whose gradient in z_i is (z_i - z_j) / dist.
  void add_score(ModeOutputs& out, int i, int j, double score, double dist,
                 double& score_sum) {
    const std::size_t nn = static_cast<std::size_t>(in_.n),
                      at = static_cast<std::size_t>(j) * nn + i;
    score_sum += score;
    double* cov = out.covariate_sums();
    for (int k = 0; k < in_.p; ++k) cov[k] += score * in_.covariates[k][at];
    out.row_sums()[i] += score;
    out.column_sums()[j] += score;
    if (dist == 0.0) return;
    const double u = score / dist;
    double* g = out.position_gradient();
    for (int m = 0; m < in_.d; ++m) {
      const double step = u * (in_.z[m * nn + i] - in_.z[m * nn + j]);
      g[m * nn + i] -= step;
      g[m * nn + j] += step;
    }
  }

  // The residual sd that maximises the normal likelihood given the predictors: the
  // root mean square of the observed residuals.
  double residual_sd() {
    const std::size_t nn = static_cast<std::size_t>(in_.n);
    double rss = 0.0, dyads = 0.0;
    for (int j = 0; j < in_.n; ++j) {
      const std::size_t count = column(j);
      const double* y = in_.y + static_cast<std::size_t>(j) * nn;
      for (std::size_t q = 0; q < count; ++q) {
        const double r = y[rows_[q]] - eta_[q];
        rss += r * r;
      }
      dyads += static_cast<double>(count);
    }
    const double sd = dyads > 0.0 ? std::sqrt(rss / dyads) : 1.0;
    return sd > 1e-8 ? sd : 1e-8;
  }

  const ModeInputs& in_;
  std::vector<int> rows_;
  std::vector<double> eta_, dist_, cumulant_, extra_;
};

}  // namespace
}  // namespace kv::engine

SEXP mode_objective_R(SEXP positions, SEXP ties, SEXP observed, SEXP offset,
                      SEXP covariates, SEXP coefficients, SEXP sender, SEXP receiver,
                      SEXP family, SEXP gradient) {
  using namespace kv::engine;
  using kv::host::Error;
  SEXP result = nullptr;
  kv::host::guarded("mode_objective_R", [&] {
    kv::host::select_kernel();
    ModeInputs in;
    const auto z = kv::host::double_argument(positions, "positions");
    const auto y = kv::host::double_argument(ties, "ties");
    const auto obs = kv::host::double_argument(observed, "observed");
    const auto off = kv::host::double_argument(offset, "offset");
    const auto beta = kv::host::double_argument(coefficients, "coefficients");
    const auto from = kv::host::double_argument(sender, "sender");
    const auto to = kv::host::double_argument(receiver, "receiver");
    const auto family_values = kv::host::double_argument(family, "family");
    in.gradient = kv::host::flag_argument(gradient, "gradient");
    const double root = std::sqrt(static_cast<double>(y.length));
    const int n = static_cast<int>(root);
    if (static_cast<double>(n) != root) throw Error("'ties' must be a square matrix");
    const std::size_t nn = static_cast<std::size_t>(n);
    if (n < 1 || z.length % nn != 0 || z.length == 0)
      throw Error("'positions' must have one row per node");
    in.n = n;
    in.d = static_cast<int>(z.length / nn);
    if (obs.length != nn * nn) throw Error("'observed' must be n x n");
    if (off.length != 0 && off.length != nn * nn) throw Error("'offset' must be n x n");
    in.p = kv::host::list_length(covariates, "covariates");
    if (beta.length != 1 + static_cast<std::size_t>(in.p))
      throw Error("'coefficients' must hold the intercept and one slope per covariate");
    for (int k = 0; k < in.p; ++k) {
      const auto x =
          kv::host::double_argument(kv::host::list_element(covariates, k), "covariates");
      if (x.length != nn * nn) throw Error("each covariate must be n x n");
      in.covariates.push_back(x.data);
    }
    if ((from.length != 0 && from.length != nn) || to.length != from.length)
      throw Error("'sender' and 'receiver' must both be empty or hold n values");
    if (family_values.length != 2)
      throw Error("'family' must hold the code and the trials");
    in.family = Family::of(family_values.data[0], family_values.data[1], 1.0);
    in.z = z.data;
    in.y = y.data;
    in.observed = obs.data;
    in.offset = off.length ? off.data : nullptr;
    in.intercept = beta.data[0];
    in.slopes = beta.data + 1;
    in.sender = from.length ? from.data : nullptr;
    in.receiver = to.length ? to.data : nullptr;
    const std::size_t length = ModeOutputs::length(n, in.d, in.p);
    const kv::host::DoubleVector out = kv::host::new_double_vector(length);
    result = out.object;
    for (std::size_t q = 0; q < length; ++q) out.values[q] = 0.0;
    ModeObjective(in).run(ModeOutputs{out.values, n, in.d, in.p});
  });
  kv::host::unprotect(1);
  return result;
}
