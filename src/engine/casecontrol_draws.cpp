// Drawing the case-control samples: strata by hop distance, the third hop's size
// counted once per fit, its members and the far rest drawn by rejection.
#include "engine/casecontrol_draws.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"

namespace kv::engine {

namespace {

bool contains(NodeList list, int j) {
  return std::binary_search(list.begin(), list.end(), j);
}

// f(w) for every neighbour w of v, ignoring directions: out(v) then, when directed,
// in(v) (a mutual tie's partner comes twice).
template <class F>
void for_each_neighbour(const NodewiseNetwork& network, int v, F&& f) {
  for (int w : network.out(v)) f(w);
  if (network.directed())
    for (int w : network.in(v)) f(w);
}

long long neighbour_count(const NodewiseNetwork& network, int v) {
  return static_cast<long long>(network.out(v).size()) +
         (network.directed() ? static_cast<long long>(network.in(v).size()) : 0);
}

// One uniform: an index in 0 .. count - 1.
long long uniform_index(long long count) {
  const double u = host::unif_rand();
  const long long k = static_cast<long long>(std::floor(u * static_cast<double>(count)));
  return k < count ? k : count - 1;  // u * count rounded up to count
}

// Nodes per chunk of the counting pass: enough two-hop searches to outweigh the
// chunk's stamp arrays.
constexpr std::size_t kCountChunk = 2048;

}  // namespace

namespace {

// The breadth-first search of the counting pass, ignoring directions, three hops
// deep from i: near(w) for each non-tie within two hops, third(w) for each unmasked
// node at three. `seen` is stamped with i; `level` is scratch.
template <class Near, class Third>
void search_strata(const NodewiseNetwork& network, int i, std::vector<int>& seen,
                   std::vector<int>& level, Near&& near, Third&& third) {
  const NodeList ties = network.out(i), masked = network.masked_out(i);
  seen[static_cast<std::size_t>(i)] = i;
  level.assign(1, i);
  std::size_t level_begin = 0;
  for (int hop = 1; hop <= 3; ++hop) {
    const std::size_t level_end = level.size();
    for (std::size_t k = level_begin; k < level_end; ++k)
      for_each_neighbour(network, level[k], [&](int w) {
        if (seen[static_cast<std::size_t>(w)] == i) return;
        seen[static_cast<std::size_t>(w)] = i;
        if (hop < 3) level.push_back(w);
        if (contains(masked, w) || (hop == 1 && contains(ties, w))) return;
        if (hop < 3)
          near(w);
        else
          third(w);
      });
    level_begin = level_end;
  }
}

}  // namespace

ControlDraws::ControlDraws(const NodewiseNetwork& network, int sample_size)
    : network_(network),
      n_(network.node_count()),
      sample_size_(sample_size),
      listed_(static_cast<std::size_t>(n_), 0),
      list_start_(static_cast<std::size_t>(n_) + 1, 0),
      near_count_(static_cast<std::size_t>(n_), 0),
      third_count_(static_cast<std::size_t>(n_), 0),
      ball_by_(static_cast<std::size_t>(n_), 0),
      drawn_by_(static_cast<std::size_t>(n_), 0),
      hop_(static_cast<std::size_t>(n_), 0) {
  if (sample_size < 1) throw host::Error("the control sample size must be at least 1");
  const std::size_t n = static_cast<std::size_t>(n_);
  const long long most = kListFactor * sample_size;
  // A chunk's searches can take long: the calling thread polls between chunks.
  host::InterruptPoller poll;
  const auto poll_between = [&](std::size_t begin, std::size_t end) {
    poll.step(static_cast<double>(end - begin) * 1e3);
  };
  // First the sizes, then the lists into their places: two searches per node, which
  // keeps every chunk's output at a known offset.
  host::parallel_chunks(
      n, kCountChunk,
      [&](std::size_t begin, std::size_t end) {
        std::vector<int> seen(n, -1), level;
        for (std::size_t at = begin; at < end; ++at) {
          int near = 0, third = 0;
          search_strata(
              network_, static_cast<int>(at), seen, level, [&](int) { ++near; },
              [&](int) { ++third; });
          near_count_[at] = near;
          third_count_[at] = third;
          listed_[at] = near <= most && third <= most ? 1 : 0;
        }
      },
      poll_between);
  for (std::size_t i = 0; i < n; ++i)
    list_start_[i + 1] =
        list_start_[i] +
        (listed_[i] ? static_cast<std::size_t>(near_count_[i] + third_count_[i]) : 0);
  lists_.resize(list_start_[n]);
  host::parallel_chunks(
      n, kCountChunk,
      [&](std::size_t begin, std::size_t end) {
        std::vector<int> seen(n, -1), level;
        for (std::size_t at = begin; at < end; ++at) {
          if (!listed_[at]) continue;
          int* near = lists_.data() + list_start_[at];
          int* third = near + near_count_[at];
          int* next_near = near;
          int* next_third = third;
          search_strata(
              network_, static_cast<int>(at), seen, level,
              [&](int w) { *next_near++ = w; }, [&](int w) { *next_third++ = w; });
          std::sort(near, third);
          std::sort(third, next_third);
        }
      },
      poll_between);
}

bool ControlDraws::masked(int i, int j) const {
  return contains(network_.masked_out(i), j);
}

void ControlDraws::mark_ball(int i) {
  first_hop_.clear();
  second_hop_.clear();
  ball_by_[static_cast<std::size_t>(i)] = stamp_;
  hop_[static_cast<std::size_t>(i)] = 0;
  const auto visit = [&](std::vector<int>& level, unsigned char hop) {
    return [&, hop](int w) {
      if (ball_by_[static_cast<std::size_t>(w)] == stamp_) return;
      ball_by_[static_cast<std::size_t>(w)] = stamp_;
      hop_[static_cast<std::size_t>(w)] = hop;
      level.push_back(w);
    };
  };
  for_each_neighbour(network_, i, visit(first_hop_, 1));
  for (int v : first_hop_) for_each_neighbour(network_, v, visit(second_hop_, 2));
}

bool ControlDraws::keep_if_new(int i, int j, double weight) {
  if (drawn_by_[static_cast<std::size_t>(j)] == stamp_) return false;
  drawn_by_[static_cast<std::size_t>(j)] = stamp_;
  drawn_.push_back({j, weight});
  return true;
}

void ControlDraws::take_or_sample(const int* stratum, long long count) {
  if (count <= sample_size_) {
    for (long long k = 0; k < count; ++k) drawn_.push_back({stratum[k], 1.0});
    return;
  }
  // The first m places of a partial Fisher-Yates shuffle: one uniform per draw.
  const double weight = static_cast<double>(count) / sample_size_;
  shuffled_.assign(stratum, stratum + count);
  for (long long k = 0; k < sample_size_; ++k) {
    const long long pick = k + uniform_index(count - k);
    std::swap(shuffled_[static_cast<std::size_t>(k)],
              shuffled_[static_cast<std::size_t>(pick)]);
    drawn_.push_back({shuffled_[static_cast<std::size_t>(k)], weight});
  }
}

// Stamps the nodes exactly three hops from i (hop 3) and lists its non-ties among
// them in `non_ties` when given. O(neighbours of the second hop).
void ControlDraws::stamp_third_hop(int i, std::vector<int>* non_ties) {
  if (non_ties) non_ties->clear();
  for (int u : second_hop_)
    for_each_neighbour(network_, u, [&](int w) {
      if (ball_by_[static_cast<std::size_t>(w)] == stamp_) return;
      ball_by_[static_cast<std::size_t>(w)] = stamp_;
      hop_[static_cast<std::size_t>(w)] = 3;
      if (non_ties && !masked(i, w)) non_ties->push_back(w);
    });
}

// Uniform draws from the `count` unmasked third-hop nodes of i, by rejection: a
// uniform neighbour slot of the second hop points at w; w is kept only through its
// smallest second-hop neighbour (and, for a mutual directed tie, through the out
// slot), so every third-hop node has the same chance, one slot's worth.
void ControlDraws::sample_third_hop(int i, long long count) {
  stub_end_.clear();
  long long slots = 0;
  for (int u : second_hop_) stub_end_.push_back(slots += neighbour_count(network_, u));
  const auto second_hop = [&](int x) {
    return ball_by_[static_cast<std::size_t>(x)] == stamp_ &&
           hop_[static_cast<std::size_t>(x)] == 2;
  };
  const double weight = static_cast<double>(count) / sample_size_;
  for (int drawn = 0; drawn < sample_size_;) {
    const long long k = uniform_index(slots);
    const std::size_t at = static_cast<std::size_t>(
        std::upper_bound(stub_end_.begin(), stub_end_.end(), k) - stub_end_.begin());
    const int u = second_hop_[at];
    const long long offset = k - (at > 0 ? stub_end_[at - 1] : 0);
    const NodeList out = network_.out(u);
    const bool through_in = offset >= static_cast<long long>(out.size());
    const int w =
        through_in ? network_.in(u).begin()[offset - static_cast<long long>(out.size())]
                   : out.begin()[offset];
    if (ball_by_[static_cast<std::size_t>(w)] == stamp_ || masked(i, w)) continue;
    if (through_in && contains(out, w)) continue;
    int smallest = n_;
    const auto first_second_hop = [&](NodeList list) {
      for (int x : list)
        if (second_hop(x)) {
          smallest = std::min(smallest, x);
          return;
        }
    };
    first_second_hop(network_.out(w));
    if (network_.directed()) first_second_hop(network_.in(w));
    if (smallest != u) continue;
    if (keep_if_new(i, w, weight)) ++drawn;
  }
}

bool ControlDraws::within_three_hops(int i, int j) const {
  if (ball_by_[static_cast<std::size_t>(j)] == stamp_) return true;
  bool near = false;
  for_each_neighbour(network_, j, [&](int x) {
    near = near || (ball_by_[static_cast<std::size_t>(x)] == stamp_ &&
                    hop_[static_cast<std::size_t>(x)] == 2);
  });
  return near;
}

// Uniform draws from the `count` unmasked nodes beyond three hops of i, by rejection:
// a uniform other node is redrawn while excluded(j) (within three hops or masked) or
// drawn already.
template <class Excluded>
void ControlDraws::sample_rest(int i, long long count, Excluded&& excluded) {
  const double weight = static_cast<double>(count) / sample_size_;
  for (int drawn = 0; drawn < sample_size_;) {
    int j = static_cast<int>(uniform_index(n_ - 1));
    if (j >= i) ++j;
    if (drawn_by_[static_cast<std::size_t>(j)] == stamp_ || excluded(j)) continue;
    if (keep_if_new(i, j, weight)) ++drawn;
  }
}

long long ControlDraws::far_count(int i, long long near, long long third) const {
  return static_cast<long long>(n_ - 1) - static_cast<long long>(network_.out(i).size()) -
         static_cast<long long>(network_.masked_out(i).size()) - near - third;
}

void ControlDraws::collect(int i) {
  drawn_.clear();
  if (++stamp_ == 0) {  // after 2^32 - 1 draws: clear the stamps once
    std::fill(ball_by_.begin(), ball_by_.end(), 0u);
    std::fill(drawn_by_.begin(), drawn_by_.end(), 0u);
    stamp_ = 1;
  }
  if (listed_[static_cast<std::size_t>(i)])
    collect_listed(i);
  else
    collect_searched(i);
}

// From the kept lists; a far node is one that is neither i, a tie, masked nor listed.
void ControlDraws::collect_listed(int i) {
  const std::size_t at = static_cast<std::size_t>(i);
  const int* near = lists_.data() + list_start_[at];
  const int* third = near + near_count_[at];
  const int* end = lists_.data() + list_start_[at + 1];
  take_or_sample(near, near_count_[at]);
  take_or_sample(third, third_count_[at]);
  const long long far = far_count(i, near_count_[at], third_count_[at]);
  if (far <= 0) return;
  // i, its ties and its lists stamped: one look-up per try instead of four searches.
  const auto stamp = [&](int j) { ball_by_[static_cast<std::size_t>(j)] = stamp_; };
  stamp(i);
  for (int j : network_.out(i)) stamp(j);
  std::for_each(near, end, stamp);
  const auto excluded = [&](int j) {
    return ball_by_[static_cast<std::size_t>(j)] == stamp_ || masked(i, j);
  };
  if (far > sample_size_) {
    sample_rest(i, far, excluded);
    return;
  }
  for (int j = 0; j < n_; ++j)
    if (!excluded(j)) drawn_.push_back({j, 1.0});
}

// By a two-hop search from i, the third hop listed or sampled by rejection.
void ControlDraws::collect_searched(int i) {
  mark_ball(i);
  const NodeList ties = network_.out(i);
  stratum_.clear();
  for (int w : first_hop_)
    if (!contains(ties, w) && !masked(i, w)) stratum_.push_back(w);
  for (int w : second_hop_)
    if (!masked(i, w)) stratum_.push_back(w);
  const long long near = static_cast<long long>(stratum_.size());
  take_or_sample(stratum_.data(), near);

  const long long third = third_count_[static_cast<std::size_t>(i)];
  bool stamped = false;
  if (third > 0 && third <= kListFactor * sample_size_) {
    stamp_third_hop(i, &stratum_);
    stamped = true;
    take_or_sample(stratum_.data(), third);
  } else if (third > 0) {
    sample_third_hop(i, third);
  }

  const long long far = far_count(i, near, third);
  if (far <= 0) return;
  if (far > sample_size_) {
    if (stamped)
      sample_rest(i, far, [&](int j) {
        return ball_by_[static_cast<std::size_t>(j)] == stamp_ || masked(i, j);
      });
    else
      sample_rest(i, far, [&](int j) { return within_three_hops(i, j) || masked(i, j); });
    return;
  }
  if (!stamped) stamp_third_hop(i, nullptr);
  for (int j = 0; j < n_; ++j)
    if (j != i && ball_by_[static_cast<std::size_t>(j)] != stamp_ && !masked(i, j))
      drawn_.push_back({j, 1.0});
}

}  // namespace kv::engine
