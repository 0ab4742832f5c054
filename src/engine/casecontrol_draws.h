// Internal: drawing each node's control sample of non-ties by hop distance for the
// case-control likelihood. One breadth-first pass per fit lists the near strata (or,
// where they are large, counts the third hop); the draws after that read the lists.
#ifndef KORVANE_ENGINE_CASECONTROL_DRAWS_H
#define KORVANE_ENGINE_CASECONTROL_DRAWS_H

#include <cstddef>
#include <vector>

#include "engine/model.h"

namespace kv::engine {

// Node i's observed non-ties (out-non-ties when directed) fall in three strata: at
// most two hops from i (ignoring directions), exactly three hops, and the rest. From
// a stratum of N non-ties, min(m, N) distinct ones are drawn uniformly, each with
// weight N / min(m, N); a stratum of at most m non-ties is taken whole without a draw.
class ControlDraws {
 public:
  // Lists every node's non-ties within two hops and at three hops, sorted, where each
  // list holds at most kListFactor m nodes; otherwise counts the third hop only. On the
  // worker pool, O(sum over nodes of the degrees within two hops); memory at most
  // 2 kListFactor m ints per node. The network must outlive this object.
  ControlDraws(const NodewiseNetwork& network, int sample_size);

  // Draws node i's samples, the nearest stratum first, and hands each to
  // keep(j, weight) in draw order. O(m log(list sizes)) tries per listed node, O(the
  // degrees within two hops + m tries) for the others.
  template <class Keep>
  void draw(int i, Keep&& keep) {
    collect(i);
    for (const Drawn& d : drawn_) keep(d.node, d.weight);
  }

  // Lists of up to this many times the sample size are kept: beyond it a stratum is
  // found again at each draw (and the third hop sampled by rejection), which then
  // costs about as much per draw as a list's share of memory.
  static constexpr long long kListFactor = 16;

 private:
  struct Drawn {
    int node;
    double weight;
  };
  void collect(int i);
  void collect_listed(int i);
  void collect_searched(int i);
  void mark_ball(int i);
  void take_or_sample(const int* stratum, long long count);
  void stamp_third_hop(int i, std::vector<int>* non_ties);
  void sample_third_hop(int i, long long count);
  template <class Excluded>
  void sample_rest(int i, long long count, Excluded&& excluded);
  bool within_three_hops(int i, int j) const;
  bool masked(int i, int j) const;
  bool keep_if_new(int i, int j, double weight);
  long long far_count(int i, long long near, long long third) const;

  const NodewiseNetwork& network_;
  int n_;
  int sample_size_;
  // Per node: whether its lists are kept; from list_start_[i] its near list
  // (near_count_[i] nodes), then its third-hop list; the third hop's size.
  std::vector<unsigned char> listed_;
  std::vector<std::size_t> list_start_;
  std::vector<int> near_count_, third_count_, lists_;
  // Stamps of the current collect(), stamp_: j lies in the searched ball (hop_[j]
  // hops), or was drawn already.
  unsigned stamp_ = 0;
  std::vector<unsigned> ball_by_, drawn_by_;
  std::vector<unsigned char> hop_;
  std::vector<int> first_hop_, second_hop_, stratum_, shuffled_;
  std::vector<long long> stub_end_;  // cumulative neighbour counts over second_hop_
  std::vector<Drawn> drawn_;
};

}  // namespace kv::engine

#endif
