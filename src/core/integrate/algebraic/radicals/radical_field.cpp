/*
 * Finds the single radical that generates the field of an expression, then rewrites the expression
 * in powers of that radical y, where y^n = c. Collection walks the tree and records an index and a
 * polynomial radicand per root; classification removes repeats and insists on exactly one pair.
 * Conversion needs that pair in its context and recurses through sums, products and powers,
 * failing as a whole as soon as one part does not fit. Roots become powers of y, and small
 * exponents are written down directly instead of being computed in the field.
 */
#include "core/integrate/algebraic/radicals/radical_field.hpp"

#include "core/budget/budget.hpp"

namespace vortanix {

namespace {
// Nesting deeper than this is not converted (nothing).
constexpr int kMaxDepth = 256;

std::optional<std::string_view> unary_name(ExprId e, const ExprPool& pool) {
  auto fn = pool.func_view(e);
  if (!fn || fn->args.size() != 1) return std::nullopt;
  return fn->head.name();
}

// Degree 0 is refused, so a root of a constant such as sqrt(2) does not count as a radical over x.
std::optional<QList> radicand_poly(ExprId b, ExprId x, const ExprPool& pool) {
  auto p = poly_rde::from_expr(b, x, pool);
  if (!p) return std::nullopt;
  QList t = poly_rde::trim(std::move(*p));
  if (poly_rde::degree(t) < 1) return std::nullopt;
  return t;
}

void walk(ExprId e, ExprId x, const ExprPool& pool, std::vector<exp_case::IndexedRadicand>& out,
          int depth) {
  // Cuts off only this branch: radicals below the limit go unreported, with no sign to the caller.
  if (depth > kMaxDepth) return;
  budget::poll();
  if (auto a = pool.as_add(e)) {
    for (ExprId t : *a) walk(t, x, pool, out, depth + 1);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId t : *m) walk(t, x, pool, out, depth + 1);
    return;
  }
  if (auto pw = pool.as_pow(e)) {
    if (const BigRat* r = pool.rational_view(pw->second)) {
      const BigInt d = r->den();
      // Only the denominator sets the index, so b^(2/3) and b^(−1/3) both record n = 3. An integer
      // exponent, or a base that is not a suitable polynomial, falls through to the walk of the
      // base, which finds sqrt(x) inside (1 + sqrt(x))^2.
      if (d.fits_i64() && d.to_i64() > 1)
        if (auto c = radicand_poly(pw->first, x, pool)) {
          out.push_back({static_cast<std::uint64_t>(d.to_i64()), std::move(*c)});
          return;
        }
    }
    walk(pw->first, x, pool, out, depth + 1);
    return;
  }
  if (auto name = unary_name(e, pool); name && (*name == "sqrt" || *name == "cbrt")) {
    if (auto c = radicand_poly(pool.func_view(e)->args[0], x, pool))
      out.push_back({*name == "sqrt" ? 2u : 3u, std::move(*c)});
  }
}

// y^e for −n < e < n is y^e or y^(n+e)/c: formed without an inverse in the
// field.
std::optional<AlgElem> small_power(const exp_case::RadicalContext& ctx, std::int64_t e) {
  const auto n = static_cast<std::int64_t>(ctx.n);
  if (ctx.n < 2 || e <= -n || e >= n) return std::nullopt;
  // With n = 3 and e = −1 the top index is 2 and the vector is {0, 0, 1/c}, because y²/c =
  // y³/(c·y) = 1/y.
  AlgElem out(static_cast<std::size_t>(e >= 0 ? e : n + e) + 1, RatFn::from_int(0));
  out.back() = e >= 0 ? RatFn::from_int(1) : RatFn::make(poly_rde::one(), ctx.c);
  return out;
}

// j when a is y^j with coefficient 1.
std::optional<std::int64_t> unit_monomial(const AlgElem& a) {
  // The constant 1 yields j = 0, while the zero element, being empty, yields nothing.
  if (a.empty() || !(a.back() == RatFn::one())) return std::nullopt;
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (!a[i].is_zero()) return std::nullopt;
  return static_cast<std::int64_t>(a.size()) - 1;
}

std::optional<AlgElem> convert(ExprId e, const exp_case::RadicalContext& ctx, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  budget::poll();
  const ExprPool& pool = ctx.pool;
  // A subtree that is already rational in x is embedded whole, so the cases below see only what
  // contains something more.
  if (auto r = RatFn::from_expr(e, ctx.x, pool))
    return ctx.field.embed(RatFn::make(std::move(r->num), std::move(r->den)));
  if (auto a = pool.as_add(e)) {
    AlgElem acc = ctx.field.from_int(0);
    for (ExprId t : *a) {
      auto v = convert(t, ctx, depth + 1);
      if (!v) return std::nullopt;
      acc = ctx.field.add(acc, *v);
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    AlgElem acc = ctx.field.from_int(1);
    for (ExprId t : *m) {
      auto v = convert(t, ctx, depth + 1);
      if (!v) return std::nullopt;
      acc = ctx.field.mul(acc, *v);
    }
    return acc;
  }
  if (auto pw = pool.as_pow(e)) {
    if (const BigInt* k = pool.integer_view(pw->second)) {
      if (!k->fits_i64()) return std::nullopt;
      auto b = convert(pw->first, ctx, depth + 1);
      // The size cap is tested before any power is formed, since a large exponent would otherwise
      // be expanded first.
      if (!b || !ctx.field.pow_fits(*b, k->to_i64())) return std::nullopt;
      // A power of y itself, such as sqrt(c)^(−1), by its exponent.
      if (auto j = unit_monomial(*b);
          j && *j > 0 && *j < 64 && k->to_i64() > -64 && k->to_i64() < 64)
        if (auto m = small_power(ctx, *j * k->to_i64())) return m;
      // Reached for bases other than a plain power of y, and when j·k lies outside −n < j·k < n:
      // with n = 3, y^2 is answered above and y^4 here.
      return ctx.field.pow(*b, k->to_i64());
    }
    if (const BigRat* r = pool.rational_view(pw->second)) {
      const BigInt p = r->num(), q = r->den();
      if (!p.fits_i64() || !q.fits_i64()) return std::nullopt;
      return exp_case::radical_power(ctx, pw->first, p.to_i64(), q.to_i64());
    }
    return std::nullopt;
  }
  if (auto name = unary_name(e, pool)) {
    const ExprId arg = pool.func_view(e)->args[0];
    if (*name == "sqrt") return exp_case::radical_power(ctx, arg, 1, 2);
    if (*name == "cbrt") return exp_case::radical_power(ctx, arg, 1, 3);
  }
  return std::nullopt;
}
}  // namespace

void exp_case::collect_indexed_radicands(ExprId e, ExprId x, const ExprPool& pool,
                                         std::vector<IndexedRadicand>& out) {
  walk(e, x, pool, out, 0);
}

std::optional<exp_case::IndexedRadicand> exp_case::classify(ExprId e, ExprId x,
                                                            const ExprPool& pool) {
  // Pairs match only if index and coefficients are identical: sqrt(x) and x^(3/2) both give (2, x)
  // and merge, whereas sqrt(x) with cbrt(x), or with sqrt(4x), leaves two and returns nothing.
  std::vector<IndexedRadicand> all, kept;
  collect_indexed_radicands(e, x, pool, all);
  for (IndexedRadicand& r : all) {
    bool seen = false;
    for (const IndexedRadicand& k : kept) seen = seen || (k.n == r.n && k.c == r.c);
    if (!seen) kept.push_back(std::move(r));
  }
  if (kept.size() != 1) return std::nullopt;
  return std::move(kept[0]);
}

std::optional<AlgElem> exp_case::expr_to_algfield(ExprId e, const RadicalContext& ctx) {
  return convert(e, ctx, 0);
}

std::optional<AlgElem> exp_case::radical_power(const RadicalContext& ctx, ExprId b, std::int64_t p,
                                               std::int64_t q) {
  // Testing q > 1 first keeps zero and negative values away from the unsigned cast and the modulo.
  // For n = 6 and q = 3, b^(1/3) becomes y^2.
  if (q <= 1 || ctx.n % static_cast<std::uint64_t>(q) != 0) return std::nullopt;
  auto bp = poly_rde::from_expr(b, ctx.x, ctx.pool);
  if (!bp || poly_rde::trim(std::move(*bp)) != ctx.c) return std::nullopt;
  // (n/q)·p in 128 bits: outside the signed 64-bit range there is no answer.
  const __int128 e = static_cast<__int128>(ctx.n / static_cast<std::uint64_t>(q)) * p;
  if (e > INT64_MAX || e < INT64_MIN) return std::nullopt;
  const AlgElem y = AlgField::generator();
  if (!ctx.field.pow_fits(y, static_cast<std::int64_t>(e))) return std::nullopt;
  // Exponents strictly between −n and n take the direct form; larger ones, such as c^(3/2) = y^3
  // with n = 2, need the field's own reduction.
  if (auto m = small_power(ctx, static_cast<std::int64_t>(e))) return m;
  return ctx.field.pow(y, static_cast<std::int64_t>(e));
}

}  // namespace vortanix
