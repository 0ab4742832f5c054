// Conjugate Gibbs steps of the cluster model's mixture (memberships, weights,
// component means and variances given the positions), the mixture's log prior, and
// their exported forms.
#include <algorithm>
#include <cmath>

#include "distributions/distributions.h"
#include "engine/cluster.h"
#include "engine/engine.h"
#include "linalg/linalg.h"

namespace kv::engine {

MixtureGibbs::MixtureGibbs(int dim, int group_count)
    : log_weights_(linalg::dzeros(static_cast<std::size_t>(group_count))),
      squares_(linalg::dzeros(static_cast<std::size_t>(group_count))),
      sizes_(linalg::izeros(static_cast<std::size_t>(group_count))),
      sums_(linalg::dzeros(static_cast<std::size_t>(group_count) *
                           static_cast<std::size_t>(dim))) {}

double component_log_density(const double* z, const Mixture& m, int i, int g) {
  return distributions::spherical_log_density(
      m.dim, m.group_count, g, m.means, m.variances,
      z + static_cast<std::size_t>(i) * static_cast<std::size_t>(m.dim));
}

void MixtureGibbs::count_sizes(const Mixture& m) {
  std::fill(sizes_.begin(), sizes_.end(), 0);
  for (int i = 0; i < m.node_count; ++i)
    ++sizes_[static_cast<std::size_t>(m.memberships[i] - 1)];
}

// Probabilities weight_g N(z_i; mean_g, variance_g I) on the log scale, so a node far
// from every component still gets its nearest one rather than an underflowed 0/0.
void MixtureGibbs::draw_memberships(const double* z, Mixture& m) {
  const int G = m.group_count;
  for (int i = 0; i < m.node_count; ++i) {
    double top = -INFINITY;
    for (int g = 0; g < G; ++g) {
      const double lw = std::log(m.weights[g]) + component_log_density(z, m, i, g);
      log_weights_[static_cast<std::size_t>(g)] = lw;
      top = std::max(top, lw);
    }
    double total = 0.0;
    for (double& lw : log_weights_) {
      lw = std::exp(lw - top);
      total += lw;
    }
    const double target = host::uniform_draw(0.0, 1.0) * total;
    int chosen = G;
    double cumulative = 0.0;
    for (int g = 0; g < G; ++g) {
      cumulative += log_weights_[static_cast<std::size_t>(g)];
      if (target <= cumulative) {
        chosen = g + 1;
        break;
      }
    }
    m.memberships[i] = chosen;
  }
}

void MixtureGibbs::draw_weights(Mixture& m, const MixturePrior& prior) {
  count_sizes(m);
  for (int g = 0; g < m.group_count; ++g)
    m.weights[g] = sizes_[static_cast<std::size_t>(g)] + prior.concentration;
  rdirich(m.group_count, m.weights);
}

// mean_g | rest ~ N(c / v_g * sum_{K_i = g} z_i / variance_g, v_g I) with precision
// 1 / v_g = n_g / variance_g + 1 / mean_var.
void MixtureGibbs::draw_means(const double* z, Mixture& m, const MixturePrior& prior) {
  const int d = m.dim, G = m.group_count;
  count_sizes(m);
  std::fill(sums_.begin(), sums_.end(), 0.0);
  for (int i = 0; i < m.node_count; ++i)
    for (int k = 0; k < d; ++k)
      sums_[static_cast<std::size_t>(m.memberships[i] - 1 + k * G)] +=
          z[static_cast<std::size_t>(i) * d + k];
  for (int g = 0; g < G; ++g) {
    const double precision =
        sizes_[static_cast<std::size_t>(g)] / m.variances[g] + 1.0 / prior.mean_var;
    const double sd = std::sqrt(1.0 / precision);
    for (int k = 0; k < d; ++k) {
      const double centre = sums_[static_cast<std::size_t>(g + k * G)] / m.variances[g];
      m.means[g + k * G] = host::normal_draw(centre / precision, sd);
    }
  }
}

// variance_g | rest ~ (var_df var_scale + SS_g) / chi-squared(var_df + n_g d), SS_g
// the members' squared deviations from mean_g.
void MixtureGibbs::draw_variances(const double* z, Mixture& m,
                                  const MixturePrior& prior) {
  const int d = m.dim, G = m.group_count;
  count_sizes(m);
  std::fill(squares_.begin(), squares_.end(), 0.0);
  for (int i = 0; i < m.node_count; ++i) {
    const int g = m.memberships[i] - 1;
    for (int k = 0; k < d; ++k) {
      const double diff = z[static_cast<std::size_t>(i) * d + k] - m.means[g + k * G];
      squares_[static_cast<std::size_t>(g)] += diff * diff;
    }
  }
  for (int g = 0; g < G; ++g) {
    const double df =
        prior.var_df + static_cast<double>(sizes_[static_cast<std::size_t>(g)]) * d;
    m.variances[g] =
        (prior.var_df * prior.var_scale + squares_[static_cast<std::size_t>(g)]) /
        host::chisq_draw(df);
  }
}

double mixture_log_prior(const double* z, const Mixture& m, const MixturePrior& prior) {
  const int d = m.dim, G = m.group_count;
  double sum = 0.0;
  for (int i = 0; i < m.node_count; ++i) {
    const int g = m.memberships[i] - 1;
    sum += std::log(m.weights[g]) + component_log_density(z, m, i, g);
  }
  const double a = prior.concentration;
  sum += std::lgamma(G * a) - G * std::lgamma(a);
  for (int g = 0; g < G; ++g) sum += (a - 1.0) * std::log(m.weights[g]);
  const double mean_norm = -0.5 * std::log(distributions::kTwoPi * prior.mean_var);
  for (int g = 0; g < G; ++g)
    for (int k = 0; k < d; ++k) {
      const double mu = m.means[g + k * G];
      sum += mean_norm - mu * mu / (2.0 * prior.mean_var);
    }
  const double half_df = 0.5 * prior.var_df;
  const double var_norm =
      half_df * std::log(half_df * prior.var_scale) - std::lgamma(half_df);
  for (int g = 0; g < G; ++g) {
    const double v = m.variances[g];
    sum += var_norm - (half_df + 1.0) * std::log(v) - half_df * prior.var_scale / v;
  }
  return sum;
}

}  // namespace kv::engine

namespace {

kv::engine::Mixture mixture_view(int node_count, int dim, int group_count,
                                 int* memberships, double* weights, double* means,
                                 double* variances) {
  return {node_count, dim, group_count, memberships, weights, means, variances};
}

}  // namespace

KV_EXPORT void nodewise_cluster_gibbs(int step, int node_count, int dim, int group_count,
                                      const double* z, int* memberships, double* weights,
                                      double* means, double* variances,
                                      double concentration, double mean_var,
                                      double var_df, double var_scale) {
  kv::engine::Mixture m =
      mixture_view(node_count, dim, group_count, memberships, weights, means, variances);
  const kv::engine::MixturePrior prior{concentration, mean_var, var_df, var_scale};
  kv::engine::MixtureGibbs gibbs(dim, group_count);
  switch (step) {
    case 0:
      gibbs.draw_memberships(z, m);
      break;
    case 1:
      gibbs.draw_weights(m, prior);
      break;
    case 2:
      gibbs.draw_means(z, m, prior);
      break;
    case 3:
      gibbs.draw_variances(z, m, prior);
      break;
    default:
      break;
  }
}

KV_EXPORT double nodewise_cluster_log_prior(int node_count, int dim, int group_count,
                                            const double* z, int* memberships,
                                            double* weights, double* means,
                                            double* variances, double concentration,
                                            double mean_var, double var_df,
                                            double var_scale) {
  const kv::engine::Mixture m =
      mixture_view(node_count, dim, group_count, memberships, weights, means, variances);
  return kv::engine::mixture_log_prior(
      z, m, kv::engine::MixturePrior{concentration, mean_var, var_df, var_scale});
}
