// Internal: what the node-wise chain asks of a likelihood for large networks, which
// keeps its own state in place of the exact sum over all n^2 dyads (the case-control
// estimate, the near-field sum), and the adapter that puts a class with those
// members behind it.
#ifndef KORVANE_ENGINE_LARGE_LIKELIHOOD_H
#define KORVANE_ENGINE_LARGE_LIKELIHOOD_H

namespace kv::engine {

// The log-likelihood (or its estimate) at intercept b and positions Z, no covariates
// or node effects. reset() makes (Z, b) the current state; propose_node() scores a
// move of node i at the current intercept, accept_node() takes it (after the chain
// has written the row); propose() scores a whole state, accept_proposal() takes it.
class LargeLikelihood {
 public:
  virtual ~LargeLikelihood() = default;
  // New random parts (samples) where the likelihood has any; the state is void until
  // the next reset().
  virtual void resample() = 0;
  virtual double full(double* const* Z, double intercept) const = 0;
  virtual double reset(double* const* Z, double intercept) = 0;
  virtual double propose_node(double* const* Z, int i, const double* z_new) = 0;
  virtual void accept_node(int i) = 0;
  virtual double propose(double* const* Z, double intercept) = 0;
  virtual void accept_proposal() = 0;
  // full(Z with row i at z_new, b) - full(Z, b), without the kept state.
  virtual double node_delta(double* const* Z, int i, const double* z_new,
                            double intercept) const = 0;
  // The p (1 - p)-weighted mean distance over the dyads, for the ridge move's shift.
  virtual double weighted_mean_distance(double* const* Z, double intercept) const = 0;
};

// L's members of the same names behind the interface.
template <class L>
class LargeLikelihoodOf final : public LargeLikelihood {
 public:
  template <class... Args>
  explicit LargeLikelihoodOf(Args&&... args) : impl_(static_cast<Args&&>(args)...) {}
  L& impl() { return impl_; }
  void resample() override { impl_.resample(); }
  double full(double* const* Z, double b) const override { return impl_.full(Z, b); }
  double reset(double* const* Z, double b) override { return impl_.reset(Z, b); }
  double propose_node(double* const* Z, int i, const double* z_new) override {
    return impl_.propose_node(Z, i, z_new);
  }
  void accept_node(int i) override { impl_.accept_node(i); }
  double propose(double* const* Z, double b) override { return impl_.propose(Z, b); }
  void accept_proposal() override { impl_.accept_proposal(); }
  double node_delta(double* const* Z, int i, const double* z_new,
                    double b) const override {
    return impl_.node_delta(Z, i, z_new, b);
  }
  double weighted_mean_distance(double* const* Z, double b) const override {
    return impl_.weighted_mean_distance(Z, b);
  }

 private:
  L impl_;
};

}  // namespace kv::engine

#endif
