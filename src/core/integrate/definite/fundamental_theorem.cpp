// The fundamental-theorem route: F(b) − F(a) with limits at infinite bounds,
// after the exact pole check, the blow-up search (swept over parameters),
// and the stretch and jump checks of F. The symbol pi is bound to π in every
// evaluation, so bounds like 2·pi take part in every check.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "core/budget/budget.hpp"
#include "core/calculus/gruntz.hpp"
#include "core/calculus/root_sum_branch.hpp"
#include "core/eval/root_sum.hpp"
#include "core/flint/poly.hpp"
#include "core/integrate/definite/definite.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/evaluate.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

std::optional<End> exact_end(ExprId bound, double v, const ExprPool& pool) {
  if (!std::isfinite(v)) return std::nullopt;
  if (auto q = pool.as_rational(bound)) return End{*q, *q, true};
  const double w = 1e-9 * (1 + std::abs(v));
  auto lo = BigRat::from_double(v - w), hi = BigRat::from_double(v + w);
  if (!lo || !hi) return std::nullopt;
  return End{*lo, *hi, false};
}

namespace {

using integrate_error::NotImplemented;

constexpr double kInterior[] = {0.137, 0.371, 0.613, 0.859};
constexpr double kFixed[] = {-2.13, -1.07, -0.43, 0.43, 1.07, 2.13, 3.71};
constexpr double kOther = 1.07;
constexpr std::size_t kMaxParameters = 4;
constexpr std::string_view kFtcRule = "fundamental_theorem_of_calculus";

using simplify::simplified;

std::unexpected<IntegrateError> refuse(std::string text) {
  return std::unexpected(IntegrateError(NotImplemented{std::move(text)}));
}

std::string txt(ExprId e, const ExprPool& pool) { return plain_text(pool, e); }

eval::DoubleBindings with_pi(const ExprPool& pool) {
  return {{residue_theorem::pi_symbol(pool), M_PI}};
}

// The limit reports its stops as its budget error: a refusal stays that
// error (the caller declines), a spent budget or a cancellation goes on as
// the stop (the spent one when the kinds differ), as catch_refusal does.
std::expected<ExprId, LimitError> limit_or_stop(ExprId f, ExprId x, ExprId r,
                                                LimitDirection side, const ExprPool& pool) {
  auto L = budget::catch_refusal([&] { return gruntz::limit(pool, f, x, r, side); });
  if (!L) return std::unexpected(LimitError(limit_error::Budget{L.error()}));
  if (!*L)
    if (const auto* b = L->error().get_if<limit_error::Budget>())
      if (auto spent = budget::spent())
        budget::stop(spent->index() == b->error.index() ? b->error : *spent);
  return std::move(*L);
}

// A one-sided limit that is a finite real number.
bool finite_limit(ExprId f, ExprId x, ExprId r, LimitDirection side, const ExprPool& pool) {
  // A size refusal inside (steps left) declines; a spent budget goes on.
  auto L = limit_or_stop(f, x, r, side, pool);
  if (!L) return false;
  const ExprId v = *L;
  return !contains(v, x, pool) && !has_infinity_or_pole(v, pool) && finite_value(v, pool);
}

// Whether |f| grows at least like 1/|x − r| on the side: the limit of
// (x − r)·f is a nonzero number or infinite. Then ∫ |f| diverges there.
bool grows_like_pole(ExprId f, ExprId x, ExprId r, LimitDirection side, const ExprPool& pool) {
  const ExprId g = pool.mul({pool.add({x, pool.mul({pool.integer(-1), r})}), f});
  // A size refusal inside (steps left) declines; a spent budget goes on.
  auto L = limit_or_stop(g, x, r, side, pool);
  if (!L || contains(*L, x, pool)) return false;
  const ExprId v = simplified(*L, pool);
  const ExprId inf = pool.pos_infinity();
  if (v == inf || is_infinite(v, pool)) return true;
  if (has_infinity_or_pole(v, pool)) return false;
  auto d = finite_value(v, pool);
  return d && *d != 0.0;
}

void collect_symbols(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);

// A value met at a multiple of pi is read in doubles, where tan(pi/2) is a
// large finite number: the value must move no more than pi does when pi is
// moved by a few parts in 10^9 (a pole there moves it by orders).
bool steady_in_pi(ExprId e, const ExprPool& pool) {
  // Every symbol named pi (of any domain) is read as pi.
  std::vector<ExprId> symbols, pis;
  collect_symbols(e, pool, symbols);
  for (ExprId s : symbols)
    if (walk::is_pi_symbol(pool, s)) pis.push_back(s);
  if (pis.empty()) return true;
  auto at = [&](double p) {
    jit::sampler::Bindings b;
    for (ExprId s : pis) b[s] = p;
    return jit::sampler::eval_at(e, b, pool);
  };
  auto v = at(M_PI);
  if (!v || !std::isfinite(*v)) return true;  // the other tests judge it
  for (double p : {M_PI * (1 + 4e-9), M_PI * (1 - 4e-9)}) {
    auto w = at(p);
    if (!w || !std::isfinite(*w) || std::abs(*w - *v) > 1e-6 * (1 + std::abs(*v))) return false;
  }
  return true;
}

// Whether e is real for every real x: built from x and real numbers by sums,
// products, powers with a natural exponent, and exp, sin, cos, atan, sinh,
// cosh, tanh of such (no root, log or quotient, which may be complex or
// undefined somewhere on the line: exp(√(x − 5)) is not real for x < 5).
bool real_on_the_line(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return true;
  if (!contains(e, x, pool)) return finite_value(e, pool).has_value();
  if (pool.as_add(e) || pool.as_mul(e)) {
    std::vector<ExprId> kids;
    expr::append_all_children(pool, e, kids);
    return std::ranges::all_of(kids, [&](ExprId k) { return real_on_the_line(k, x, pool); });
  }
  if (auto p = pool.as_pow(e)) {
    const BigInt* k = pool.integer_view(p->second);
    return k != nullptr && k->sign() > 0 && real_on_the_line(p->first, x, pool);
  }
  if (auto f = pool.func_view(e); f && f->args.size() == 1) {
    static constexpr std::string_view kReal[] = {"exp", "sin", "cos", "atan", "sinh", "cosh", "tanh"};
    return std::ranges::find(kReal, f->head.name()) != std::end(kReal) &&
           real_on_the_line(f->args[0], x, pool);
  }
  return false;
}

// Whether e is shown to have no real zero: a sum of terms, each a positive
// number times even powers of x and exponentials of arguments real on the
// line (so each term is at least 0), one of them without a power of x (so it
// is positive).
bool no_real_zero(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> terms;
  if (auto a = pool.as_add(e))
    terms.assign(a->begin(), a->end());
  else
    terms.push_back(e);
  bool positive = false;
  for (ExprId t : terms) {
    std::vector<ExprId> fs;
    if (auto mm = pool.as_mul(t))
      fs.assign(mm->begin(), mm->end());
    else
      fs.push_back(t);
    std::vector<ExprId> coeff;
    bool power_of_x = false;
    for (ExprId fac : fs) {
      if (!contains(fac, x, pool)) {
        coeff.push_back(fac);
        continue;
      }
      if (auto f = pool.func_view(fac); f && f->head.name() == "exp" &&
                                         !holds_imaginary_unit(fac, pool) &&
                                         real_on_the_line(f->args[0], x, pool))
        continue;
      auto p = pool.as_pow(fac);
      const BigInt* k = p && p->first == x ? pool.integer_view(p->second) : nullptr;
      if (k == nullptr || k->sign() <= 0 || !mpz_even_p(k->raw())) return false;
      power_of_x = true;
    }
    const ExprId c = coeff.empty() ? pool.integer(1) : pool.mul(std::move(coeff));
    auto v = finite_value(c, pool);
    if (!v || !(*v > 1e-9)) return false;
    if (!power_of_x) positive = true;
  }
  return positive;
}

enum class Placement : std::uint8_t { Inside, Outside, Undecided };

// Narrows r, an isolating interval of a simple root of the square-free S, by
// bisection until it lies inside [m, M] or outside it, compared exactly with
// the ends: an interval that meets the range and sticks out of it says
// neither (x^3 - x - 1 has its root 1.3247179572... in an isolating interval
// [1, 2], which [0, 1.324718] cuts), and a rational bound rounded to a double
// may put a root beside it on the wrong side. S keeps one sign between the
// root and an end that is no root, so the sign at the midpoint tells the
// half. Undecided when 256 halvings do not part the root from a bound (it
// lies within the rounding of an irrational bound), or when both ends are
// roots of S.
Placement narrow_against_range(const UniPoly& S, RootInterval& r, const std::optional<End>& m,
                               const std::optional<End>& M) {
  // A root at a rational bound is that bound.
  for (const auto& e : {m, M})
    if (e && e->exact && r.lo <= e->lo && e->lo <= r.hi && S.eval_rational(e->lo).sign() == 0) {
      r.lo = e->lo;
      r.hi = e->lo;
    }
  auto place = [&] {
    if ((M && M->hi < r.lo) || (m && r.hi < m->lo)) return Placement::Outside;
    if ((!m || m->hi <= r.lo) && (!M || r.hi <= M->lo)) return Placement::Inside;
    return Placement::Undecided;
  };
  int s_lo = S.eval_rational(r.lo).sign(), s_hi = S.eval_rational(r.hi).sign();
  for (int k = 0; k < 256 && place() == Placement::Undecided; ++k) {
    budget::poll();
    if (s_lo == 0 && s_hi == 0) return Placement::Undecided;
    BigRat mid = (r.lo + r.hi) / BigRat(BigInt(2));
    const int s = S.eval_rational(mid).sign();
    if (s == 0) {
      r.lo = mid;
      r.hi = std::move(mid);
    } else if (s_hi != 0 ? s == s_hi : s != s_lo) {
      r.hi = std::move(mid);
      s_hi = s;
    } else {
      r.lo = std::move(mid);
      s_lo = s;
    }
  }
  return place();
}

// The exact pole check over [m, M]: the real roots of the denominator after
// the common factor with the numerator is divided out. With a polynomial
// numerator such a root is a pole. Otherwise a rational root is looked at
// from each side inside the interval: a finite limit there is a removable
// singularity (no refusal), growth like 1/|x − r| or faster is a pole, and
// anything else is refused without a claim of divergence; an irrational root
// under a numerator that is not a polynomial is refused the same way.
//
// `rational`: a denominator with rational coefficients is read on a finite
// interval too (it is left to the blow-up search first, which does not look
// within its margin of the ends); `left` is set when such a denominator with
// a real zero was not read.
std::optional<std::string> pole_inside(ExprId f, ExprId x, ExprId lower, ExprId upper, double m,
                                       double M, bool rational, const ExprPool& pool,
                                       bool* left = nullptr) {
  const ExprId g = simplified(f, pool);
  std::vector<ExprId> nums, dens;
  std::vector<ExprId> factors;
  if (auto mm = pool.as_mul(g))
    factors.assign(mm->begin(), mm->end());
  else
    factors.push_back(g);
  for (ExprId fac : factors) {
    if (auto p = pool.as_pow(fac); p && pool.integer_view(p->second) &&
                                   pool.integer_view(p->second)->sign() < 0) {
      dens.push_back(pool.pow(p->first, simplified(pool.mul({pool.integer(-1), p->second}), pool)));
      continue;
    }
    nums.push_back(fac);
  }
  auto product = [&](std::vector<ExprId> v) {
    return v.empty() ? pool.integer(1) : simplified(pool.mul(std::move(v)), pool);
  };
  // On a half-line or the whole line no numeric search looks for poles: a
  // denominator that is not read below (irrational or symbolic
  // coefficients, or not a polynomial) must be shown to have no real zero,
  // or the integral is declined.
  if ((!std::isfinite(m) || !std::isfinite(M)) && !dens.empty()) {
    for (ExprId d : dens) {
      const ExprId base = pool.as_pow(d) ? pool.as_pow(d)->first : d;
      if (!contains(base, x, pool) || UniPoly::from_symbolic_rational(base, x, pool) ||
          no_real_zero(base, x, pool))
        continue;
      return fmt::format(
          "improper integral over [{}, {}]: the denominator factor {} of the integrand may "
          "vanish inside the interval, and its real zeros could not be located; declining "
          "rather than claiming a value or a divergence",
          plain_decimal(m), plain_decimal(M), txt(base, pool));
    }
  }
  const ExprId num = product(std::move(nums)), den = product(std::move(dens));
  // The blow-up search runs on finite intervals only: on a half-line a
  // denominator with rational coefficients (x - 3/2) is read here too.
  const bool half_line = !std::isfinite(m) || !std::isfinite(M);
  auto read = [&](ExprId e) {
    return half_line || rational ? UniPoly::from_symbolic_rational(e, x, pool)
                     : UniPoly::from_symbolic(e, x, pool);
  };
  auto D = read(den);
  if (!D && left != nullptr) {
    // Only one with a real zero is left.
    if (auto R = UniPoly::from_symbolic_rational(den, x, pool); R && R->degree() >= 1) {
      auto zeros = real_roots::isolate(R->poly);
      *left = !zeros || !zeros->complete || !zeros->intervals.empty();
    }
  }
  if (!D || D->degree() <= 0) return std::nullopt;
  auto P = read(num);
  const bool polynomial_numerator = P && P->var == D->var;
  if (polynomial_numerator) {
    if (auto G = UniPoly::gcd(*D, *P); G && G->degree() >= 1) {
      if (auto qr = UniPoly::pseudo_divrem(*D, *G); qr && qr->second.poly.length() == 0)
        D = std::move(qr->first);
    }
  }
  if (D->degree() <= 0) return std::nullopt;
  const std::string unlocated = fmt::format(
      "improper integral over [{}, {}]: the real zeros of the denominator {} of the integrand "
      "could not all be located; declining rather than claiming a value or a divergence",
      plain_decimal(m), plain_decimal(M), txt(den, pool));
  auto roots = real_roots::isolate(D->poly);
  if (!roots || !roots->complete) return unlocated;
  const UniPoly S = D->squarefree_part();
  const auto m_end = exact_end(lower, m, pool), M_end = exact_end(upper, M, pool);
  for (RootInterval r : roots->intervals) {
    Placement at_range = narrow_against_range(S, r, m_end, M_end);
    // An irrational bound that is itself a zero (x^2 - 2 at sqrt(2)) is in
    // the range.
    if (at_range == Placement::Undecided && polynomial_numerator) {
      const ExprId s_expr = S.to_expr(pool);
      for (const auto& [bound, end] : {std::pair{lower, &m_end}, std::pair{upper, &M_end}})
        if (*end && !(*end)->exact && S.var == x) {
          const ExprId at = simplified(pool.substitute(s_expr, {{x, bound}}), pool);
          if (const BigInt* z = pool.integer_view(at); z != nullptr && z->is_zero())
            at_range = Placement::Inside;
        }
    }
    if (at_range == Placement::Undecided)
      return fmt::format(
          "improper integral over [{}, {}]: the denominator {} of the integrand vanishes at {} = "
          "{}, at a bound of the interval to within its rounding, and which side of the bound "
          "the zero lies on was not decided; declining rather than claiming a value or a "
          "divergence",
          plain_decimal(m), plain_decimal(M), txt(den, pool), txt(x, pool),
          plain_decimal(r.lo_f64()));
    if (at_range == Placement::Outside) continue;
    const double l = r.lo_f64(), h = r.hi_f64();
    const std::string where = l == h ? plain_decimal(l)
                                     : fmt::format("in [{}, {}]", plain_decimal(l), plain_decimal(h));
    const std::string pole = fmt::format(
        "improper integral: the integrand has a pole at {} = {}, inside the interval of "
        "integration [{}, {}]. The integral does not converge (or converges only as a principal "
        "value), so the fundamental-theorem difference F(b) - F(a) is not its value",
        txt(x, pool), where, plain_decimal(m), plain_decimal(M));
    if (polynomial_numerator) return pole;
    const std::string undecided = fmt::format(
        "improper integral: the denominator of the integrand vanishes at {} = {}, inside the "
        "interval of integration [{}, {}], and whether the integrand stays bounded there (a "
        "removable singularity) or grows like a pole was not decided; declining rather than "
        "claiming a value or a divergence",
        txt(x, pool), where, plain_decimal(m), plain_decimal(M));
    if (!(r.lo == r.hi)) return undecided;
    const ExprId at = pool.number(r.lo);
    std::vector<LimitDirection> sides;
    // Compared exactly: a root beside a bound has both sides in the range
    // even where their doubles agree.
    if (!(m_end && m_end->exact && r.lo == m_end->lo)) sides.push_back(LimitDirection::Minus);
    if (!(M_end && M_end->exact && r.lo == M_end->lo)) sides.push_back(LimitDirection::Plus);
    for (LimitDirection side : sides) {
      if (finite_limit(g, x, at, side, pool)) continue;
      return grows_like_pole(g, x, at, side, pool) ? pole : undecided;
    }
  }
  return std::nullopt;
}

// A zero beside a bound, inside the range, of a polynomial under a negative
// power (|x − r|^−1, ((x − r)²)^−3/4): the blow-up search keeps a margin from
// the ends, and the antiderivative at the bound is then finite though the
// integral may diverge. A zero exactly at a rational bound is left to the
// value there; one within the margin is declined.
std::optional<std::string> zero_beside_bound(ExprId f, ExprId x, ExprId lower, ExprId upper,
                                             double m, double M, const ExprPool& pool) {
  const auto m_end = exact_end(lower, m, pool), M_end = exact_end(upper, M, pool);
  if (!m_end || !M_end) return std::nullopt;
  const double margin = (M - m) * 0.002;
  std::optional<std::string> out;
  walk::Memo<char> seen;
  walk::post_order(
      f, seen, [] { budget::poll(); },
      [&](ExprId t, std::vector<ExprId>& next) { expr::append_all_children(pool, t, next); },
      [&](ExprId t) {
        auto p = pool.as_pow(t);
        auto q = p ? pool.as_rational(p->second) : std::nullopt;
        if (out || !q || q->sign() >= 0) return char{};
        // |u|, u^k with k > 0: the zeros of u.
        ExprId u = p->first;
        for (;;) {
          if (auto a = pool.func_view(u); a && a->head.name() == "abs" && a->args.size() == 1) {
            u = a->args[0];
            continue;
          }
          if (auto in = pool.as_pow(u)) {
            auto k = pool.as_rational(in->second);
            if (k && k->sign() > 0) {
              u = in->first;
              continue;
            }
          }
          break;
        }
        // A polynomial to an integer power is the pole check's.
        if (u == p->first && q->is_integer()) return char{};
        auto U = UniPoly::from_symbolic_rational(u, x, pool);
        if (!U || U->degree() < 1) return char{};
        auto roots = real_roots::isolate(U->poly);
        if (!roots || !roots->complete) return char{};
        const UniPoly S = U->squarefree_part();
        for (RootInterval r : roots->intervals) {
          const double l = r.lo_f64(), h = r.hi_f64();
          if (!(l <= m + margin || h >= M - margin)) continue;
          const Placement at = narrow_against_range(S, r, m_end, M_end);
          if (at == Placement::Outside) continue;
          if (at == Placement::Inside && r.lo == r.hi &&
              ((m_end->exact && r.lo == m_end->lo) || (M_end->exact && r.lo == M_end->lo)))
            continue;
          out = fmt::format(
              "improper integral over [{}, {}]: the factor {} of the integrand vanishes at {} = "
              "{}, beside a bound of the interval where the search for blow-ups does not look, "
              "and under a negative power; declining rather than claiming a value or a "
              "divergence",
              plain_decimal(m), plain_decimal(M), txt(u, pool), txt(x, pool),
              plain_decimal(r.lo_f64()));
          break;
        }
        return char{};
      });
  return out;
}

// The assignments of the parameter sweep: each parameter in turn over the
// samples, the others at 1.07.
std::vector<NumericBindings> sweep(const std::vector<ExprId>& params, double lo, double hi) {
  const double w = hi - lo;
  std::vector<double> samples;
  for (double c : kInterior) samples.push_back(lo + c * w);
  for (double c : kFixed) samples.push_back(c);
  std::vector<NumericBindings> out;
  for (std::size_t k = 0; k < params.size(); ++k)
    for (double s : samples) {
      NumericBindings b;
      for (std::size_t j = 0; j < params.size(); ++j) b[params[j]] = j == k ? s : kOther;
      out.push_back(std::move(b));
    }
  return out;
}

std::string assignment_text(const std::vector<ExprId>& params, const NumericBindings& b,
                            const ExprPool& pool) {
  std::vector<std::string> parts;
  for (ExprId p : params) parts.push_back(fmt::format("{} = {}", txt(p, pool), plain_decimal(b.at(p))));
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string names(const std::vector<ExprId>& params, const ExprPool& pool) {
  std::vector<std::string> parts;
  for (ExprId p : params) parts.push_back(txt(p, pool));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Every symbol below e, the bound variables of root sums and quantifiers
// included, last child first (the first stray symbol named in a refusal).
void collect_symbols(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  walk::Memo<char> seen;
  std::vector<ExprId> kids;
  walk::post_order(
      e, seen, [] {},
      [&](ExprId t, std::vector<ExprId>& next) {
        kids.clear();
        expr::append_all_children(pool, t, kids);
        next.assign(kids.rbegin(), kids.rend());
      },
      [&](ExprId t) {
        if (pool.kind(t) == NodeKind::Symbol) out.push_back(t);
        return char{};
      });
}

// A polynomial in x with numeric (or pi) coefficients, read off the tree
// without expanding it. Such an integrand has no pole and no blow-up, and its
// antiderivative, polynomial again, is defined and continuous everywhere, so
// the numeric searches can only report overflow of the double evaluation.
bool polynomial_over_numbers(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprId pi = residue_theorem::pi_symbol(pool);
  // The walk stops at the first node that is not of the form.
  struct NotPolynomial {};
  using Step = std::expected<void, NotPolynomial>;
  const auto no = std::unexpected(NotPolynomial{});
  walk::Memo<char> seen;
  auto expand = [&](ExprId t, std::vector<ExprId>& kids) -> Step {
    if (walk::append_sum_or_product_operands(pool, t, kids)) return {};
    return visit(
        pool, t, [](const view::Integer&) -> Step { return {}; },
        [](const view::Rational&) -> Step { return {}; },
        [&](const view::Symbol&) -> Step {
          if (t != x && t != pi) return no;
          return {};
        },
        [&](const view::Pow& p) -> Step {
          const BigInt* n = pool.integer_view(p.exp);
          if (n == nullptr) return no;
          // A nonzero number to a negative power is a coefficient (x/7).
          if (n->sign() < 0) {
            const BigInt* z = pool.integer_view(p.base);
            const bool number =
                pool.kind(p.base) == NodeKind::Rational || (z != nullptr && !z->is_zero());
            if (!number) return no;
            return {};
          }
          kids.push_back(p.base);
          return {};
        },
        [&](const auto&) -> Step { return no; });
  };
  return walk::post_order(e, seen, [] {}, expand, [](ExprId) { return char{}; }).has_value();
}

}  // namespace

bool is_infinite(ExprId e, const ExprPool& pool) {
  const ExprId inf = pool.pos_infinity();
  if (e == inf) return true;
  auto m = pool.as_mul(e);
  if (!m || m->size() != 2) return false;
  const ExprId a = (*m)[0], b = (*m)[1];
  auto minus_one = [&](ExprId t) {
    const BigInt* n = pool.integer_view(t);
    return n != nullptr && *n == -1L;
  };
  return (minus_one(a) && b == inf) || (minus_one(b) && a == inf);
}

std::optional<double> finite_value(ExprId e, const ExprPool& pool) {
  auto v = eval::f64(simplified(e, pool), pool, with_pi(pool));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

std::optional<double> bound_value(ExprId e, const ExprPool& pool) {
  const ExprId s = simplified(e, pool);
  if (s == pool.pos_infinity()) return INFINITY;
  if (is_infinite(s, pool)) return -INFINITY;
  return finite_value(s, pool);
}

bool contains(ExprId e, ExprId t, const ExprPool& pool) {
  if (e == t) return true;
  auto any_child = [&](const auto&) {
    std::vector<ExprId> kids;
    expr::append_all_children(pool, e, kids);
    return std::ranges::any_of(kids, [&](ExprId c) { return contains(c, t, pool); });
  };
  // A bound variable hides t below it.
  auto bound = [&](ExprId var, ExprId body) { return var != t && contains(body, t, pool); };
  return visit(
      pool, e, [&](const view::Add& a) { return any_child(a); },
      [&](const view::Mul& m) { return any_child(m); },
      [&](const view::Pow& p) { return any_child(p); },
      [&](const view::Func& f) { return any_child(f); },
      [&](const view::Piecewise& pw) { return any_child(pw); },
      [&](const view::Predicate& q) { return any_child(q); },
      [&](const view::BigO& o) { return any_child(o); },
      [&](const view::RootSum& r) { return contains(r.poly, t, pool) || bound(r.var, r.body); },
      [&](const view::Forall& q) { return bound(q.var, q.body); },
      [&](const view::Exists& q) { return bound(q.var, q.body); },
      [](const auto&) { return false; });
}

bool has_infinity_or_pole(ExprId e, const ExprPool& pool) {
  if (e == pool.pos_infinity()) return true;
  auto any_child = [&](const auto&) {
    std::vector<ExprId> kids;
    expr::append_all_children(pool, e, kids);
    return std::ranges::any_of(kids, [&](ExprId c) { return has_infinity_or_pole(c, pool); });
  };
  return visit(
      pool, e, [&](const view::Add& a) { return any_child(a); },
      [&](const view::Mul& m) { return any_child(m); },
      [&](const view::Func& f) { return any_child(f); },
      [&](const view::Piecewise& pw) { return any_child(pw); },
      [&](const view::RootSum& r) {
        return has_infinity_or_pole(r.poly, pool) || has_infinity_or_pole(r.body, pool);
      },
      [&](const view::Pow& p) {
        const BigInt* n = pool.integer_view(p.exp);
        const BigInt* z = pool.integer_view(p.base);
        if (n != nullptr && n->sign() < 0 && z != nullptr && z->is_zero()) return true;
        return has_infinity_or_pole(p.base, pool) || has_infinity_or_pole(p.exp, pool);
      },
      [](const auto&) { return false; });
}

std::optional<std::string_view> non_real_reason(ExprId e, const ExprPool& pool) {
  auto v = eval::f64(e, pool, with_pi(pool));
  if (v) {
    if (!std::isfinite(*v)) return "is not a finite real number";
    return std::nullopt;
  }
  if (v.error().is<eval_error::ZeroToNegativePower>())
    return "contains a division by zero (an unresolved pole)";
  if (v.error().is<eval_error::NonFiniteResult>()) return "is not a finite real number";
  // A function without a double evaluation (Ci, Si) stops the evaluation
  // before it meets the rest: a part that evaluates to NaN (log of a
  // negative number), or Ci or Chi of a negative number, is not real either.
  bool non_real = false;
  walk::Memo<char> seen;
  walk::post_order(
      e, seen, [] { budget::poll(); },
      [&](ExprId t, std::vector<ExprId>& next) { expr::append_all_children(pool, t, next); },
      [&](ExprId t) {
        if (non_real) return char{};
        auto w = eval::f64(t, pool, with_pi(pool));
        if ((w && std::isnan(*w)) || (!w && w.error().is<eval_error::NonFiniteResult>()))
          non_real = true;
        if (auto fv = pool.func_view(t);
            fv && fv->args.size() == 1 && (fv->head.name() == "Ci" || fv->head.name() == "Chi"))
          if (auto a = eval::f64(fv->args[0], pool, with_pi(pool)); a && *a < 0) non_real = true;
        return char{};
      });
  if (non_real) return "is not a finite real number";
  return std::nullopt;
}

namespace {
// A log's argument read as A0 + r·A1 with A0 and A1 free of the root r:
// every term holding r holds it once, as a factor (a bare r term too when
// bare_root). Nothing for another shape or an empty A0 or A1.
std::optional<std::pair<ExprId, ExprId>> linear_in_root(ExprId arg, ExprId r, bool bare_root,
                                                        const ExprPool& pool) {
  auto a = pool.as_add(arg);
  if (!a) return std::nullopt;
  std::vector<ExprId> a0, a1;
  for (ExprId term : *a) {
    if (!contains(term, r, pool)) {
      a0.push_back(term);
      continue;
    }
    if (!bare_root && !pool.as_mul(term)) return std::nullopt;
    std::vector<ExprId> rest;
    int seen = 0;
    for (ExprId f : pool.mul_factors(term)) {
      if (f == r) {
        ++seen;
        continue;
      }
      if (contains(f, r, pool)) return std::nullopt;
      rest.push_back(f);
    }
    if (seen != 1) return std::nullopt;
    a1.push_back(rest.empty() ? pool.integer(1) : pool.mul(std::move(rest)));
  }
  if (a0.empty() || a1.empty()) return std::nullopt;
  return std::pair{pool.add(std::move(a0)), pool.add(std::move(a1))};
}

// Where a log's argument A0 + r·A1 meets its cut at y (A1(y) exactly 0,
// A0(y) < 0), the sign of A1 on the side the step points to: one sign at
// three shrinking steps, or nothing.
std::optional<int> side_of_cut(ExprId A0, ExprId A1, ExprId x, ExprId y, double yv, double step,
                               const ExprPool& pool) {
  jit::sampler::Bindings b = with_pi(pool);
  b[x] = yv;
  auto at0 = jit::sampler::eval_at(A0, b, pool), at1 = jit::sampler::eval_at(A1, b, pool);
  if (!at0 || !at1 || !(*at0 < 0) || std::abs(*at1) > 1e-12 * (1 + std::abs(*at0)))
    return std::nullopt;
  const ExprId a1y = simplified(pool.substitute(A1, {{x, y}}), pool);
  if (const BigInt* z = pool.integer_view(a1y); z == nullptr || !z->is_zero()) return std::nullopt;
  int s = 0;
  for (double k : {1.0, 0.1, 0.01}) {
    b[x] = yv + step * k;
    auto v = jit::sampler::eval_at(A1, b, pool);
    if (!v || *v == 0) return std::nullopt;
    if (s != 0 && (*v > 0) != (s > 0)) return std::nullopt;
    s = *v > 0 ? 1 : -1;
  }
  return s;
}

// The one-sided value at y of RootSum(a·r² + b·r + c, r . r·log(A0 + r·A1))
// with complex roots α ± iβ, where A1(y) = 0 and A0(y) < 0: each log meets
// its cut there and takes log|A0| ± iπ by the sign s of Im A = ±β·A1 on the
// side, so the sum is (−b/a)·log|A0(y)| − 2πβ·s. Nothing for another shape
// (the caller goes on without it).
std::optional<ExprId> root_sum_at_cut(ExprId t, ExprId x, ExprId y, double yv, double step,
                                      const ExprPool& pool) {
  auto rs = pool.root_sum_view(t);
  if (!rs) return std::nullopt;
  const ExprId r = rs->var;
  auto R = UniPoly::from_symbolic_rational(rs->poly, r, pool);
  if (!R || R->var != r || R->degree() != 2) return std::nullopt;
  const std::vector<BigInt> c = R->coefficients();
  const BigInt disc = c[1] * c[1] - BigInt(4) * c[2] * c[0];
  if (disc.sign() >= 0) return std::nullopt;
  auto m = pool.as_mul(rs->body);
  if (!m || m->size() != 2) return std::nullopt;
  const ExprId lg = (*m)[0] == r ? (*m)[1] : (*m)[1] == r ? (*m)[0] : r;
  auto fn = pool.func_view(lg);
  if (lg == r || !fn || fn->head.name() != "log" || fn->args.size() != 1) return std::nullopt;
  auto split = linear_in_root(fn->args[0], r, /*bare_root=*/false, pool);
  if (!split) return std::nullopt;
  const auto [A0, A1] = *split;
  auto side = side_of_cut(A0, A1, x, y, yv, step, pool);
  if (!side) return std::nullopt;
  const int s = *side;
  // β = √(−disc)/(2|a|); Σr = −b/a.
  const ExprId beta = pool.mul({pool.pow(pool.integer_big(-disc), pool.rational(1, 2)),
                                pool.number(BigRat(BigInt(1), BigInt(2) * (c[2].sign() < 0 ? -c[2] : c[2])))});
  const ExprId sum_r = pool.number(-BigRat(c[1], c[2]));
  const ExprId minus_a0 = pool.mul({pool.integer(-1), pool.substitute(A0, {{x, y}})});
  return pool.add({pool.mul({sum_r, pool.func("log", {minus_a0})}),
                   pool.mul({pool.integer(s > 0 ? -2 : 2), residue_theorem::pi_symbol(pool), beta})});
}

// The one-sided value at y of RootSum(P, r . c(r)·log(A0 + r·A1)) for P of
// any degree, where A1(y) = 0 and A0(y) < 0: at a root r off the real line
// the log takes log|A0(y)| + iπ·s(r), s(r) the sign of Im(r)·A1 on the
// side; at a real root log|A0(y)| + iπ on both sides. The sum is
// (Σ c(r))·log(−A0(y)) plus that constant, written exactly when the roots
// have radicals here; nothing otherwise.
std::optional<ExprId> root_sum_at_cut_any_degree(ExprId t, ExprId x, ExprId y, double yv,
                                                 double step, const ExprPool& pool) {
  auto rs = pool.root_sum_view(t);
  if (!rs || contains(rs->poly, x, pool)) return std::nullopt;
  const ExprId r = rs->var;
  auto P = root_sum::rational_coefficients(pool, rs->poly, r);
  if (!P || P->size() < 2) return std::nullopt;
  std::vector<ExprId> coeff;
  std::optional<ExprId> arg;
  for (ExprId f : pool.mul_factors(rs->body)) {
    if (!contains(f, x, pool)) {
      coeff.push_back(f);
      continue;
    }
    auto fn = pool.func_view(f);
    if (arg || !fn || fn->head.name() != "log" || fn->args.size() != 1) return std::nullopt;
    arg = fn->args[0];
  }
  if (!arg) return std::nullopt;
  auto c = root_sum::rational_coefficients(
      pool, coeff.empty() ? pool.integer(1) : pool.mul(std::move(coeff)), r);
  if (!c) return std::nullopt;
  auto split = linear_in_root(*arg, r, /*bare_root=*/true, pool);
  if (!split) return std::nullopt;
  const auto [A0, A1] = *split;
  auto side = side_of_cut(A0, A1, x, y, yv, step, pool);
  if (!side) return std::nullopt;
  const int s = *side;
  // With ℓ = −1 and a0 = s·r the branch constant is iπ·Σ c(r)·s(r).
  const std::vector<root_sum_branch::RatPoly> shape{{BigRat(), BigRat(BigInt(s))},
                                                    {BigRat(BigInt(-1))}};
  auto k = root_sum_branch::branch_constant(pool, *P, *c, shape);
  auto total = root_sum::sum_over_roots(*P, *c);
  if (!k || !total) return std::nullopt;
  const ExprId minus_a0 = pool.mul({pool.integer(-1), pool.substitute(A0, {{x, y}})});
  return pool.add({pool.mul({pool.number(*total), pool.func("log", {minus_a0})}), *k});
}
}  // namespace

void collect_parameters(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
  const ExprId inf = pool.pos_infinity(), pi = residue_theorem::pi_symbol(pool);
  auto each = [&](std::span<const ExprId> kids) {
    for (ExprId c : kids) collect_parameters(c, x, pool, out);
  };
  visit(
      pool, e,
      [&](const view::Symbol&) {
        if (e != x && e != inf && e != pi && std::ranges::find(out, e) == out.end())
          out.push_back(e);
      },
      [&](const view::Add& a) { each(a.terms); }, [&](const view::Mul& m) { each(m.factors); },
      [&](const view::Pow& p) { each(std::array{p.base, p.exp}); },
      [&](const view::Func& f) { each(f.args); }, [](const auto&) {});
}

namespace {
std::expected<ExprId, std::string> value_at_bound_from(ExprId F, ExprId x, ExprId y,
                                                       std::optional<LimitDirection> inside,
                                                       const ExprPool& pool,
                                                       bool at_split = false);
}  // namespace

std::expected<ExprId, std::string> value_at_bound(ExprId F, ExprId x, ExprId y,
                                                  const ExprPool& pool) {
  return value_at_bound_from(F, x, y, std::nullopt, pool);
}

namespace {
std::expected<ExprId, std::string> value_at_bound_from(ExprId F, ExprId x, ExprId y,
                                                       std::optional<LimitDirection> inside,
                                                       const ExprPool& pool, bool at_split) {
  // At a point where F may jump, only the one-sided limit is its value there.
  if (at_split) {
    auto usable = [&](ExprId v) {
      auto d = jit::sampler::eval_checked(v, with_pi(pool), pool);
      return !contains(v, x, pool) && !has_infinity_or_pole(v, pool) && d &&
             std::isfinite(*d) && steady_in_pi(v, pool);
    };
    auto L = limit_or_stop(F, x, y, *inside, pool);
    if (L && usable(*L)) return *L;
    // An atan whose argument has its pole at y tends to ±π/2 with the sign
    // of the argument on that side; with those in place the rest of F is
    // read at y by substitution (when it is finite there, unfolded).
    if (auto yv = finite_value(y, pool)) {
      std::unordered_map<ExprId, ExprId> at_pole;
      const double step = 1e-7 * (1 + std::abs(*yv)) * (*inside == LimitDirection::Minus ? -1 : 1);
      walk::pre_order_operands(pool, F, walk::OperandOrder::FirstFirst, [&](ExprId t) {
        if (auto v = root_sum_at_cut(t, x, y, *yv, step, pool)) {
          at_pole[t] = *v;
          return walk::Next::Over;
        }
        if (auto v = root_sum_at_cut_any_degree(t, x, y, *yv, step, pool)) {
          at_pole[t] = *v;
          return walk::Next::Over;
        }
        auto fn = pool.func_view(t);
        if (!fn || fn->head.name() != "atan" || fn->args.size() != 1) return walk::Next::Into;
        jit::sampler::Bindings b = with_pi(pool);
        b[x] = *yv;
        // In doubles the pole may show as a huge finite value.
        if (auto u0 = jit::sampler::eval_checked(fn->args[0], b, pool); u0 && std::abs(*u0) < 1e8)
          return walk::Next::Over;
        double sign = 0;
        for (double k : {1.0, 0.1, 0.01}) {
          b[x] = *yv + step * k;
          auto u = jit::sampler::eval_at(fn->args[0], b, pool);
          if (!u || !(std::abs(*u) > 1e3)) return walk::Next::Over;
          if (sign != 0 && (*u > 0) != (sign > 0)) return walk::Next::Over;
          sign = *u > 0 ? 1 : -1;
        }
        at_pole[t] = pool.mul({pool.rational(sign > 0 ? 1 : -1, 2), residue_theorem::pi_symbol(pool)});
        return walk::Next::Over;
      });
      // F continuous from that side (sign(x)·√|x| at 0, which the limit
      // engine does not take): its unfolded value at y, approached by its
      // values ever closer on the side.
      if (at_pole.empty()) {
        jit::sampler::Bindings b = with_pi(pool);
        b[x] = *yv;
        auto at = jit::sampler::eval_checked(F, b, pool);
        bool approaches = at && std::isfinite(*at);
        double last = INFINITY;
        for (double k : {1e-4, 1e-6, 1e-8, 1e-10}) {
          if (!approaches) break;
          b[x] = *yv + step * k;
          auto near = jit::sampler::eval_checked(F, b, pool);
          const double gap = near ? std::abs(*near - *at) : INFINITY;
          approaches = gap <= last && gap <= 1e-2 * std::sqrt(k) * (1 + std::abs(*at));
          last = gap;
        }
        if (approaches) {
          const ExprId v = simplified(pool.substitute(F, {{x, y}}), pool);
          if (usable(v)) return v;
        }
      }
      if (!at_pole.empty()) {
        const ExprId G = pool.substitute(F, at_pole);
        jit::sampler::Bindings b = with_pi(pool);
        b[x] = *yv;
        if (auto g = jit::sampler::eval_checked(G, b, pool); g && std::isfinite(*g) &&
                                                             std::abs(*g) < 1e8) {
          const ExprId v = simplified(pool.substitute(G, {{x, y}}), pool);
          if (usable(v)) return v;
        }
      }
    }
    return std::unexpected(fmt::format(
        "the antiderivative {} may jump or be singular at {} = {} inside the interval, and its "
        "one-sided limit there from the {} was not established; declining rather than "
        "returning F(b) - F(a) across it",
        txt(F, pool), txt(x, pool), txt(y, pool),
        *inside == LimitDirection::Minus ? "left" : "right"));
  }
  if (is_infinite(y, pool)) {
    const std::string head = fmt::format("improper integral with an infinite bound: lim_{{{}→{}}} {}",
                                         txt(x, pool), txt(y, pool), txt(F, pool));
    auto L = limit_or_stop(F, x, y, LimitDirection::TwoSided, pool);
    if (!L) return std::unexpected(fmt::format("{} : {}", head, L.error().message()));
    if (contains(*L, x, pool))
      return std::unexpected(fmt::format(
          "{} could not be established — it reduced to {}, which still depends on {}. An "
          "unevaluated limit must not be substituted into the fundamental-theorem difference "
          "(both ends would cancel to a finite-looking but meaningless value)",
          head, txt(*L, pool), txt(x, pool)));
    // A symbol the antiderivative does not hold (a register of the limit
    // engine, a RootSum's variable left free) means the limit is not a value.
    std::vector<ExprId> own, got;
    collect_symbols(F, pool, own);
    collect_symbols(*L, pool, got);
    for (ExprId s : got)
      if (std::ranges::find(own, s) == own.end() && s != residue_theorem::pi_symbol(pool) &&
          s != pool.pos_infinity())
        return std::unexpected(fmt::format(
            "{} could not be established — it reduced to {}, which holds the symbol {} that the "
            "antiderivative does not; declining rather than substituting it",
            head, txt(*L, pool), txt(s, pool)));
    if (has_infinity_or_pole(*L, pool))
      return std::unexpected(fmt::format("{} = {} is not finite (the improper integral may diverge)",
                                         head, txt(*L, pool)));
    return *L;
  }
  const ExprId v = pool.substitute(F, {{x, y}});
  if (contains(y, x, pool)) return v;
  // An antiderivative with a removable singularity at the bound ((1 − cos x)/x
  // at 0) is taken by its one-sided limit from inside the interval.
  // A power of zero is looked for before simplifying, which may drop 0·0^-2.
  // The terms of a sum are read one by one too: simplifying the whole sum
  // cancels log(0) − log(0) to 0, where the limit of x·log(x² − 1) − log(x − 1)
  // at 1 is log 2. Only a term whose double value is infinite (or missing) is
  // simplified on its own; 0·log(0) (NaN in doubles) is left to the whole.
  const jit::sampler::Bindings at_pi = with_pi(pool);
  auto finite_at = [&](ExprId e) {
    // Read before simplifying, which folds 0·(√0)⁻¹ to 0: a value that
    // divides by zero or is not finite there is a limit to take, not a value.
    if (auto d = eval::f64(e, pool, with_pi(pool));
        (d && !std::isfinite(*d)) ||
        (!d && (d.error().is<eval_error::ZeroToNegativePower>() ||
                d.error().is<eval_error::NonFiniteResult>())))
      return false;
    const ExprId se = simplified(e, pool);
    if (has_infinity_or_pole(e, pool) || has_infinity_or_pole(se, pool) ||
        holds_function_at_its_pole(e, pool) || holds_function_at_its_pole(se, pool) ||
        non_real_reason(se, pool) || !steady_in_pi(se, pool))
      return false;
    if (auto add = pool.as_add(e))
      for (ExprId t : *add) {
        if (auto d = jit::sampler::eval_at(t, at_pi, pool); d && !std::isinf(*d)) continue;
        const ExprId st = simplified(t, pool);
        if (has_infinity_or_pole(st, pool) || holds_function_at_its_pole(st, pool)) return false;
      }
    return true;
  };
  // The pool folds as it substitutes (0·(√0)⁻¹ becomes 0), so F is also
  // read at the bound's number without folding: a division by zero or a
  // value that is not finite there makes the value a one-sided limit.
  auto undefined_unfolded = [&] {
    auto yv = finite_value(y, pool);
    if (!yv) return false;
    jit::sampler::Bindings b = with_pi(pool);
    b[x] = *yv;
    auto d = jit::sampler::eval_checked(F, b, pool);
    return !d && d.error() == jit::sampler::SampleError::NonFinite;
  };
  if (inside && (!finite_at(v) || undefined_unfolded())) {
    auto one_sided = [&](ExprId G) -> std::optional<ExprId> {
      // A size refusal inside (steps left) declines; a spent budget goes on.
      auto L = limit_or_stop(G, x, y, *inside, pool);
      if (L && !contains(*L, x, pool) && !has_infinity_or_pole(*L, pool) &&
          finite_value(*L, pool) && steady_in_pi(*L, pool))
        return *L;
      return std::nullopt;
    };
    if (auto L = one_sided(F)) return *L;
    // The terms with a finite value at the bound are taken by substitution
    // and the limit is asked of the others only, so that a special function
    // continuous there (Si(x) at 0) does not stop the limit.
    // c·(t₁ + t₂ + …) with c free of x is split as c·t₁ + c·t₂ + ….
    std::vector<ExprId> terms;
    if (auto add = pool.as_add(F)) {
      terms.assign(add->begin(), add->end());
    } else if (auto m = pool.as_mul(F)) {
      std::vector<ExprId> rest;
      std::optional<ExprId> sum;
      for (ExprId fac : *m) {
        if (!sum && pool.as_add(fac))
          sum = fac;
        else
          rest.push_back(fac);
      }
      if (sum && std::ranges::none_of(rest, [&](ExprId c) { return contains(c, x, pool); }))
        for (ExprId t : *pool.as_add(*sum)) {
          std::vector<ExprId> fs = rest;
          fs.push_back(t);
          terms.push_back(pool.mul(std::move(fs)));
        }
    }
    if (!terms.empty()) {
      std::vector<ExprId> regular, singular;
      for (ExprId t : terms) {
        const ExprId tv = pool.substitute(t, {{x, y}});
        const bool finite = finite_at(tv);
        (finite ? regular : singular).push_back(finite ? tv : t);
      }
      if (!regular.empty() && !singular.empty()) {
        if (auto L = one_sided(singular.size() == 1 ? singular[0] : pool.add(singular))) {
          regular.push_back(*L);
          return simplified(pool.add(regular), pool);
        }
      }
    }
  }
  if (contains(v, x, pool))
    return std::unexpected(fmt::format(
        "the antiderivative {} could not be evaluated at {} = {}: the substituted value {} still "
        "depends on {}, so F(b) - F(a) would cancel to a finite-looking but meaningless number",
        txt(F, pool), txt(x, pool), txt(y, pool), txt(v, pool), txt(x, pool)));
  if (inside && !steady_in_pi(simplified(v, pool), pool))
    return std::unexpected(fmt::format(
        "the antiderivative {} at {} = {} is {}, which has a pole there (its value in doubles is "
        "finite only because pi is rounded), and its one-sided limit was not found; declining "
        "rather than returning an undefined value",
        txt(F, pool), txt(x, pool), txt(y, pool), txt(v, pool)));
  return v;
}
}  // namespace

std::expected<Derivation, IntegrateError> fundamental_theorem(ExprId f, ExprId x, ExprId a,
                                                              ExprId b, const ExprPool& pool) {
  const auto va = bound_value(a, pool), vb = bound_value(b, pool);
  // A finite bound without a value would switch every numeric check off.
  for (ExprId bound : {a, b})
    if (!bound_value(bound, pool) && !contains(bound, x, pool))
      return refuse(fmt::format(
          "the bound {} has no numeric value, so the checks for poles and jumps inside the "
          "interval cannot run; declining rather than returning an unchecked difference",
          txt(bound, pool)));
  const bool polynomial = polynomial_over_numbers(f, x, pool);
  bool rational_left = false;
  if (va && vb && !polynomial) {
    const bool up = *va <= *vb;
    if (auto t = pole_inside(f, x, up ? a : b, up ? b : a, std::min(*va, *vb), std::max(*va, *vb),
                             false, pool, &rational_left))
      return refuse(*t);
  }
  // Integrable singularities inside the range split it: each piece's
  // blow-up search keeps its margin from them, and the one-sided limits of
  // F at them decide the value.
  std::vector<SplitPoint> splits;
  if (va && vb && *va != *vb && !polynomial)
    splits = singular_points(f, x, std::min(*va, *vb), std::max(*va, *vb), pool);
  const ExprId range_lo = va && vb && *vb < *va ? b : a, range_hi = range_lo == a ? b : a;
  auto piece_ends = [&] {
    std::vector<ExprId> ends{range_lo};
    for (const SplitPoint& p : splits) ends.push_back(p.at);
    ends.push_back(range_hi);
    return ends;
  };
  if (!polynomial) {
    const std::vector<ExprId> ends = piece_ends();
    for (std::size_t i = 0; i + 1 < ends.size(); ++i)
      if (auto t = blow_up_point(f, x, ends[i], ends[i + 1], {}, pool)) return refuse(*t);
  }
  std::vector<ExprId> params;
  collect_parameters(f, x, pool, params);
  const auto fa = finite_value(a, pool), fb = finite_value(b, pool);
  std::optional<std::pair<double, double>> range;
  if (fa && fb) range = std::pair{std::min(*fa, *fb), std::max(*fa, *fb)};
  std::vector<NumericBindings> assignments;
  if (range && !params.empty() && params.size() <= kMaxParameters)
    assignments = sweep(params, range->first, range->second);
  auto side_condition = [&](const std::string& t, const NumericBindings& bind) {
    return fmt::format(
        "{}. This holds at {}; the answer would be returned for every value of {}, so it is "
        "refused rather than stated without the side condition that keeps the pole outside [{}, "
        "{}]",
        t, assignment_text(params, bind, pool), names(params, pool), plain_decimal(range->first),
        plain_decimal(range->second));
  };
  for (const NumericBindings& bind : assignments)
    if (auto t = blow_up_point(f, x, a, b, bind, pool)) return refuse(side_condition(*t, bind));

  // A budget stop inside is thrown on to integrate_definite's entry, which
  // reports it once; the failure here is never the budget-marked one.
  const Driver in;
  auto r = integrate_nested(in, f, x, pool);
  if (!r) return std::unexpected(std::move(r.error()));
  const ExprId F = r->value;
  std::vector<RewriteStep> steps = std::move(r->steps);
  if (va && vb && *va != *vb) {
    for (const SplitPoint& p : jump_points(F, x, std::min(*va, *vb), std::max(*va, *vb), pool))
      if (std::ranges::none_of(splits, [&](const SplitPoint& q) {
            return std::abs(q.value - p.value) <= 1e-12 * (1 + std::abs(p.value));
          }))
        splits.push_back(p);
    std::ranges::sort(splits, [](const SplitPoint& l, const SplitPoint& h) {
      return l.value < h.value;
    });
  }
  // A jump point at a finite end: F's value there is its limit from inside.
  bool jump_at_lo = false, jump_at_hi = false;
  if (va && vb && *va != *vb) {
    const double lo = std::min(*va, *vb), hi = std::max(*va, *vb);
    // A window around each finite end (on a half-line the other end is
    // infinite, and the window is the end's own).
    const double w = std::isfinite(hi - lo) ? hi - lo : 0;
    auto at = [&](double e) {
      if (!std::isfinite(e)) return false;
      const double half = w > 0 ? w : 1 + std::abs(e);
      return std::ranges::any_of(jump_points(F, x, e - half, e + half, pool), [&](const SplitPoint& p) {
        return std::abs(p.value - e) <= 1e-12 * (1 + std::abs(e));
      });
    };
    jump_at_lo = at(lo);
    jump_at_hi = at(hi);
  }
  // The numeric searches run on each piece, a little inside its ends: a
  // jump at a split point is the pieces' business.
  std::vector<std::pair<double, double>> pieces;
  if (range) {
    const double inset = 1e-9 * (range->second - range->first);
    double from = range->first + (jump_at_lo ? inset : 0);
    for (const SplitPoint& p : splits) {
      pieces.emplace_back(from, p.value - inset);
      from = p.value + inset;
    }
    pieces.emplace_back(from, range->second - (jump_at_hi ? inset : 0));
  }

  if (range && range->second - range->first > 0 && std::isfinite(range->second - range->first) &&
      !(polynomial && polynomial_over_numbers(F, x, pool))) {
    std::vector<ExprId> all = params;
    collect_parameters(F, x, pool, all);
    if (all.size() > kMaxParameters)
      return refuse(fmt::format(
          "the antiderivative {} has {} parameters, too many to search for poles and jumps of it "
          "inside [{}, {}]; declining rather than returning an unchecked difference",
          txt(F, pool), all.size(), plain_decimal(range->first), plain_decimal(range->second)));
    // Parameters are bound to every sweep value in turn, so the checks of F
    // run for integrands with parameters too.
    std::vector<NumericBindings> binds =
        all.empty() ? std::vector<NumericBindings>{{}} : sweep(all, range->first, range->second);
    for (const NumericBindings& bind : binds) {
      budget::poll();
      auto stretch = non_real_stretch(f, x, range->first, range->second, bind, pool);
      for (const auto& [p_lo, p_hi] : pieces) {
        if (stretch) break;
        if (!(p_hi > p_lo)) continue;
        stretch = undefined_stretch(F, f, x, p_lo, p_hi, bind, pool);
        if (!stretch) stretch = jump_search(F, f, x, p_lo, p_hi, bind, pool);
      }
      if (!stretch) continue;
      params = all;
      return refuse(all.empty() ? *stretch : side_condition(*stretch, bind));
    }
  }

  // A zero of a denominator with rational coefficients beside a bound, where
  // the blow-up search does not look: placed exactly.
  if (rational_left && std::isfinite(*va) && std::isfinite(*vb)) {
    const bool up = *va <= *vb;
    if (auto t = pole_inside(f, x, up ? a : b, up ? b : a, std::min(*va, *vb), std::max(*va, *vb),
                             true, pool))
      return refuse(*t);
  }

  if (va && vb && !polynomial && std::isfinite(*va) && std::isfinite(*vb) && *va != *vb) {
    const bool up = *va < *vb;
    if (auto t = zero_beside_bound(f, x, up ? a : b, up ? b : a, std::min(*va, *vb),
                                   std::max(*va, *vb), pool))
      return refuse(*t);
  }

  // The sweeps above sample a few parameter values; a pole that enters the
  // range between them is found here, exactly.
  if (va && vb && *va != *vb) {
    const bool up = *va < *vb;
    if (auto t = parameter_singularity(f, x, up ? a : b, up ? b : a, std::min(*va, *vb),
                                       std::max(*va, *vb), pool))
      return refuse(*t);
  }
  std::optional<LimitDirection> side_b, side_a;
  if (va && vb && *va != *vb) {
    side_b = *vb > *va ? LimitDirection::Minus : LimitDirection::Plus;
    side_a = *vb > *va ? LimitDirection::Plus : LimitDirection::Minus;
  }
  ExprId difference;
  if (splits.empty() && !jump_at_lo && !jump_at_hi) {
    auto Fb = value_at_bound_from(F, x, b, side_b, pool);
    if (!Fb) return refuse(Fb.error());
    auto Fa = value_at_bound_from(F, x, a, side_a, pool);
    if (!Fa) return refuse(Fa.error());
    difference = pool.add({*Fb, pool.mul({pool.integer(-1), *Fa})});
  } else {
    // Σ F(e_{i+1}⁻) − F(e_i⁺) over the pieces, upward, then oriented.
    const std::vector<ExprId> ends = piece_ends();
    std::vector<ExprId> parts;
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
      const bool split_hi = i + 1 < ends.size() - 1 || jump_at_hi;
      const bool split_lo = i > 0 || jump_at_lo;
      auto hi_v = value_at_bound_from(F, x, ends[i + 1], LimitDirection::Minus, pool, split_hi);
      if (!hi_v) return refuse(hi_v.error());
      auto lo_v = value_at_bound_from(F, x, ends[i], LimitDirection::Plus, pool, split_lo);
      if (!lo_v) return refuse(lo_v.error());
      parts.push_back(*hi_v);
      parts.push_back(pool.mul({pool.integer(-1), *lo_v}));
    }
    difference = pool.add(std::move(parts));
    if (range_lo != a) difference = pool.mul({pool.integer(-1), difference});
  }
  Derivation d = simplify::simplify(difference, pool);
  const ExprId dv = d.value;
  if (contains(dv, x, pool))
    return refuse(fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} still depends on {}, so the endpoint "
        "values were not established; declining rather than returning it",
        txt(dv, pool), txt(x, pool)));
  auto not_finite = [&] {
    return refuse(fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} is not finite (it contains ∞ or an "
        "unresolved pole), so it is not the value of the integral over [{}, {}], which may "
        "diverge",
        txt(dv, pool), txt(a, pool), txt(b, pool)));
  };
  if (has_infinity_or_pole(dv, pool)) return not_finite();
  if (va && vb)
    if (auto R = non_real_reason(dv, pool))
      return refuse(fmt::format(
          "improper integral: the fundamental-theorem difference F(b) - F(a) = {} {}, so the "
          "antiderivative is not real and finite across [{}, {}] and the FTC does not apply (the "
          "integral diverges, or converges only as a principal value)",
          txt(dv, pool), *R, txt(a, pool), txt(b, pool)));
  if (holds_function_at_its_pole(dv, pool)) return not_finite();
  RewriteStep& ftc = steps.emplace_back();
  ftc.rule = kFtcRule;
  ftc.before = f;
  ftc.after = dv;
  for (RewriteStep& s : d.steps) steps.push_back(std::move(s));
  return Derivation{dv, std::move(steps)};
}

}  // namespace vortanix::engine
