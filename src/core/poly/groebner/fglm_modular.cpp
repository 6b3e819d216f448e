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
#include "core/poly/groebner/mod_poly.hpp"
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

// Multiplication by x_k on the grevlex normal set: entry [k][j] holds the
// coordinates of δ·NF(x_k·normal[j]), integers over the common denominator
// δ. The grevlex basis has small coefficients, so the tables are computed
// once over the rationals and read modulo each prime.
struct Tables {
  std::vector<std::vector<std::vector<BigInt>>> scaled;
  BigInt delta{1};
  // The nonzero entries once more, flat, for the reduction modulo each
  // prime without a GMP call per entry: table k, column, row, and the
  // magnitude's 64-bit limbs limbs[at, at + count).
  struct Entry {
    std::uint32_t k, col, row, count;
    std::size_t at;
    bool negative;
  };
  std::vector<Entry> entries;
  std::vector<std::uint64_t> limbs;
  std::size_t max_limbs = 0;
};

// a + b·c with a < 2p² and b, c < p stays below 2p² (p < 2^31, so 3p² fits
// 64 bits): sums of products reduced once at the end.
inline void add_product(std::uint64_t& a, std::uint64_t b, std::uint64_t c, std::uint64_t two_p2) {
  a += b * c;
  if (a >= two_p2) a -= two_p2;
}

std::optional<Tables> rational_tables(std::span<const GbPoly> basis,
                                      std::span<const Exponents> normal, std::uint64_t n) {
  std::map<Exponents, std::size_t> column;
  for (std::size_t i = 0; i < normal.size(); ++i) column.emplace(normal[i], i);
  std::vector<std::vector<std::vector<BigRat>>> q(n);
  Tables t;
  // The basis is packed once for all the reductions.
  namespace pk = groebner::packed;
  const pk::Ring ring{static_cast<std::size_t>(n), MonomialOrder::GRevLex};
  std::vector<pk::Poly> packed;
  for (const GbPoly& g : basis) packed.push_back(g.n_vars == n ? pk::from_gb(g, ring) : pk::Poly{});
  const pk::SPairCheck division(packed, ring);
  for (std::uint64_t k = 0; k < n; ++k)
    for (const Exponents& s : normal) {
      budget::poll();
      Exponents m = s;
      m[k] = groebner::add_exponent(m[k], 1);
      const GbPoly r = pk::to_gb(division.normal_form(pk::pack(m).data()), ring);
      std::vector<BigRat> v(normal.size());
      for (const auto& [e, c] : r.terms) {
        auto it = column.find(e);
        if (it == column.end()) return std::nullopt;
        v[it->second] = c;
        mpz_lcm(t.delta.raw(), t.delta.raw(), mpq_denref(c.raw()));
      }
      q[k].push_back(std::move(v));
    }
  t.scaled.resize(n);
  for (std::uint64_t k = 0; k < n; ++k)
    for (const auto& col : q[k]) {
      std::vector<BigInt> a;
      for (const BigRat& c : col) a.push_back((c * BigRat(t.delta)).num());
      t.scaled[k].push_back(std::move(a));
    }
  static_assert(sizeof(mp_limb_t) == sizeof(std::uint64_t));
  for (std::uint64_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < t.scaled[k].size(); ++j)
      for (std::size_t i = 0; i < t.scaled[k][j].size(); ++i) {
        const BigInt& x = t.scaled[k][j][i];
        if (x.is_zero()) continue;
        const std::size_t count = mpz_size(x.raw());
        t.entries.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(j),
                             static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(count),
                             t.limbs.size(), mpz_sgn(x.raw()) < 0});
        for (std::size_t l = 0; l < count; ++l) t.limbs.push_back(mpz_getlimbn(x.raw(), l));
        t.max_limbs = std::max(t.max_limbs, count);
      }
  return t;
}

// The tables modulo p (δ divided out); none when p divides δ.
std::optional<std::vector<std::vector<Vec>>> tables_mod(const Tables& t, std::uint64_t p) {
  const std::uint64_t dm = mpz_fdiv_ui(t.delta.raw(), p);
  if (dm == 0) return std::nullopt;
  const std::uint64_t inv = inv_mod(dm, p);
  // pw[l] = 2^(64 l) mod p.
  std::vector<std::uint64_t> pw(std::max<std::size_t>(t.max_limbs, 1), 1);
  const std::uint64_t base = mul_mod((std::uint64_t{1} << 32) % p, (std::uint64_t{1} << 32) % p, p);
  for (std::size_t l = 1; l < pw.size(); ++l) pw[l] = mul_mod(pw[l - 1], base, p);
  const std::uint64_t two_p2 = 2 * p * p;
  std::vector<std::vector<Vec>> out(t.scaled.size());
  for (std::size_t k = 0; k < t.scaled.size(); ++k)
    for (const auto& col : t.scaled[k]) out[k].emplace_back(col.size(), 0);
  for (const Tables::Entry& e : t.entries) {
    std::uint64_t acc = 0;
    for (std::uint32_t l = 0; l < e.count; ++l)
      add_product(acc, t.limbs[e.at + l] % p, pw[l], two_p2);
    std::uint64_t r = acc % p;
    if (e.negative && r != 0) r = p - r;
    out[e.k][e.col][e.row] = mul_mod(r, inv, p);
  }
  return out;
}

// The walk's outcome: leading monomials in the order found, the staircase,
// and per found element the coefficients c_j of lead + Σ c_j·staircase_j.
struct ModRun {
  // One step of the walk: x_k times staircase monomial `from`, which gave a
  // new lead or a new staircase monomial. A prime of the same shape replays
  // the steps without the walk's queue and sets.
  struct Step {
    std::size_t from;
    std::uint64_t k;
    bool lead;
  };
  std::vector<Exponents> leads;
  std::vector<Exponents> staircase;
  std::vector<Vec> coefficients;
  std::vector<Step> script;
  std::size_t one_index = 0;
};

// Echelon rows with pivot 1, each also written in the accepted vectors.
// Sums of products are gathered below 2p² (add_product) and reduced once.
struct Echelon {
  std::uint64_t p;
  std::size_t d;
  std::vector<Vec> rows, transforms;
  std::vector<std::size_t> pivots;

  // Accepts v as vector number `accepted` (none), or gives its coordinates in
  // the accepted vectors.
  std::optional<Vec> insert(Vec v, std::size_t accepted) {
    const std::uint64_t two_p2 = 2 * p * p;
    Vec lambda(accepted + 1, 0);
    Vec acc(v.begin(), v.end()), lam(lambda.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::uint64_t c = acc[pivots[r]] % p;
      if (!c) continue;
      const std::uint64_t minus = p - c;
      const std::uint64_t* row = rows[r].data();
      for (std::size_t k = 0; k < d; ++k) add_product(acc[k], minus, row[k], two_p2);
      const std::uint64_t* tr = transforms[r].data();
      for (std::size_t k = 0; k < transforms[r].size(); ++k) add_product(lam[k], c, tr[k], two_p2);
    }
    for (std::size_t k = 0; k < d; ++k) v[k] = acc[k] % p;
    for (std::size_t k = 0; k < lambda.size(); ++k) lambda[k] = lam[k] % p;
    auto q = std::find_if(v.begin(), v.end(), [](std::uint64_t x) { return x != 0; });
    if (q == v.end()) {
      lambda.resize(accepted);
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
  }
};

// x_k · v on the normal set.
Vec times_vector(const std::vector<Vec>& table, const Vec& base, std::uint64_t p) {
  const std::size_t d = base.size();
  const std::uint64_t two_p2 = 2 * p * p;
  Vec sum(d, 0);
  for (std::size_t j = 0; j < d; ++j) {
    if (!base[j]) continue;
    const std::uint64_t* col = table[j].data();
    for (std::size_t i = 0; i < d; ++i) add_product(sum[i], base[j], col[i], two_p2);
  }
  for (std::size_t i = 0; i < d; ++i) sum[i] %= p;
  return sum;
}

std::optional<ModRun> walk_mod(const Tables& q, std::span<const Exponents> normal, std::uint64_t n,
                               std::uint64_t p) {
  auto tables = tables_mod(q, p);
  if (!tables) return std::nullopt;
  const std::vector<std::vector<Vec>>& times = *tables;
  const std::size_t d = normal.size();
  Echelon ech{p, d, {}, {}, {}};
  ModRun run;
  std::vector<Vec> stair_vectors;
  auto cmp = [](const Exponents& a, const Exponents& b) {
    return monomial_order::compare(MonomialOrder::Lex, a, b) > 0;
  };
  std::priority_queue<Exponents, std::vector<Exponents>, decltype(cmp)> queue(cmp);
  std::set<Exponents> visited;
  std::map<Exponents, std::pair<std::size_t, std::uint64_t>> parent;
  auto push_neighbours = [&](std::size_t at) {
    for (std::uint64_t k = 0; k < n; ++k) {
      Exponents next = run.staircase[at];
      next[k] = groebner::add_exponent(next[k], 1);
      if (divides_any(next, run.leads) || !visited.insert(next).second) continue;
      parent.emplace(next, std::pair{at, k});
      queue.push(std::move(next));
    }
  };
  const Exponents one(n, 0);
  visited.insert(one);
  const auto one_at = std::find(normal.begin(), normal.end(), one);
  if (one_at == normal.end()) return std::nullopt;
  run.one_index = static_cast<std::size_t>(one_at - normal.begin());
  Vec unit(d, 0);
  unit[run.one_index] = 1;
  if (ech.insert(unit, 0)) return std::nullopt;
  run.staircase.push_back(one);
  stair_vectors.push_back(std::move(unit));
  push_neighbours(0);
  const std::uint64_t limit = d * (n + 2) + 200;
  std::uint64_t pops = 0;
  while (!queue.empty()) {
    budget::poll();
    Exponents m = queue.top();
    queue.pop();
    if (++pops > limit) return std::nullopt;
    if (divides_any(m, run.leads)) continue;
    const auto [from, k] = parent.at(m);
    Vec v = times_vector(times[k], stair_vectors[from], p);
    auto lambda = ech.insert(v, run.staircase.size());
    run.script.push_back({from, k, lambda.has_value()});
    if (!lambda) {
      run.staircase.push_back(std::move(m));
      stair_vectors.push_back(std::move(v));
      push_neighbours(run.staircase.size() - 1);
      continue;
    }
    for (auto& x : *lambda) x = (p - x) % p;
    run.leads.push_back(std::move(m));
    run.coefficients.push_back(std::move(*lambda));
  }
  if (run.staircase.size() != d) return std::nullopt;
  return run;
}

// The walk of `shape` replayed modulo p; none when p does not follow it.
std::optional<ModRun> replay_mod(const Tables& q, const ModRun& shape, std::size_t d,
                                 std::uint64_t p) {
  auto tables = tables_mod(q, p);
  if (!tables) return std::nullopt;
  Echelon ech{p, d, {}, {}, {}};
  ModRun run;
  run.leads = shape.leads;
  run.staircase = shape.staircase;
  run.script = shape.script;
  run.one_index = shape.one_index;
  std::vector<Vec> stair_vectors;
  Vec unit(d, 0);
  unit[shape.one_index] = 1;
  if (ech.insert(unit, 0)) return std::nullopt;
  stair_vectors.push_back(std::move(unit));
  for (const ModRun::Step& step : shape.script) {
    Vec v = times_vector((*tables)[step.k], stair_vectors[step.from], p);
    auto lambda = ech.insert(v, stair_vectors.size());
    if (lambda.has_value() != step.lead) return std::nullopt;
    if (!lambda) {
      stair_vectors.push_back(std::move(v));
      continue;
    }
    for (auto& x : *lambda) x = (p - x) % p;
    run.coefficients.push_back(std::move(*lambda));
  }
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

// The coefficient that failed last is tried first: while the modulus is too
// small, one failing reconstruction is all a prime costs.
std::optional<std::vector<GbPoly>> reconstruct(const Lift& l, std::uint64_t n,
                                               std::pair<std::size_t, std::size_t>& hard) {
  if (hard.first < l.residues.size() && hard.second < l.residues[hard.first].size()) {
    const BigInt& a = l.residues[hard.first][hard.second];
    if (!a.is_zero() && !groebner::packed::rational_reconstruct(a, l.modulus)) return std::nullopt;
  }
  std::vector<GbPoly> out;
  for (std::size_t i = 0; i < l.residues.size(); ++i) {
    GbPoly g = GbPoly::from_term(l.shape.leads[i], BigRat(BigInt(1)));
    for (std::size_t j = 0; j < l.residues[i].size(); ++j) {
      if (l.residues[i][j].is_zero()) continue;
      auto q = groebner::packed::rational_reconstruct(l.residues[i][j], l.modulus);
      if (!q) {
        hard = {i, j};
        return std::nullopt;
      }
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
  ScaledForms(const Tables& t, std::span<const Exponents> normal, std::uint64_t n)
      : n_(n), d_(normal.size()), delta_(t.delta), table_(t.scaled) {
    for (std::size_t i = 0; i < normal.size(); ++i) column_.emplace(normal[i], i);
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
  BigInt delta_;
  const std::vector<std::vector<std::vector<BigInt>>>& table_;
  std::map<Exponents, std::size_t> column_;
  std::map<Exponents, std::vector<BigInt>> vectors_;
};

// (C) ⊆ I, and C's staircase has dim Q[x]/I monomials: then (C) = I and C is
// its reduced lex basis (its tails lie on the staircase).
bool proven(const std::vector<GbPoly>& c, const ModRun& shape, const Tables& q,
            std::span<const Exponents> normal, std::uint64_t n) {
  auto count = staircase_count(shape.leads, n);
  if (!count || *count != normal.size()) return false;
  ScaledForms forms(q, normal, n);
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
  const auto q = rational_tables(basis, normal, n);
  if (!q) return std::nullopt;
  std::optional<Lift> lift;
  std::optional<std::vector<GbPoly>> candidate;
  std::pair<std::size_t, std::size_t> hard{0, 0};
  std::size_t lifted = 0, attempt_at = 1;
  std::uint64_t p = std::uint64_t{1} << 31;
  for (int used = 0; used < kMaxPrimes; ++used) {
    budget::poll();
    p = groebner::packed::prime_below(p);
    std::optional<ModRun> run;
    if (lift) run = replay_mod(*q, lift->shape, normal.size(), p);
    if (!run) run = walk_mod(*q, normal, n, p);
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
        if (proven(*candidate, lift->shape, *q, normal, n)) return candidate;
        return std::nullopt;
      }
      candidate.reset();
    }
    if (!lift || !same_shape(lift->shape, *run)) {
      lift = start_lift(std::move(*run), p);
      lifted = 1;
      attempt_at = 1;
    } else {
      combine(*lift, *run, p);
      ++lifted;
    }
    // A reconstruction costs far more than a replayed prime once the modulus
    // is large: it is attempted at prime counts growing by about 40%.
    if (lifted >= attempt_at) {
      candidate = reconstruct(*lift, n, hard);
      attempt_at = std::max(lifted + 1, lifted * 7 / 5);
    }
  }
  return std::nullopt;
}

}  // namespace vortanix::fglm
