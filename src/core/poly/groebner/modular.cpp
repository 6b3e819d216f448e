// The modular routes to a reduced Gröbner basis over the rationals: runs
// modulo word-size primes (F4 or Buchberger step for step the rational
// run), lifted, proven over the rationals, and put in the rational run's
// generation order.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/modular/modular.hpp"
#include "core/poly/groebner/modular_internal.hpp"

namespace vortanix::groebner::packed {

using namespace detail;

namespace {

// Primes below 2^31, so that a product of two residues fits 64 bits.
class Primes {
 public:
  std::uint64_t next() {
    do --current_;
    while (!modular::is_prime_word(current_));
    return current_;
  }

 private:
  std::uint64_t current_ = (std::uint64_t{1} << 31) - 1;
};

bool homogeneous(const std::vector<Poly>& polys, const Ring& r) {
  for (const Poly& q : polys)
    for (std::size_t i = 1; i < q.size(); ++i)
      if (q.mono(r, i)[0] != q.lm()[0]) return false;
  return true;
}

// Runs after this go on in batches of primes in parallel (the pool threads
// cost little to wake, so batches start early).
constexpr auto kBatchAfter = std::chrono::milliseconds(2);
constexpr std::size_t kBatch = 3;
// The time a route runs before it offers its generation-order run to a
// spare core of the pool (tests may set another): a shorter route would
// spend on the hand-over about what the spare core saves it.
std::atomic<std::int64_t> g_offer_after_ns{std::chrono::nanoseconds(kProofAloneFor).count()};

constexpr int kMaxPrimes = 400;

using Run = std::optional<std::vector<ModPoly>>;

// The runs of several primes at once, the first on this thread, the others
// on the pool (see share_out).
std::vector<Run> run_batch(const std::vector<Poly>& inputs, const Ring& r,
                           const std::vector<std::uint64_t>& ps) {
  std::vector<Run> results(ps.size());
  std::atomic<bool> abort{false};
  share_out(ps.size(), [&](std::size_t i) { results[i] = f4_mod(inputs, r, ps[i]); }, abort);
  return results;
}

}  // namespace

// Why a returned basis is the reduced basis of I = <F>, F the inputs: the
// lift G is checked to be a Gröbner basis over Q (is_groebner), F to reduce
// to zero by G (so I ⊆ <G> = K), and G modulo a prime p that divides no
// denominator of F or G to equal the reduced basis of <F mod p> computed
// there, with the same leading monomials. For homogeneous F the last check
// gives K ⊆ I: in each degree d, J0 = I ∩ Z_(p)[X] meets the degree-d forms
// in a saturated, hence direct, summand of rank dim I_d, whose image mod p
// holds the degree-d part of <F mod p>; so dim I_d ≥ the number of degree-d
// monomials in the leading ideal of G = dim K_d, and I ⊆ K forces I = K.
// Without homogeneity that count fails (x - y, x^2 + (N-1)y^2 - (N+1)y + 1
// with N a product of two primes reads as <x - 1, y - 1> modulo both), so
// inhomogeneous input takes the homogenized route (grevlex), has its lift
// checked against that route's basis (grlex), or is left to the rational
// run (lex).
std::optional<std::vector<Poly>> homogenized_route(const std::vector<Poly>& inputs, const Ring& r,
                                                   bool generation_order = true);
std::optional<std::vector<Poly>> lifted_basis(const std::vector<Poly>& inputs, const Ring& r,
                                              const std::function<void()>& on_late = {});


// The generators of a proven basis in the order the rational run appends
// them: the order of a modular Buchberger run, whose steps are the rational
// run's, at the first prime whose leading monomials agree. None when three
// primes in a row disagree, and the caller runs over the rationals.
std::optional<std::vector<Poly>> in_generation_order(std::vector<Poly> basis,
                                                     const std::vector<Poly>& inputs,
                                                     const Ring& r) {
  const std::size_t w = r.words();
  Primes primes;
  const Goal goal{&basis};
  for (int tries = 0; tries < 3; ++tries) {
    auto run = run_mod(inputs, r, primes.next(), &goal);
    if (!run || run->size() != basis.size()) continue;
    std::vector<Poly> out;
    for (const ModPoly& g : *run) {
      auto it = std::find_if(basis.begin(), basis.end(), [&](const Poly& b) {
        return !b.empty() && std::equal(g.lm(), g.lm() + w, b.lm());
      });
      if (it == basis.end()) break;
      out.push_back(std::move(*it));
      it->coefs.clear();
      it->exps.clear();
    }
    if (out.size() == basis.size()) return out;
    for (Poly& g : out) {
      auto hole = std::find_if(basis.begin(), basis.end(), [](const Poly& b) { return b.empty(); });
      *hole = std::move(g);
    }
  }
  return std::nullopt;
}

namespace {

// The terms of q (packed in ring `from`) sorted again for ring `to` over the
// same slots.
Poly resorted(const Poly& q, const Ring& from, const Ring& to) {
  const std::size_t w = from.words();
  std::vector<std::size_t> idx(q.size());
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return to.cmp(q.mono(from, a), q.mono(from, b)) > 0;
  });
  Poly out;
  out.exps.reserve(q.exps.size());
  out.coefs.reserve(q.size());
  for (std::size_t i : idx) {
    out.exps.insert(out.exps.end(), q.mono(from, i), q.mono(from, i) + w);
    out.coefs.push_back(q.coefs[i]);
  }
  return out;
}

// Inhomogeneous input in grlex: the lift G of the runs modulo primes is
// proven a Gröbner basis over Q that F reduces to zero by (I ⊆ <G>, as in
// lifted_basis), and every element of G is proven to lie in I by reducing to
// zero over Q by the proven reduced grevlex basis of I (the homogenized
// route). Then <G> = I, and G, whose shape is that of a reduced basis modulo
// a prime, is the reduced basis of I. The grevlex basis costs about as much
// as the lift and spares the rational run its coefficient growth.
std::optional<std::vector<Poly>> grlex_route(const std::vector<Poly>& inputs, const Ring& r) {
  const Ring rg{r.n, MonomialOrder::GRevLex};
  // In at most two variables grlex is grevlex, term for term: the same
  // packed polynomials, the same run.
  if (r.n <= 2) return homogenized_route(inputs, rg);
  auto basis = lifted_basis(inputs, r);
  if (!basis) return std::nullopt;
  std::vector<Poly> in_grevlex;
  in_grevlex.reserve(inputs.size());
  for (const Poly& q : inputs) in_grevlex.push_back(resorted(q, r, rg));
  auto ideal = homogenized_route(in_grevlex, rg, false);
  if (!ideal) return std::nullopt;
  const SPairCheck membership(*ideal, rg);
  SPairCheck::Workspace ws;
  for (const Poly& g : *basis) {
    poll();
    if (!membership.reduces_to_zero(resorted(g, r, rg), ws)) return std::nullopt;
  }
  return in_generation_order(std::move(*basis), inputs, r);
}

}  // namespace

std::optional<std::vector<Poly>> modular_basis(const std::vector<Poly>& inputs, const Ring& r) {
  const RouteCount running;
  if (!homogeneous(inputs, r)) {
    if (r.order == MonomialOrder::GrLex) return grlex_route(inputs, r);
    if (r.order != MonomialOrder::GRevLex) return std::nullopt;
    return homogenized_route(inputs, r);
  }
  auto basis = lifted_basis(inputs, r);
  if (!basis) return std::nullopt;
  return in_generation_order(std::move(*basis), inputs, r);
}

// The proven reduced basis of homogeneous inputs, generators by decreasing
// leading monomial. `on_late`, when given, is called once, after the first
// run or before the first proof that ends or starts past the offer delay
// (kProofAloneFor unless a test set another).
std::optional<std::vector<Poly>> lifted_basis(const std::vector<Poly>& inputs, const Ring& r,
                                              const std::function<void()>& on_late) {
  Primes primes;
  std::optional<Lift> lift;
  std::optional<std::vector<Poly>> candidate;
  // The candidate holds the inputs but is no Gröbner basis: a confirming
  // prime ends the route.
  bool refuted = false;
  const auto t0 = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds offer_after(g_offer_after_ns.load(std::memory_order_relaxed));
  bool late = false;
  auto note_time = [&] {
    if (late || std::chrono::steady_clock::now() - t0 <= offer_after) return;
    late = true;
    if (on_late) on_late();
  };
  enum class Proof { Proven, NotGroebner, Outside };
  auto prove = [&](const std::vector<Poly>& g) {
    note_time();
    const SPairCheck check(g, r);
    if (!inputs_reduce_to_zero(inputs, check)) return Proof::Outside;
    return is_groebner(g, r, check) ? Proof::Proven : Proof::NotGroebner;
  };
  std::size_t batch = 1;
  int used = 0;
  // Batches start once the runs so far took kBatchAfter together: many
  // short runs cost as much as a few long ones.
  while (used < kMaxPrimes) {
    std::vector<std::uint64_t> ps;
    for (std::size_t i = 0; i < batch; ++i) ps.push_back(primes.next());
    used += static_cast<int>(ps.size());
    std::vector<Run> runs =
        batch == 1 ? std::vector<Run>{f4_mod(inputs, r, ps[0])} : run_batch(inputs, r, ps);
    note_time();
    if (batch == 1 && std::chrono::steady_clock::now() - t0 > kBatchAfter &&
        threads_fit(kBatch))
      batch = kBatch;
    // The primes are taken in order whatever ran in parallel, so the result
    // does not depend on the batching.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      auto& basis = runs[i];
      const std::uint64_t p = ps[i];
      if (!basis) continue;
      if (candidate) {
        // A fresh prime that agrees with the lifted basis confirms it.
        if (agrees_mod(*candidate, *basis, p)) {
          if (refuted) return std::nullopt;
          switch (prove(*candidate)) {
            case Proof::Proven:
              return candidate;
            case Proof::NotGroebner:
              return std::nullopt;
            case Proof::Outside:
              break;
          }
        }
        candidate.reset();
      }
      const std::vector<ModPoly>* run = nullptr;
      if (!lift || !same_shape(lift->shape, *basis)) {
        // A different shape: one of the two primes was unlucky; start over
        // from the newer one, which a later prime confirms or replaces.
        lift = start_lift(std::move(*basis), p);
        run = &lift->shape;
      } else {
        combine(*lift, *basis, p);
        run = &*basis;
      }
      candidate = reconstruct_all(*lift);
      refuted = false;
      // Fractions far below the reconstruction bound are rarely a chance:
      // the proof is tried at once, with this prime in the part of the
      // confirming one (the candidate reduces to its run here). A failure
      // leaves the candidate to the next prime, as without the attempt.
      if (candidate && far_below_bound(*candidate, lift->modulus) &&
          agrees_mod(*candidate, *run, p)) {
        const Proof proof = prove(*candidate);
        if (proof == Proof::Proven) return candidate;
        refuted = proof == Proof::NotGroebner;
      }
    }
  }
  return std::nullopt;
}

namespace {

// The reduced basis of I from the proven basis H of the homogenized inputs
// (ring rh, one variable more than r): see homogenized_route.
std::vector<Poly> reduced_on_t_one(std::vector<Poly> basis, const Ring& r, const Ring& rh) {
  const std::size_t w = r.words();
  const std::size_t wh = rh.words();
  std::vector<Poly> low;
  for (Poly& h : basis) {
    Poly g;
    g.coefs = std::move(h.coefs);  // h is not read again but for its monomials
    g.exps.reserve(g.size() * w);
    for (std::size_t i = 0; i < g.size(); ++i) {
      const std::uint32_t* m = h.mono(rh, i);
      g.exps.push_back(m[0] - m[wh - 1]);
      g.exps.insert(g.exps.end(), m + 1, m + w);
    }
    low.push_back(std::move(g));
  }
  // Minimal: drop an element whose leading monomial another one divides
  // (the earlier of two equal ones stays).
  std::vector<bool> redundant(low.size(), false);
  for (std::size_t i = 0; i < low.size(); ++i)
    for (std::size_t j = 0; j < low.size() && !redundant[i]; ++j) {
      if (j == i || !Ring::divides(low[j].lm(), low[i].lm(), r.n)) continue;
      redundant[i] = !std::equal(low[j].lm(), low[j].lm() + w, low[i].lm()) || j < i;
    }
  std::vector<Poly> minimal;
  for (std::size_t i = 0; i < low.size(); ++i)
    if (!redundant[i]) minimal.push_back(std::move(low[i]));
  // Each element is its leading term and the normal form of its tail by the
  // minimal basis, a Gröbner basis of I, so that normal form does not depend
  // on the divisors chosen on the way; and the element itself is never one
  // of them (its tail lies below its leading monomial, which divides no
  // smaller monomial). The division runs on FLINT's rationals.
  const SPairCheck division(minimal, r);
  SPairCheck::Workspace ws;
  std::vector<Poly> reduced;
  for (std::size_t i = 0; i < minimal.size(); ++i) {
    poll();
    Poly tail = division.remainder(minimal[i], 1, ws);
    Poly g;
    g.exps.reserve((tail.size() + 1) * w);
    g.exps.assign(minimal[i].lm(), minimal[i].lm() + w);
    g.exps.insert(g.exps.end(), tail.exps.begin(), tail.exps.end());
    g.coefs.reserve(tail.size() + 1);
    g.coefs.push_back(minimal[i].coefs[0]);
    for (BigRat& c : tail.coefs) g.coefs.push_back(std::move(c));
    make_monic(g);
    reduced.push_back(std::move(g));
  }
  return reduced;
}

}  // namespace

// Inhomogeneous grevlex input: the proven basis H of the homogenized inputs
// (a new last variable t, smallest in grevlex) gives the basis of I on t = 1,
// since for a homogeneous h, t divides the grevlex leading monomial only when
// it divides h, so the leading monomials survive the substitution. Inter-
// reduction then yields the reduced basis, which is unique; its generators
// are put in the order of one modular run of the inputs themselves, the
// order the rational run would give them.
std::optional<std::vector<Poly>> homogenized_route(const std::vector<Poly>& inputs, const Ring& r,
                                                   bool generation_order) {
  const std::size_t w = r.words();
  const Ring rh{r.n + 1, r.order};
  const std::size_t wh = rh.words();
  std::vector<Poly> hom;
  for (const Poly& f : inputs) {
    if (f.empty()) continue;
    const std::uint32_t d = f.sugar(r);
    Poly h;
    h.coefs = f.coefs;
    h.exps.reserve(f.size() * wh);
    // Term order is kept: a larger degree is a smaller power of t.
    for (std::size_t i = 0; i < f.size(); ++i) {
      const std::uint32_t* m = f.mono(r, i);
      h.exps.push_back(d);
      h.exps.insert(h.exps.end(), m + 1, m + w);
      h.exps.push_back(d - m[0]);
    }
    hom.push_back(std::move(h));
  }
  // The run that gives the generation order needs only the inputs: once the
  // route has run past the offer delay, with a core to spare, it is offered
  // to the pool, where a thread may take it on meanwhile, stopped when the
  // route ends early; otherwise, or when no pool thread has taken it by then,
  // it follows the proof on this thread. (Calls side by side that fill the
  // cores keep it: they would only lose the cores it took.) The reduced
  // basis is published to it once known, so that it can end early (declared
  // before the spare run, so that they outlive any run of it).
  std::vector<Poly> reduced;
  Goal goal{nullptr};
  std::optional<std::vector<ModPoly>> run;
  bool done = false;
  auto generation_run = [&] {
    Primes primes;
    for (int tries = 0; tries < 3 && !run; ++tries)
      run = run_mod(inputs, r, primes.next(), &goal);
  };
  with_spare_run(generation_run, [&](SpareRun& spare) {
    auto basis = lifted_basis(hom, rh, [&] {
      if (generation_order && threads_fit(2)) spare.offer();
    });
    if (!basis) return;
    reduced = reduced_on_t_one(std::move(*basis), r, rh);
    done = true;
    // Generation order from the modular run of the inputs.
    if (!generation_order) return;
    goal.store(&reduced, std::memory_order_release);
    spare.finish();
  });
  if (!done) return std::nullopt;
  if (!generation_order) return reduced;
  // A leading monomial the run lacks (an unlucky prime) goes last.
  auto rank = [&](const Poly& g) {
    if (run)
      for (std::size_t k = 0; k < run->size(); ++k)
        if (std::equal(g.lm(), g.lm() + w, (*run)[k].lm())) return k;
    return std::numeric_limits<std::size_t>::max();
  };
  std::stable_sort(reduced.begin(), reduced.end(),
                   [&](const Poly& a, const Poly& b) { return rank(a) < rank(b); });
  return reduced;
}

std::chrono::nanoseconds set_spare_core_offer_after(std::chrono::nanoseconds after) {
  return std::chrono::nanoseconds(g_offer_after_ns.exchange(after.count()));
}

std::uint64_t prime_below(std::uint64_t n) {
  do --n;
  while (n > 2 && !modular::is_prime_word(n));
  return n;
}

std::optional<BigRat> rational_reconstruct(const BigInt& a, const BigInt& m) {
  return reconstruct(a, m);
}

}  // namespace vortanix::groebner::packed
