// Ideal operations under the decompositions: an auxiliary slot for
// elimination, containment by reduction, intersection, saturation, and
// factoring through FLINT.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/mpoly.hpp"
#include "core/flint/poly.hpp"
#include "core/ideal/primary.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/groebner/groebner.hpp"

namespace vortanix::primary {

namespace {

// The zero polynomial in n slots; setting the width here lets a result that receives no terms
// still carry its slot count.
GbPoly with_width(std::uint64_t n) {
  GbPoly p;
  p.n_vars = n;
  return p;
}

bool uses_slot0(const GbPoly& p) {
  return std::any_of(p.terms.begin(), p.terms.end(),
                     [](const auto& t) { return !t.first.empty() && t.first[0] != 0; });
}

// The lex basis of `lifted`, then the generators free of slot 0 brought back.
GroebnerBasis eliminate_aux(std::vector<GbPoly> lifted, MonomialOrder order) {
  // Keeping the elements free of slot 0 gives the elimination ideal when the order ranks every
  // monomial with slot 0 above those without it, as lex does.
  std::vector<GbPoly> g = buchberger::groebner_basis(std::move(lifted), order);
  std::vector<GbPoly> kept;
  for (const GbPoly& p : g)
    if (!uses_slot0(p)) kept.push_back(drop_slot(p));
  return GroebnerBasis{buchberger::groebner_basis(std::move(kept), order), order};
}

// For coefficients 1/4 and 5/6 this is 12; the zero polynomial gives 1.
BigInt denominator_lcm(const GbPoly& p) {
  BigInt l(1);
  for (const auto& [e, c] : p.terms) number_theory::lcm_assign_den(l, c);
  return l;
}

}  // namespace

// Old slot s becomes slot s + 1, so exponents (2, 1) turn into (0, 2, 1) and slot 0 is free for
// the auxiliary variable.
GbPoly prepend_slot(const GbPoly& p) {
  GbPoly r = with_width(p.n_vars + 1);
  for (const auto& [e, c] : p.terms) {
    Exponents f(e.size() + 1, 0);
    std::copy(e.begin(), e.end(), f.begin() + 1);
    r.terms.emplace(std::move(f), c);
  }
  return r;
}

GbPoly times_aux(const GbPoly& p) {
  GbPoly r = with_width(p.n_vars);
  for (const auto& [e, c] : p.terms) {
    Exponents f = e;
    if (f.empty()) internal_fault("times_aux: a term without slots");
    f[0] = groebner::add_exponent(f[0], 1);
    r.terms.emplace(std::move(f), c);
  }
  return r;
}

// Undoes prepend_slot. A term that used slot 0 could collapse onto another term's key once the
// slot is gone, hence the fault.
GbPoly drop_slot(const GbPoly& p) {
  GbPoly r = with_width(p.n_vars == 0 ? 0 : p.n_vars - 1);
  for (const auto& [e, c] : p.terms) {
    if (e.empty() || e[0] != 0) internal_fault("drop_slot: the term uses the dropped slot");
    r.terms.emplace(Exponents(e.begin() + 1, e.end()), c);
  }
  return r;
}

// Slot k of the result takes old slot perm[k]: with perm = {0, 2, 1}, exponents (3, 4, 5) become
// (3, 5, 4). perm must name every slot in use, or distinct terms may meet on one key and emplace
// keeps only the first.
GbPoly permute_slots(const GbPoly& p, std::span<const std::uint64_t> perm) {
  GbPoly r = with_width(perm.size());
  for (const auto& [e, c] : p.terms) {
    Exponents f(perm.size(), 0);
    for (std::size_t k = 0; k < perm.size(); ++k) f[k] = perm[k] < e.size() ? e[perm[k]] : 0;
    r.terms.emplace(std::move(f), c);
  }
  return r;
}

GbPoly variable(std::uint64_t n, std::uint64_t i) {
  if (i >= n) internal_fault("primary::variable: slot beyond the slot count");
  Exponents e(n, 0);
  e[i] = 1;
  return GbPoly::from_term(e, BigRat(BigInt(1)));
}

GbPoly unit_monomial(const Exponents& e) { return GbPoly::from_term(e, BigRat(BigInt(1))); }

// Exponents (3, 0, 2) give (1, 0, 1), the square-free monomial in the same variables.
Exponents support_vector(const Exponents& e) {
  Exponents s = e;
  for (auto& x : s) x = x != 0 ? 1 : 0;
  return s;
}

GbPoly power(const GbPoly& p, std::uint32_t k) {
  GbPoly r = GbPoly::constant(BigRat(BigInt(1)), p.n_vars);
  for (std::uint32_t j = 0; j < k; ++j) {
    budget::poll();
    r = GbPoly::mul(r, p);
  }
  return r;
}

// Looks for a nonzero constant among the generators. That settles the question for a Gröbner
// basis; for arbitrary generators false proves nothing, as {x, x + 1} generates 1 without listing
// it.
bool is_unit_ideal(std::span<const GbPoly> generators) {
  return std::any_of(generators.begin(), generators.end(), [](const GbPoly& g) {
    auto c = GbPoly::constant_value(g);
    return c && !c->is_zero();
  });
}

// A zero remainder decides membership only because b is a Gröbner basis under its own order; a
// need only generate its ideal.
bool contained(const GroebnerBasis& a, const GroebnerBasis& b) {
  for (const GbPoly& g : a.generators)
    if (!groebner::reduce(g, b.generators, b.order).is_zero()) return false;
  return true;
}

bool ideals_equal(const GroebnerBasis& a, const GroebnerBasis& b) {
  return contained(a, b) && contained(b, a);
}

// Coefficients are dropped, being units over Q. Zero generators are skipped, and a list with
// nothing else gives nullopt, so the zero ideal does not count as monomial here.
std::optional<std::vector<Exponents>> monomial_generators(std::span<const GbPoly> generators) {
  std::vector<Exponents> out;
  for (const GbPoly& g : generators) {
    if (g.is_zero()) continue;
    if (g.terms.size() != 1) return std::nullopt;
    out.push_back(g.terms.begin()->first);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

GroebnerBasis intersect(std::span<const GbPoly> a, std::span<const GbPoly> b, MonomialOrder order) {
  // A ∩ B = (t·A + (1 − t)·B) ∩ Q[x].
  std::vector<GbPoly> lifted;
  for (const GbPoly& f : a) lifted.push_back(times_aux(prepend_slot(f)));
  for (const GbPoly& g : b) {
    GbPoly h = prepend_slot(g);
    // This is (t − 1)·g, the negative of the lifted form above, and generates the same ideal.
    lifted.push_back(GbPoly::add(times_aux(h), GbPoly::neg(h)));
  }
  return eliminate_aux(std::move(lifted), order);
}

// Adds 1 − t·x_i and eliminates t, which leaves the polynomials that some power of x_i multiplies
// into the ideal. For x·y and i = 0, y = y·(1 − t·x) + t·(x·y), so y is in the result. Needs i <
// n.
GroebnerBasis saturate(std::span<const GbPoly> generators, std::uint64_t n, std::uint64_t i,
                       MonomialOrder order) {
  std::vector<GbPoly> lifted;
  for (const GbPoly& f : generators) lifted.push_back(prepend_slot(f));
  Exponents e(n + 1, 0);
  e[0] = 1;
  e[i + 1] = 1;
  GbPoly one_minus = GbPoly::constant(BigRat(BigInt(1)), n + 1);
  one_minus.terms.emplace(e, BigRat(BigInt(-1)));
  lifted.push_back(std::move(one_minus));
  return eliminate_aux(std::move(lifted), order);
}

// Scales a dense coefficient list, lowest degree first, to coprime integers: 2/3, 4/3 becomes 2, 4
// with l = 3, then 1, 2 after dividing by the gcd. Trailing zeros are cut, and an all-zero list
// gives nullopt.
std::optional<FlintPoly> integer_model(std::span<const BigRat> coefficients) {
  std::size_t len = coefficients.size();
  while (len > 0 && coefficients[len - 1].is_zero()) --len;
  if (len == 0) return std::nullopt;
  BigInt l(1);
  for (std::size_t j = 0; j < len; ++j) number_theory::lcm_assign_den(l, coefficients[j]);
  std::vector<BigInt> a(len);
  BigInt g(0);
  for (std::size_t j = 0; j < len; ++j) {
    a[j] = (coefficients[j] * BigRat(l)).num();
    g = BigInt::gcd(g, a[j]);
  }
  // The top coefficient left after trimming is nonzero, so g is nonzero and divides each entry
  // exactly.
  for (auto& x : a) mpz_divexact(x.raw(), x.raw(), g.raw());
  return FlintPoly::from_integers(a);
}

// Lists the monic nonconstant factors with their multiplicities; their product equals p only up to
// a rational scalar, which is enough for an ideal's generator.
std::optional<FactorList> factor_principal(const GbPoly& p, MonomialOrder order) {
  const std::uint64_t n = p.n_vars;
  if (n == 0 || p.is_zero()) return std::nullopt;
  const BigInt l = denominator_lcm(p);
  FlintMPolyCtxHandle ctx = FlintMPolyCtx::make(n);
  FlintMPoly f(ctx);
  std::vector<std::uint64_t> exps(n);
  for (const auto& [e, c] : p.terms) {
    for (std::uint64_t k = 0; k < n; ++k) exps[k] = k < e.size() ? e[k] : 0;
    f.push_term((c * BigRat(l)).num(), exps);
  }
  // Pushed terms are merely appended, and FLINT's multivariate routines need them sorted with like
  // terms merged.
  f.sort_and_combine();
  auto fac = FlintMPolyFactor::factor(f);
  if (!fac || !fac->has_unit_denominator()) return std::nullopt;
  FactorList out;
  for (std::int64_t k = 0; k < fac->length(); ++k) {
    FlintMPoly b = fac->base(k);
    GbPoly g = with_width(n);
    for (std::int64_t t = 0; t < b.length(); ++t) {
      std::vector<std::uint64_t> x = b.term_exps(t);
      Exponents e(n);
      for (std::uint64_t s = 0; s < n; ++s) {
        // FLINT's exponents are read as 64-bit words but Exponents holds 32 bits, so a larger one
        // is thrown rather than truncated.
        if (x[s] > UINT32_MAX) throw groebner::ExponentOverflow(x[s]);
        e[s] = static_cast<std::uint32_t>(x[s]);
      }
      g.terms.emplace(std::move(e), BigRat(b.term_coeff(t)));
    }
    if (GbPoly::constant_value(g)) continue;
    const std::int64_t m = fac->exponent(k);
    out.emplace_back(GbPoly::monic(g, order), static_cast<std::uint64_t>(m < 1 ? 1 : m));
  }
  return out;
}

// Factors a polynomial in slot i alone. Each term is checked first, because the dense copy below
// is indexed by e[i] and would merge terms that differ in another slot.
std::expected<FactorList, std::string> factor_eliminant(const GbPoly& p, std::uint64_t i,
                                                        std::uint64_t n) {
  constexpr const char* kNotUnivariate =
      "internal: expected a univariate polynomial in the requested variable";
  if (i >= n) return std::unexpected(kNotUnivariate);
  std::uint32_t deg = 0;
  for (const auto& [e, c] : p.terms) {
    if (e.size() != p.n_vars) return std::unexpected(kNotUnivariate);
    for (std::uint64_t s = 0; s < e.size(); ++s)
      if (s != i && e[s] != 0) return std::unexpected(kNotUnivariate);
    if (i >= e.size()) return std::unexpected(kNotUnivariate);
    deg = std::max(deg, e[i]);
  }
  budget::poll_size(deg);
  // Zero passes the term checks and leaves this list empty, so it ends in the integer-model error.
  std::vector<BigRat> dense(p.is_zero() ? 0 : std::size_t{deg} + 1);
  for (const auto& [e, c] : p.terms) dense[e[i]] = c;
  auto model = integer_model(dense);
  if (!model)
    return std::unexpected(
        "univariate factorization failed: could not build an integer model of the eliminant");
  auto fac = model->factor();
  if (!fac)
    return std::unexpected(
        "univariate factorization failed: FLINT could not factor a generator "
        "over ℤ");
  FactorList out;
  for (auto& [f, m] : fac->factors) {
    if (f.degree() < 1) continue;
    // Dividing by the leading coefficient makes the factor monic without a monomial order, as
    // there is one variable: 2x + 3 becomes x + 3/2.
    const BigRat lead(flint::integer_to_big_int(f.leading_coefficient()));
    GbPoly g = with_width(n);
    std::vector<BigInt> cs = f.coefficients();
    for (std::size_t k = 0; k < cs.size(); ++k) {
      if (cs[k].is_zero()) continue;
      Exponents e(n, 0);
      e[i] = static_cast<std::uint32_t>(k);
      g.terms.emplace(std::move(e), BigRat(cs[k]) / lead);
    }
    out.emplace_back(std::move(g), m);
  }
  return out;
}

}  // namespace vortanix::primary
