// FGLM modulo word-size primes: the walk of the rational conversion run in
// Z/p, its results lifted by Chinese remaindering and rational
// reconstruction, and the lift proven over the rationals. The lex
// coefficients of a zero-dimensional ideal grow far beyond those of its
// grevlex basis, so the rational walk spends its time on big fractions that
// the lift never builds.
#include <algorithm>
#include <map>
#include <queue>
#include <set>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/packed.hpp"

namespace vortanix::fglm {

namespace {

using Vec = std::vector<std::uint64_t>;
constexpr int kMaxPrimes = 4000;
// A lex staircase beyond this many monomials is left to the rational walk.
constexpr std::uint64_t kMaxBox = 1u << 20;
// The multiplication tables are dense: n·D² words.
constexpr std::size_t kMaxNormalSet = 600;

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) { return a * b % p; }
std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  std::uint64_t r = 1;
  for (; e; e >>= 1, a = mul_mod(a, a, p))
    if (e & 1) r = mul_mod(r, a, p);
  return r;
}
std::uint64_t inv_mod(std::uint64_t a, std::uint64_t p) { return pow_mod(a, p - 2, p); }

bool divides_any(const Exponents& m, const std::vector<Exponents>& leads) {
  return std::any_of(leads.begin(), leads.end(),
                     [&](const Exponents& l) { return groebner::monomial_divides(l, m); });
}

// One reduction rule lead → Σ c·tail of the grevlex basis modulo p.
struct Rule {
  Exponents lead;
  std::vector<std::pair<Exponents, std::uint64_t>> tail;
};

// Normal forms modulo p as coordinate vectors over the grevlex normal set.
class NormalForms {
 public:
  NormalForms(std::vector<Rule> rules, std::span<const Exponents> normal, std::uint64_t p)
      : rules_(std::move(rules)), p_(p), d_(normal.size()) {
    for (std::size_t i = 0; i < normal.size(); ++i) column_.emplace(normal[i], i);
  }

  const Vec& of(const Exponents& m) {
    if (auto it = memo_.find(m); it != memo_.end()) return it->second;
    Vec v(d_, 0);
    if (auto c = column_.find(m); c != column_.end()) {
      v[c->second] = 1;
    } else {
      budget::poll();
      const Rule* rule = nullptr;
      for (const Rule& r : rules_)
        if (groebner::monomial_divides(r.lead, m)) {
          rule = &r;
          break;
        }
      if (!rule) internal_fault("modular FGLM: a monomial outside the normal set is irreducible");
      Exponents shift(m.size());
      for (std::size_t i = 0; i < m.size(); ++i) shift[i] = m[i] - rule->lead[i];
      for (const auto& [t, c] : rule->tail) {
        Exponents s = t;
        for (std::size_t i = 0; i < s.size(); ++i) s[i] += shift[i];
        const Vec& w = of(s);
        for (std::size_t j = 0; j < d_; ++j)
          if (w[j]) v[j] = (v[j] + mul_mod(c, w[j], p_)) % p_;
      }
    }
    return memo_.emplace(m, std::move(v)).first->second;
  }

 private:
  std::vector<Rule> rules_;
  std::uint64_t p_;
  std::size_t d_;
  std::map<Exponents, std::size_t> column_;
  std::map<Exponents, Vec> memo_;
};

// The walk's outcome: leading monomials in the order found, the staircase,
// and per found element the coefficients c_j of lead + Σ c_j·staircase_j.
struct ModRun {
  std::vector<Exponents> leads;
  std::vector<Exponents> staircase;
  std::vector<Vec> coefficients;
};

std::optional<std::vector<Rule>> rules_mod(std::span<const GbPoly> basis, std::uint64_t p) {
  std::vector<Rule> rules;
  for (const GbPoly& g : basis) {
    if (g.is_zero()) continue;
    auto lt = GbPoly::leading_term(g, MonomialOrder::GRevLex);
    Rule r{*lt->first, {}};
    // The basis is monic; the leading coefficient is 1 in every field.
    if (!(*lt->second == BigRat(BigInt(1)))) return std::nullopt;
    for (const auto& [e, c] : g.terms) {
      if (e == r.lead) continue;
      const std::uint64_t den = mpz_fdiv_ui(mpq_denref(c.raw()), p);
      if (den == 0) return std::nullopt;
      const std::uint64_t num = mpz_fdiv_ui(mpq_numref(c.raw()), p);
      // lead = −Σ c·t modulo the ideal.
      r.tail.emplace_back(e, (p - mul_mod(num, inv_mod(den, p), p)) % p);
    }
    rules.push_back(std::move(r));
  }
  return rules;
}

std::optional<ModRun> walk_mod(std::span<const GbPoly> basis, std::span<const Exponents> normal,
                               std::uint64_t n, std::uint64_t p) {
  auto rules = rules_mod(basis, p);
  if (!rules) return std::nullopt;
  const std::size_t d = normal.size();
  NormalForms nf(std::move(*rules), normal, p);
  // Multiplication by x_k on the normal set, column j the image of normal[j].
  std::vector<std::vector<Vec>> times(n);
  for (std::uint64_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < d; ++j) {
      Exponents m = normal[j];
      m[k] = groebner::add_exponent(m[k], 1);
      times[k].push_back(nf.of(m));
    }
  // Echelon rows with pivot 1, each also written in the accepted vectors.
  std::vector<Vec> rows, transforms;
  std::vector<std::size_t> pivots;
  ModRun run;
  std::map<Exponents, Vec> vectors;
  auto cmp = [](const Exponents& a, const Exponents& b) {
    return monomial_order::compare(MonomialOrder::Lex, a, b) > 0;
  };
  std::priority_queue<Exponents, std::vector<Exponents>, decltype(cmp)> queue(cmp);
  std::set<Exponents> visited;
  std::map<Exponents, std::pair<Exponents, std::uint64_t>> parent;
  auto push_neighbours = [&](const Exponents& m) {
    for (std::uint64_t k = 0; k < n; ++k) {
      Exponents next = m;
      next[k] = groebner::add_exponent(next[k], 1);
      if (divides_any(next, run.leads) || !visited.insert(next).second) continue;
      parent.emplace(next, std::pair{m, k});
      queue.push(std::move(next));
    }
  };
  // Accepts v (returning none) or gives its coordinates in the accepted vectors.
  auto insert = [&](Vec v) -> std::optional<Vec> {
    Vec lambda(run.staircase.size() + 1, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::uint64_t c = v[pivots[r]];
      if (!c) continue;
      for (std::size_t k = 0; k < d; ++k)
        if (rows[r][k]) v[k] = (v[k] + p - mul_mod(c, rows[r][k], p)) % p;
      for (std::size_t k = 0; k < transforms[r].size(); ++k)
        if (transforms[r][k]) lambda[k] = (lambda[k] + mul_mod(c, transforms[r][k], p)) % p;
    }
    auto q = std::find_if(v.begin(), v.end(), [](std::uint64_t x) { return x != 0; });
    if (q == v.end()) {
      lambda.resize(run.staircase.size());
      return lambda;
    }
    const std::uint64_t inv = inv_mod(*q, p);
    for (auto& x : v) x = mul_mod(x, inv, p);
    // row = (w_new − Σ c_r·row_r)/α, with Σ c_r·row_r = Σ lambda_j·w_j.
    for (std::size_t k = 0; k + 1 < lambda.size(); ++k) lambda[k] = mul_mod(p - lambda[k], inv, p);
    lambda.back() = inv;
    pivots.push_back(static_cast<std::size_t>(q - v.begin()));
    rows.push_back(std::move(v));
    transforms.push_back(std::move(lambda));
    return std::nullopt;
  };
  const Exponents one(n, 0);
  visited.insert(one);
  Vec unit = nf.of(one);
  if (insert(unit)) return std::nullopt;
  run.staircase.push_back(one);
  vectors.emplace(one, std::move(unit));
  push_neighbours(one);
  const std::uint64_t limit = d * (n + 2) + 200;
  std::uint64_t pops = 0;
  while (!queue.empty()) {
    budget::poll();
    Exponents m = queue.top();
    queue.pop();
    if (++pops > limit) return std::nullopt;
    if (divides_any(m, run.leads)) continue;
    const auto& [from, k] = parent.at(m);
    const Vec& base = vectors.at(from);
    Vec v(d, 0);
    for (std::size_t j = 0; j < d; ++j) {
      if (!base[j]) continue;
      const Vec& col = times[k][j];
      for (std::size_t i = 0; i < d; ++i)
        if (col[i]) v[i] = (v[i] + mul_mod(base[j], col[i], p)) % p;
    }
    auto lambda = insert(v);
    if (!lambda) {
      run.staircase.push_back(m);
      vectors.emplace(m, std::move(v));
      push_neighbours(m);
      continue;
    }
    for (auto& x : *lambda) x = (p - x) % p;
    run.leads.push_back(std::move(m));
    run.coefficients.push_back(std::move(*lambda));
  }
  if (run.staircase.size() != d) return std::nullopt;
  return run;
}

bool same_shape(const ModRun& a, const ModRun& b) {
  return a.leads == b.leads && a.staircase == b.staircase;
}

// Residues of every coefficient modulo the product of the primes so far.
struct Lift {
  ModRun shape;
  std::vector<std::vector<BigInt>> residues;
  BigInt modulus;
};

Lift start_lift(ModRun run, std::uint64_t p) {
  Lift l;
  for (const Vec& row : run.coefficients) {
    std::vector<BigInt> r;
    for (std::uint64_t c : row) r.emplace_back(static_cast<unsigned long>(c));
    l.residues.push_back(std::move(r));
  }
  l.modulus = BigInt(static_cast<unsigned long>(p));
  l.shape = std::move(run);
  return l;
}

void combine(Lift& l, const ModRun& run, std::uint64_t p) {
  const std::uint64_t m_inv = inv_mod(mpz_fdiv_ui(l.modulus.raw(), p), p);
  BigInt t;
  for (std::size_t i = 0; i < l.residues.size(); ++i)
    for (std::size_t j = 0; j < l.residues[i].size(); ++j) {
      BigInt& a = l.residues[i][j];
      const std::uint64_t am = mpz_fdiv_ui(a.raw(), p);
      const std::uint64_t step = mul_mod((run.coefficients[i][j] + p - am) % p, m_inv, p);
      mpz_mul_ui(t.raw(), l.modulus.raw(), step);
      mpz_add(a.raw(), a.raw(), t.raw());
    }
  mpz_mul_ui(l.modulus.raw(), l.modulus.raw(), p);
}

std::optional<std::vector<GbPoly>> reconstruct(const Lift& l, std::uint64_t n) {
  std::vector<GbPoly> out;
  for (std::size_t i = 0; i < l.residues.size(); ++i) {
    GbPoly g = GbPoly::from_term(l.shape.leads[i], BigRat(BigInt(1)));
    for (std::size_t j = 0; j < l.residues[i].size(); ++j) {
      if (l.residues[i][j].is_zero()) continue;
      auto q = groebner::packed::rational_reconstruct(l.residues[i][j], l.modulus);
      if (!q) return std::nullopt;
      g.terms.emplace(l.shape.staircase[j], std::move(*q));
    }
    g.n_vars = n;
    out.push_back(std::move(g));
  }
  return out;
}

// The number of monomials no lead divides, counted in the box of the pure
// powers among the leads; none past kMaxBox or without a pure power per slot.
std::optional<std::uint64_t> staircase_count(const std::vector<Exponents>& leads, std::uint64_t n) {
  Exponents box(n, 0);
  for (const Exponents& l : leads) {
    std::uint64_t used = 0, slot = 0;
    for (std::uint64_t i = 0; i < n; ++i)
      if (l[i]) {
        ++used;
        slot = i;
      }
    if (used == 1 && (box[slot] == 0 || l[slot] < box[slot])) box[slot] = l[slot];
  }
  std::uint64_t size = 1;
  for (std::uint32_t b : box) {
    if (b == 0) return std::nullopt;
    size *= b;
    if (size > kMaxBox) return std::nullopt;
  }
  std::uint64_t count = 0;
  Exponents m(n, 0);
  for (std::uint64_t step = 0; step < size; ++step) {
    if (!divides_any(m, leads)) ++count;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (++m[i] < box[i]) break;
      m[i] = 0;
    }
  }
  return count;
}

// Exact normal forms over the normal set, scaled to integers: the vector of a
// monomial m is δ^deg(m)·NF(m), with δ the common denominator of the
// multiplication tables, so that no step takes a gcd.
class ScaledForms {
 public:
  ScaledForms(std::span<const GbPoly> basis, std::span<const Exponents> normal, std::uint64_t n)
      : n_(n), d_(normal.size()) {
    for (std::size_t i = 0; i < normal.size(); ++i) column_.emplace(normal[i], i);
    std::vector<std::vector<std::vector<BigRat>>> q(n);
    for (std::uint64_t k = 0; k < n && ok_; ++k)
      for (std::size_t j = 0; j < d_ && ok_; ++j) {
        Exponents m = normal[j];
        m[k] = groebner::add_exponent(m[k], 1);
        const GbPoly r = groebner::reduce(GbPoly::from_term(m, BigRat(BigInt(1))), basis,
                                          MonomialOrder::GRevLex);
        std::vector<BigRat> v(d_);
        for (const auto& [e, c] : r.terms) {
          auto it = column_.find(e);
          if (it == column_.end()) {
            ok_ = false;
            break;
          }
          v[it->second] = c;
          mpz_lcm(delta_.raw(), delta_.raw(), mpq_denref(c.raw()));
        }
        q[k].push_back(std::move(v));
      }
    if (!ok_) return;
    table_.resize(n);
    for (std::uint64_t k = 0; k < n; ++k)
      for (const auto& col : q[k]) {
        std::vector<BigInt> a;
        for (const BigRat& c : col) a.push_back((c * BigRat(delta_)).num());
        table_[k].push_back(std::move(a));
      }
    auto one = column_.find(Exponents(n, 0));
    if (one == column_.end()) {
      ok_ = false;
      return;
    }
    std::vector<BigInt> unit(d_);
    unit[one->second] = BigInt(1);
    vectors_.emplace(Exponents(n, 0), std::move(unit));
  }

  bool ok() const { return ok_; }
  const BigInt& delta() const { return delta_; }

  // From m / x_k, the first slot k that m uses; false when that is unknown.
  bool add(const Exponents& m) {
    if (vectors_.count(m)) return true;
    auto k = static_cast<std::size_t>(
        std::find_if(m.begin(), m.end(), [](std::uint32_t e) { return e != 0; }) - m.begin());
    if (k >= n_) return false;
    Exponents from = m;
    --from[k];
    auto it = vectors_.find(from);
    if (it == vectors_.end()) return false;
    std::vector<BigInt> v(d_);
    for (std::size_t j = 0; j < d_; ++j) {
      if (it->second[j].is_zero()) continue;
      const std::vector<BigInt>& col = table_[k][j];
      for (std::size_t i = 0; i < d_; ++i)
        if (!col[i].is_zero()) mpz_addmul(v[i].raw(), it->second[j].raw(), col[i].raw());
    }
    vectors_.emplace(m, std::move(v));
    return true;
  }

  // Σ c·NF(term) = 0 exactly.
  bool vanishes(const GbPoly& g) {
    BigInt l(1);
    std::uint64_t top = 0;
    for (const auto& [e, c] : g.terms) {
      mpz_lcm(l.raw(), l.raw(), mpq_denref(c.raw()));
      top = std::max(top, groebner::total_degree(e));
    }
    std::vector<BigInt> sum(d_);
    BigInt scale, t;
    for (const auto& [e, c] : g.terms) {
      budget::poll();
      auto it = vectors_.find(e);
      if (it == vectors_.end()) return false;
      mpz_pow_ui(scale.raw(), delta_.raw(), top - groebner::total_degree(e));
      mpz_mul(scale.raw(), scale.raw(), (c * BigRat(l)).num().raw());
      for (std::size_t i = 0; i < d_; ++i)
        if (!it->second[i].is_zero()) mpz_addmul(sum[i].raw(), scale.raw(), it->second[i].raw());
    }
    return std::all_of(sum.begin(), sum.end(), [](const BigInt& x) { return x.is_zero(); });
  }

 private:
  std::uint64_t n_;
  std::size_t d_;
  bool ok_ = true;
  BigInt delta_{1};
  std::map<Exponents, std::size_t> column_;
  std::vector<std::vector<std::vector<BigInt>>> table_;
  std::map<Exponents, std::vector<BigInt>> vectors_;
};

// (C) ⊆ I, and C's staircase has dim Q[x]/I monomials: then (C) = I and C is
// its reduced lex basis (its tails lie on the staircase).
bool proven(const std::vector<GbPoly>& c, const ModRun& shape, std::span<const GbPoly> basis,
            std::span<const Exponents> normal, std::uint64_t n) {
  auto count = staircase_count(shape.leads, n);
  if (!count || *count != normal.size()) return false;
  ScaledForms forms(basis, normal, n);
  if (!forms.ok()) return false;
  // The staircase is an order ideal: by degree, every monomial's parent comes first.
  std::vector<Exponents> order = shape.staircase;
  std::stable_sort(order.begin(), order.end(), [](const Exponents& a, const Exponents& b) {
    return groebner::total_degree(a) < groebner::total_degree(b);
  });
  order.insert(order.end(), shape.leads.begin(), shape.leads.end());
  for (const Exponents& m : order) {
    budget::poll();
    if (!forms.add(m)) return false;
  }
  return std::all_of(c.begin(), c.end(), [&](const GbPoly& g) { return forms.vanishes(g); });
}

}  // namespace

std::optional<std::vector<GbPoly>> convert_modular(std::span<const GbPoly> basis,
                                                   std::span<const Exponents> normal,
                                                   std::uint64_t n) {
  if (normal.empty() || normal.size() > kMaxNormalSet) return std::nullopt;
  std::optional<Lift> lift;
  std::optional<std::vector<GbPoly>> candidate;
  std::uint64_t p = std::uint64_t{1} << 31;
  for (int used = 0; used < kMaxPrimes; ++used) {
    budget::poll();
    p = groebner::packed::prime_below(p);
    auto run = walk_mod(basis, normal, n, p);
    if (!run) continue;
    if (candidate) {
      // A fresh prime that reproduces the lift confirms it, before the proof.
      bool agrees = same_shape(*run, lift->shape);
      for (std::size_t i = 0; agrees && i < candidate->size(); ++i)
        for (std::size_t j = 0; agrees && j < run->coefficients[i].size(); ++j) {
          auto it = (*candidate)[i].terms.find(run->staircase[j]);
          std::uint64_t want = 0;
          if (it != (*candidate)[i].terms.end()) {
            const BigRat& q = it->second;
            const std::uint64_t den = mpz_fdiv_ui(mpq_denref(q.raw()), p);
            if (den == 0) {
              agrees = false;
              break;
            }
            want = mul_mod(mpz_fdiv_ui(mpq_numref(q.raw()), p), inv_mod(den, p), p);
          }
          agrees = want == run->coefficients[i][j];
        }
      if (agrees) {
        if (proven(*candidate, lift->shape, basis, normal, n)) return candidate;
        return std::nullopt;
      }
      candidate.reset();
    }
    if (!lift || !same_shape(lift->shape, *run))
      lift = start_lift(std::move(*run), p);
    else
      combine(*lift, *run, p);
    candidate = reconstruct(*lift, n);
  }
  return std::nullopt;
}

}  // namespace vortanix::fglm
