#include "core/integrate/risch/case_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/mpoly.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::risch_case {

// Out of line: g++ 12 warns falsely about the inlined string copy.
[[gnu::noinline]] RewriteStep make_step(std::string_view rule, ExprId before, ExprId after) {
  RewriteStep s;
  s.rule = std::string(rule);
  s.before = before;
  s.after = after;
  return s;
}
std::string show(const ExprPool& pool, ExprId e) { return plain_text(pool, e); }
ExprId simp(ExprId e, const ExprPool& pool) { return simplify::simplify(e, pool).value; }
bool is_int(ExprId e, const ExprPool& pool, long v) {
  const BigInt* i = pool.integer_view(e);
  return i != nullptr && *i == v;
}
IntegrateResult not_impl(std::string s) {
  return std::unexpected(integrate_error::NotImplemented{std::move(s)});
}
std::optional<std::string_view> unary(ExprId e, const ExprPool& pool) {
  auto fn = pool.func_view(e);
  if (!fn || fn->args.size() != 1) return std::nullopt;
  return fn->head.name();
}

ExprId qx_written(const RatFn& v, ExprId x, const ExprPool& pool) {
  const ExprId r = exp_case::ratfn_to_expr(v.num, v.den, x, pool);
  const bool number = pool.integer_view(r) != nullptr || pool.rational_view(r) != nullptr;
  return number ? r : simp(r, pool);
}
std::optional<BigRat> number_of(ExprId e, const ExprPool& pool) {
  if (const BigInt* i = pool.integer_view(e)) return BigRat(*i);
  if (const BigRat* q = pool.rational_view(e)) return *q;
  return std::nullopt;
}

namespace {

// A ball excluding 0 for c at one of a few sample points of its symbols.
bool ball_not_zero(ExprId c, const ExprPool& pool) {
  static constexpr double kReal[] = {1.3, 2.1, 0.7, 3.7};
  static constexpr double kInteger[] = {2, 3, 5, 7};
  constexpr std::size_t kPoints = std::size(kReal);
  const std::vector<ExprId> symbols = multipoly::sorted_free_symbols(c, pool);
  for (std::size_t s = 0; s < kPoints; ++s) {
    interval_eval::Context ctx(128);
    // Distinct values per symbol, so that a − b is not read at a zero.
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      // The imaginary unit stays unbound: no real ball holds it.
      if (walk::is_pi_symbol(pool, symbols[i]) || walk::is_imaginary_symbol(pool, symbols[i]))
        continue;
      auto v = pool.symbol_view(symbols[i]);
      const double p = v && v->domain == Domain::Integer ? kInteger[(s + i) % kPoints]
                                                         : kReal[s] + 0.37 * static_cast<double>(i);
      ctx.bind(symbols[i], ArbBall::make(p, 0.0, 128));
    }
    auto b = interval_eval::eval(ctx, c, pool);
    if (b && b->is_finite() && !b->contains_zero()) return true;
  }
  return false;
}

// c written as a polynomial in the imaginary unit i: its parts
// Σ (−1)^j·c_2j and Σ (−1)^j·c_(2j+1), where i² = −1; nothing otherwise.
std::optional<std::pair<ExprId, ExprId>> parts_over_i(ExprId c, ExprId i, const ExprPool& pool) {
  auto co = tower::poly_coeffs(c, i, pool);
  if (!co) return std::nullopt;
  std::vector<ExprId> part[2];
  for (std::size_t k = 0; k < co->size(); ++k) {
    const ExprId t = (*co)[k];
    part[k % 2].push_back(k % 4 < 2 ? t : pool.mul({pool.integer(-1), t}));
  }
  auto sum = [&](std::vector<ExprId>& v) {
    return v.empty() ? pool.integer(0) : v.size() == 1 ? v[0] : pool.add(std::move(v));
  };
  return std::pair{sum(part[0]), sum(part[1])};
}

}  // namespace

bool factor_not_zero(ExprId c, const ExprPool& pool) {
  if (auto q = number_of(c, pool)) return !q->is_zero();
  // A product is nonzero where its factors are, a power where its base is,
  // and exp(·), pi and the imaginary unit are.
  if (walk::is_pi_symbol(pool, c) || walk::is_imaginary_symbol(pool, c)) return true;
  if (auto m = pool.as_mul(c))
    return std::all_of(m->begin(), m->end(), [&](ExprId f) { return factor_not_zero(f, pool); });
  if (auto p = pool.as_pow(c)) return factor_not_zero(p->first, pool);
  if (unary(c, pool) == std::optional<std::string_view>("exp")) return true;
  // With the imaginary unit, a part shown nonzero: both are real where
  // their balls are.
  for (ExprId s : multipoly::sorted_free_symbols(c, pool)) {
    if (!walk::is_imaginary_symbol(pool, s)) continue;
    auto parts =
        budget::catch_refusal([&] { return parts_over_i(c, s, pool); }).value_or(std::nullopt);
    return parts && (ball_not_zero(parts->first, pool) || ball_not_zero(parts->second, pool));
  }
  return ball_not_zero(c, pool);
}

IntegrateResult verdict_with_factor(IntegrateResult r, ExprId c0, ExprId c, const ExprPool& pool) {
  if (r || !r.error().is<integrate_error::NonElementary>() || factor_not_zero(c0, pool)) return r;
  return not_impl(fmt::format(
      "the constant factor {} of {} is not shown nonzero, so the Risch verdict on the rest is no "
      "verdict on ∫ {} dx",
      show(pool, c0), show(pool, c), show(pool, c)));
}

}  // namespace vortanix::risch_case
