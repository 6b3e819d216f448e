// The proof over the rationals that a lifted candidate is a Gröbner basis of
// the inputs' ideal.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/poly/groebner/modular_internal.hpp"

namespace vortanix::groebner::packed::detail {

bool inputs_reduce_to_zero(const std::vector<Poly>& inputs, const SPairCheck& check) {
  SPairCheck::Workspace ws;
  for (const Poly& q : inputs)
    if (!q.empty() && !check.reduces_to_zero(q, ws)) return false;
  return true;
}

// Buchberger's criterion over the rationals on the pairs that the product and
// chain criteria keep (Gebauer and Möller's update, with one pair of each
// new lcm: see update_pairs), so every kept pair reducing to zero proves a
// Gröbner basis. (The candidate modulo its confirming prime is a Gröbner basis
// there already, so no modular pre-check is made.) The pairs are
// independent of each other: past kProofAloneFor, pool threads take pairs
// too, and the first remainder anywhere ends them all.
bool is_groebner(const std::vector<Poly>& basis, const Ring& r, const SPairCheck& check) {
  const std::size_t w = r.words();
  std::vector<Mono> lms;
  std::vector<std::uint32_t> sugars;
  std::vector<Pair> pending;
  PairScratch pair_scratch;
  for (std::size_t i = 0; i < basis.size(); ++i) {
    lms.emplace_back(basis[i].lm(), basis[i].lm() + w);
    sugars.push_back(basis[i].sugar(r));
    update_pairs(lms, sugars, pending, i, r.n, pair_scratch, true);
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  // Takes pairs until none is left or one fails (or, with `until_late`, until
  // kProofAloneFor has passed).
  auto take = [&](bool until_late) {
    SPairCheck::Workspace ws;
    const auto t0 = std::chrono::steady_clock::now();
    while (!failed.load(std::memory_order_relaxed)) {
      if (until_late && std::chrono::steady_clock::now() - t0 > kProofAloneFor) return;
      const std::size_t k = next.fetch_add(1);
      if (k >= pending.size()) return;
      poll();
      const Pair& pr = pending[k];
      if (!check.vanishes(pr.first, pr.second, pr.lcm.data(), ws)) failed.store(true);
    }
  };
  const auto t0 = std::chrono::steady_clock::now();
  take(true);
  if (failed.load()) return false;
  const std::size_t taken = next.load();
  if (taken >= pending.size()) return true;
  // Every run takes pairs until all are taken or one failed; an abort (this
  // thread stopped on its budget) raises `failed` too, through the poll.
  // The pairs so far tell how long the rest takes: a thread for each
  // kProofAloneFor of it, as one that woke for less would mostly wait.
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
  const double per_pair = spent.count() / static_cast<double>(std::max<std::size_t>(taken, 1));
  const double rest = per_pair * static_cast<double>(pending.size() - taken) /
                      std::chrono::duration<double>(kProofAloneFor).count();
  const std::size_t share = thread_share();
  const std::size_t threads = rest >= static_cast<double>(share)
                                  ? share
                                  : std::max<std::size_t>(static_cast<std::size_t>(rest), 1);
  std::atomic<bool> abort{false};
  share_out(threads, [&](std::size_t) { take(false); }, abort);
  return !failed.load();
}

}  // namespace vortanix::groebner::packed::detail
