#pragma once
// The one loop of the divisions of this folder: the packed kernels' heap
// and keyed divisions (stream_heap.hpp), the walk's division with its
// quotients, the parametric one over Q(params) and F5's signature-bounded
// reductions. They differ in how they hold what is left, how often they
// poll, where the divisor search starts and which divisors they refuse;
// each says so through the division it passes. For the division files of
// this folder only.
#include <cstddef>
#include <cstdint>

namespace vortanix::groebner::division {

// What a division makes of its next leading term.
enum class Settle { Zero, Term, Stop };

// Where the search for the divisor of a term starts: always at the first
// divisor, or at the one used last (then cyclically on).
enum class Start : std::uint8_t { First, LastUsed };

// The division D of what is left, by divisors 0 .. divisors() - 1:
//   kPollEvery, poll()         the poll once every kPollEvery steps (1: every
//                              step), a step being one leading term;
//   kStart                     where the divisor search starts;
//   Lead                       the working state of one leading term;
//   bool more()                whether a term is left;
//   Settle lead(Lead&)         takes the leading term: Zero when it cancelled
//                              out (nothing to divide), Stop to end;
//   bool accepts(j, Lead&)     whether divisor j divides the term and is
//                              taken: a divisor a division refuses (a failed
//                              leading-coefficient division, a signature not
//                              below) is passed over for the next one;
//   bool remainder(Lead&)      the term as a remainder term, and
//   bool cancel(j, Lead&)      its cancelling by the accepted divisor j (the
//                              quotient kept when the division keeps one):
//                              false from either ends the division, as Stop
//                              does;
//   result()                   the outcome, returned.
// The search goes over the divisors from the start on and then over those
// before it, which is the cyclic order in two straight runs.
template <class D>
auto run(D& d) -> decltype(d.result()) {
  const std::size_t k = d.divisors();
  std::size_t start = 0;
  std::uint32_t steps = 0;
  while (d.more()) {
    if (++steps % D::kPollEvery == 0) d.poll();
    typename D::Lead lead;
    const Settle settled = d.lead(lead);
    if (settled == Settle::Zero) continue;
    if (settled == Settle::Stop) break;
    auto search = [&](std::size_t from, std::size_t to) {
      for (std::size_t j = from; j < to; ++j)
        if (d.accepts(j, lead)) return j;
      return k;
    };
    std::size_t found = search(start, k);
    if (found == k) found = search(0, start);
    if (found == k) {
      if (!d.remainder(lead)) break;
      continue;
    }
    if constexpr (D::kStart == Start::LastUsed) start = found;
    if (!d.cancel(found, lead)) break;
  }
  return d.result();
}

}  // namespace vortanix::groebner::division
