// Internal: the families of the node-wise model. A dyad with value y and predictor eta
// adds
//   w y eta - g(eta) + c(y)
// to the log-likelihood: bernoulli w = 1, g = softplus, c = 0; binomial with t trials
// w = 1, g = t softplus, c = log choose(t, y); poisson w = 1, g = exp, c = -log y!;
// normal with precision h = 1 / s^2, w = h, g = h eta^2 / 2 + log(2 pi / h) / 2,
// c = -h y^2 / 2. A dyad with y = 0 adds -g(eta) alone, so a pass over all dyads
// forms g and the tie lists (the dyads with y != 0, each with its value and c(y) for
// the families whose c does not move) add the rest.
#ifndef KORVANE_ENGINE_FAMILY_H
#define KORVANE_ENGINE_FAMILY_H

#include <cmath>
#include <cstddef>

#include "host/host.h"

namespace kv::engine {

enum class FamilyKind { bernoulli = 0, binomial = 1, poisson = 2, normal = 3 };

struct Family {
  FamilyKind kind = FamilyKind::bernoulli;
  double trials = 1.0;     // binomial
  double precision = 1.0;  // normal: 1 / s^2

  // The family of code `code` (FamilyKind's values); throws on any other.
  static Family of(double code, double trials, double precision) {
    Family f;
    if (!(code == 0.0 || code == 1.0 || code == 2.0 || code == 3.0))
      throw host::Error("invalid family");
    f.kind = static_cast<FamilyKind>(static_cast<int>(code));
    if (f.kind == FamilyKind::binomial && !(trials >= 1.0 && std::isfinite(trials)))
      throw host::Error("the binomial family needs at least one trial");
    if (f.kind == FamilyKind::normal && !(precision > 0.0 && std::isfinite(precision)))
      throw host::Error("the normal family needs a positive residual precision");
    f.trials = trials;
    f.precision = precision;
    return f;
  }

  bool is_bernoulli() const { return kind == FamilyKind::bernoulli; }

  // g(eta[q]) into out[q], with the engine's exp and softplus kernels (the same bits
  // on every kernel); bernoulli is the softplus kernel alone.
  void cumulant_values(host::Kernel kernel, const double* eta, double* out,
                       std::size_t count) const {
    switch (kind) {
      case FamilyKind::bernoulli:
        host::softplus_values(kernel, eta, out, count);
        return;
      case FamilyKind::binomial:
        host::softplus_values(kernel, eta, out, count);
        for (std::size_t q = 0; q < count; ++q) out[q] = trials * out[q];
        return;
      case FamilyKind::poisson:
        host::exp_values(kernel, eta, out, count);
        return;
      case FamilyKind::normal: {
        const double half = 0.5 * precision, constant = normal_constant();
        for (std::size_t q = 0; q < count; ++q)
          out[q] = half * (eta[q] * eta[q]) + constant;
        return;
      }
    }
  }

  // w y eta + c(y) of a dyad with value y != 0, `fixed` its c(y) when the family's c
  // does not depend on the parameters (fixed_constant()). Bernoulli: eta.
  double tie_term(double y, double fixed, double eta) const {
    switch (kind) {
      case FamilyKind::bernoulli:
        return eta;
      case FamilyKind::normal:
        return precision * (y * eta - 0.5 * (y * y));
      default:
        return y * eta + fixed;
    }
  }

  // c(y) of the binomial and poisson families (0 for the others).
  double fixed_constant(double y) const {
    if (kind == FamilyKind::poisson) return -std::lgamma(y + 1.0);
    if (kind == FamilyKind::binomial)
      return std::lgamma(trials + 1.0) - std::lgamma(y + 1.0) -
             std::lgamma(trials - y + 1.0);
    return 0.0;
  }

  // g''(eta): the information of a dyad about its predictor.
  double curvature(double eta) const {
    switch (kind) {
      case FamilyKind::poisson:
        return std::exp(eta);
      case FamilyKind::normal:
        return precision;
      default: {
        const double p = 1.0 / (1.0 + std::exp(-eta));
        return kind == FamilyKind::binomial ? trials * (p * (1.0 - p)) : p * (1.0 - p);
      }
    }
  }

  // The normal family's log(2 pi / h) / 2, each dyad's share of g.
  double normal_constant() const { return 0.5 * std::log(6.283185307179586 / precision); }
};

// The normal family's Gibbs step: the residual sum of squares read off the
// log-likelihood -h RSS / 2 - D log(2 pi / h) / 2 of the D observed dyads, and the
// precision drawn from its gamma(shape + D / 2, rate + RSS / 2) conditional (one gamma
// draw). The caller rescores the state at the new precision.
inline void draw_precision(Family& family, double shape, double rate, double loglik,
                           double dyads) {
  const double rss =
      -2.0 * (loglik + dyads * family.normal_constant()) / family.precision;
  family.precision =
      host::gamma_draw(shape + 0.5 * dyads, 1.0 / (rate + 0.5 * (rss > 0.0 ? rss : 0.0)));
}

}  // namespace kv::engine

#endif
