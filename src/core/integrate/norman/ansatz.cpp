// The Risch–Norman ansatz: the box of monomials, the candidate logarithms,
// the derivative of every unknown's term, and one common denominator.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/norman/norman.hpp"

namespace vortanix::norman {

// Logarithms are deduplicated up to sign: p and -p give the same derivative p'/p, so keeping both
// would give the linear system two equal columns. Constants are dropped because their logarithm
// differentiates to zero.
void push_log_candidate(MultiPoly p, std::vector<MultiPoly>& logs) {
  if (p.total_degree() == 0) return;
  const MultiPoly neg = MultiPoly(p).neg();
  for (const MultiPoly& q : logs)
    if (MultiPoly::same_vars(q.vars, p.vars) &&
        (q.terms() == p.terms() || q.terms() == neg.terms()))
      return;
  logs.push_back(std::move(p));
}

// Posits the unknown terms: monomials over the denominator, plus logarithms. Each limit is checked
// before the work it bounds, and exceeding one is a decline rather than a truncated ansatz.
Result<NormanAnsatz> build_ansatz(const NormanRing& ring, const MultiPoly& nf,
                                  const MultiPoly& df) {
  std::vector<std::uint32_t> bound;
  std::size_t count = 1;
  for (std::size_t j = 0; j < ring.vars.size(); ++j) {
    // Degrees 1 in nf and 2 in df give k = 4, hence five exponents 0..4. Widening to 64 bits keeps
    // the sum from wrapping.
    const std::uint64_t k = std::uint64_t{degree_in(nf, j)} + degree_in(df, j) + 1;
    // Tested before the box is built: three variables with k = 5 need 6·6·6 = 216 monomials and
    // pass, while k = 6 needs 343 and declines.
    if (k + 1 > kMaxBox || count * (k + 1) > kMaxBox)
      return std::unexpected(NormanError::cap("ansatz monomial box"));
    count *= static_cast<std::size_t>(k + 1);
    bound.push_back(static_cast<std::uint32_t>(k));
  }
  std::vector<ExpVec> box{ExpVec{}};
  for (std::uint32_t k : bound) {
    std::vector<ExpVec> next;
    next.reserve(box.size() * (k + 1));
    for (const ExpVec& v : box)
      for (std::uint32_t e = 0; e <= k; ++e) {
        ExpVec w = v;
        w.push_back(e);
        next.push_back(std::move(w));
      }
    box = std::move(next);
  }
  // Trailing zeros go, so {1,0,0} becomes {1}; position i still means variable i, and a missing
  // position means exponent 0.
  for (ExpVec& v : box)
    while (!v.empty() && v.back() == 0) v.pop_back();
  std::ranges::sort(box);
  box.erase(std::unique(box.begin(), box.end()), box.end());

  NormanAnsatz a{std::move(box), {}};
  if (df.total_degree() > 0) {
    auto fz = df.factor_raw();
    if (!fz) return std::unexpected(NormanError::arithmetic());
    // The multiplicity m is not used: log(p^m) = m·log(p), so the solved coefficient absorbs it.
    for (const auto& [f, m] : fz->factors) {
      // A product of exponentials alone has a logarithm that is just a sum of their arguments, so
      // it adds no new logarithm. Index 0 is x, which is why generator i has its kind at i - 1.
      if (f.term_count() == 1) {
        const ExpVec& k = f.terms().begin()->first;
        bool any = false, only_exp = true;
        for (std::size_t i = 0; i < k.size(); ++i) {
          if (k[i] == 0) continue;
          any = true;
          if (i == 0 || ring.kinds[i - 1] != 0) only_exp = false;
        }
        if (any && only_exp) continue;
      }
      push_log_candidate(f, a.logs);
    }
  }
  // x and every logarithm generator are candidates whether or not they divide df; one already
  // found as a factor is dropped as a duplicate.
  push_log_candidate(ring_monomial(ring.vars, ExpVec{1}), a.logs);
  for (std::size_t j = 0; j < ring.kinds.size(); ++j) {
    if (ring.kinds[j] != 1) continue;
    ExpVec k(j + 2, 0);
    k[j + 1] = 1;
    push_log_candidate(ring_monomial(ring.vars, std::move(k)), a.logs);
  }
  if (a.monomials.size() + a.logs.size() > kMaxUnknowns)
    return std::unexpected(NormanError::cap("ansatz size"));
  return a;
}

namespace {
Result<MultiPoly> times(const MultiPoly& a, const MultiPoly& b) {
  auto m = MultiPoly::mul(a, b);
  if (!m) return std::unexpected(NormanError::arithmetic());
  return std::move(*m);
}
}  // namespace

// For a monomial m, d(m/w)/dx = (m'·w - m·w')/w², put over s = L·w². With w = x, L = 1 and m = x²,
// the numerator is 2x·x - x² = x², and x²/x² = 1. Logarithm columns follow the monomials and carry
// their own denominator L·p.
Result<std::pair<std::vector<AnsatzColumn>, MultiPoly>> ansatz_columns(const MultiPoly& w,
                                                                       const NormanRing& ring,
                                                                       const NormanAnsatz& a) {
  std::vector<MultiPoly> q;
  for (const MultiPoly& n : ring.numer) {
    auto m = times(n, w);
    if (!m) return std::unexpected(m.error());
    q.push_back(std::move(*m));
  }
  const MultiPoly dw = derive_numerator(ring, w);
  auto w2 = times(w, w);
  if (!w2) return std::unexpected(w2.error());
  auto s = times(ring.denom, *w2);
  if (!s) return std::unexpected(s.error());
  std::vector<AnsatzColumn> cols;
  for (const ExpVec& e : a.monomials) {
    budget::poll();
    MultiPoly acc(ring.vars, {});
    for (std::size_t i = 0; i < e.size(); ++i) {
      // Lowering a zero exponent would wrap, and its term in the product rule is zero anyway.
      if (e[i] == 0) continue;
      ExpVec lowered = e;
      --lowered[i];
      acc = MultiPoly::add(std::move(acc), mul_term(q[i], lowered, BigInt(e[i])));
    }
    acc = MultiPoly::sub(std::move(acc), mul_term(dw, e, BigInt(1)));
    cols.push_back(AnsatzColumn{std::move(acc), false, e, std::nullopt, std::nullopt});
  }
  for (const MultiPoly& p : a.logs) {
    auto lp = times(ring.denom, p);
    if (!lp) return std::unexpected(lp.error());
    cols.push_back(AnsatzColumn{derive_numerator(ring, p), true, {}, p, std::move(*lp)});
  }
  return std::pair{std::move(cols), std::move(*s)};
}

// Brings every column and the integrand nf/df over one denominator C, so that matching numerators
// is enough.
Result<ClearedSystem> common_denominator(const MultiPoly& s,
                                         const std::vector<AnsatzColumn>& columns,
                                         const MultiPoly& nf, const MultiPoly& df) {
  std::vector<const MultiPoly*> dens{&s};
  for (const AnsatzColumn& c : columns)
    if (c.denominator) dens.push_back(&*c.denominator);
  dens.push_back(&df);
  MultiPoly C = s;
  std::vector<MultiPoly> mult;
  bool done = false;
  // Each lcm makes one more denominator divide C for good, so dens.size() + 1 passes suffice. A
  // changed C invalidates the quotients gathered so far, hence the restart with an empty mult.
  for (std::size_t pass = 0; pass <= dens.size() && !done; ++pass) {
    budget::poll();
    mult.clear();
    done = true;
    for (const MultiPoly* d : dens) {
      if (auto q = MultiPoly::exact_div_flint(C, *d)) {
        mult.push_back(std::move(*q));
        continue;
      }
      auto l = poly_lcm(C, *d);
      if (!l) return std::unexpected(NormanError::arithmetic());
      C = std::move(*l);
      if (C.term_count() > kMaxDenomTerms)
        return std::unexpected(NormanError::cap("common denominator"));
      done = false;
      break;
    }
  }
  if (!done) return std::unexpected(NormanError::arithmetic());
  auto scaled = [](const MultiPoly& p, const MultiPoly& m) -> Result<MultiPoly> {
    if (auto c = m.as_constant(); c && *c == BigInt(1)) return p;
    return times(p, m);
  };
  ClearedSystem out;
  // mult follows the order of dens: entry 0 serves all monomial columns, the next ones the
  // logarithm columns in turn, and the last the right-hand side.
  std::size_t k = 1;
  for (const AnsatzColumn& c : columns) {
    auto n = scaled(c.numerator, c.denominator ? mult[k++] : mult[0]);
    if (!n) return std::unexpected(n.error());
    out.numerators.push_back(std::move(*n));
  }
  auto r = scaled(nf, mult.back());
  if (!r) return std::unexpected(r.error());
  out.rhs = std::move(*r);
  return out;
}

}  // namespace vortanix::norman
