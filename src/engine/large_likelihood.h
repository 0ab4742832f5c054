// Internal: what the node-wise chain asks of a likelihood for large networks, which
// keeps its own state in place of the exact sum over all n^2 dyads (the case-control
// estimate, the near-field sum), and the adapter that puts a class with those
// members behind it.
#ifndef KORVANE_ENGINE_LARGE_LIKELIHOOD_H
#define KORVANE_ENGINE_LARGE_LIKELIHOOD_H

#include <type_traits>
#include <vector>

#include "host/host.h"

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

  // Node moves in blocks, where the likelihood offers them. sweep_order() gives the
  // sweep's order of the nodes (a permutation; a new one when `renew` or `order` is
  // not one yet, else the given one) and makes it current; a block is the nodes
  // order[i0, i1). While lead(lead_context) runs on the calling thread,
  // score_block() forms on the pool, for each of them with its proposal (row k of
  // `proposals` for order[i0 + k]), the part of its change from the nodes outside
  // order[x0, x1) ([i0, i1) inside it) into partial[k]; the rows of the nodes outside
  // order[x0, x1) must stay put meanwhile, and only those are read. block_rest() adds
  // the part from the nodes order[x0, x1) and from its ties at the rows as they are
  // then: the sum is node i's change at the current intercept. moved(i, z) tells of
  // an accepted move once no block is being scored.
  virtual bool block_moves() const { return false; }
  virtual void sweep_order(double* const* /*Z*/, std::vector<int>& /*order*/,
                           bool /*renew*/) {
    KV_BUG("block moves of a likelihood without them");
  }
  virtual void score_block(double* const* /*Z*/, const int* /*order*/, int /*i0*/,
                           int /*i1*/, const double* /*proposals*/, int /*x0*/,
                           int /*x1*/, double* /*partial*/, host::LeadWork /*lead*/,
                           void* /*lead_context*/) {
    KV_BUG("block moves of a likelihood without them");
  }
  virtual double block_rest(double* const* /*Z*/, const int* /*order*/, int /*i*/,
                            const double* /*z_new*/, int /*x0*/, int /*x1*/) {
    KV_BUG("block moves of a likelihood without them");
  }
  virtual void moved(int /*i*/, const double* /*z*/) {
    KV_BUG("block moves of a likelihood without them");
  }
};

template <class L, class = void>
struct HasBlockMoves : std::false_type {};
template <class L>
struct HasBlockMoves<L, std::void_t<decltype(&L::score_block)>> : std::true_type {};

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
  bool block_moves() const override { return HasBlockMoves<L>::value; }
  void sweep_order(double* const* Z, std::vector<int>& order, bool renew) override {
    if constexpr (HasBlockMoves<L>::value)
      impl_.sweep_order(Z, order, renew);
    else
      LargeLikelihood::sweep_order(Z, order, renew);
  }
  void score_block(double* const* Z, const int* order, int i0, int i1,
                   const double* proposals, int x0, int x1, double* partial,
                   host::LeadWork lead, void* lead_context) override {
    if constexpr (HasBlockMoves<L>::value)
      impl_.score_block(Z, order, i0, i1, proposals, x0, x1, partial, lead, lead_context);
    else
      LargeLikelihood::score_block(Z, order, i0, i1, proposals, x0, x1, partial, lead,
                                   lead_context);
  }
  double block_rest(double* const* Z, const int* order, int i, const double* z_new,
                    int x0, int x1) override {
    if constexpr (HasBlockMoves<L>::value)
      return impl_.block_rest(Z, order, i, z_new, x0, x1);
    else
      return LargeLikelihood::block_rest(Z, order, i, z_new, x0, x1);
  }
  void moved(int i, const double* z) override {
    if constexpr (HasBlockMoves<L>::value)
      impl_.moved(i, z);
    else
      LargeLikelihood::moved(i, z);
  }

 private:
  L impl_;
};

}  // namespace kv::engine

#endif
