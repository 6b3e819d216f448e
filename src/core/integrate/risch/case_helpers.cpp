#include "core/integrate/risch/case_helpers.hpp"

#include "core/integrate/risch/tower.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplify.hpp"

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

}  // namespace vortanix::risch_case
