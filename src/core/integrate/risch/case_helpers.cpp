#include "core/integrate/risch/case_helpers.hpp"

#include <fmt/format.h>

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

bool factor_not_zero(ExprId c, const ExprPool& pool) {
  if (auto q = number_of(c, pool)) return !q->is_zero();
  static constexpr double kReal[] = {1.3, 2.1, 0.7, 3.7};
  static constexpr double kInteger[] = {2, 3, 5, 7};
  constexpr std::size_t kPoints = std::size(kReal);
  const std::vector<ExprId> symbols = multipoly::sorted_free_symbols(c, pool);
  for (std::size_t s = 0; s < kPoints; ++s) {
    interval_eval::Context ctx(128);
    // Distinct values per symbol, so that a − b is not read at a zero.
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (walk::is_pi_symbol(pool, symbols[i])) continue;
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

IntegrateResult verdict_with_factor(IntegrateResult r, ExprId c0, ExprId c, const ExprPool& pool) {
  if (r || !r.error().is<integrate_error::NonElementary>() || factor_not_zero(c0, pool)) return r;
  return not_impl(fmt::format(
      "the constant factor {} of {} is not shown nonzero, so the Risch verdict on the rest is no "
      "verdict on ∫ {} dx",
      show(pool, c0), show(pool, c), show(pool, c)));
}

}  // namespace vortanix::risch_case
