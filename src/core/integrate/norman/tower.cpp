// The ring of one Risch–Norman attempt: generators from the integrand, the
// exponentials merged through an integer lattice, the derivation, and the
// tests that keep the generators algebraically independent.
#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::norman {

namespace {

// Builds the ring for one integrand: its variables, their derivatives over a common denominator,
// and the checks that refuse dependent generators. collect gathers the arguments of exponentials
// and the logarithms into this struct. build_tower turns the exponential arguments into integer
// rows, echelon reduces them to a lattice basis, and each basis row yields one exponential
// generator. Only when variables, rows, pivots and scale are in place can to_ring be used for the
// derivatives and for check_log_independence. The variable order is x, exponentials, logarithms,
// and kinds has no entry for x, so kinds[i − 1] describes vars[i].
struct Lists {
  std::vector<ExprId> exp_args;
  std::vector<ExprId> log_atoms;
  // log_args[i] is the argument of log_atoms[i]; the two lists must grow together.
  std::vector<ExprId> log_args;
};

// Keeps the order of first appearance, which makes the basis order follow the integrand.
template <class T>
void push_once(std::vector<T>& v, const T& t) {
  if (std::ranges::find(v, t) == v.end()) v.push_back(t);
}

NormanError outside_template(std::string what) {
  return NormanError::outside(fmt::format("{} is outside the exp/log ring", what));
}

// Returns the first error met, or nothing on success; out may be partly filled after an error.
// Arguments are visited before their function is recorded, so for log(log(x)) the inner logarithm
// enters first.
std::optional<NormanError> collect(ExprId e, ExprId x, const ExprPool& pool, Lists& out,
                                   std::uint32_t depth) {
  if (depth > kMaxDepth) return NormanError::cap("expression nesting depth");
  using R = std::optional<NormanError>;
  auto all = [&](std::span<const ExprId> xs) -> R {
    for (ExprId t : xs)
      if (auto err = collect(t, x, pool, out, depth + 1)) return err;
    return std::nullopt;
  };
  return visit(
      pool, e,
      [&](const view::Symbol& s) -> R {
        // The integration variable is the one symbol accepted; a parameter stops the attempt.
        if (e == x) return std::nullopt;
        return outside_template(fmt::format("free symbol `{}`", s.name));
      },
      [](const view::Integer&) -> R { return std::nullopt; },
      [](const view::Rational&) -> R { return std::nullopt; },
      [](const view::Float&) -> R { return outside_template("floating-point literal"); },
      [&](const view::Add& a) { return all(a.terms); },
      [&](const view::Mul& m) { return all(m.factors); },
      [&](const view::Pow& p) -> R {
        // The exponent has to be an integer node, so x to the 1/2 or to the y is refused before
        // its base is visited.
        if (pool.kind(p.exp) != NodeKind::Integer)
          return NormanError::outside("non-integer exponent (radical or symbolic power)");
        if (auto err = collect(p.base, x, pool, out, depth + 1)) return err;
        return collect(p.exp, x, pool, out, depth + 1);
      },
      [&](const view::Func& fn) -> R {
        const std::string_view name = fn.head.name();
        if (fn.args.size() == 1 && (name == "exp" || name == "log")) {
          if (auto err = collect(fn.args[0], x, pool, out, depth + 1)) return err;
          if (name == "exp") {
            push_once(out.exp_args, fn.args[0]);
          } else if (std::ranges::find(out.log_atoms, e) == out.log_atoms.end()) {
            out.log_atoms.push_back(e);
            out.log_args.push_back(fn.args[0]);
          }
          return std::nullopt;
        }
        return outside_template(fmt::format("`{}`", name));
      },
      [](const auto&) -> R { return outside_template("non-algebraic node"); });
}

// Echelon form of the integer rows by repeated truncated division (a gcd
// step per pass), keeping the nonzero rows with positive pivots.
void echelon(std::vector<std::vector<BigInt>> m, std::size_t width, NormanRing& ring) {
  // p counts the pivots found so far and is the slot for the next one; rows above it are finished.
  std::size_t p = 0;
  for (std::size_t c = 0; c < width; ++c) {
    // Runs Euclid's algorithm on column c, reducing by the entry of least magnitude until at most
    // one row is nonzero there. Entries 6 and 4 become 2 and 4, then 2 and 0.
    for (;;) {
      std::vector<std::size_t> hit;
      for (std::size_t r = p; r < m.size(); ++r)
        if (!m[r][c].is_zero()) hit.push_back(r);
      if (hit.size() < 2) break;
      std::size_t piv = hit[0];
      for (std::size_t r : hit)
        if (m[r][c].abs() < m[piv][c].abs()) piv = r;
      const std::vector<BigInt> prow = m[piv];
      for (std::size_t r : hit) {
        if (r == piv) continue;
        const BigInt q = m[r][c].tdiv(prow[c]);
        if (q.is_zero()) continue;
        for (std::size_t i = 0; i < width; ++i) m[r][i] = m[r][i] - q * prow[i];
      }
    }
    if (p >= m.size()) continue;
    for (std::size_t r = p; r < m.size(); ++r) {
      if (m[r][c].is_zero()) continue;
      std::swap(m[r], m[p]);
      // Negating a whole row leaves the lattice unchanged and makes the pivot positive.
      if (m[p][c] < 0L)
        for (BigInt& v : m[p]) v = -v;
      // rows and pivots grow in step with increasing pivot columns, the order exp_to_ring relies
      // on for its single pass.
      ring.rows.push_back(m[p]);
      ring.pivots.push_back(c);
      ++p;
      break;
    }
  }
}

// Differentiates the expression first and converts afterwards, so it fails if the simplified
// derivative leaves the ring. It does not use numer or denom, which are still empty when
// build_tower calls it.
Result<RingElem> derivative_in_ring(const NormanRing& ring, ExprId e, ExprId x,
                                    const ExprPool& pool) {
  auto d = diff::diff(e, x, pool);
  if (!d) return std::unexpected(NormanError::arithmetic());
  return to_ring(ring, simplify::simplify(d->value, pool).value, pool, 0);
}

// Rank of the exponent rows of the logarithm arguments over their
// irreducible factors; a factor that is a monomial in exponentials only, or
// a constant, is ignored.
std::optional<NormanError> check_log_independence(const NormanRing& ring,
                                                  const std::vector<ExprId>& log_args,
                                                  const ExprPool& pool) {
  if (log_args.empty()) return std::nullopt;
  std::vector<MultiPoly> factors;
  std::vector<std::vector<std::pair<std::size_t, std::int64_t>>> sparse_rows;
  // Slot 0 of a key is x, and kind 0 marks an exponential, so a monomial holding x or a logarithm
  // is kept. An argument made of ignored factors alone gives a zero row and thus fails the rank
  // test.
  auto ignored = [&](const MultiPoly& f) {
    if (f.total_degree() == 0) return true;
    if (f.term_count() != 1) return false;
    const ExpVec& k = f.terms().begin()->first;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (k[i] != 0 && (i == 0 || ring.kinds[i - 1] != 0)) return false;
    return true;
  };
  for (ExprId u : log_args) {
    auto U = to_ring(ring, u, pool, 0);
    if (!U) return U.error();
    std::vector<std::pair<std::size_t, std::int64_t>> row;
    // Multiplicities count positive in the numerator and negative in the denominator: (x+1)²/x
    // gives 2 for x+1 and −1 for x.
    for (int side = 0; side < 2; ++side) {
      const MultiPoly& p = side == 0 ? U->numerator : U->denominator;
      if (p.total_degree() == 0) continue;
      auto fz = p.factor_raw();
      if (!fz) return NormanError::arithmetic();
      for (const auto& [f, m] : fz->factors) {
        if (ignored(f)) continue;
        auto it =
            std::ranges::find_if(factors, [&](const MultiPoly& g) { return same_poly(f, g); });
        // The index is taken before push_back, which may invalidate the iterator; for a new factor
        // it equals the old size, exactly the slot the factor then receives.
        const auto idx = static_cast<std::size_t>(it - factors.begin());
        if (it == factors.end()) factors.push_back(f);
        row.emplace_back(idx, side == 0 ? std::int64_t{m} : -std::int64_t{m});
      }
    }
    sparse_rows.push_back(std::move(row));
  }
  // The dense matrix is built only now because the number of distinct factors was unknown until
  // every argument had been factored.
  std::vector<std::vector<BigRat>> a(sparse_rows.size(), std::vector<BigRat>(factors.size()));
  for (std::size_t r = 0; r < sparse_rows.size(); ++r)
    for (const auto& [c, m] : sparse_rows[r])
      a[r][c] = a[r][c] + BigRat(BigInt(static_cast<long>(m)));
  // Counts pivots by exact elimination. Arguments x, x+1 and x(x+1) have rows (1,0), (0,1) and
  // (1,1), so the rank is 2 for three logarithms and they are refused.
  std::size_t rank = 0;
  for (std::size_t c = 0; c < factors.size() && rank < a.size(); ++c) {
    std::size_t piv = rank;
    while (piv < a.size() && a[piv][c].is_zero()) ++piv;
    if (piv == a.size()) continue;
    std::swap(a[piv], a[rank]);
    for (std::size_t r = 0; r < a.size(); ++r) {
      if (r == rank || a[r][c].is_zero()) continue;
      const BigRat q = a[r][c] / a[rank][c];
      for (std::size_t i = 0; i < factors.size(); ++i) a[r][i] = a[r][i] - q * a[rank][i];
    }
    ++rank;
  }
  if (rank < log_args.size())
    return NormanError::dependent(
        "the tower's logarithm arguments are multiplicatively dependent modulo constants");
  return std::nullopt;
}

}  // namespace

// The steps depend on each other: the basis fixes the row width, the rows fix the exponential
// generators, and all variables must exist before the first conversion into the ring.
Result<NormanRing> build_tower(ExprId f, ExprId x, const ExprPool& pool) {
  Lists lists;
  if (auto err = collect(f, x, pool, lists, 0)) return std::unexpected(*err);
  // linear_decompose uses this same atom for constant terms, so comparing with it recognizes them.
  const ExprId one = pool.integer(1);
  std::vector<std::vector<Term>> decomps;
  for (ExprId u : lists.exp_args) {
    auto d = linear_decompose(u, pool);
    if (!d)
      return std::unexpected(
          NormanError::outside("exponential argument is not a ℚ-combination of atoms"));
    decomps.push_back(std::move(*d));
  }
  std::vector<ExprId> other, logs_used;
  bool has_constant = false;
  for (const auto& d : decomps)
    for (const Term& t : d) {
      if (t.atom == one)
        has_constant = true;
      else if (std::ranges::find(lists.log_atoms, t.atom) != lists.log_atoms.end())
        push_once(logs_used, t.atom);
      else
        push_once(other, t.atom);
    }
  NormanRing ring;
  // Non-logarithm atoms come first, then logarithms, then the constant. The dependence test below
  // indexes rows by this layout, and elimination from the left isolates combinations that hold no
  // other atom.
  ring.basis = other;
  ring.basis.insert(ring.basis.end(), logs_used.begin(), logs_used.end());
  if (has_constant) ring.basis.push_back(one);
  if (ring.basis.size() > kMaxAtoms)
    return std::unexpected(NormanError::cap("exponential atom count"));

  // D is a common multiple of all coefficient denominators and stays 1 without exponentials.
  // exp_to_ring must scale by the same value, hence ring.scale.
  BigInt D(1);
  for (const auto& d : decomps)
    for (const Term& t : d) {
      D.lcm_assign(t.coeff.den());
    }
  ring.scale = D;
  std::vector<std::vector<BigInt>> lattice;
  for (const auto& d : decomps) {
    std::vector<BigInt> row(ring.basis.size());
    for (const Term& t : d) {
      const auto i =
          static_cast<std::size_t>(std::ranges::find(ring.basis, t.atom) - ring.basis.begin());
      // D is a multiple of the denominator, so the product is an integer and num() loses nothing.
      row[i] = (t.coeff * BigRat(D)).num();
    }
    lattice.push_back(std::move(row));
  }
  // Merges related exponentials into fewer generators: x and x/2 with D = 2 give rows 2 and 1,
  // which reduce to 1, so exp(x/2) is the generator and exp(x) its square.
  echelon(std::move(lattice), ring.basis.size(), ring);
  for (const auto& row : ring.rows) {
    bool other_nonzero = false, log_nonzero = false;
    for (std::size_t i = 0; i < other.size(); ++i) other_nonzero |= !row[i].is_zero();
    for (std::size_t i = 0; i < logs_used.size(); ++i)
      log_nonzero |= !row[other.size() + i].is_zero();
    // Such a row makes the exponential an algebraic function of logarithm arguments, up to a
    // constant. From exp(x + log(x)) and exp(x) come rows (1,1) and (1,0), whose reduction leaves
    // (0,1), that is exp(log(x)) = x.
    if (!other_nonzero && log_nonzero)
      return std::unexpected(NormanError::dependent(
          "an exponential argument is a ℚ-combination of the tower's logarithms"));
  }

  // x must be variable 0 and the exponentials must follow in row order, because exp_to_ring places
  // generator j at index j + 1.
  ring.vars.push_back(x);
  for (const auto& row : ring.rows) {
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].is_zero()) continue;
      // Dividing by D undoes the scaling: an entry of 3 with D = 2 stands for the coefficient 3/2.
      const BigRat c = BigRat(row[i], D);
      if (ring.basis[i] == one)
        terms.push_back(pool.number(c));
      else if (c == BigRat(BigInt(1)))
        terms.push_back(ring.basis[i]);
      else
        terms.push_back(pool.mul({pool.number(c), ring.basis[i]}));
    }
    const ExprId v = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    ring.vars.push_back(pool.func("exp", {simplify::simplify(v, pool).value}));
    ring.kinds.push_back(0);
  }
  for (ExprId l : lists.log_atoms) {
    ring.vars.push_back(l);
    ring.kinds.push_back(1);
  }
  if (ring.vars.size() > kMaxVars) return std::unexpected(NormanError::cap("generator count"));
  // Equal variables would make the lookup in to_ring settle on the first and leave the second
  // unused.
  for (std::size_t i = 0; i < ring.vars.size(); ++i)
    for (std::size_t j = i + 1; j < ring.vars.size(); ++j)
      if (ring.vars[i] == ring.vars[j])
        return std::unexpected(
            NormanError::dependent("two tower generators are the same expression"));

  // The derivation: d(var)/dx for each variable over one common denominator.
  std::vector<RingElem> ders;
  // The derivative of x is 1; the entries of ders must follow the order of vars.
  ders.push_back(
      RingElem{MultiPoly::constant_i64(ring.vars, 1), MultiPoly::constant_i64(ring.vars, 1)});
  const std::size_t g = ring.rows.size();
  for (std::size_t j = 0; j < g; ++j) {
    // The derivative of exp(v) is v′·exp(v), so the argument is read back from the generator and
    // its derivative multiplied by the generator's own monomial.
    const ExprId v = pool.func_view(ring.vars[1 + j])->args[0];
    auto dv = derivative_in_ring(ring, v, x, pool);
    if (!dv) return std::unexpected(dv.error());
    ExpVec k(j + 2, 0);
    k[j + 1] = 1;
    auto self = ring_from_poly(ring.vars, ring_monomial(ring.vars, std::move(k)));
    if (!self) return std::unexpected(self.error());
    auto m = RationalFunction::mul(std::move(*dv), std::move(*self));
    if (!m) return std::unexpected(NormanError::arithmetic());
    ders.push_back(std::move(*m));
  }
  // The derivative of log(u) is u′/u. log_args has the order in which the logarithms were added to
  // vars, so the entries line up.
  for (ExprId u : lists.log_args) {
    auto du = derivative_in_ring(ring, u, x, pool);
    if (!du) return std::unexpected(du.error());
    auto U = to_ring(ring, u, pool, 0);
    if (!U) return std::unexpected(U.error());
    // A zero argument has no logarithm and would be the divisor just below.
    if (U->numerator.is_zero()) return std::unexpected(NormanError::arithmetic());
    auto q = RationalFunction::div(std::move(*du), std::move(*U));
    if (!q) return std::unexpected(NormanError::arithmetic());
    ders.push_back(std::move(*q));
  }
  // Collects one common denominator for all derivatives. For x and log(x) these are 1 and 1/x, so
  // L = x and numer becomes {x, 1}.
  MultiPoly L = MultiPoly::constant_i64(ring.vars, 1);
  for (const RingElem& d : ders) {
    auto l = poly_lcm(L, d.denominator);
    if (!l) return std::unexpected(NormanError::arithmetic());
    L = std::move(*l);
  }
  for (const RingElem& d : ders) {
    // The division is expected to be exact, since L was built as a multiple of each denominator.
    auto q = MultiPoly::exact_div_flint(L, d.denominator);
    if (!q) return std::unexpected(NormanError::arithmetic());
    auto n = MultiPoly::mul(d.numerator, std::move(*q));
    if (!n) return std::unexpected(NormanError::arithmetic());
    ring.numer.push_back(std::move(*n));
  }
  ring.denom = std::move(L);
  // The last check needs only the conversion data and kinds; if it fails, the finished ring is
  // discarded.
  if (auto err = check_log_independence(ring, lists.log_args, pool)) return std::unexpected(*err);
  return ring;
}

}  // namespace vortanix::norman
