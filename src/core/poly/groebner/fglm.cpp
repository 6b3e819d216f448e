// Change of order from a zero-dimensional grevlex basis to lex by linear
// algebra in the quotient ring.
#include <algorithm>
#include <map>
#include <queue>
#include <set>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/packed.hpp"

namespace vortanix {

namespace {
// normal_set accepts standard monomials up to degree 49. One still found at degree 50 makes it
// give up, which also ends the search when the ideal has infinitely many.
constexpr std::uint32_t kMaxStandardDegree = 50;

bool lex_greater(const Exponents& a, const Exponents& b) {
  return monomial_order::compare(MonomialOrder::Lex, a, b) > 0;
}

std::vector<Exponents> grevlex_leads(std::span<const GbPoly> basis) {
  std::vector<Exponents> leads;
  for (const GbPoly& p : basis)
    if (!p.is_zero()) leads.push_back(*GbPoly::leading_monomial(p, MonomialOrder::GRevLex));
  return leads;
}

bool divisible_by_any(const Exponents& m, const std::vector<Exponents>& leads) {
  return std::any_of(leads.begin(), leads.end(),
                     [&](const Exponents& l) { return groebner::monomial_divides(l, m); });
}

// Shares left among slots pos to n - 1. The last slot takes whatever remains, so each vector
// written has exactly the requested degree: n = 2 and degree 2 give (0,2), (1,1), (2,0). Needs pos
// < n, so callers must handle n = 0 themselves.
void enumerate(std::uint64_t n, std::size_t pos, std::uint32_t left, Exponents& cur,
               std::vector<Exponents>& out) {
  if (pos + 1 == n) {
    cur[pos] = left;
    out.push_back(cur);
    return;
  }
  for (std::uint32_t e = 0; e <= left; ++e) {
    cur[pos] = e;
    enumerate(n, pos + 1, left - e, cur, out);
  }
  cur[pos] = 0;
}
}  // namespace

namespace groebner {
// The quotient is finite when each variable has a pure power among the grevlex leads: with n = 2,
// leads x0^2 and x1^3 pass, while x0^2 and x0·x1 fail for slot 1.
bool is_zero_dimensional(std::span<const GbPoly> basis, std::uint64_t n) {
  if (n == 0) return true;
  for (std::uint64_t i = 0; i < n; ++i) {
    bool found = false;
    for (const GbPoly& p : basis) {
      if (p.is_zero()) continue;
      const Exponents lm = *GbPoly::leading_monomial(p, MonomialOrder::GRevLex);
      bool pure = i < lm.size() && lm[i] != 0;
      for (std::size_t s = 0; pure && s < lm.size(); ++s)
        if (s != i && lm[s] != 0) pure = false;
      if (pure) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}
}  // namespace groebner

namespace fglm {

void monomials_of_degree(std::uint64_t n, std::uint32_t d, std::vector<Exponents>& out) {
  if (n == 0) {
    if (d == 0) out.emplace_back();
    return;
  }
  Exponents cur(n, 0);
  enumerate(n, 0, d, cur, out);
}

std::optional<std::vector<Exponents>> normal_set(std::span<const GbPoly> basis, std::uint64_t n) {
  const std::vector<Exponents> leads = grevlex_leads(basis);
  std::vector<Exponents> set;
  for (std::uint32_t d = 0; d <= kMaxStandardDegree; ++d) {
    budget::poll();
    std::vector<Exponents> all;
    monomials_of_degree(n, d, all);
    std::size_t kept = 0;
    for (Exponents& m : all) {
      if (divisible_by_any(m, leads)) continue;
      set.push_back(std::move(m));
      ++kept;
    }
    // Every divisor of a standard monomial is standard, so a degree without any means that no
    // higher degree has one either.
    if (kept == 0) break;
    if (d == kMaxStandardDegree) return std::nullopt;
  }
  std::stable_sort(set.begin(), set.end(), [](const Exponents& a, const Exponents& b) {
    return monomial_order::compare(MonomialOrder::GRevLex, a, b) < 0;
  });
  return set;
}

// Either accepts v as a new independent vector and returns none, or returns lambda with v = Σ
// lambda_k·w_k over the accepted vectors w_k. With w_0 = (1,0) and w_1 = (3,2) accepted, row 1 is
// (0,1) with transform (-3/2, 1/2), and v = (5,4) gives lambda = (-1, 2).
std::optional<std::vector<BigRat>> FglmEchelon::insert_or_combine(std::vector<BigRat> v) {
  std::vector<BigRat> c(rows.size());
  BigRat t;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t p = pivots[r];
    if (v[p].is_zero()) continue;
    // Copied before the loop, which turns v[p] into zero. Pivots are 1 and each row is zero at the
    // pivots of earlier rows, so one pass in insertion order clears them all for good.
    c[r] = v[p];
    for (std::size_t k = 0; k < columns; ++k) {
      if (rows[r][k].is_zero()) continue;
      mpq_mul(t.raw(), c[r].raw(), rows[r][k].raw());
      mpq_sub(v[k].raw(), v[k].raw(), t.raw());
    }
  }
  // Rewrites Σ c_r·row_r in terms of the accepted vectors, using the transform kept with each row.
  auto combine = [&](std::size_t width) {
    std::vector<BigRat> lambda(width);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (c[r].is_zero()) continue;
      for (std::size_t k = 0; k < transforms[r].size() && k < width; ++k) {
        mpq_mul(t.raw(), c[r].raw(), transforms[r][k].raw());
        mpq_add(lambda[k].raw(), lambda[k].raw(), t.raw());
      }
    }
    return lambda;
  };
  auto q = std::find_if(v.begin(), v.end(), [](const BigRat& x) { return !x.is_zero(); });
  if (q == v.end()) return combine(accepted);
  // Must be a copy: q points into v, whose entries the next loop divides, so a reference would
  // change to 1 midway.
  const BigRat alpha = *q;
  for (BigRat& x : v) x /= alpha;
  // The extra slot stays zero here and receives the new vector's own coefficient, since row = (v -
  // Σ lambda_k·w_k) / alpha.
  std::vector<BigRat> tr = combine(accepted + 1);
  for (std::size_t k = 0; k < accepted; ++k) tr[k] = -tr[k] / alpha;
  tr[accepted] = BigRat(BigInt(1)) / alpha;
  pivots.push_back(static_cast<std::size_t>(q - v.begin()));
  rows.push_back(std::move(v));
  transforms.push_back(std::move(tr));
  ++accepted;
  return std::nullopt;
}

std::optional<std::vector<GbPoly>> convert(std::span<const GbPoly> basis, std::uint64_t n) {
  // With at most one variable the two orders agree, so the basis is returned as it came.
  if (n < 2) return std::vector<GbPoly>(basis.begin(), basis.end());
  auto normal = normal_set(basis, n);
  if (!normal) return std::nullopt;
  const std::size_t big_n = normal->size();
  if (big_n == 0) return std::vector<GbPoly>{GbPoly::constant(BigRat(BigInt(1)), n)};
  // No result here is not a failure: the rational walk below then does the conversion.
  if (auto lifted = convert_modular(basis, *normal, n)) return lifted;
  std::map<Exponents, std::size_t> column;
  for (std::size_t i = 0; i < big_n; ++i) column.emplace((*normal)[i], i);
  auto coordinates = [&](const GbPoly& p) {
    std::vector<BigRat> v(big_n);
    for (const auto& [e, c] : p.terms)
      if (auto it = column.find(e); it != column.end()) v[it->second] = c;
    return v;
  };
  FglmEchelon ech;
  ech.columns = big_n;
  std::set<Exponents> visited;
  // priority_queue puts its greatest element on top, so ordering by lex_greater makes top() the
  // lex smallest monomial.
  auto cmp = [](const Exponents& a, const Exponents& b) { return lex_greater(a, b); };
  std::priority_queue<Exponents, std::vector<Exponents>, decltype(cmp)> queue(cmp);
  std::vector<Exponents> staircase;
  std::vector<GbPoly> found;
  std::vector<Exponents> found_leads;
  const Exponents one(n, 0);
  visited.insert(one);
  ech.insert_or_combine(coordinates(GbPoly::constant(BigRat(BigInt(1)), n)));
  // staircase[k] must stay the monomial of accepted vector k, because lambda is read by that
  // index.
  staircase.push_back(one);
  // Each queued monomial is x_k times a staircase monomial, its parent. The
  // input is a Gröbner basis, so normal forms are unique and the normal form
  // of x_k·m is that of x_k·NF(m): one degree step instead of a whole
  // reduction of a high power.
  std::map<Exponents, std::pair<Exponents, std::uint64_t>> parent;
  auto queue_neighbours = [&](const Exponents& m, bool check_found) {
    for (std::uint64_t k = 0; k < n; ++k) {
      Exponents next = m;
      next[k] = groebner::add_exponent(next[k], 1);
      if (check_found && divisible_by_any(next, found_leads)) continue;
      if (visited.insert(next).second) {
        parent.emplace(next, std::pair{m, k});
        queue.push(std::move(next));
      }
    }
  };
  queue_neighbours(one, false);
  // At most big_n vectors can be independent and each queues at most n neighbours, so n·big_n pops
  // fit within this bound.
  const std::uint64_t limit = big_n * (n + 2) + 200;
  std::uint64_t pops = 0;
  const BigRat unit(BigInt(1));
  // The basis is packed once for all the reductions of the walk.
  const groebner::packed::Ring ring{static_cast<std::size_t>(n), MonomialOrder::GRevLex};
  std::vector<groebner::packed::Poly> packed;
  for (const GbPoly& p : basis)
    packed.push_back(p.n_vars == n ? groebner::packed::from_gb(p, ring) : groebner::packed::Poly{});
  // These point into packed, which must not grow from here on.
  std::vector<const groebner::packed::Poly*> divisors;
  for (const auto& p : packed) divisors.push_back(&p);
  std::map<Exponents, groebner::packed::Poly> normal_form;
  {
    groebner::packed::Poly unit_poly;
    unit_poly.exps = groebner::packed::pack(one);
    unit_poly.coefs.push_back(unit);
    normal_form.emplace(one, std::move(unit_poly));
  }
  while (!queue.empty()) {
    budget::poll();
    Exponents m = queue.top();
    queue.pop();
    if (++pops > limit) return std::nullopt;
    // References into a map survive later insertions, so from and k stay valid while
    // queue_neighbours adds parents.
    const auto& [from, k] = parent.at(m);
    std::vector<groebner::packed::Summand> term;
    std::vector<std::uint32_t> shift(ring.words(), 0);
    // The packed form of x_k: a one in word 0 and a one in word k + 1, the word of slot k.
    shift[0] = 1;
    shift[k + 1] = 1;
    term.push_back({&normal_form.at(from), 0, std::move(shift), unit});
    groebner::packed::Poly nf = groebner::packed::reduce(ring, std::move(term), divisors);
    const GbPoly rem = groebner::packed::to_gb(nf, ring);
    auto lambda = ech.insert_or_combine(coordinates(rem));
    if (!lambda) {
      normal_form.emplace(m, std::move(nf));
      staircase.push_back(m);
      queue_neighbours(m, true);
      continue;
    }
    // g = m - Σ lambda_k·staircase[k] has normal form zero. All staircase monomials were popped
    // earlier and are lex smaller, so m is its lex lead.
    GbPoly g = GbPoly::from_term(m, unit);
    for (std::size_t k = 0; k < staircase.size() && k < lambda->size(); ++k)
      if (!(*lambda)[k].is_zero())
        g = GbPoly::add(g, GbPoly::from_term(staircase[k], -(*lambda)[k]));
    found.push_back(std::move(g));
    found_leads.push_back(std::move(m));
  }
  // The lex staircase must have as many monomials as the grevlex normal set, since both are bases
  // of the same quotient.
  if (staircase.size() < big_n) return std::nullopt;
  // A monomial queued before a lead dividing it was found is still popped and yields its own
  // element, so found may hold redundant ones at this point.
  return buchberger::interreduce(std::move(found), MonomialOrder::Lex);
}

}  // namespace fglm

}  // namespace vortanix
