// Division, S-polynomials, critical pairs and Buchberger's algorithm.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/packed.hpp"
#include "core/poly/groebner/walk.hpp"

namespace vortanix {

namespace groebner::packed {
namespace {
using Mono = std::vector<std::uint32_t>;
std::uint32_t excess(std::uint32_t sugar, const Mono& lm) {
  return sugar > lm[0] ? sugar - lm[0] : 0;
}
}  // namespace

namespace {

// Gebauer and Möller's step for new pairs of equal lcm (see update_pairs):
// the kept candidates' lcms are lcms[0, count); those of the coprime pairs
// are written after them. Of each class of equal lcms the first kept
// candidate stays, unless a coprime pair has that lcm; then none does.
// Either way each dropped pair (i, new) has a kept or coprime (k, new) of
// the same lcm L, and lcm(i, k) divides L: the chain i, k, new accounts for it.
void drop_equal_lcms(const std::vector<Mono>& lms, const Mono& lnew, std::size_t row,
                     std::size_t n, std::size_t coprime_count, std::size_t count,
                     std::vector<std::uint32_t>& lcms, std::vector<char>& keep) {
  const std::size_t w = n + 1;
  if (lcms.size() < (count + coprime_count) * w) lcms.resize((count + coprime_count) * w);
  std::uint32_t* const lc = lcms.data();
  std::size_t c = count;
  for (std::size_t i = 0; i < row && coprime_count != 0; ++i)
    if (groebner::packed::coprime(lms[i].data(), lnew.data(), n))
      groebner::packed::mono_lcm(lms[i].data(), lnew.data(), lc + (c++) * w, n);
  auto same = [&](std::size_t a, std::size_t b) {
    return std::equal(lc + a * w, lc + (a + 1) * w, lc + b * w);
  };
  for (std::size_t a = 0; a < count; ++a) {
    if (!keep[a]) continue;
    for (std::size_t b = count; b < c && keep[a]; ++b)
      if (same(a, b)) keep[a] = 0;
    for (std::size_t b = 0; b < a && keep[a]; ++b)
      if (keep[b] && same(a, b)) keep[a] = 0;
  }
}

}  // namespace

void update_pairs(const std::vector<Mono>& lms, const std::vector<std::uint32_t>& sugars,
                  std::vector<Pair>& pending, std::size_t row, std::size_t n, PairScratch& sc,
                  bool one_per_lcm) {
  const Mono& lnew = lms[row];
  const std::size_t w = n + 1;
  const std::uint32_t e_new = excess(sugars[row], lnew);
  // The candidates' lcms side by side, with a divisibility mask each, for
  // the chain filter below.
  auto& cands = sc.cands;
  auto& lcms = sc.lcms;
  auto& keep = sc.keep;
  auto& by_degree = sc.by_degree;
  auto& sorted_masks = sc.sorted_masks;
  cands.clear();
  // At most one lcm per older element, read through a plain pointer.
  if (lcms.size() < row * w) lcms.resize(row * w);
  std::uint32_t* const lc = lcms.data();
  // With one_per_lcm: the lcms (products) of the coprime pairs, after the
  // candidates' in the same buffer.
  std::size_t coprime_count = 0;
  for (std::size_t i = 0; i < row; ++i) {
    if (groebner::packed::coprime(lms[i].data(), lnew.data(), n)) {
      if (one_per_lcm) ++coprime_count;
      continue;
    }
    std::uint32_t* l = lc + cands.size() * w;
    groebner::packed::mono_lcm(lms[i].data(), lnew.data(), l, n);
    cands.push_back({i, excess(sugars[i], lms[i]), exp_mask(l, n)});
  }
  // A candidate goes when another one's lcm divides its own and differs
  // from it; that one has a smaller degree (the degree word is the sum of
  // the exponents), so each candidate meets only those of smaller degree,
  // kept in increasing degree with their masks side by side.
  keep.assign(cands.size(), 1);
  by_degree.resize(cands.size());
  for (std::size_t a = 0; a < cands.size(); ++a) by_degree[a] = static_cast<std::uint32_t>(a);
  std::sort(by_degree.begin(), by_degree.end(), [&](std::uint32_t a, std::uint32_t b) {
    return lc[a * w] < lc[b * w];
  });
  sorted_masks.resize(cands.size());
  for (std::size_t t = 0; t < cands.size(); ++t) sorted_masks[t] = cands[by_degree[t]].mask;
  for (std::size_t a = 0; a < cands.size(); ++a) {
    const std::uint32_t* la = lc + a * w;
    const std::uint64_t ma = cands[a].mask;
    for (std::size_t t = 0; t < cands.size(); ++t) {
      const std::uint32_t* lb = lc + std::size_t{by_degree[t]} * w;
      if (lb[0] >= la[0]) break;
      if ((sorted_masks[t] & ~ma) != 0) continue;
      if (Ring::divides(lb, la, n)) {
        keep[a] = 0;
        break;
      }
    }
  }
  // A pending pair (i, k) goes when the new leading monomial divides its
  // lcm and that lcm differs from both lcm(lm_i, lnew) and lcm(lm_k, lnew).
  auto lcm_with_new_is = [&](const std::uint32_t* a, const std::uint32_t* l) {
    for (std::size_t v = 1; v <= n; ++v)
      if (std::max(a[v], lnew[v]) != l[v]) return false;
    return true;
  };
  if (one_per_lcm) drop_equal_lcms(lms, lnew, row, n, coprime_count, cands.size(), lcms, keep);
  std::erase_if(pending, [&](const Pair& p) {
    const std::uint32_t* l = p.lcm.data();
    if (!Ring::divides(lnew.data(), l, n)) return false;
    return !lcm_with_new_is(lms[p.first].data(), l) && !lcm_with_new_is(lms[p.second].data(), l);
  });
  for (std::size_t a = 0; a < cands.size(); ++a) {
    if (!keep[a]) continue;
    const std::uint32_t* la = lc + a * w;
    const std::uint32_t deg = la[0];
    pending.push_back(Pair{Mono(la, la + w), cands[a].first, row,
                           deg + std::max(cands[a].excess, e_new), deg});
  }
}

}  // namespace groebner::packed

namespace {

using groebner::packed::Pair;
using groebner::packed::PairScratch;
using groebner::packed::pair_before;
using groebner::packed::Poly;
using groebner::packed::Ring;
using groebner::packed::update_pairs;
using Mono = std::vector<std::uint32_t>;

Ring ring_of(std::uint64_t n, MonomialOrder order) {
  return Ring{static_cast<std::size_t>(n), order};
}

// Pads or cuts every polynomial to the ring's slot count: the kernels work on
// one width.
std::vector<Poly> pack_all(std::span<const GbPoly> polys, const Ring& r) {
  std::vector<Poly> out;
  out.reserve(polys.size());
  for (const GbPoly& p : polys) out.push_back(groebner::packed::from_gb(p, r));
  return out;
}

Poly reduce_one(const Ring& r, const Poly& p, std::span<const Poly* const> divisors) {
  std::vector<groebner::packed::Summand> s;
  s.push_back({&p, 0, Mono(r.words(), 0), BigRat(BigInt(1))});
  return groebner::packed::reduce(r, std::move(s), divisors);
}

std::vector<Poly> interreduce_packed(std::vector<Poly> list, const Ring& r) {
  std::size_t i = 0;
  std::vector<const Poly*> others;
  while (i < list.size()) {
    budget::poll();
    others.clear();
    for (std::size_t j = 0; j < list.size(); ++j)
      if (j != i) others.push_back(&list[j]);
    Poly red = reduce_one(r, list[i], others);
    if (red.empty()) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      groebner::packed::make_monic(red);
      list[i] = std::move(red);
      ++i;
    }
  }
  return list;
}

}  // namespace

std::vector<Poly> groebner::packed::buchberger_rational(std::vector<Poly> inputs, const Ring& r) {
  std::vector<Poly> basis;
  std::vector<Mono> lms;
  std::vector<std::uint32_t> sugars;
  basis.reserve(2 * inputs.size());
  lms.reserve(2 * inputs.size());
  sugars.reserve(2 * inputs.size());
  std::vector<Pair> pending;
  PairScratch pair_scratch;
  const std::size_t w = r.words();
  auto append = [&](Poly p) {
    const std::size_t row = basis.size();
    lms.emplace_back(p.lm(), p.lm() + w);
    sugars.push_back(p.sugar(r));
    basis.push_back(std::move(p));
    update_pairs(lms, sugars, pending, row, r.n, pair_scratch);
  };
  // A non-zero constant in the ideal ends the run: the reduced basis of the
  // unit ideal is {1} in every order, and the pairs still pending could only
  // grow (a lex run may take minutes to reach a constant it then discards).
  auto unit = [](Poly c) {
    groebner::packed::make_monic(c);
    std::vector<Poly> out;
    out.push_back(std::move(c));
    return out;
  };
  for (Poly& p : inputs) {
    if (p.empty()) continue;
    if (p.lm()[0] == 0) return unit(std::move(p));
    groebner::packed::make_monic(p);
    append(std::move(p));
  }
  if (basis.empty()) return {};
  std::vector<const Poly*> divisors;
  while (!pending.empty()) {
    budget::poll();
    auto best = std::min_element(pending.begin(), pending.end(), pair_before);
    Pair pr = std::move(*best);
    *best = std::move(pending.back());
    pending.pop_back();
    if (pr.first >= basis.size() || pr.second >= basis.size())
      internal_fault("Buchberger: pair index outside the basis");
    // The S-polynomial is read as two shifted tails: its leading terms cancel.
    const Poly& f = basis[pr.first];
    const Poly& g = basis[pr.second];
    Mono uf(w), ug(w);
    groebner::packed::mono_div(pr.lcm.data(), f.lm(), uf.data(), w);
    groebner::packed::mono_div(pr.lcm.data(), g.lm(), ug.data(), w);
    std::vector<groebner::packed::Summand> s;
    s.push_back({&f, 1, std::move(uf), BigRat(BigInt(1))});
    s.push_back({&g, 1, std::move(ug), BigRat(BigInt(-1))});
    divisors.clear();
    for (const Poly& b : basis) divisors.push_back(&b);
    Poly red = groebner::packed::reduce(r, std::move(s), divisors);
    if (red.empty()) continue;
    if (red.lm()[0] == 0) return unit(std::move(red));
    groebner::packed::make_monic(red);
    append(std::move(red));
  }
  return interreduce_packed(std::move(basis), r);
}

namespace {

// The same steps modulo primes give the same basis without the growth of the
// rational intermediates; the rational run is the fallback.
std::vector<Poly> buchberger_packed(std::vector<Poly> inputs, const Ring& r);

// Inhomogeneous grlex input whose modular route declined: the grevlex basis,
// walked to grlex, in the rational run's generation order. The rational run can chain S-pairs of ever smaller sugar, each new
// element built from the last two, their coefficients doubling in size at
// every step (a basis of four, or the unit ideal, after a minute with
// coefficients of a million bits), where the grevlex route and the walk take
// milliseconds. None when the walk or the ordering gives up.
std::optional<std::vector<Poly>> grlex_by_walk(const std::vector<Poly>& inputs, const Ring& r) {
  const Ring rg{r.n, MonomialOrder::GRevLex};
  std::vector<GbPoly> start;
  for (const Poly& p : inputs)
    if (!p.empty()) start.push_back(groebner::packed::to_gb(p, r));
  if (start.empty()) return std::nullopt;
  std::vector<Poly> grevlex = buchberger_packed(pack_all(start, rg), rg);
  if (grevlex.size() == 1 && grevlex.front().lm()[0] == 0) return grevlex;  // {1}
  std::vector<GbPoly> g;
  for (const Poly& p : grevlex) g.push_back(groebner::packed::to_gb(p, rg));
  auto walked = walk::from_grevlex(g, r.n, MonomialOrder::GrLex);
  if (!walked) return std::nullopt;
  return groebner::packed::in_generation_order(pack_all(*walked, r), inputs, r);
}

std::vector<Poly> buchberger_packed(std::vector<Poly> inputs, const Ring& r) {
  if (auto lifted = groebner::packed::modular_basis(inputs, r)) return std::move(*lifted);
  if (r.order == MonomialOrder::GrLex && r.n >= 2)
    if (auto walked = grlex_by_walk(inputs, r)) return std::move(*walked);
  return groebner::packed::buchberger_rational(std::move(inputs), r);
}

std::vector<GbPoly> unpack_all(const std::vector<Poly>& polys, const Ring& r) {
  std::vector<GbPoly> out;
  out.reserve(polys.size());
  for (const Poly& p : polys) out.push_back(groebner::packed::to_gb(p, r));
  return out;
}

}  // namespace

namespace groebner {

GbPoly reduce(const GbPoly& p, std::span<const GbPoly> divisors, MonomialOrder order) {
  if (p.is_zero()) return GbPoly::constant(BigRat(), p.n_vars);
  const Ring r = ring_of(p.n_vars, order);
  // A divisor over another slot count never divides (its vectors differ in
  // length): it stays in the list, empty, so the cyclic positions hold.
  std::vector<Poly> packed;
  packed.reserve(divisors.size());
  for (const GbPoly& d : divisors)
    packed.push_back(d.n_vars == p.n_vars ? packed::from_gb(d, r) : Poly{});
  std::vector<const Poly*> ptrs;
  for (const Poly& d : packed) ptrs.push_back(&d);
  GbPoly out = packed::to_gb(reduce_one(r, packed::from_gb(p, r), ptrs), r);
  out.n_vars = p.n_vars;
  return out;
}

GbPoly s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order) {
  if (f.is_zero() || g.is_zero()) return GbPoly::constant(BigRat(), f.n_vars);
  const Exponents mf = *GbPoly::leading_monomial(f, order);
  const Exponents mg = *GbPoly::leading_monomial(g, order);
  const std::size_t n = std::min(mf.size(), mg.size());
  Exponents l(n), uf(mf.size(), 0), ug(mg.size(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    l[i] = std::max(mf[i], mg[i]);
    uf[i] = l[i] - mf[i];
    ug[i] = l[i] - mg[i];
  }
  const BigRat one(BigInt(1));
  GbPoly a = GbPoly::mul_term(f, uf, one / *GbPoly::leading_coefficient(f, order));
  GbPoly b = GbPoly::mul_term(g, ug, one / *GbPoly::leading_coefficient(g, order));
  GbPoly out = GbPoly::add(a, GbPoly::neg(b));
  out.n_vars = f.n_vars;
  return out;
}

}  // namespace groebner

namespace pairs {

bool before(const CriticalPair& a, const CriticalPair& b) {
  if (a.sugar != b.sugar) return a.sugar < b.sugar;
  if (a.degree != b.degree) return a.degree < b.degree;
  if (a.first != b.first) return a.first > b.first;
  return a.second > b.second;
}

void update(std::span<const Exponents> leading, std::span<const std::uint32_t> sugars,
            std::vector<CriticalPair>& pending, std::uint64_t row) {
  const std::size_t n = leading.empty() ? 0 : leading[row].size();
  std::vector<Mono> lms;
  for (const Exponents& e : leading) {
    Exponents padded = e;
    padded.resize(n, 0);
    lms.push_back(groebner::packed::pack(padded));
  }
  std::vector<std::uint32_t> s(sugars.begin(), sugars.end());
  std::vector<Pair> work;
  for (const CriticalPair& p : pending) {
    Exponents padded = p.lcm;
    padded.resize(n, 0);
    work.push_back(Pair{groebner::packed::pack(padded), p.first, p.second, p.sugar, p.degree});
  }
  groebner::packed::PairScratch scratch;
  update_pairs(lms, s, work, row, n, scratch);
  pending.clear();
  for (const Pair& p : work)
    pending.push_back(CriticalPair{groebner::packed::unpack(p.lcm.data(), n), p.first, p.second,
                                   p.sugar, p.degree});
}

}  // namespace pairs

namespace buchberger {

std::vector<GbPoly> groebner_basis(std::vector<GbPoly> polys, MonomialOrder order) {
  std::uint64_t n = 0;
  for (const GbPoly& p : polys)
    if (!p.is_zero()) {
      n = p.n_vars;
      break;
    }
  const Ring r = ring_of(n, order);
  return unpack_all(buchberger_packed(pack_all(polys, r), r), r);
}

std::vector<GbPoly> interreduce(std::vector<GbPoly> list, MonomialOrder order) {
  if (list.empty()) return list;
  const Ring r = ring_of(list.front().n_vars, order);
  return unpack_all(interreduce_packed(pack_all(list, r), r), r);
}

}  // namespace buchberger

}  // namespace vortanix
