// The zero test: literal, structure, probing at generic points with rigorous
// balls, then simplifier passes; undecided when none of them settles it.
#include "core/matrix/zero_test.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/quadratic_zero.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/complex_interval_eval.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::zero_test {
namespace {

constexpr std::uint32_t kStructureDepth = 8;
constexpr std::size_t kMaxProbeSymbols = 16;
constexpr std::uint32_t kProbePrec = 128;
constexpr std::array<std::uint32_t, 2> kConstantPrecs = {128, 1024};
constexpr std::array<std::string_view, 6> kUnbounded = {"infinity", "inf", "zoo",
                                                        "nan",      "NaN", "oo"};

bool is_unbounded_name(std::string_view name) {
  return std::find(kUnbounded.begin(), kUnbounded.end(), name) != kUnbounded.end();
}

// Ball of symbol number i at probe point k.
ArbBall probe_ball(const view::Symbol& s, std::size_t i, unsigned k) {
  if (s.name == "pi") return ArbBall::pi(kProbePrec);
  if (s.domain == Domain::Integer)
    return ArbBall::from_integer(BigInt(static_cast<long>(7 + 101 * k + 11 * i)), kProbePrec);
  const BigRat q = BigRat::from_i64_pair(static_cast<std::int64_t>(733 + 1123 * k + 269 * i),
                                         static_cast<std::int64_t>(1021 + 7 * k));
  return ArbBall::from_rational(q, kProbePrec);
}

bool is_imaginary_unit(const view::Symbol& s) {
  return s.name == "I" && s.domain == Domain::Complex;
}

bool collect_symbols(const ExprPool& pool, ExprId expr, std::unordered_set<ExprId>& visited,
                     std::vector<ExprId>& symbols, bool& imaginary) {
  if (!visited.insert(expr).second) return true;
  const auto all = [&](std::span<const ExprId> ops) {
    return std::all_of(ops.begin(), ops.end(), [&](ExprId c) {
      return collect_symbols(pool, c, visited, symbols, imaginary);
    });
  };
  return visit(
      pool, expr, [](const view::Integer&) { return true; },
      [](const view::Rational&) { return true; }, [](const view::Float&) { return true; },
      [&](const view::Symbol& s) {
        if (is_unbounded_name(s.name)) return false;
        if (is_imaginary_unit(s))
          imaginary = true;
        else
          symbols.push_back(expr);
        return true;
      },
      [&](const view::Add& a) { return all(a.terms); },
      [&](const view::Mul& m) { return all(m.factors); },
      [&](const view::Func& f) { return all(f.args); },
      [&](const view::Pow& p) {
        return collect_symbols(pool, p.base, visited, symbols, imaginary) &&
               collect_symbols(pool, p.exp, visited, symbols, imaginary);
      },
      [](const auto&) { return false; });
}

// Nonzero only on a ball that excludes 0: a ball holding 0 proves nothing,
// whatever its width. The real balls come first; where they fail (a square
// root of a negative number, the imaginary unit, a fractional power of a
// negative base) the complex ones take over.
bool excludes_zero(const interval_eval::Context& ctx, ExprId expr, const ExprPool& pool,
                   bool imaginary) {
  if (!imaginary) {
    auto ball = interval_eval::eval(ctx, expr, pool);
    if (ball) return ball->is_finite() && !ball->contains_zero();
  }
  auto z = interval_eval::eval_complex(ctx, expr, pool);
  return z && z->is_finite() && !z->contains_zero();
}

std::optional<ZeroVerdict> probe(const ExprPool& pool, ExprId expr) {
  std::unordered_set<ExprId> visited;
  std::vector<ExprId> symbols;
  bool imaginary = false;
  if (!collect_symbols(pool, expr, visited, symbols, imaginary)) return std::nullopt;
  std::sort(symbols.begin(), symbols.end());
  if (symbols.size() > kMaxProbeSymbols) return std::nullopt;
  const bool constant = std::all_of(symbols.begin(), symbols.end(),
                                    [&](ExprId s) { return pool.symbol_view(s)->name == "pi"; });
  if (constant) {
    // A constant has one value: more precision, not more points, can
    // separate it from 0.
    for (const std::uint32_t prec : kConstantPrecs) {
      interval_eval::Context ctx(prec);
      for (ExprId s : symbols) ctx.bind(s, ArbBall::pi(prec));
      if (excludes_zero(ctx, expr, pool, imaginary)) return ZeroVerdict::NonZero;
    }
    return std::nullopt;
  }
  for (unsigned k = 0; k < 3; ++k) {
    interval_eval::Context ctx(kProbePrec);
    for (std::size_t i = 0; i < symbols.size(); ++i)
      ctx.bind(symbols[i], probe_ball(*pool.symbol_view(symbols[i]), i, k));
    if (excludes_zero(ctx, expr, pool, imaginary)) return ZeroVerdict::NonZero;
  }
  return std::nullopt;
}

std::optional<ZeroVerdict> structural(const ExprPool& pool, ExprId expr, std::uint32_t depth) {
  if (auto factors = pool.as_mul(expr)) {
    bool all_nonzero = true;
    bool any_zero = false;
    for (ExprId f : *factors) {
      const ZeroVerdict v = decide(pool, f, depth + 1);
      any_zero = any_zero || v == ZeroVerdict::Zero;
      all_nonzero = all_nonzero && v == ZeroVerdict::NonZero;
    }
    if (any_zero) return ZeroVerdict::Zero;
    if (all_nonzero) return ZeroVerdict::NonZero;
    return std::nullopt;
  }
  if (auto p = pool.as_pow(expr)) {
    const BigInt* e = pool.integer_view(p->second);
    if (e == nullptr || !e->fits_i64() || e->is_zero()) return std::nullopt;
    const ZeroVerdict base = decide(pool, p->first, depth + 1);
    if (e->sign() > 0 && base != ZeroVerdict::Undecided) return base;
    if (e->sign() < 0 && base == ZeroVerdict::NonZero) return base;
    return std::nullopt;
  }
  if (auto f = pool.func_view(expr); f && f->args.size() == 1) {
    if (f->head == fn::exp())
      return may_be_unbounded(pool, f->args[0], 0) ? std::nullopt
                                                   : std::optional(ZeroVerdict::NonZero);
    if (f->head == fn::sqrt()) {
      const ZeroVerdict v = decide(pool, f->args[0], depth + 1);
      if (v != ZeroVerdict::Undecided) return v;
    }
  }
  return std::nullopt;
}

bool simplifies_to_zero(const ExprPool& pool, ExprId expr) {
  auto zero = [&](ExprId e) { return literal_verdict(pool, e) == ZeroVerdict::Zero; };
  const ExprId expanded = simplify::simplify_expanded(expr, pool).value;
  if (zero(expanded)) return true;
  if (zero(simplify::simplify_log_exp(expr, pool, {}).value)) return true;
  if (zero(simplify::simplify_log_exp(expanded, pool, {}).value)) return true;
  return zero(simplify::simplify_trig_normal_form(expr, pool).value);
}

}  // namespace

std::optional<ZeroVerdict> literal_verdict(const ExprPool& pool, ExprId expr) {
  if (const BigInt* n = pool.integer_view(expr))
    return n->is_zero() ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  if (const BigRat* q = pool.rational_view(expr))
    return q->is_zero() ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  if (const BigFloat* f = pool.float_view(expr))
    return f->is_zero() ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  return std::nullopt;
}

bool collect_probe_symbols(const ExprPool& pool, ExprId expr, std::unordered_set<ExprId>& visited,
                           std::vector<ExprId>& symbols) {
  bool imaginary = false;
  return collect_symbols(pool, expr, visited, symbols, imaginary) && !imaginary;
}

bool may_be_unbounded(const ExprPool& pool, ExprId expr, std::uint32_t depth) {
  if (depth > 7) return true;
  const auto any = [&](std::span<const ExprId> ops) {
    return std::any_of(ops.begin(), ops.end(),
                       [&](ExprId c) { return may_be_unbounded(pool, c, depth + 1); });
  };
  return visit(
      pool, expr, [](const view::Symbol& s) { return is_unbounded_name(s.name); },
      [](const view::Integer&) { return false; }, [](const view::Rational&) { return false; },
      [](const view::Float&) { return false; }, [&](const view::Add& a) { return any(a.terms); },
      [&](const view::Mul& m) { return any(m.factors); },
      [&](const view::Func& f) { return any(f.args); },
      [&](const view::Pow& p) {
        return may_be_unbounded(pool, p.base, depth + 1) ||
               may_be_unbounded(pool, p.exp, depth + 1);
      },
      [](const auto&) { return true; });
}

ZeroVerdict decide(const ExprPool& pool, ExprId expr, std::uint32_t depth) {
  if (auto v = literal_verdict(pool, expr)) return *v;
  if (depth < kStructureDepth)
    if (auto v = structural(pool, expr, depth)) return *v;
  if (auto v = probe(pool, expr)) return *v;
  if (auto v = quadratic_verdict(pool, expr)) return *v;
  if (simplifies_to_zero(pool, expr)) return ZeroVerdict::Zero;
  return ZeroVerdict::Undecided;
}

ZeroVerdict is_zero(const ExprPool& pool, ExprId expr) {
  return decide(pool, simplify::simplify(expr, pool).value, 0);
}

ZeroTestError undecided(const ExprPool& pool, ExprId expr, ZeroTestSubject subject) {
  return ZeroTestError(plain_text(pool, expr), subject == ZeroTestSubject::Determinant);
}

}  // namespace vortanix::zero_test
