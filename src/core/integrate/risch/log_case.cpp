// The logarithmic (primitive) case of the transcendental Risch algorithm
// (Bronstein, Symbolic Integration I, ch. 5, the primitive case: the
// integration of a polynomial in a primitive monomial): f = Σ c_k·t^k over
// t = log(u), integrated from the top degree down, each step an integral of
// a coefficient in the base field whose logarithmic part must be a constant
// multiple of t′ (the residue criterion) for the descent to go on. The
// coefficients are expressions, and a zero test is is_int(simp(c), 0): a
// decision only where the simplifier gives a normal form. An integrand
// rational but not polynomial in t (ch. 5's Hermite reduction over K[t]) is
// declined.
#include <fmt/format.h>

#include <set>
#include <tuple>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/risch/algebraic.hpp"
#include "core/integrate/risch/case_helpers.hpp"
#include "core/integrate/risch/k_rational.hpp"
#include "core/integrate/risch/rde.hpp"
#include "core/integrate/risch/risch.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/node_memo.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace {

using integrate_error::NonElementary;
using integrate_error::NotImplemented;
using namespace risch_case;

ExprId simp_into(ExprId e, const ExprPool& pool, std::vector<RewriteStep>& steps) {
  Derivation d = simplify::simplify(e, pool);
  for (RewriteStep& s : d.steps) steps.push_back(std::move(s));
  return d.value;
}


// The number field of the integer radicals of an expression (Q itself when
// there are none) and its radical table.
struct Prepared {
  std::optional<exp_case::RadicalGenerator> gen;
  exp_case::GeneratorField field;
  NumberField k;
};
std::optional<Prepared> prepare(ExprId g, const ExprPool& pool) {
  if (auto gen = exp_case::collect_radicals(g, pool)) {
    exp_case::GeneratorField f = exp_case::generator_field(*gen);
    NumberField k(f.minpoly);
    return Prepared{gen, std::move(f), std::move(k)};
  }
  if (exp_case::contains_radical(g, pool)) return std::nullopt;
  const QList z{BigRat(), BigRat(BigInt(1))};
  return Prepared{std::nullopt, {z, {}}, NumberField(z)};
}
// Elements of Q as Q[z]/(z) have no generator term to print.
exp_case::RadicalGenerator printer(const Prepared& p) {
  return p.gen ? *p.gen : exp_case::RadicalGenerator{exp_case::RadicalGenerator::Kind::SquareRoot};
}
std::optional<exp_case::KRatio> to_field(ExprId g, ExprId x, const Prepared& p,
                                         const ExprPool& pool) {
  return exp_case::expr_to_kpoly(g, x, p.field, p.k, pool);
}

std::optional<ExprId> antiderivative_in_k(ExprId g, ExprId x, const ExprPool& pool) {
  auto p = prepare(g, pool);
  if (!p) return std::nullopt;
  auto q = to_field(g, x, *p, pool);
  if (!q) return std::nullopt;
  auto s = rational_rde::solve_over_number_field(p->k, {}, q->num, q->den);
  if (!s.answered()) return std::nullopt;
  return exp_case::kpoly_ratio_to_expr(s.value().num, s.value().den, x, printer(*p), pool);
}

std::optional<ExprId> integrate_rational_in_k(ExprId g, ExprId x, const ExprPool& pool) {
  auto p = prepare(g, pool);
  if (!p) return std::nullopt;
  auto q = to_field(g, x, *p, pool);
  if (!q) return std::nullopt;
  auto r = k_rational_integrate::integrate(p->k, p->gen, q->num, q->den);
  if (!r) return std::nullopt;
  const exp_case::RadicalGenerator pr = printer(*p);
  std::vector<ExprId> terms;
  if (KPoly::degree(r->N) >= 0)
    terms.push_back(exp_case::kpoly_ratio_to_expr(r->N, r->D, x, pr, pool));
  for (const auto& lt : r->logs) {
    const ExprId c = exp_case::field_elem_to_expr(lt.c, pr, pool);
    const ExprId a = exp_case::field_elem_to_expr(lt.alpha, pr, pool);
    const ExprId arg = is_int(a, pool, 0) ? x : pool.add({x, pool.mul({pool.integer(-1), a})});
    terms.push_back(pool.mul({c, pool.func("log", {arg})}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// The coefficients' values in Q(x), read once where a coefficient is
// written in x and rationals; nothing for the others (a symbolic constant,
// a radical, a function of x, a base integral with a logarithm), which are
// tested through the simplifier.
using ExactCoeffs = std::vector<std::optional<RatFn>>;

// Coefficients with integers past 64 bits are not read: the residue test
// leaves them to the expression route (which declines them), and reading
// them cost more than the tests it would spare.
ExactCoeffs read_exact(const std::vector<ExprId>& c, ExprId x, const ExprPool& pool) {
  ExactCoeffs e(c.size());
  for (std::size_t i = 0; i < c.size(); ++i)
    if (tower::written_in_qx(c[i], x, pool, true)) e[i] = tower::qx_read(c[i], x, pool);
  return e;
}

// u'/u in Q(x) for u that written_in_qx accepts and that is not constant.
std::optional<RatFn> exact_log_derivative(ExprId u, ExprId x, const ExprPool& pool) {
  auto U = tower::qx_read(u, x, pool);
  if (!U || U->is_zero()) return std::nullopt;
  RatFn dU = RatFn::derivative(*U);
  if (dU.is_zero()) return std::nullopt;
  return RatFn::mul(dU, *RatFn::recip(*U));
}

bool coeff_is_zero(const std::vector<ExprId>& c, const ExactCoeffs& e, std::size_t i,
                   const ExprPool& pool) {
  return e[i] ? e[i]->is_zero() : is_int(c[i], pool, 0);
}

std::size_t top_degree(const std::vector<ExprId>& c, const ExactCoeffs& e, std::size_t len,
                       const ExprPool& pool) {
  for (std::size_t i = len; i-- > 0;)
    if (!coeff_is_zero(c, e, i, pool)) return i;
  return 0;
}

ExprId generator_power(ExprId t, std::size_t n, const ExprPool& pool) {
  return n == 1 ? t : pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(n)));
}

std::expected<ExprId, IntegrateError> differentiate(ExprId u, ExprId x, const ExprPool& pool) {
  auto d = diff::diff(u, x, pool);
  if (!d)
    return std::unexpected(NotImplemented{
        fmt::format("could not differentiate {}: {}", show(pool, u), d.error().message())});
  return d->value;
}

// u'/u of u = x (den x monic, num 1).
bool is_one_over_x(const RatFn& eta) {
  return eta.num.size() == 1 && eta.num[0] == BigRat(BigInt(1)) && eta.den.size() == 2 &&
         eta.den[0].is_zero();
}

// u' and u'/u as the simplifier writes them, made once per level on first
// use: the log-derivative test, the descent at every degree and the residue
// test's fallback all take the same two expressions.
class LogDerivativeForms {
 public:
  LogDerivativeForms(ExprId u, ExprId x, const ExprPool& pool) : u_(u), x_(x), pool_(pool) {}
  LogDerivativeForms(const LogDerivativeForms&) = delete;
  LogDerivativeForms& operator=(const LogDerivativeForms&) = delete;
  // u', or why u could not be differentiated.
  const std::expected<ExprId, IntegrateError>& du() {
    if (!du_) {
      auto d = differentiate(u_, x_, pool_);
      du_.emplace(d ? std::expected<ExprId, IntegrateError>(simp(*d, pool_))
                    : std::unexpected(std::move(d.error())));
    }
    return *du_;
  }
  // u'·u^(−1); only after du() has a value.
  ExprId eta() {
    if (!eta_) eta_ = simp(pool_.mul({*du(), pool_.pow(u_, pool_.integer(-1))}), pool_);
    return *eta_;
  }
  // Whether u is shown not constant through u': read as a nonzero element
  // of Q(x), or shown nonzero by factor_not_zero (a parameter taken
  // generic). u = 2 + (log(2) + log(3) − log(6))·x is not: log(u) is a
  // constant, and a step that divides by u' or a verdict that takes log(u)
  // for transcendental has no ground.
  bool nonconstant() {
    if (!nonconstant_) {
      const auto& d = du();
      bool shown = false;
      if (d) {
        if (auto q = RatFn::from_expr(*d, x_, pool_); q && !poly_rde::trim(q->den).empty())
          shown = !poly_rde::trim(q->num).empty();
        else
          shown = factor_not_zero(*d, pool_);
      }
      nonconstant_ = shown;
    }
    return *nonconstant_;
  }

 private:
  ExprId u_, x_;
  const ExprPool& pool_;
  std::optional<std::expected<ExprId, IntegrateError>> du_;
  std::optional<ExprId> eta_;
  std::optional<bool> nonconstant_;
};

// (true, w) when A = w·u'/u with w free of x. When A and u'/u lie in Q(x)
// a ratio that is not constant there is refused without the simplifier; a
// constant one is still confirmed and written by it, because where the
// simplifier keeps a constant ratio unreduced the integral takes the other
// road below, and the answers keep the form they had.
std::pair<bool, ExprId> log_derivative_ratio(ExprId A, const std::optional<RatFn>& a,
                                             const std::optional<RatFn>& eta,
                                             LogDerivativeForms& forms, ExprId u, ExprId x,
                                             const ExprPool& pool) {
  if (a && eta) {
    // u = x: a·x is constant exactly when a is c/x (or zero).
    if (is_one_over_x(*eta)) {
      if (!a->is_zero() && !(a->num.size() == 1 && a->den.size() == 2 && a->den[0].is_zero()))
        return {false, 0};
    } else {
      const RatFn w = RatFn::mul(*a, *RatFn::recip(*eta));
      if (w.num.size() > 1 || w.den.size() != 1) return {false, 0};
    }
  }
  // u' is not zero where u'/u has a value in Q(x); elsewhere A·u/u' is
  // only a ratio where u' is shown nonzero.
  const auto& d = forms.du();
  if (!d || (!eta && !forms.nonconstant())) return {false, 0};
  const ExprId w = simp(pool.mul({A, u, pool.pow(*d, pool.integer(-1))}), pool);
  return {tower::is_free_of(w, x, pool), w};
}

// c_{n−1} − n·I·u'/u in Q(x), when c_{n−1} and u'/u lie in it and I is a
// polynomial written term by term.
std::optional<RatFn> lowered_in_qx(const std::optional<RatFn>& c, ExprId I, std::size_t n,
                                   const std::optional<RatFn>& eta, ExprId x,
                                   const ExprPool& pool) {
  if (!c || !eta) return std::nullopt;
  // Only I written as a sum of c·x^k with word-size numbers is read: the
  // general reader and integers past 64 bits cost more than the tests the
  // value would spare (the simplifier's memo serves those).
  auto iq = tower::qx_read_polynomial(I, x, pool, true);
  if (!iq) return std::nullopt;
  const BigRat nq{BigInt(static_cast<long>(n))};
  // u = x: c − n·I/x on polynomials when c is one and I has no constant
  // term (no gcd).
  if (is_one_over_x(*eta) && c->den.size() == 1 && iq->den.size() == 1 &&
      (iq->num.empty() || iq->num[0].is_zero())) {
    QList d = c->num;
    if (d.size() + 1 < iq->num.size()) d.resize(iq->num.size() - 1);
    for (std::size_t k = 1; k < iq->num.size(); ++k) d[k - 1] -= nq * iq->num[k];
    return RatFn::from_poly(poly_rde::trim(std::move(d)));
  }
  // n·(I·u'/u): a constant factor keeps the normal form.
  RatFn p = RatFn::mul(*iq, *eta);
  p.num = dense::scale(p.num, nq);
  return RatFn::sub(*c, p);
}

// f = Σ_{k<len} c_k·t^k integrated from the top degree down. c holds the
// coefficients as the integrands handed to the base-field integrator, e
// their values in Q(x) where they have one (the zero tests and the
// log-derivative test use them; a coefficient made by the descent has one
// when the integral it was made from lies in Q(x)), eta u'/u in Q(x) when
// u lies in it, forms u' and u'/u as the simplifier writes them.
IntegrateResult integrate_log_poly(const risch::Integrator& in, std::vector<ExprId> c,
                                   ExactCoeffs e, std::size_t len, ExprId t, ExprId u,
                                   const std::optional<RatFn>& eta, LogDerivativeForms& forms,
                                   ExprId x, const ExprPool& pool,
                                   std::vector<RewriteStep>& steps) {
  if (len == 0) return pool.integer(0);
  const std::size_t n = top_degree(c, e, len, pool);
  if (n == 0) {
    // A constant term zero in Q(x) but written otherwise has the integral
    // 0 at once. The Integer 0 still takes the road below (∫ 1, times 0):
    // the answers' derivations show those steps.
    if (e[0] && e[0]->is_zero() && !is_int(c[0], pool, 0)) return pool.integer(0);
    const ExprId c0 = simp(c[0], pool);
    const auto [kf, R] = exp_case::split_constant_factor(c0, x, pool);
    auto r = log_case::integrate_base(in, R, t, x, pool, steps, false);
    if (!r) return verdict_with_factor(std::move(r), kf, c0, pool);
    return exp_case::mul_unless_one(kf, *r, pool);
  }
  const ExprId lc = simp(c[n], pool);
  if (!e[n] && is_int(lc, pool, 0))
    return integrate_log_poly(in, std::move(c), std::move(e), n, t, u, eta, forms, x, pool, steps);
  const auto [v, A] = exp_case::split_constant_factor(lc, x, pool);
  std::optional<RatFn> a;
  if (auto vq = e[n] ? number_of(v, pool) : std::nullopt; vq && !vq->is_zero()) {
    // A constant factor keeps the normal form.
    a = *e[n];
    if (!(*vq == BigRat(BigInt(1)))) a->num = dense::scale(a->num, BigRat(BigInt(1)) / *vq);
  }
  const ExprId np1 = pool.integer_i64(static_cast<std::int64_t>(n + 1));
  auto shortcut_term = [&](ExprId w) {
    const ExprId K = simp(pool.mul({v, w, pool.pow(np1, pool.integer(-1))}), pool);
    const ExprId P = pool.pow(t, np1);
    return is_int(K, pool, 1) ? P : pool.mul({K, P});
  };
  using Lowered = std::pair<std::vector<ExprId>, ExactCoeffs>;
  // The next coefficient c_{n-1} − n·I·u'/u is the integrand the base-field
  // integrator gets at the next degree, so it is written as the simplifier
  // writes it (a form written back from Q(x) would change that answer's
  // form). Its value is kept in Q(x) too where c_{n-1}, I and u'/u lie in
  // it: the zero test and the log-derivative test at the next degree are
  // then exact, and an exact zero is written 0 without the simplifier.
  auto lowered = [&](ExprId I) -> std::expected<Lowered, IntegrateError> {
    std::vector<ExprId> q(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
    ExactCoeffs qe(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(n));
    qe[n - 1] = lowered_in_qx(qe[n - 1], I, n, eta, x, pool);
    if (qe[n - 1] && qe[n - 1]->is_zero()) {
      q[n - 1] = pool.integer(0);
      return Lowered{std::move(q), std::move(qe)};
    }
    const auto& du = forms.du();
    if (!du) return std::unexpected(du.error());
    // u'/u first: the nodes are made in the order the printed answers'
    // operands follow.
    const ExprId eta_e = forms.eta();
    const ExprId J =
        simp(pool.mul({pool.integer_i64(-static_cast<std::int64_t>(n)), I, eta_e}), pool);
    // 0 + J is simplified too: the simplifier's value is not always its own
    // fixed point (it can leave a factor 1 that a second run removes).
    q[n - 1] = simp(pool.add({q[n - 1], J}), pool);
    return Lowered{std::move(q), std::move(qe)};
  };
  if (auto [ok, w] = log_derivative_ratio(A, a, eta, forms, u, x, pool); ok) {
    const ExprId Q = shortcut_term(w);
    auto R = integrate_log_poly(in, c, e, n, t, u, eta, forms, x, pool, steps);
    if (!R) return R;
    const ExprId F = simp_into(is_int(*R, pool, 0) ? Q : pool.add({Q, *R}), pool, steps);
    steps.push_back(make_step("risch_log_deriv_poly", lc, F));
    return F;
  }
  // The split of a sum into the operands that are constant multiples of
  // u'/u and the rest follows how the coefficient is written: it stays on
  // the expression's operands, tested by the simplifier (reading each
  // operand into Q(x) cost more than the test).
  if (auto ops = pool.as_add(A)) {
    std::vector<ExprId> W, B;
    for (ExprId o : *ops) {
      auto [ok, w] = log_derivative_ratio(o, std::nullopt, eta, forms, u, x, pool);
      (ok ? W : B).push_back(ok ? w : o);
    }
    if (!W.empty() && !B.empty()) {
      const ExprId sW = W.size() == 1 ? W[0] : pool.add(W);
      const ExprId sB = B.size() == 1 ? B[0] : pool.add(B);
      const ExprId Q = shortcut_term(sW);
      ExprId M = pool.integer(0);
      Lowered q{std::vector<ExprId>(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n)),
                ExactCoeffs(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(n))};
      if (!is_int(sB, pool, 0)) {
        auto r = log_case::integrate_base(in, sB, t, x, pool, steps, true);
        if (!r) return verdict_with_factor(std::move(r), v, lc, pool);
        const ExprId N = simp(exp_case::mul_unless_one(v, *r, pool), pool);
        M = is_int(N, pool, 1) ? generator_power(t, n, pool)
                               : pool.mul({N, generator_power(t, n, pool)});
        auto ql = lowered(N);
        if (!ql) return std::unexpected(std::move(ql.error()));
        q = std::move(*ql);
      }
      auto R = integrate_log_poly(in, std::move(q.first), std::move(q.second), n, t, u, eta, forms,
                                  x, pool, steps);
      if (!R) return R;
      std::vector<ExprId> keep;
      for (ExprId e2 : {Q, M, *R})
        if (!is_int(e2, pool, 0)) keep.push_back(e2);
      const ExprId S = keep.empty() ? pool.integer(0) : keep.size() == 1 ? keep[0] : pool.add(keep);
      return simp_into(S, pool, steps);
    }
  }
  auto r = log_case::integrate_base(in, A, t, x, pool, steps, true);
  if (!r) return verdict_with_factor(std::move(r), v, lc, pool);
  const ExprId I = simp(exp_case::mul_unless_one(v, *r, pool), pool);
  ExprId L = generator_power(t, n, pool);
  if (!is_int(I, pool, 1)) L = pool.mul({I, L});
  auto q = lowered(I);
  if (!q) return std::unexpected(std::move(q.error()));
  auto R = integrate_log_poly(in, std::move(q->first), std::move(q->second), n, t, u, eta, forms, x,
                              pool, steps);
  if (!R) return R;
  const ExprId F = simp_into(is_int(*R, pool, 0) ? L : pool.add({L, *R}), pool, steps);
  steps.push_back(make_step("risch_log_ibp", lc, F));
  return F;
}

IntegrateError residue_verdict(ExprId u, const ExprPool& pool) {
  return NonElementary{fmt::format(
      "∫ Σ c_k·log({})^k dx: the top coefficient has a K-irrational pole whose residue is not a "
      "constant multiple of the tower generator's logarithmic derivative — eq (18) (primitive "
      "case) has no solution, so the integral is non-elementary (dilogarithm-type)",
      show(pool, u))};
}

// The test over K = Q on the coefficients' values in Q(x), when every
// coefficient up to the top and u lie in it. Nothing when they do not (the
// expression route decides then, over the field of the integer radicals);
// otherwise the verdict, or none. Integers past 64 bits are left to the
// expression route, which declines them (its field conversion takes
// word-size integers only): such coefficients and u are not read.
std::optional<std::optional<IntegrateError>> residue_test_in_qx(const ExactCoeffs& e, std::size_t n,
                                                                const std::optional<RatFn>& eta,
                                                                ExprId u, const ExprPool& pool) {
  if (!eta) return std::nullopt;
  for (std::size_t k = 0; k <= n; ++k)
    if (!e[k]) return std::nullopt;
  const std::optional<IntegrateError> none;
  // A zero top coefficient proves nothing.
  const RatFn& a = *e[n];
  if (a.is_zero()) return none;
  const NumberField q(QList{BigRat(), BigRat(BigInt(1))});
  auto r = rational_rde::over_k_helper(q, exp_case::embed(a.num), exp_case::embed(a.den),
                                       exp_case::embed(eta->num), exp_case::embed(eta->den),
                                       static_cast<std::int64_t>(n));
  if (!r.answered() || r.value().kind != rational_rde::TopCoefficient::Kind::NoSolution)
    return none;
  return std::optional<IntegrateError>{residue_verdict(u, pool)};
}

// A top coefficient whose equation y' + (n+1)·c·u'/u = c_n has no solution
// in K(x), K the field of its integer radicals, proves the integral
// non-elementary. Anything undecided gives no verdict; a budget stop is
// thrown.
std::optional<IntegrateError> residue_test(const std::vector<ExprId>& c, const ExactCoeffs& e,
                                           std::size_t n, ExprId u, const std::optional<RatFn>& eta,
                                           LogDerivativeForms& forms, ExprId x,
                                           const ExprPool& pool) {
  if (auto v = residue_test_in_qx(e, n, eta, u, pool)) return std::move(*v);
  // The fallback for what Q(x) does not hold: coefficients with integer
  // radicals (the field K above), symbolic constants, u of the tower below.
  const ExprId lc = simp(c[n], pool);
  const auto [v, A] = exp_case::split_constant_factor(lc, x, pool);
  auto p = prepare(A, pool);
  if (!p) return std::nullopt;
  auto a = to_field(A, x, *p, pool);
  if (!a) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) {
    // Zero exactly where the coefficient has a value in Q(x).
    if (e[k] && e[k]->is_zero()) continue;
    const ExprId ck = simp(c[k], pool);
    if (is_int(ck, pool, 0)) continue;
    if (!to_field(exp_case::split_constant_factor(ck, x, pool).second, x, *p, pool))
      return std::nullopt;
  }
  const auto& du = forms.du();
  if (!du || (!eta && is_int(*du, pool, 0))) return std::nullopt;
  const ExprId eta_e = forms.eta();
  auto ef = to_field(eta_e, x, *p, pool);
  if (!ef) return std::nullopt;
  auto r = rational_rde::over_k_helper(p->k, a->num, a->den, ef->num, ef->den,
                                       static_cast<std::int64_t>(n));
  if (!r.answered() || r.value().kind != rational_rde::TopCoefficient::Kind::NoSolution)
    return std::nullopt;
  // The test was on A: it is one on c_n = v·A only where v is not zero.
  if (!factor_not_zero(v, pool)) return std::nullopt;
  return residue_verdict(u, pool);
}

}  // namespace

namespace log_case {

namespace {

bool applies_at(ExprId e, ExprId x, const ExprPool& pool, walk::NodeMemo<bool>& memo) {
  return memo.get(e, [&]() -> bool {
    auto is_log = [&](ExprId g) {
      return unary(g, pool) == std::optional<std::string_view>("log");
    };
    if (auto p = pool.as_pow(e)) {
      if (is_log(p->first)) {
        auto n = exp_case::eval_small_integer(p->second, pool, 8);
        if (n && *n >= 2) return true;
      }
      if (auto m = pool.as_mul(p->first)) {
        if (auto n = exp_case::eval_small_integer(p->second, pool, 8)) {
          for (ExprId f : *m)
            if (applies_at(tower::pow_small(f, *n, pool), x, pool, memo)) return true;
          return false;
        }
      }
      return applies_at(p->first, x, pool, memo) || applies_at(p->second, x, pool, memo);
    }
    if (auto m = pool.as_mul(e)) {
      bool has_log = false;
      for (ExprId g : *m) has_log = has_log || is_log(g);
      for (ExprId g : *m) {
        if (tower::is_free_of(g, x, pool)) continue;
        if (is_log(g)) continue;
        if (has_log) return true;
        break;
      }
      for (ExprId g : *m)
        if (applies_at(g, x, pool, memo)) return true;
      return false;
    }
    if (auto a = pool.as_add(e)) {
      for (ExprId g : *a)
        if (applies_at(g, x, pool, memo)) return true;
    }
    return false;
  });
}

}  // namespace

bool applies(ExprId e, ExprId x, const ExprPool& pool) {
  walk::NodeMemo<bool> memo(&budget::poll);
  return applies_at(e, x, pool, memo);
}

IntegrateResult integrate_base(const risch::Integrator& in, ExprId g, ExprId t, ExprId x,
                               const ExprPool& pool, std::vector<RewriteStep>& steps,
                               bool reject_generator) {
  auto rejected = [&](ExprId e) { return reject_generator && exp_case::depends_on(e, t, pool); };
  const ExprId G = simp(g, pool);
  if (is_int(G, pool, 0)) return pool.integer(0);
  {
    std::vector<RewriteStep> local;
    auto r = in.integrate_by_rules(G, x, pool, local);
    if (r) {
      const ExprId E = simp(*r, pool);
      if (!rejected(E)) {
        for (RewriteStep& s : local) steps.push_back(std::move(s));
        return E;
      }
    } else if (!r.error().is<NotImplemented>()) {
      return r;
    }
  }
  if (auto r = in.integrate_rational(G, x, pool)) {
    const ExprId E = simp(*r, pool);
    if (!rejected(E)) return E;
  }
  if (auto r = antiderivative_in_k(G, x, pool)) {
    const ExprId E = simp(*r, pool);
    if (!rejected(E)) return E;
  }
  if (auto r = integrate_rational_in_k(G, x, pool)) {
    const ExprId E = simp(*r, pool);
    if (!rejected(E)) return E;
  }
  const integrate::LogBaseScope guard(in, {G, t, x});
  if (!guard.inserted())
    return not_impl("lower-tower integration would re-enter the active log generator");
  auto d = in.integrate(G, x, pool);
  if (budget::is_cancelled()) budget::stop(BudgetError(BudgetError::Cancelled{}));
  if (!d) {
    if (d.error().is<NonElementary>()) return std::unexpected(d.error());
    return not_impl(
        fmt::format("integrate_base: {} is not integrable in the base field", show(pool, G)));
  }
  const ExprId E = simp(d->value, pool);
  if (rejected(E))
    return not_impl(fmt::format(
        "integrate_base: integral of {} introduces the current log generator", show(pool, G)));
  return E;
}

}  // namespace log_case

IntegrateResult integrate_log_tower(const risch::Integrator& in, ExprId f, const TowerLevel& level,
                                    ExprId x, const ExprPool& pool,
                                    std::vector<RewriteStep>& steps) {
  if (level.kind != TowerLevel::Log)
    return not_impl("integrate_log_tower called with non-Log level");
  const ExprId u = level.arg, t = level.term;
  auto coeffs = tower::poly_coeffs(f, t, pool);
  if (!coeffs) {
    return not_impl(fmt::format("could not decompose {} as a polynomial in log({})", show(pool, f),
                                show(pool, u)));
  }
  std::vector<ExprId> c = std::move(*coeffs);
  // The coefficients are read into Q(x) wherever they lie in it, so that
  // their zero tests are exact; the tests that need u'/u in Q(x) too take
  // them only when u lies in it (with u of the tower below, log(log(x)),
  // those stay on expressions).
  const std::optional<RatFn> eta =
      tower::written_in_qx(u, x, pool, true) ? exact_log_derivative(u, x, pool) : std::nullopt;
  ExactCoeffs e = read_exact(c, x, pool);
  while (!c.empty() && coeff_is_zero(c, e, c.size() - 1, pool)) {
    c.pop_back();
    e.pop_back();
  }
  if (c.empty()) c.push_back(pool.integer(0));
  if (c.size() == 1) return log_case::integrate_base(in, c[0], t, x, pool, steps, false);
  const std::size_t n = top_degree(c, e, c.size(), pool);
  LogDerivativeForms forms(u, x, pool);
  // Every verdict from here on, the residue test's and those of the
  // descent (a coefficient's integral that is not elementary), treats t as
  // transcendental over the coefficients' field, which needs u not constant:
  // exact where u'/u lies in Q(x), otherwise u' shown nonzero, or no verdict
  // (u = (x + 1)² − x² − 2x is 1, and t = 0).
  auto generator_shown = [&] { return eta || forms.nonconstant(); };
  auto unproved = [&] {
    return not_impl(fmt::format(
        "the Risch verdict on ∫ {} dx has no proof: log({}) is not shown transcendental over Q(x)",
        show(pool, f), show(pool, u)));
  };
  if (auto v = residue_test(c, e, n, u, eta, forms, x, pool)) {
    if (!generator_shown()) return unproved();
    return std::unexpected(std::move(*v));
  }
  const std::size_t len = c.size();
  IntegrateResult r =
      integrate_log_poly(in, std::move(c), std::move(e), len, t, u, eta, forms, x, pool, steps);
  if (!r && r.error().is<NonElementary>() && !generator_shown()) return unproved();
  return r;
}

}  // namespace vortanix
