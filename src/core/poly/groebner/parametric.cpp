// Buchberger's algorithm over Q(params) with condition recording, and the
// operations on a finished parametric basis.
#include "core/poly/groebner/parametric.hpp"

#include <algorithm>
#include <map>
#include <queue>
#include <set>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/groebner/division.hpp"
#include "core/poly/groebner/groebner.hpp"

namespace vortanix {

namespace tmap = groebner::term_map;

namespace {

using PGb = ParametricGbPoly;

PGb zero_like(const PGb& p) {
  PGb z;
  z.n_vars = p.n_vars;
  z.n_params = p.n_params;
  return z;
}

bool graded(MonomialOrder o) { return o != MonomialOrder::Lex; }

std::uint64_t entry_sum(const Exponents& e) { return groebner::total_degree(e); }

}  // namespace

// ------------------------------------------------------------ polynomials

std::optional<std::pair<const Exponents*, const ParamRatFn*>> PGb::leading_term(
    const PGb& p, MonomialOrder order) {
  auto best = monomial_order::leading_entry(order, p.terms);
  if (best == p.terms.end()) return std::nullopt;
  return std::pair{&best->first, &best->second};
}

std::optional<Exponents> PGb::leading_monomial(const PGb& p, MonomialOrder order) {
  auto t = leading_term(p, order);
  if (!t) return std::nullopt;
  return *t->first;
}

std::optional<ParamRatFn> PGb::leading_coefficient(const PGb& p, MonomialOrder order) {
  auto t = leading_term(p, order);
  if (!t) return std::nullopt;
  return *t->second;
}

PGb PGb::add(const PGb& a, const PGb& b) {
  return {tmap::sum(a.terms, b.terms), a.n_vars, a.n_params};
}

PGb PGb::neg(const PGb& p) { return {tmap::negated(p.terms), p.n_vars, p.n_params}; }

PGb PGb::sub(const PGb& a, const PGb& b) { return add(a, neg(b)); }

PGb PGb::scale(const PGb& p, const ParamRatFn& c) {
  if (c.is_zero()) return zero_like(p);
  return {tmap::scaled(p.terms, c), p.n_vars, p.n_params};
}

PGb PGb::mul_term(const PGb& p, const Exponents& t, const ParamRatFn& c) {
  if (c.is_zero()) return zero_like(p);
  return {tmap::shifted(p.terms, t, c), p.n_vars, p.n_params};
}

std::uint32_t PGb::total_degree(const PGb& p) {
  std::uint64_t d = 0;
  for (const auto& [e, c] : p.terms) d = std::max(d, entry_sum(e));
  if (d > UINT32_MAX) throw groebner::ExponentOverflow(d);
  return static_cast<std::uint32_t>(d);
}

PGb PGb::monic(const PGb& p, MonomialOrder order, std::vector<ParamPoly>& recorded) {
  auto lc = leading_coefficient(p, order);
  if (!lc || ParamRatFn::is_one(*lc)) return p;
  parametric::record_condition(recorded, *lc);
  auto inv = ParamRatFn::inv(*lc);
  if (!inv) return p;
  return {tmap::scaled(p.terms, *inv), p.n_vars, p.n_params};
}

std::optional<PGb> PGb::from_flat(const GbPoly& flat, std::uint64_t n_vars,
                                  std::uint64_t n_params) {
  if (flat.n_vars != n_vars + n_params) return std::nullopt;
  PGb r;
  r.n_vars = n_vars;
  r.n_params = n_params;
  for (const auto& [e, c] : flat.terms) {
    if (c.is_zero()) continue;
    Exponents ev(n_vars, 0);
    ParamPoly mono;
    mono.nparams = n_params;
    Exponents ep(n_params, 0);
    for (std::uint64_t i = 0; i < e.size() && i < n_vars + n_params; ++i)
      (i < n_vars ? ev[i] : ep[i - n_vars]) = e[i];
    mono.terms.emplace(std::move(ep), BigInt(1));
    ParamRatFn add = ParamRatFn::mul(ParamRatFn::from_rational(c, n_params),
                                     ParamRatFn::from_poly(std::move(mono)));
    auto [it, inserted] = r.terms.try_emplace(std::move(ev), ParamRatFn::zero(n_params));
    it->second = ParamRatFn::add(it->second, add);
  }
  std::erase_if(r.terms, [](const auto& t) { return t.second.is_zero(); });
  return r;
}

std::optional<GbPoly> PGb::specialize(const PGb& p, std::span<const BigRat> point) {
  GbPoly out;
  out.n_vars = p.n_vars;
  for (const auto& [e, c] : p.terms) {
    auto v = ParamRatFn::eval(c, point);
    if (!v) return std::nullopt;
    if (!v->is_zero()) out.terms.emplace(e, std::move(*v));
  }
  return out;
}

// ------------------------------------------------------------ the algorithm

namespace parametric {

void record_condition(std::vector<ParamPoly>& recorded, const ParamRatFn& c) {
  if (!c.num.is_zero() && !ParamPoly::is_constant(c.num)) recorded.push_back(c.num);
  if (!ParamPoly::is_constant(c.den)) recorded.push_back(c.den);
}

std::vector<ParamPoly> finish_conditions(std::vector<ParamPoly> recorded) {
  std::set<ParamPoly> out;
  for (const ParamPoly& p : recorded) {
    budget::poll();
    for (ParamPoly& f : ParamPoly::irreducible_factors(p)) out.insert(std::move(f));
  }
  return {out.begin(), out.end()};
}

namespace {

// Full division over Q(params): the leading term goes to the first divisor,
// cyclically from the last one used, whose leading monomial divides it and
// whose leading coefficient divides its coefficient, polled at every term.
// The leading coefficient of each divisor that fits is recorded as a
// condition before the division is tried, and a divisor whose division
// fails is passed over for the next one.
struct ParamDivision {
  struct Lead {
    Exponents m;
    ParamRatFn c;
    std::uint64_t d = 0;  // entry_sum(m)
    // Of the divisor taken: the multiplier's monomial and coefficient.
    Exponents shift;
    std::optional<ParamRatFn> quo;
  };
  static constexpr std::uint32_t kPollEvery = 1;
  static constexpr groebner::division::Start kStart = groebner::division::Start::LastUsed;
  PGb q, r;
  std::span<const PGb> divs;
  MonomialOrder order;
  std::vector<ParamPoly>& recorded;

  static void poll() { budget::poll(); }
  std::size_t divisors() const { return divs.size(); }
  bool more() const { return !q.is_zero(); }
  groebner::division::Settle lead(Lead& t) {
    auto lt = PGb::leading_term(q, order);
    t.m = *lt->first;
    t.c = *lt->second;
    t.d = entry_sum(t.m);
    return groebner::division::Settle::Term;
  }
  bool accepts(std::size_t idx, Lead& t) {
    const PGb& g = divs[idx];
    if (g.is_zero()) return false;
    auto gt = PGb::leading_term(g, order);
    const Exponents& mg = *gt->first;
    const Exponents& m = t.m;
    if (graded(order) && entry_sum(mg) > t.d) return false;
    if (mg.size() != m.size()) return false;
    bool fits = true;
    for (std::size_t s = 0; s < m.size() && fits; ++s) fits = m[s] >= mg[s];
    if (!fits) return false;
    t.shift.resize(m.size());
    for (std::size_t s = 0; s < m.size(); ++s) t.shift[s] = m[s] - mg[s];
    const ParamRatFn& cg = *gt->second;
    if (!ParamRatFn::is_one(cg)) parametric::record_condition(recorded, cg);
    t.quo = ParamRatFn::div(t.c, cg);
    return t.quo.has_value();
  }
  bool remainder(Lead& t) {
    PGb lead = zero_like(q);
    lead.terms.emplace(t.m, t.c);
    r = PGb::add(r, lead);
    q.terms.erase(t.m);
    return true;
  }
  bool cancel(std::size_t idx, Lead& t) {
    q = PGb::add(q, PGb::neg(PGb::mul_term(divs[idx], t.shift, *t.quo)));
    return true;
  }
  PGb result() { return std::move(r); }
};

}  // namespace

ParametricGbPoly reduce(const ParametricGbPoly& p, std::span<const ParametricGbPoly> divisors,
                        MonomialOrder order, std::vector<ParamPoly>& recorded) {
  ParamDivision d{p, zero_like(p), divisors, order, recorded};
  return groebner::division::run(d);
}

namespace {

// The monic constant 1 of the variables.
bool is_unit(const PGb& g) {
  if (g.terms.size() != 1) return false;
  const Exponents& e = g.terms.begin()->first;
  return std::all_of(e.begin(), e.end(), [](std::uint32_t v) { return v == 0; }) &&
         ParamRatFn::is_one(g.terms.begin()->second);
}

PGb s_polynomial(const PGb& f, const PGb& g, MonomialOrder order,
                 std::vector<ParamPoly>& recorded) {
  if (f.is_zero() || g.is_zero()) return zero_like(f);
  auto [mf, cf] = *PGb::leading_term(f, order);
  auto [mg, cg] = *PGb::leading_term(g, order);
  const std::size_t n = std::min(mf->size(), mg->size());
  Exponents tf(n), tg(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t l = std::max((*mf)[i], (*mg)[i]);
    tf[i] = l - (*mf)[i];
    tg[i] = l - (*mg)[i];
  }
  const ParamRatFn one = ParamRatFn::one(f.n_params);
  if (!ParamRatFn::is_one(*cf)) record_condition(recorded, *cf);
  if (!ParamRatFn::is_one(*cg)) record_condition(recorded, *cg);
  auto af = ParamRatFn::div(one, *cf);
  auto ag = ParamRatFn::div(one, *cg);
  if (!af || !ag) return zero_like(f);
  return PGb::add(PGb::mul_term(f, tf, *af), PGb::neg(PGb::mul_term(g, tg, *ag)));
}

// The smallest quotient dimension converted by FGLM. Below it (a single
// point: the basis is linear) the direct run is as quick and keeps its
// generation order; from a quotient of dimension 3 on it has met budgets of
// 30 s where the conversion takes a second.
constexpr std::size_t kConvertFrom = 2;
// The largest: the rows are dense, N² coefficients over Q(params).
constexpr std::size_t kConvertUpTo = 1024;

// The change of order of a zero-dimensional reduced grevlex basis over
// Q(params) to `order` by linear algebra in the quotient (FGLM), or none when
// the basis is not zero-dimensional or its quotient is too small or too
// large. At a point where the grevlex basis holds, its specialisation is the
// reduced grevlex basis there, and normal forms by it specialise to normal
// forms (it is monic; its denominators are among its conditions). Every
// pivot is recorded (numerator and denominator) and each elimination step
// divides only by pivots, so where no condition vanishes this run
// specialises step by step to a conversion over Q: a vector reduced to zero
// here is zero there (the same dependency), one that is not keeps its pivot
// non-zero there (still independent), and the specialised result is the
// reduced basis in `order` at that point.
std::optional<std::vector<PGb>> convert_zero_dimensional(const std::vector<PGb>& grevlex,
                                                         MonomialOrder order,
                                                         std::vector<ParamPoly>& recorded) {
  if (grevlex.empty()) return std::nullopt;
  const std::uint64_t n = grevlex.front().n_vars, np = grevlex.front().n_params;
  std::vector<Exponents> leads;
  for (const PGb& g : grevlex) leads.push_back(*PGb::leading_monomial(g, MonomialOrder::GRevLex));
  auto divisible = [](const Exponents& m, const std::vector<Exponents>& ls) {
    return std::any_of(ls.begin(), ls.end(),
                       [&](const Exponents& l) { return groebner::monomial_divides(l, m); });
  };
  // Zero-dimensional: a pure power of every variable leads some element.
  for (std::uint64_t i = 0; i < n; ++i) {
    const bool pure = std::any_of(leads.begin(), leads.end(), [&](const Exponents& l) {
      for (std::uint64_t s = 0; s < l.size(); ++s)
        if ((s == i) != (l[s] != 0)) return false;
      return true;
    });
    if (!pure) return std::nullopt;
  }
  // The grevlex normal set: the monomials below the staircase, found by
  // stepping up from 1 (every divisor of a standard monomial is standard).
  std::map<Exponents, std::size_t> column;
  {
    std::vector<Exponents> todo{Exponents(n, 0)};
    column.emplace(todo.front(), 0);
    while (!todo.empty()) {
      budget::poll();
      Exponents m = std::move(todo.back());
      todo.pop_back();
      for (std::uint64_t k = 0; k < n; ++k) {
        Exponents next = m;
        next[k] = groebner::add_exponent(next[k], 1);
        if (divisible(next, leads) || column.contains(next)) continue;
        if (column.size() >= kConvertUpTo) return std::nullopt;
        column.emplace(next, column.size());
        todo.push_back(std::move(next));
      }
    }
  }
  const std::size_t big_n = column.size();
  if (big_n < kConvertFrom) return std::nullopt;
  budget::poll_size(big_n * big_n);
  const ParamRatFn zero = ParamRatFn::zero(np);
  auto coordinates = [&](const PGb& p) {
    std::vector<ParamRatFn> v(big_n, zero);
    for (const auto& [e, c] : p.terms) {
      auto it = column.find(e);
      if (it == column.end()) internal_fault("parametric FGLM: a normal form off the normal set");
      v[it->second] = c;
    }
    return v;
  };
  // Echelon rows, each with its pivot 1, and the combination of accepted
  // staircase monomials each row stands for.
  std::vector<std::vector<ParamRatFn>> rows, transforms;
  std::vector<std::size_t> pivots;
  auto insert_or_combine = [&](std::vector<ParamRatFn> v) -> std::optional<std::vector<ParamRatFn>> {
    const std::size_t accepted = rows.size();
    std::vector<ParamRatFn> c(accepted, zero);
    for (std::size_t r = 0; r < accepted; ++r) {
      budget::poll();
      if (v[pivots[r]].is_zero()) continue;
      c[r] = v[pivots[r]];
      for (std::size_t k = 0; k < big_n; ++k)
        if (!rows[r][k].is_zero()) v[k] = ParamRatFn::sub(v[k], ParamRatFn::mul(c[r], rows[r][k]));
    }
    auto combine = [&](std::size_t width) {
      std::vector<ParamRatFn> lambda(width, zero);
      for (std::size_t r = 0; r < accepted; ++r) {
        if (c[r].is_zero()) continue;
        budget::poll();
        for (std::size_t k = 0; k < transforms[r].size() && k < width; ++k)
          if (!transforms[r][k].is_zero())
            lambda[k] = ParamRatFn::add(lambda[k], ParamRatFn::mul(c[r], transforms[r][k]));
      }
      return lambda;
    };
    // The pivot is the smallest non-zero entry (a rational number records
    // nothing): any non-zero entry serves, and small ones keep both the
    // recorded conditions and the growth of the rows down.
    auto size = [](const ParamRatFn& x) { return x.num.terms.size() + x.den.terms.size(); };
    auto q = v.end();
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!it->is_zero() && (q == v.end() || size(*it) < size(*q))) q = it;
    if (q == v.end()) return combine(accepted);
    const ParamRatFn alpha = *q;
    record_condition(recorded, alpha);
    const ParamRatFn inv = *ParamRatFn::inv(alpha);
    for (ParamRatFn& x : v)
      if (!x.is_zero()) x = ParamRatFn::mul(x, inv);
    std::vector<ParamRatFn> tr = combine(accepted + 1);
    for (std::size_t k = 0; k < accepted; ++k)
      if (!tr[k].is_zero()) tr[k] = ParamRatFn::neg(ParamRatFn::mul(tr[k], inv));
    tr[accepted] = inv;
    pivots.push_back(static_cast<std::size_t>(q - v.begin()));
    rows.push_back(std::move(v));
    transforms.push_back(std::move(tr));
    return std::nullopt;
  };
  PGb unit_poly;
  unit_poly.n_vars = n;
  unit_poly.n_params = np;
  const Exponents one(n, 0);
  unit_poly.terms.emplace(one, ParamRatFn::one(np));
  auto greater = [order](const Exponents& a, const Exponents& b) {
    return monomial_order::compare(order, a, b) > 0;
  };
  std::priority_queue<Exponents, std::vector<Exponents>, decltype(greater)> queue(greater);
  std::set<Exponents> visited{one};
  // Each queued monomial is x_k times a staircase monomial, whose normal
  // form is kept: the normal form of x_k·m is that of x_k·NF(m).
  std::map<Exponents, std::pair<Exponents, std::uint64_t>> parent;
  std::map<Exponents, PGb> normal_form;
  std::vector<Exponents> staircase{one}, found_leads;
  std::vector<PGb> found;
  auto queue_neighbours = [&](const Exponents& m) {
    for (std::uint64_t k = 0; k < n; ++k) {
      Exponents next = m;
      next[k] = groebner::add_exponent(next[k], 1);
      if (divisible(next, found_leads) || !visited.insert(next).second) continue;
      parent.emplace(next, std::pair{m, k});
      queue.push(std::move(next));
    }
  };
  insert_or_combine(coordinates(unit_poly));
  normal_form.emplace(one, unit_poly);
  queue_neighbours(one);
  std::vector<ParamPoly> none;  // the grevlex basis is monic: nothing to record
  while (!queue.empty()) {
    budget::poll();
    Exponents m = queue.top();
    queue.pop();
    if (divisible(m, found_leads)) continue;
    const auto& [from, k] = parent.at(m);
    Exponents shift(n, 0);
    shift[k] = 1;
    PGb nf = reduce(PGb::mul_term(normal_form.at(from), shift, ParamRatFn::one(np)), grevlex,
                    MonomialOrder::GRevLex, none);
    auto lambda = insert_or_combine(coordinates(nf));
    if (!lambda) {
      if (staircase.size() >= big_n)
        internal_fault("parametric FGLM: more independent normal forms than the normal set");
      normal_form.emplace(m, std::move(nf));
      staircase.push_back(m);
      queue_neighbours(m);
      continue;
    }
    PGb g = zero_like(unit_poly);
    g.terms.emplace(m, ParamRatFn::one(np));
    for (std::size_t s = 0; s < staircase.size() && s < lambda->size(); ++s)
      if (!(*lambda)[s].is_zero()) g.terms.emplace(staircase[s], ParamRatFn::neg((*lambda)[s]));
    found.push_back(std::move(g));
    found_leads.push_back(std::move(m));
  }
  if (staircase.size() != big_n)
    internal_fault("parametric FGLM: the staircase is smaller than the normal set");
  return found;
}

}  // namespace

std::expected<ParametricGroebnerBasis, ParamGbError> buchberger(std::vector<PGb> generators,
                                                                MonomialOrder order) {
  using namespace param_gb_error;
  if (generators.empty()) return std::unexpected(ParamGbError(NoGenerators{}));
  const std::uint64_t nv = generators.front().n_vars, np = generators.front().n_params;
  for (const PGb& g : generators)
    if (g.n_vars != nv || g.n_params != np)
      return std::unexpected(ParamGbError(ShapeMismatch{nv, np, g.n_vars, g.n_params}));
  std::vector<ParamPoly> recorded;
  for (const PGb& g : generators)
    for (const auto& [e, c] : g.terms)
      if (!ParamPoly::is_constant(c.den)) recorded.push_back(c.den);
  // The unit ideal: {1} is its basis in every order, and a grevlex run
  // reaches the constant in a fraction of the time a lex or grlex run takes
  // (seconds against milliseconds); the conditions are those under which
  // that run found it.
  // A zero-dimensional ideal goes from that grevlex basis to the order
  // asked for by FGLM over Q(params) (a lex run over Q(a) took minutes
  // where this takes a second); its conditions are the grevlex run's and
  // the conversion's pivots.
  if (order != MonomialOrder::GRevLex && nv >= 2) {
    auto grevlex = buchberger(generators, MonomialOrder::GRevLex);
    if (grevlex && grevlex->generators.size() == 1 && is_unit(grevlex->generators.front())) {
      grevlex->order = order;
      return grevlex;
    }
    // Without parameters the direct run is the rational one, order and all.
    if (grevlex && np > 0) {
      std::vector<ParamPoly> conv = grevlex->conditions;
      if (auto g = convert_zero_dimensional(grevlex->generators, order, conv)) {
        ParametricGroebnerBasis out{std::move(*g), finish_conditions(std::move(conv)), nv, np,
                                    order};
        return out;
      }
    }
  }
  std::vector<PGb> monic;
  for (const PGb& g : generators)
    if (!g.is_zero()) monic.push_back(PGb::monic(g, order, recorded));
  ParametricGroebnerBasis out{{}, {}, nv, np, order};
  if (monic.empty()) {
    out.conditions = finish_conditions(std::move(recorded));
    return out;
  }
  std::vector<PGb>& basis = out.generators;
  std::vector<std::uint32_t> sugars;
  std::vector<Exponents> leading;
  basis.reserve(2 * monic.size());
  sugars.reserve(2 * monic.size());
  leading.reserve(2 * monic.size());
  std::vector<CriticalPair> pending;
  auto append = [&](PGb h) {
    auto lm = PGb::leading_monomial(h, order);
    if (!lm) return;
    sugars.push_back(PGb::total_degree(h));
    leading.push_back(std::move(*lm));
    basis.push_back(std::move(h));
    pairs::update(leading, sugars, pending, basis.size() - 1);
  };
  // A constant in the variables (a non-zero element of the parameter field)
  // makes the ideal the unit ideal: {1}, with the conditions met so far.
  auto unit = [&](PGb one) {
    basis.clear();
    basis.push_back(std::move(one));
    out.conditions = finish_conditions(std::move(recorded));
    return out;
  };
  for (PGb& h : monic) {
    if (is_unit(h)) return unit(std::move(h));
    append(std::move(h));
  }
  while (!pending.empty()) {
    budget::poll();
    auto best = std::min_element(pending.begin(), pending.end(), pairs::before);
    const CriticalPair pr = *best;
    *best = std::move(pending.back());
    pending.pop_back();
    if (pr.first >= basis.size() || pr.second >= basis.size())
      internal_fault("parametric Buchberger: pair index outside the basis");
    PGb s = s_polynomial(basis[pr.first], basis[pr.second], order, recorded);
    PGb r = reduce(s, basis, order, recorded);
    if (r.is_zero()) continue;
    PGb h = PGb::monic(r, order, recorded);
    if (is_unit(h)) return unit(std::move(h));
    append(std::move(h));
  }
  // One interreduction pass, each generator by the others as they stand.
  for (std::size_t i = 0; i < basis.size();) {
    budget::poll();
    std::vector<PGb> others;
    for (std::size_t j = 0; j < basis.size(); ++j)
      if (j != i) others.push_back(basis[j]);
    PGb r = reduce(basis[i], others, order, recorded);
    if (r.is_zero()) {
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      basis[i] = PGb::monic(r, order, recorded);
      ++i;
    }
  }
  out.conditions = finish_conditions(std::move(recorded));
  return out;
}

}  // namespace parametric

// ------------------------------------------------------------ basis operations

ParametricGbPoly ParametricGroebnerBasis::reduce(const ParametricGroebnerBasis& b,
                                                 const ParametricGbPoly& p) {
  std::vector<ParamPoly> discarded;
  return parametric::reduce(p, b.generators, b.order, discarded);
}

bool ParametricGroebnerBasis::contains(const ParametricGroebnerBasis& b,
                                       const ParametricGbPoly& p) {
  return reduce(b, p).is_zero();
}

ParametricGroebnerBasis ParametricGroebnerBasis::eliminate(const ParametricGroebnerBasis& b,
                                                           std::span<const std::uint64_t> slots) {
  ParametricGroebnerBasis out{{}, b.conditions, b.n_vars, b.n_params, b.order};
  for (const PGb& g : b.generators) {
    if (!groebner::uses_slots(g.terms, slots)) out.generators.push_back(g);
  }
  return out;
}

std::vector<ParamPoly> ParametricGroebnerBasis::vanishing_conditions(
    const ParametricGroebnerBasis& b, std::span<const BigRat> point) {
  std::vector<ParamPoly> out;
  for (const ParamPoly& c : b.conditions)
    if (parametric::eval_param_poly(c.terms, point).is_zero()) out.push_back(c);
  return out;
}

bool ParametricGroebnerBasis::is_regular_at(const ParametricGroebnerBasis& b,
                                            std::span<const BigRat> point) {
  return std::none_of(b.conditions.begin(), b.conditions.end(), [&](const ParamPoly& c) {
    return parametric::eval_param_poly(c.terms, point).is_zero();
  });
}

std::expected<std::vector<GbPoly>, ParamGbError> ParametricGroebnerBasis::specialize(
    const ParametricGroebnerBasis& b, std::span<const BigRat> point) {
  using namespace param_gb_error;
  if (point.size() != b.n_params)
    return std::unexpected(ParamGbError(ValueCount{b.n_params, point.size()}));
  if (auto v = vanishing_conditions(b, point); !v.empty())
    return std::unexpected(ParamGbError(Degenerate{v.size()}));
  std::vector<GbPoly> out;
  for (const PGb& g : b.generators) {
    auto s = PGb::specialize(g, point);
    if (!s) {
      std::uint64_t poles = 0;
      for (const auto& [e, c] : g.terms)
        if (parametric::eval_param_poly(c.den.terms, point).is_zero()) ++poles;
      return std::unexpected(ParamGbError(Degenerate{poles}));
    }
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace vortanix
