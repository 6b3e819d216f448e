// Truncated power series of expressions, built bottom-up with coefficient
// recurrences; see series.hpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/calculus/series.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/diff/diff.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/flint/qpoly.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/mpoly.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::series {

namespace {

// Precision beyond which no expansion is attempted: a guard on work the
// caller's order cannot reach anyway (the binding caps the order lower).
constexpr std::int32_t kMaxPrecision = 1 << 21;
// Poles of Γ farther out than this are not unwound into a product.
constexpr std::int64_t kMaxPoleShift = 1 << 12;

bool tiny_at_samples(const ExprPool& pool, ExprId s) {
  std::unordered_map<ExprId, double> at;
  // The parameters in the order the search meets them: the order fixes the
  // sample value each one takes.
  std::vector<ExprId> params;
  calc::any_below(
      pool, s, [](ExprId) { return true; },
      [&](ExprId n) {
        if (auto sym = pool.symbol_view(n); sym && sym->name != "pi" && !pool.is_imaginary_unit(n))
          params.push_back(n);
        return false;
      });
  // A sample off the real domain of a part (acos(−a) at a > 1) is read in
  // complex doubles, or, with no value there either, says nothing; at least
  // one sample must be tiny and none may be large.
  bool seen = false;
  for (double base : {0.7236, 1.3817}) {
    double v = base;
    for (ExprId q : params) {
      at[q] = pool.symbol_view(q)->domain == Domain::Integer ? std::round(v * 3) + 1 : v;
      v += 0.4142;
    }
    auto r = calc::eval(pool, s, at);
    if (!r || std::isnan(*r)) {
      ComplexBindings c;
      for (const auto& [k, d] : at) c.emplace(k, Complex(d, 0.0));
      auto z = eval::eval_complex(pool, s, c);
      if (!z) continue;
      if (!(std::abs(*z) < 1e-10)) return false;
    } else if (!(std::fabs(*r) < 1e-10)) {
      return false;
    }
    seen = true;
  }
  return seen;
}

}  // namespace

// Zero by its form: functions that vanish at 0 (atanh(0), which the
// simplifier leaves written out) of zero, sums of zeros, products with a zero
// factor and no division by zero, positive powers of zero.
bool vanishes_by_form(const ExprPool& pool, ExprId e) {
  if (auto q = pool.as_rational(e)) return q->is_zero();
  return visit(
      pool, e,
      [&](const view::Add& a) {
        for (ExprId c : a.terms)
          if (!vanishes_by_form(pool, c)) return false;
        return true;
      },
      [&](const view::Mul& m) {
        if (calc::has_zero_division(pool, e)) return false;
        for (ExprId c : m.factors)
          if (vanishes_by_form(pool, c)) return true;
        return false;
      },
      [&](const view::Pow& pw) {
        auto q = pool.as_rational(pw.exp);
        return q && q->sign() > 0 && vanishes_by_form(pool, pw.base);
      },
      [&](const view::Func& f) {
        static constexpr std::string_view kOdd[] = {"sin",  "tan",   "sinh",  "tanh", "asin",
                                                    "atan", "asinh", "atanh", "erf",  "Si",
                                                    "Shi",  "sqrt",  "cbrt"};
        return f.args.size() == 1 &&
               std::find(std::begin(kOdd), std::end(kOdd), f.head.name()) != std::end(kOdd) &&
               vanishes_by_form(pool, f.args[0]);
      },
      [](const auto&) { return false; });
}

// sqrt(u) written u^(1/2), the form the power rules write: a difference of
// the two spellings then cancels. (Both are the principal root, so this is
// an identity; cbrt is not, being real on the negative axis.)
ExprId roots_as_powers(const ExprPool& pool, ExprId e) {
  const IdList kids = pool.children(e);
  if (kids.empty()) return e;
  std::vector<ExprId> next;
  bool changed = false;
  for (ExprId c : kids) {
    next.push_back(roots_as_powers(pool, c));
    changed = changed || next.back() != c;
  }
  if (auto f = pool.func_view(e); f && f->head.name() == "sqrt" && next.size() == 1)
    return pool.pow(next[0], pool.rational(1, 2));
  return changed ? expr::with_all_children(pool, e, next) : e;
}

bool is_zero_coefficient(const ExprPool& pool, ExprId id, bool* uncertain) {
  if (auto q = pool.as_rational(id)) return q->is_zero();
  const ExprId s = simplify::simplify(id, pool).value;
  if (auto q = pool.as_rational(s)) return q->is_zero();
  if (vanishes_by_form(pool, s)) return true;
  if (uncertain != nullptr) {
    // A constant whose form did not simplify but whose value is tiny may be
    // an unrecognised zero; with parameters (1 − cos²a − sin²a), tiny at
    // two sets of their values. Reading sqrt as a power, or the
    // trigonometric rules, may yet prove it.
    if (tiny_at_samples(pool, s)) {
      if (const ExprId r = roots_as_powers(pool, s); r != s)
        if (auto q = pool.as_rational(simplify::simplify(r, pool).value); q && q->is_zero())
          return true;
      const ExprId t = simplify::simplify_trig(s, pool).value;
      if (auto q = pool.as_rational(t); q && q->is_zero()) return true;
      *uncertain = true;
    }
  }
  return false;
}

struct Expander::Impl {
  const ExprPool& pool;
  ExprId t;
  std::optional<ExprId> log_t;
  WorkCeiling ceiling;
  std::unordered_map<ExprId, Trunc> memo;
  std::optional<DiffOpError> diff_error;
  std::optional<SeriesStop> stop;
  bool fractional = false;
  ExprId zero, one;

  // t of domain Positive: the expansion is one-sided (t → 0+, as at +∞).
  bool t_positive;

  Impl(const ExprPool& p, ExprId var, std::optional<ExprId> lt, WorkCeiling c)
      : pool(p), t(var), log_t(lt), ceiling(c), zero(p.integer(0)), one(p.integer(1)),
        t_positive(p.symbol_view(var) && p.symbol_view(var)->domain == Domain::Positive) {}

  ExprId simp(ExprId e) const { return simplify::simplify(e, pool).value; }
  // Multiplied out: the coefficients of exp, sin and cos of a series are
  // polynomials in the argument's coefficients, which nest when left factored.
  ExprId expanded(ExprId e) const {
    const ExprId s = simp(e);
    return pool.as_rational(s) ? s : simplify::simplify_expanded(s, pool).value;
  }
  bool is_zero(ExprId e) const {
    auto q = pool.as_rational(e);
    return q && q->is_zero();
  }
  ExprId num(const BigRat& q) const { return pool.number(q); }
  ExprId add(ExprId a, ExprId b) const {
    if (is_zero(a)) return b;
    if (is_zero(b)) return a;
    if (auto qa = pool.as_rational(a))
      if (auto qb = pool.as_rational(b)) return num(*qa + *qb);
    return simp(pool.add({a, b}));
  }
  ExprId mul(ExprId a, ExprId b) const {
    if (is_zero(a) || is_zero(b)) return zero;
    if (a == one) return b;
    if (b == one) return a;
    if (auto qa = pool.as_rational(a))
      if (auto qb = pool.as_rational(b)) return num(*qa * *qb);
    return simp(pool.mul({a, b}));
  }
  ExprId scale(const BigRat& q, ExprId a) const { return mul(num(q), a); }
  // b^e, exact when b is a rational and e a small integer (the simplifier
  // leaves (−1/2)^−1 as it stands).
  ExprId power(ExprId b, ExprId e) const {
    auto qb = pool.as_rational(b);
    auto k = pool.as_integer(e);
    if (qb && k && k->fits_i64() && k->to_i64() >= -64 && k->to_i64() <= 64 &&
        !(qb->is_zero() && k->sign() < 0)) {
      BigRat r(BigInt(1));
      const std::int64_t n = k->to_i64();
      for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i) r *= *qb;
      return num(n < 0 ? BigRat(BigInt(1)) / r : r);
    }
    return simp(pool.pow(b, e));
  }
  // f(g0) for a function of one argument, with the values at 0 (and log at
  // 1) that the simplifier does not fold itself.
  ExprId value_at(std::string_view name, ExprId g0) const {
    if (auto q = pool.as_rational(g0)) {
      if (q->is_zero()) {
        for (std::string_view odd : {"sin", "tan", "sinh", "tanh", "asin", "atan", "asinh", "atanh",
                                     "erf", "sqrt", "cbrt"})
          if (name == odd) return zero;
        for (std::string_view even : {"cos", "cosh", "exp", "erfc"})
          if (name == even) return one;
      }
      if (*q == BigRat(BigInt(1)) && (name == "log" || name == "ln" || name == "acosh")) return zero;
    }
    if (name == "sin" || name == "cos" || name == "tan")
      if (auto v = trig_at_pi_multiple(name, g0)) return *v;
    return simp(pool.func(name, {g0}));
  }

  // sin, cos and tan at q·π with 12·q an integer that is a multiple of 2 or
  // 3 (the multiples of 30° and 45°): 0, ±1/2, ±√2/2, ±√3/2, ±1, and for tan
  // 0, ±√3/3, ±1, ±√3. Nothing at a pole of tan.
  std::optional<ExprId> trig_at_pi_multiple(std::string_view name, ExprId point) const {
    const ExprId g0 = simp(point);
    std::optional<BigRat> q;
    if (walk::is_pi_symbol(pool, g0)) {
      q = BigRat(BigInt(1));
    } else if (auto m = pool.as_mul(g0); m && m->size() == 2) {
      for (std::size_t i = 0; i < 2; ++i)
        if (walk::is_pi_symbol(pool, (*m)[i])) q = pool.as_rational((*m)[1 - i]);
    }
    if (!q) return std::nullopt;
    const BigRat twelve = *q * BigRat(BigInt(12));
    if (!twelve.is_integer()) return std::nullopt;
    const BigInt n24 = twelve.num().tmod(BigInt(24));
    std::int64_t n = n24.to_i64();
    if (n < 0) n += 24;
    if (n % 2 != 0 && n % 3 != 0) return std::nullopt;
    auto root = [&](long k, long num_, long den) {
      // (num/den)·√k
      const ExprId c = pool.rational(num_, den);
      return k == 1 ? c : simp(pool.mul({c, pool.func("sqrt", {pool.integer(k)})}));
    };
    // sin of m·15° for m = 0 … 6.
    auto sin_first = [&](std::int64_t m, long sign) -> ExprId {
      switch (m) {
        case 0: return zero;
        case 2: return root(1, sign, 2);
        case 3: return root(2, sign, 2);
        case 4: return root(3, sign, 2);
        default: return pool.integer(static_cast<std::int32_t>(sign));  // m = 6
      }
    };
    auto sin_of = [&](std::int64_t k) {
      k %= 24;
      const long sign = k >= 12 ? -1 : 1;
      std::int64_t m = k % 12;
      if (m > 6) m = 12 - m;
      return sin_first(m, sign);
    };
    if (name == "sin") return sin_of(n);
    if (name == "cos") return sin_of(n + 6);
    switch (n % 12) {
      case 0: return zero;
      case 2: return root(3, 1, 3);
      case 3: return one;
      case 4: return root(3, 1, 1);
      case 8: return root(3, -1, 1);
      case 9: return pool.integer(-1);
      case 10: return root(3, -1, 3);
      default: return std::nullopt;  // n ≡ 6: a pole
    }
  }

  // The ceiling, cancellation and the budget; a stop is recorded once.
  bool keep_going(std::uint32_t requested = 0, std::uint32_t reached = 0) {
    if (stop) return false;
    if (ceiling && pool.len() > *ceiling) {
      stop = SeriesStop{std::nullopt, requested, reached};
      return false;
    }
    if (budget::is_cancelled()) {
      stop = SeriesStop{BudgetError{BudgetError::Variant{BudgetError::Cancelled{}}}, requested,
                        reached};
      return false;
    }
    if (auto r = budget::tick(); !r) {
      stop = SeriesStop{r.error(), requested, reached};
      return false;
    }
    return true;
  }

  static ExprId coef(const Trunc& s, std::int32_t k, ExprId zero) {
    if (k < s.val) return zero;
    const auto i = static_cast<std::size_t>(k - s.val);
    return i < s.coeffs.size() ? s.coeffs[i] : zero;
  }
  static std::int32_t prec_of(const Trunc& s) {
    return s.val + static_cast<std::int32_t>(s.coeffs.size());
  }
  // The series cut to absolute precision p, leading zeros kept.
  static Trunc cut(Trunc s, std::int32_t p) {
    const std::int32_t n = std::max(0, p - s.val);
    if (static_cast<std::int32_t>(s.coeffs.size()) > n)
      s.coeffs.resize(static_cast<std::size_t>(n));
    return s;
  }
  Trunc constant(ExprId c, std::int32_t p) const {
    Trunc s{0, {}};
    if (p > 0) s.coeffs.assign(static_cast<std::size_t>(p), zero);
    if (p > 0) s.coeffs[0] = c;
    return s;
  }

  // Rational coefficients go through FLINT's series over Q with one common
  // denominator; only the results become pool numbers. Entries c[from …]
  // as the coefficients of x^0, x^1, …, or nothing when one is not a number.
  std::optional<FlintQPoly> dense(const std::vector<ExprId>& c, std::size_t from = 0,
                                  std::size_t shift = 0) const {
    std::vector<BigRat> q(shift, BigRat(BigInt(0)));
    q.reserve(shift + (c.size() > from ? c.size() - from : 0));
    for (std::size_t i = from; i < c.size(); ++i) {
      auto r = pool.as_rational(c[i]);
      if (!r) return std::nullopt;
      q.push_back(std::move(*r));
    }
    return FlintQPoly::from_rationals_common_denominator(q);
  }
  // Coefficients 0 … n − 1 as numbers.
  std::vector<ExprId> numbers(const FlintQPoly& f, std::int32_t n) const {
    std::vector<ExprId> out;
    out.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i) out.push_back(i < f.length() ? num(f.coeff(i)) : zero);
    return out;
  }

  std::optional<Trunc> expand(ExprId e, std::int32_t p) {
    if (p > kMaxPrecision) return std::nullopt;
    if (auto it = memo.find(e); it != memo.end() && prec_of(it->second) >= p)
      return cut(it->second, p);
    if (!keep_going()) return std::nullopt;
    std::optional<Trunc> r = expand_node(e, p);
    // A stop inside a coefficient loop leaves a partial series behind.
    if (stop) return std::nullopt;
    if (r) {
      auto [it, fresh] = memo.try_emplace(e, *r);
      if (!fresh && prec_of(it->second) < prec_of(*r)) it->second = *r;
    }
    return r;
  }

  std::optional<Trunc> expand_node(ExprId e, std::int32_t p) {
    if (e == t) {
      Trunc s{1, {}};
      if (p > 1) s.coeffs.assign(static_cast<std::size_t>(p - 1), zero);
      if (p > 1) s.coeffs[0] = one;
      return s;
    }
    if (!pool.occurs(e, t)) return constant(e, p);
    using R = std::optional<Trunc>;
    return visit(
        pool, e, [&](const view::Add&) { return expand_add(e, p); },
        [&](const view::Mul&) { return expand_mul(e, p); },
        [&](const view::Pow& pw) -> R {
          if (pool.occurs(pw.exp, t))
            return expand(
                pool.func(fn::exp(), {pool.mul({pw.exp, pool.func(fn::log(), {pw.base})})}), p);
          return expand_pow(pw.base, pw.exp, p);
        },
        [&](const view::Func&) { return expand_func(e, p); },
        // piecewise, predicates, quantifiers, BigO, root sums
        [](const auto&) -> R { return std::nullopt; });
  }

  std::optional<Trunc> expand_add(ExprId e, std::int32_t p) {
    std::vector<Trunc> parts;
    std::int32_t val = p;
    for (ExprId term : *pool.as_add(e)) {
      auto s = expand(term, p);
      if (!s) return std::nullopt;
      val = std::min(val, s->val);
      parts.push_back(std::move(*s));
    }
    Trunc r{val, {}};
    for (std::int32_t k = val; k < p && keep_going(); ++k) {
      std::vector<ExprId> terms;
      for (const Trunc& s : parts)
        if (ExprId c = coef(s, k, zero); !is_zero(c)) terms.push_back(c);
      if (terms.size() > 1) {
        BigRat sum(BigInt(0));
        bool rational = true;
        for (ExprId c : terms) {
          auto q = pool.as_rational(c);
          if (!q) {
            rational = false;
            break;
          }
          sum += *q;
        }
        if (rational) {
          r.coeffs.push_back(num(sum));
          continue;
        }
      }
      r.coeffs.push_back(terms.empty()       ? zero
                         : terms.size() == 1 ? terms[0]
                                             : simp(pool.add(std::move(terms))));
    }
    return r;
  }

  // The product of two series, to absolute precision p.
  Trunc times(const Trunc& a, const Trunc& b, std::int32_t p) {
    Trunc r{a.val + b.val, {}};
    if (p - r.val >= 1 && keep_going())
      if (auto x = dense(a.coeffs))
        if (auto y = dense(b.coeffs)) {
          FlintQPoly z;
          FlintQPoly::mullow(z, *x, *y, p - r.val);
          r.coeffs = numbers(z, p - r.val);
          return r;
        }
    for (std::int32_t k = r.val; k < p && keep_going(); ++k) {
      std::vector<ExprId> terms;
      for (std::int32_t i = a.val; i <= k - b.val; ++i) {
        ExprId x = coef(a, i, zero), y = coef(b, k - i, zero);
        if (!is_zero(x) && !is_zero(y))
          terms.push_back(x == one ? y : y == one ? x : pool.mul({x, y}));
      }
      r.coeffs.push_back(
          terms.empty() ? zero : simp(terms.size() == 1 ? terms[0] : pool.add(std::move(terms))));
    }
    return r;
  }

  // sin(A)^k·cos(A)^−k as tan(A)^k, and sinh/cosh as tanh: the quotient
  // expands through tan's own recurrence.
  std::vector<ExprId> pair_tangents(std::vector<ExprId> factors) const {
    struct Seen {
      std::size_t index;
      std::int64_t power;
    };
    auto read = [&](ExprId f, std::string_view& name, ExprId& arg) -> std::optional<std::int64_t> {
      ExprId base = f;
      std::int64_t k = 1;
      if (auto pw = pool.as_pow(f)) {
        auto e = pool.as_integer(pw->second);
        if (!e || !e->fits_i64()) return std::nullopt;
        base = pw->first;
        k = e->to_i64();
      }
      auto fv = pool.func_view(base);
      if (!fv || fv->args.size() != 1) return std::nullopt;
      name = fv->head.name();
      if (name != "sin" && name != "cos" && name != "sinh" && name != "cosh") return std::nullopt;
      arg = fv->args[0];
      return k;
    };
    std::unordered_map<ExprId, Seen> sines, cosines, sinhs, coshs;
    for (std::size_t i = 0; i < factors.size(); ++i) {
      std::string_view name;
      ExprId arg = 0;
      auto k = read(factors[i], name, arg);
      if (!k) continue;
      auto& table = name == "sin" ? sines : name == "cos" ? cosines : name == "sinh" ? sinhs : coshs;
      table.try_emplace(arg, Seen{i, *k});
    }
    std::vector<bool> drop(factors.size(), false);
    std::vector<ExprId> out;
    auto pair = [&](auto& num, auto& den, const char* tan_name) {
      for (auto& [arg, s] : num) {
        auto it = den.find(arg);
        if (it == den.end() || it->second.power != -s.power || drop[s.index] ||
            drop[it->second.index])
          continue;
        drop[s.index] = drop[it->second.index] = true;
        const ExprId t = pool.func(tan_name, {arg});
        out.push_back(s.power == 1 ? t : pool.pow(t, pool.integer_i64(s.power)));
      }
    };
    pair(sines, cosines, "tan");
    pair(sinhs, coshs, "tanh");
    if (out.empty()) return factors;
    for (std::size_t i = 0; i < factors.size(); ++i)
      if (!drop[i]) out.push_back(factors[i]);
    return out;
  }

  std::optional<Trunc> expand_mul(ExprId e, std::int32_t p, bool pair = true) {
    std::vector<ExprId> factors;
    for (ExprId f : *pool.as_mul(e)) factors.push_back(f);
    if (auto paired = pair ? pair_tangents(factors) : factors; paired.size() != factors.size()) {
      if (paired.size() == 1) return expand(paired[0], p);
      return expand(pool.mul(std::move(paired)), p);
    }
    std::vector<std::int32_t> vals;
    std::int64_t total = 0;
    for (ExprId f : factors) {
      auto lead = leading(f);
      if (!lead) return std::nullopt;
      vals.push_back(lead->first);
      total += lead->first;
    }
    if (total > kMaxPrecision || total < -kMaxPrecision) return std::nullopt;
    const auto v = static_cast<std::int32_t>(total);
    if (p <= v) return Trunc{v, {}};
    std::optional<Trunc> acc;
    for (std::size_t i = 0; i < factors.size(); ++i) {
      auto s = expand(factors[i], p - (v - vals[i]));
      if (!s) return std::nullopt;
      // Drop the known-zero low part so the product starts at its valuation.
      Trunc f{vals[i], {}};
      for (std::int32_t k = vals[i]; k < prec_of(*s); ++k) f.coeffs.push_back(coef(*s, k, zero));
      std::int32_t rest = 0;
      for (std::size_t j = i + 1; j < factors.size(); ++j) rest += vals[j];
      acc = acc ? times(*acc, f, p - rest) : f;
      if (!keep_going()) return std::nullopt;
    }
    return cut(*acc, p);
  }

  // The rel coefficients a_0.. (a_0 != 0) of a series of valuation v.
  std::optional<std::vector<ExprId>> normalized(ExprId e, std::int32_t v, std::int32_t n) {
    auto s = expand(e, v + n);
    if (!s) return std::nullopt;
    std::vector<ExprId> a;
    for (std::int32_t k = v; k < v + n; ++k) a.push_back(coef(*s, k, zero));
    return a;
  }

  // Whether e may take a non-real value for real t: it holds the imaginary
  // unit or a symbol of domain Complex.
  bool may_be_nonreal(ExprId e) const {
    return calc::any_below(
        pool, e, [](ExprId) { return true; },
        [&](ExprId y) {
          if (pool.is_imaginary_unit(y)) return true;
          auto sv = pool.symbol_view(y);
          return sv && sv->domain == Domain::Complex;
        });
  }

  // Whether c0 + a_1 t + … may cross the cut of a root or log along the
  // negative reals as t passes 0: c0 is not a positive number and the tail
  // is not real (sqrt(-1 + i·t) is i for t > 0 and -i for t < 0).
  bool may_cross_cut(ExprId c0, const std::vector<ExprId>& a) const {
    // One-sided (t > 0, the limit code's own expansions): its callers take
    // the side of approach at a cut themselves.
    if (t_positive) return false;
    if (auto q = pool.as_rational(c0); q && q->sign() > 0) return false;
    for (std::size_t k = 1; k < a.size(); ++k)
      if (may_be_nonreal(a[k])) return true;
    return false;
  }

  std::optional<Trunc> expand_pow(ExprId b, ExprId x, std::int32_t p) {
    auto lead = leading(b);
    if (!lead) return std::nullopt;
    const auto [vb, c0] = *lead;
    auto alpha = pool.as_rational(x);
    std::int64_t val = 0;
    if (alpha) {
      BigRat prod = *alpha * BigRat(BigInt(vb));
      if (!prod.is_integer() || !prod.num().fits_i64()) {
        fractional = fractional || !prod.is_integer();
        return std::nullopt;  // Puiseux
      }
      val = prod.num().to_i64();
      // (t^vb)^α is t^(α·vb) on both sides of 0 only for an integer α or
      // an even vb with α·vb even: sqrt(t^2) is |t|, and (t^3)^(1/3) is
      // not real for t < 0. For t > 0 alone it always is.
      if (!t_positive && !alpha->is_integer() && vb != 0 && (vb % 2 != 0 || val % 2 != 0))
        return std::nullopt;
    } else if (vb != 0) {
      fractional = true;
      return std::nullopt;
    }
    if (val > kMaxPrecision || val < -kMaxPrecision) return std::nullopt;
    const auto v = static_cast<std::int32_t>(val);
    const std::int32_t n = p - v;
    if (n <= 0) return Trunc{v, {}};
    auto a = normalized(b, vb, n);
    if (!a) return std::nullopt;
    if (!(alpha && alpha->is_integer()) && may_cross_cut(c0, *a)) return std::nullopt;
    if (alpha && alpha->is_integer() && alpha->sign() > 0) {
      // Binary powering keeps the coefficients free of 1/a_0.
      Trunc base{0, *a}, acc = constant(one, n);
      BigInt k = alpha->num();
      for (;;) {
        if (k.tmod(BigInt(2)) == 1) acc = times(acc, base, n);
        k = k.tdiv(BigInt(2));
        if (k.is_zero()) break;
        base = times(base, base, n);
        if (!keep_going()) return std::nullopt;
      }
      acc.val = v;
      return acc;
    }
    // (a_0 + a_1 t + …)^α by b_m = 1/(m a_0) Σ_{k=1}^{m} ((α+1)k − m) a_k b_{m−k}.
    const ExprId inv_a0 = power(c0, pool.integer(-1));
    // 1^x is 1 for every finite x, which the simplifier leaves written out.
    std::vector<ExprId> out{c0 == one ? one : power(c0, x)};
    // Numbers throughout: (a/a_0)^α = exp(α·log(a/a_0)), times a_0^α.
    if (alpha && n > 1 && keep_going())
      if (auto b0 = pool.as_rational(out[0]); b0 && !b0->is_zero())
        if (auto q0 = pool.as_rational(c0); q0 && !q0->is_zero())
          if (auto xa = dense(*a); xa && xa->coeff(0) == *q0) {
            FlintQPoly y, z;
            FlintQPoly::scalar_mul(y, *xa, BigRat(BigInt(1)) / *q0);
            if (*alpha == BigRat(BigInt(-1))) {
              FlintQPoly::inv_series(z, y, n);
            } else {
              FlintQPoly::log_series(z, y, n);
              FlintQPoly::scalar_mul(y, z, *alpha);
              FlintQPoly::exp_series(z, y, n);
            }
            FlintQPoly::scalar_mul(y, z, *b0);
            return Trunc{v, numbers(y, n)};
          }
    for (std::int32_t m = 1; m < n; ++m) {
      std::vector<ExprId> terms;
      for (std::int32_t k = 1; k <= m; ++k) {
        if (is_zero((*a)[static_cast<std::size_t>(k)])) continue;
        ExprId w;
        if (alpha) {
          BigRat wq = (*alpha + BigRat(BigInt(1))) * BigRat(BigInt(k)) - BigRat(BigInt(m));
          if (wq.is_zero()) continue;
          w = num(wq);
        } else {
          w = pool.add({pool.mul({pool.add({x, one}), pool.integer(k)}), pool.integer(-m)});
        }
        terms.push_back(
            pool.mul({w, (*a)[static_cast<std::size_t>(k)], out[static_cast<std::size_t>(m - k)]}));
      }
      out.push_back(terms.empty() ? zero
                                  : simp(pool.mul({pool.add(std::move(terms)), inv_a0,
                                                   pool.rational(1, m)})));
      if (!keep_going(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(m)))
        return std::nullopt;
    }
    return Trunc{v, std::move(out)};
  }

  // The argument split as g0 + h with h of valuation >= 1, to precision p.
  std::optional<std::pair<ExprId, Trunc>> split_argument(ExprId a, std::int32_t p) {
    auto s = expand(a, std::max(p, 1));
    if (!s) return std::nullopt;
    for (std::int32_t k = s->val; k < 0; ++k)
      if (!is_zero(coef(*s, k, zero))) return std::nullopt;  // a pole inside the function
    Trunc h{1, {}};
    for (std::int32_t k = 1; k < p; ++k) h.coeffs.push_back(coef(*s, k, zero));
    return std::pair{coef(*s, 0, zero), std::move(h)};
  }

  static ExprId h_at(const Trunc& h, std::int32_t k, ExprId zero) { return coef(h, k, zero); }

  // exp(h), or the pair (sin h, cos h) / (sinh h, cosh h), for h of valuation >= 1.
  std::vector<ExprId> exp_of(const Trunc& h, std::int32_t p) {
    if (p > 1 && h.val == 1 && keep_going())
      if (auto x = dense(h.coeffs, 0, 1)) {
        FlintQPoly y;
        FlintQPoly::exp_series(y, *x, p);
        return numbers(y, p);
      }
    std::vector<ExprId> e{one};
    for (std::int32_t m = 1; m < p && keep_going(); ++m) {
      std::vector<ExprId> terms;
      for (std::int32_t k = 1; k <= m; ++k)
        if (ExprId hk = h_at(h, k, zero); !is_zero(hk))
          terms.push_back(pool.mul({pool.integer(k), hk, e[static_cast<std::size_t>(m - k)]}));
      e.push_back(
          terms.empty() ? zero : expanded(pool.mul({pool.add(std::move(terms)), pool.rational(1, m)})));
    }
    return e;
  }
  std::pair<std::vector<ExprId>, std::vector<ExprId>> trig_of(const Trunc& h, std::int32_t p,
                                                              bool hyperbolic) {
    if (p > 1 && h.val == 1 && keep_going())
      if (auto x = dense(h.coeffs, 0, 1)) {
        FlintQPoly ys, yc;
        (hyperbolic ? FlintQPoly::sinh_series : FlintQPoly::sin_series)(ys, *x, p);
        (hyperbolic ? FlintQPoly::cosh_series : FlintQPoly::cos_series)(yc, *x, p);
        return {numbers(ys, p), numbers(yc, p)};
      }
    std::vector<ExprId> s{zero}, c{one};
    for (std::int32_t m = 1; m < p && keep_going(); ++m) {
      std::vector<ExprId> ts, tc;
      for (std::int32_t k = 1; k <= m; ++k) {
        ExprId hk = h_at(h, k, zero);
        if (is_zero(hk)) continue;
        const auto j = static_cast<std::size_t>(m - k);
        if (!is_zero(c[j])) ts.push_back(pool.mul({pool.integer(k), hk, c[j]}));
        if (!is_zero(s[j])) tc.push_back(pool.mul({pool.integer(hyperbolic ? k : -k), hk, s[j]}));
      }
      const ExprId inv = pool.rational(1, m);
      s.push_back(ts.empty() ? zero : expanded(pool.mul({pool.add(std::move(ts)), inv})));
      c.push_back(tc.empty() ? zero : expanded(pool.mul({pool.add(std::move(tc)), inv})));
    }
    return {std::move(s), std::move(c)};
  }

  // Σ x_k·a_k + Σ y_k·b_k, coefficient-wise.
  Trunc combine(ExprId x, const std::vector<ExprId>& a, ExprId y,
                const std::vector<ExprId>& b) const {
    Trunc r{0, {}};
    for (std::size_t k = 0; k < a.size(); ++k) r.coeffs.push_back(add(mul(x, a[k]), mul(y, b[k])));
    return r;
  }

  std::optional<Trunc> expand_func(ExprId e, std::int32_t p) {
    const auto f = *pool.func_view(e);
    const std::string_view name = f.head.name();
    if (f.args.size() != 1) return std::nullopt;
    const ExprId a = f.args[0];
    if (name == "sqrt") return expand_pow(a, pool.rational(1, 2), p);
    if (name == "cbrt") return expand_pow(a, pool.rational(1, 3), p);
    if (name == "tan" || name == "tanh") {
      const bool hyp = name == "tanh";
      if (auto r = expand_tan(hyp, a, p)) return r;
      if (stop || diff_error) return std::nullopt;
      // At a pole of the function (cos or cosh vanishing at the point): the
      // quotient, whose denominator's valuation gives the Laurent part.
      // (Expanded as it stands: paired again, it would be this tan.)
      return expand_mul(pool.mul({pool.func(hyp ? "sinh" : "sin", {a}),
                                  pool.pow(pool.func(hyp ? "cosh" : "cos", {a}),
                                           pool.integer(-1))}),
                        p, false);
    }
    if (name == "log") return expand_log(a, p);
    if (name == kErfcTail || name == kLogGammaTail) return expand_tail(name, a, p);
    if (p <= 0) return Trunc{0, {}};
    auto split = split_argument(a, p);
    if (!split) return std::nullopt;
    auto& [g0, h] = *split;
    if (name == "exp") {
      const ExprId e0 = value_at("exp", g0);
      auto ser = exp_of(h, p);
      return combine(e0, ser, zero, ser);
    }
    if (name == "sin" || name == "cos" || name == "sinh" || name == "cosh") {
      const bool hyp = name == "sinh" || name == "cosh";
      auto [s, c] = trig_of(h, p, hyp);
      const ExprId sg = value_at(hyp ? "sinh" : "sin", g0);
      const ExprId cg = value_at(hyp ? "cosh" : "cos", g0);
      if (name == "sin" || name == "sinh") return combine(sg, c, cg, s);
      return combine(cg, c, hyp ? sg : simp(pool.mul({pool.integer(-1), sg})), s);
    }
    if (name == "erf" || name == "erfc") return expand_erf(name == "erfc", g0, h, p);
    if (name == "gamma") {
      // At a pole −n: Γ(a) = Γ(a + n + 1)/(a·(a + 1)·…·(a + n)).
      auto k = pool.as_integer(simp(g0));
      if (k && k->sign() <= 0 && k->fits_i64() && k->to_i64() > -kMaxPoleShift) {
        const std::int64_t n = -k->to_i64();
        std::vector<ExprId> den;
        for (std::int64_t j = 0; j <= n; ++j)
          den.push_back(pool.add({a, pool.integer_big(BigInt(j))}));
        return expand(
            pool.mul({pool.func("gamma", {pool.add({a, pool.integer_big(BigInt(n + 1))})}),
                      pool.pow(pool.mul(std::move(den)), pool.integer(-1))}),
            p);
      }
    }
    // A function with branch cuts at a non-real argument may sit on a cut
    // the argument crosses as t passes 0 (atan(2i + t) is near π/2 on one
    // side and -π/2 on the other); its derivatives cannot tell. One-sided
    // expansions are left to their callers, as above.
    static constexpr std::string_view kCutFunctions[] = {
        "atan", "asin", "acos", "asinh", "acosh", "atanh", "acot", "acoth",
        "lambert_w", "LambertW", "Ei", "li", "Ci", "Chi", "dilog"};
    if (!t_positive && std::find(std::begin(kCutFunctions), std::end(kCutFunctions), name) !=
                           std::end(kCutFunctions)) {
      bool nonreal = may_be_nonreal(g0);
      for (std::size_t k = 0; k < h.coeffs.size() && !nonreal; ++k)
        nonreal = may_be_nonreal(h.coeffs[k]);
      if (nonreal) return std::nullopt;
    }
    if (is_zero(g0) && p > 1 && h.val == 1 &&
        (name == "atan" || name == "atanh" || name == "asin" || name == "asinh") && keep_going())
      if (auto x = dense(h.coeffs, 0, 1)) {
        FlintQPoly y;
        (name == "atan"    ? FlintQPoly::atan_series
         : name == "atanh" ? FlintQPoly::atanh_series
         : name == "asin"  ? FlintQPoly::asin_series
                           : FlintQPoly::asinh_series)(y, *x, p);
        return Trunc{0, numbers(y, p)};
      }
    return expand_generic(f.head, g0, h, p);
  }

  // tan(g0 + h) and tanh(g0 + h) by F′ = (1 ± F²)·h′, F(0) = T = tan(g0) or
  // tanh(g0): every coefficient is a polynomial in T (degree m + 1 for the
  // m-th), so the coefficients stay small where the quotient sin/cos would
  // pile up powers of sin(g0) and 1/cos(g0), and fold to numbers with T.
  // Nothing when cos(g0) (cosh(g0)) is or may be zero: a pole, for the caller.
  std::optional<Trunc> expand_tan(bool hyperbolic, ExprId a, std::int32_t p) {
    if (p <= 0) return Trunc{0, {}};
    auto split = split_argument(a, p);
    if (!split) return std::nullopt;
    const auto& [g0, h] = *split;
    bool uncertain = false;
    const ExprId c0 = value_at(hyperbolic ? "cosh" : "cos", g0);
    if (is_zero_coefficient(pool, c0, &uncertain) || uncertain) return std::nullopt;
    const ExprId big_t = value_at(hyperbolic ? "tanh" : "tan", g0);
    if (is_zero(big_t) && p > 1 && h.val == 1 && keep_going())
      if (auto x = dense(h.coeffs, 0, 1)) {
        FlintQPoly y;
        (hyperbolic ? FlintQPoly::tanh_series : FlintQPoly::tan_series)(y, *x, p);
        return Trunc{0, numbers(y, p)};
      }
    using Poly = std::vector<ExprId>;  // coefficients of T^0, T^1, …
    // The entries are numbers when h's are; otherwise polynomials in h's
    // coefficients, kept multiplied out so that they do not nest.
    auto entry = [&](ExprId e) {
      return pool.as_rational(e) ? e : simplify::simplify_expanded(e, pool).value;
    };
    auto poly_mul = [&](const Poly& x, const Poly& y) {
      Poly r(x.size() + y.size() - 1, zero);
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (is_zero(x[i])) continue;
        for (std::size_t j = 0; j < y.size(); ++j) r[i + j] = add(r[i + j], mul(x[i], y[j]));
      }
      for (ExprId& c : r) c = entry(c);
      return r;
    };
    auto poly_axpy = [&](Poly& acc, ExprId c, const Poly& x) {
      if (acc.size() < x.size()) acc.resize(x.size(), zero);
      for (std::size_t i = 0; i < x.size(); ++i) acc[i] = entry(add(acc[i], mul(c, x[i])));
    };
    const ExprId tau = pool.integer(hyperbolic ? -1 : 1);
    std::vector<Poly> f{Poly{zero, one}};
    std::vector<Poly> sq;  // sq[j] = coefficient j of F², as a polynomial in T
    Trunc out{0, {big_t}};
    std::vector<ExprId> t_powers{one};
    for (std::int32_t m = 1; m < p; ++m) {
      if (!keep_going(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(m)))
        return std::nullopt;
      const auto j = static_cast<std::size_t>(m - 1);
      Poly g{zero};
      for (std::size_t i = 0; i <= j; ++i) {
        const Poly prod = poly_mul(f[i], f[j - i]);
        poly_axpy(g, one, prod);
      }
      sq.push_back(std::move(g));
      // m·F_m = Σ_{k=1}^{m} k·h_k·(δ_{m−k,0} + τ·(F²)_{m−k})
      Poly acc{zero};
      for (std::int32_t k = 1; k <= m; ++k) {
        const ExprId hk = coef(h, k, zero);
        if (is_zero(hk)) continue;
        const ExprId w = mul(pool.integer(k), hk);
        const auto r = static_cast<std::size_t>(m - k);
        if (r == 0) poly_axpy(acc, w, Poly{one});
        poly_axpy(acc, mul(w, tau), sq[r]);
      }
      const ExprId inv_m = pool.rational(1, m);
      for (ExprId& c : acc) c = mul(inv_m, c);
      // Powers of T by products, so that √3/3 squares to 1/3.
      while (t_powers.size() < acc.size()) t_powers.push_back(mul(t_powers.back(), big_t));
      std::vector<ExprId> terms;
      for (std::size_t i = 0; i < acc.size(); ++i)
        if (!is_zero(acc[i])) terms.push_back(mul(acc[i], t_powers[i]));
      out.coeffs.push_back(terms.empty()       ? zero
                           : terms.size() == 1 ? terms[0]
                                               : simp(pool.add(std::move(terms))));
      f.push_back(std::move(acc));
    }
    return out;
  }

  // 1/√π in the form users write it, sqrt(pi)^-1, so that it cancels
  // against their sqrt(pi).
  ExprId inv_sqrt_pi() const {
    return pool.pow(pool.func("sqrt", {walk::pi(pool)}), pool.integer(-1));
  }

  // erf(g0 + h) = erf(g0) + 2/√π·∫ exp(−(g0 + h)²)·h′ dt, exactly: the
  // derivative's 2/√π is a double.
  std::optional<Trunc> expand_erf(bool complement, ExprId g0, const Trunc& h, std::int32_t p) {
    // −(g0 + h)² = −g0² − (2·g0·h + h²), the second part of valuation >= 1.
    const Trunc hh = times(h, h, p);
    Trunc rest{1, {}};
    for (std::int32_t k = 1; k < p; ++k)
      rest.coeffs.push_back(simp(pool.mul(
          {pool.integer(-1),
           pool.add({pool.mul({pool.integer(2), g0, coef(h, k, zero)}), coef(hh, k, zero)})})));
    const ExprId e0 =
        simp(pool.func(fn::exp(), {pool.mul({pool.integer(-1), pool.pow(g0, pool.integer(2))})}));
    Trunc gauss{0, {}};
    for (ExprId c : exp_of(rest, p)) gauss.coeffs.push_back(mul(e0, c));
    Trunc dh{0, {}};
    for (std::int32_t k = 0; k + 1 < p; ++k)
      dh.coeffs.push_back(scale(BigRat(BigInt(k + 1)), coef(h, k + 1, zero)));
    const Trunc integrand = times(gauss, dh, p - 1);
    if (stop) return std::nullopt;
    const ExprId c = pool.mul({pool.integer(complement ? -2 : 2), inv_sqrt_pi()});
    const bool at_zero = is_zero(simp(g0));
    Trunc r{0, {}};
    r.coeffs.push_back(at_zero ? (complement ? one : zero)
                               : value_at(complement ? "erfc" : "erf", g0));
    for (std::int32_t m = 1; m < p; ++m)
      r.coeffs.push_back(mul(c, scale(BigRat(BigInt(1), BigInt(m)), coef(integrand, m - 1, zero))));
    return r;
  }

  // F(1/a) for the tails of erfc and log Γ: 1/a must vanish at t = 0.
  std::optional<Trunc> expand_tail(std::string_view name, ExprId a, std::int32_t p) {
    auto inv = expand_pow(a, pool.integer(-1), p);
    if (!inv || inv->val < 1) return std::nullopt;
    if (p <= 1) return Trunc{1, {}};
    const auto n = static_cast<std::size_t>(p);
    std::vector<BigRat> f(n, BigRat(BigInt(0)));
    if (name == kErfcTail) {
      // (−1)ʲ (2j−1)!!/2ʲ at u^(2j+1); the 1/√π goes on at the end.
      BigRat c(BigInt(1));
      for (std::size_t j = 0; 2 * j + 1 < n; ++j) {
        f[2 * j + 1] = c;
        c = c * BigRat(BigInt(-static_cast<std::int64_t>(2 * j + 1)), BigInt(2));
        if (!keep_going()) return std::nullopt;
      }
    } else {
      const std::vector<BigRat> b = bernoulli(n + 1);
      if (stop) return std::nullopt;
      for (std::size_t k = 1; 2 * k - 1 < n; ++k)
        f[2 * k - 1] = b[2 * k] / BigRat(BigInt(static_cast<std::int64_t>(2 * k * (2 * k - 1))));
    }
    // Σ fₖ·uᵏ with u = 1/a, through the powers of u.
    Trunc acc = constant(zero, p);
    Trunc power = *inv;
    for (std::size_t k = 1; k < n && power.val < p; ++k) {
      if (!f[k].is_zero())
        for (std::int32_t j = power.val; j < p; ++j) {
          auto& slot = acc.coeffs[static_cast<std::size_t>(j)];
          slot = add(slot, scale(f[k], coef(power, j, zero)));
        }
      power = times(power, *inv, p);
      if (!keep_going()) return std::nullopt;
    }
    if (name == kErfcTail) {
      const ExprId c = inv_sqrt_pi();
      for (ExprId& x : acc.coeffs) x = mul(c, x);
    }
    return acc;
  }

  // B₀ … B_{n−1} by Σ_{j<=m} C(m+1, j)·B_j = 0.
  std::vector<BigRat> bernoulli(std::size_t n) {
    std::vector<BigRat> b;
    for (std::size_t m = 0; m < n && keep_going(); ++m) {
      if (m == 0) {
        b.emplace_back(BigInt(1));
        continue;
      }
      BigRat s(BigInt(0));
      BigInt binom(1);  // C(m+1, j)
      for (std::size_t j = 0; j < m; ++j) {
        s = s + BigRat(binom) * b[j];
        binom = (binom * BigInt(static_cast<std::int64_t>(m + 1 - j)))
                    .tdiv(BigInt(static_cast<std::int64_t>(j + 1)));
      }
      b.push_back(-s / BigRat(BigInt(static_cast<std::int64_t>(m + 1))));
    }
    b.resize(n, BigRat(BigInt(0)));
    return b;
  }

  std::optional<Trunc> expand_log(ExprId a, std::int32_t p) {
    auto lead = leading(a);
    if (!lead) return std::nullopt;
    const auto [v, c0] = *lead;
    if (v != 0 && !log_t) return std::nullopt;  // log t has no power series
    if (p <= 0) return Trunc{0, {}};
    auto an = normalized(a, v, p);
    if (!an) return std::nullopt;
    if (may_cross_cut(c0, *an)) return std::nullopt;
    const ExprId inv_a0 = power(c0, pool.integer(-1));
    std::vector<ExprId> q;
    for (ExprId c : *an) q.push_back(mul(c, inv_a0));
    if (p > 1 && q[0] == one && keep_going())
      if (auto x = dense(q)) {
        FlintQPoly y;
        FlintQPoly::log_series(y, *x, p);
        std::vector<ExprId> l = numbers(y, p);
        ExprId l0 = value_at("log", c0);
        if (v != 0) l0 = simp(pool.add({l0, pool.mul({pool.integer(v), *log_t})}));
        l[0] = l0;
        return Trunc{0, std::move(l)};
      }
    // log(1 + u): l_m = q_m − (1/m) Σ_{k=1}^{m−1} k l_k q_{m−k}.
    std::vector<ExprId> l{zero};
    for (std::int32_t m = 1; m < p && keep_going(); ++m) {
      std::vector<ExprId> terms{q[static_cast<std::size_t>(m)]};
      for (std::int32_t k = 1; k < m; ++k) {
        ExprId lk = l[static_cast<std::size_t>(k)], qk = q[static_cast<std::size_t>(m - k)];
        if (!is_zero(lk) && !is_zero(qk)) terms.push_back(pool.mul({pool.rational(-k, m), lk, qk}));
      }
      l.push_back(simp(pool.add(std::move(terms))));
    }
    ExprId l0 = value_at("log", c0);
    if (v != 0) l0 = simp(pool.add({l0, pool.mul({pool.integer(v), *log_t})}));
    l[0] = l0;
    return Trunc{0, std::move(l)};
  }

  // No symbol but π: a number, whose value the evaluator should have given.
  bool is_numeric_constant(ExprId e) const {
    for (ExprId sym : multipoly::sorted_free_symbols(e, pool))
      if (!walk::is_pi_symbol(pool, sym)) return false;
    return true;
  }

  // f(g0 + h) = Σ f⁽ᵏ⁾(g0)/k!·hᵏ, the derivatives taken in t and read at g0.
  std::optional<Trunc> expand_generic(FunctionId head, ExprId g0, const Trunc& h, std::int32_t p) {
    ExprId d = pool.func(head, {t});
    std::unordered_map<ExprId, ExprId> at{{t, g0}};
    Trunc acc = constant(zero, p);
    Trunc hk = constant(one, p);
    BigRat fact(BigInt(1));
    for (std::int32_t k = 0; k < p; ++k) {
      if (k > 0) {
        auto dd = diff::diff(d, t, pool);
        if (!dd) {
          diff_error = dd.error();
          return std::nullopt;
        }
        d = dd->value;
        fact *= BigRat(BigInt(k));
        hk = times(hk, h, p);
      }
      ExprId value = k == 0 ? value_at(head.name(), g0) : simp(pool.substitute(d, at));
      if (calc::has_zero_division(pool, value)) return std::nullopt;
      if (auto x = calc::eval(pool, value); x ? !std::isfinite(*x) : is_numeric_constant(value)) {
        // A function without a differentiation rule (an unknown f, whose
        // value f(0) has no number) reports that: the leading-term search
        // asks for the constant term alone first, and would otherwise
        // report the missing number.
        if (k == 0)
          if (auto first = diff::diff(d, t, pool); !first) diff_error = first.error();
        return std::nullopt;  // a pole, or a number the evaluator declines (digamma(0))
      }
      const ExprId c = simp(pool.mul({value, num(BigRat(BigInt(1)) / fact)}));
      for (std::int32_t j = k; j < p; ++j) {
        auto& slot = acc.coeffs[static_cast<std::size_t>(j)];
        slot = add(slot, mul(c, coef(hk, j, zero)));
      }
      if (!keep_going(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(k)))
        return std::nullopt;
    }
    return acc;
  }

  std::optional<std::pair<std::int32_t, ExprId>> leading(ExprId e, std::int32_t reach = 24) {
    std::int32_t p = 1;
    std::optional<std::int32_t> first;
    for (;;) {
      auto s = expand(e, p);
      if (!s) return std::nullopt;
      if (!first) first = s->val;
      for (std::int32_t k = s->val; k < p; ++k) {
        ExprId c = coef(*s, k, zero);
        bool uncertain = false;
        if (is_zero_coefficient(pool, c, &uncertain)) continue;
        if (uncertain) return std::nullopt;
        return std::pair{k, c};
      }
      if (p - *first > reach) return std::nullopt;
      p += std::max(2, (p - *first) / 2);
    }
  }
};

Expander::Expander(const ExprPool& pool, ExprId t, std::optional<ExprId> log_t,
                   WorkCeiling ceiling)
    : impl_(std::make_unique<Impl>(pool, t, log_t, ceiling)) {}
Expander::~Expander() = default;
std::optional<Trunc> Expander::expand(ExprId expr, std::int32_t prec) {
  return impl_->expand(expr, prec);
}
std::optional<std::pair<std::int32_t, ExprId>> Expander::leading(ExprId expr, std::int32_t reach) {
  return impl_->leading(expr, reach);
}
const std::optional<DiffOpError>& Expander::diff_error() const { return impl_->diff_error; }
const std::optional<SeriesStop>& Expander::stop() const { return impl_->stop; }
bool Expander::met_fractional_power() const { return impl_->fractional; }

}  // namespace vortanix::series
