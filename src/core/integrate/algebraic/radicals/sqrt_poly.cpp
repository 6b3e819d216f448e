// The exponential case over one square root θ = √p: θ' = (p'/(2p))·θ, so
// y = Y0 + Y1·θ splits y' + f·y = A + B·θ into two equations over Q(x).
#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/delegate_common.hpp"
#include "core/integrate/algebraic/radicals/square_tests.hpp"
#include "core/integrate/risch/case_helpers.hpp"

namespace vortanix::exp_case {

namespace {

// Zero is an empty numerator over 1. The denominator has to be nonzero because ratio_add
// cross-multiplies, so the denominator of a zero operand still ends up in the result.
Ratio zero_ratio() { return {{}, poly_rde::one()}; }
// Common factors are not cancelled here or in the other ratio helpers, so numerators and
// denominators grow with each operation; sqrt_pow polls the budget by size for that reason.
Ratio ratio_mul(const Ratio& a, const Ratio& b) {
  return {poly_rde::mul(a.num, b.num), poly_rde::mul(a.den, b.den)};
}
Ratio ratio_neg(const Ratio& a) { return {dense::scale(a.num, BigRat(BigInt(-1))), a.den}; }
// a / n for a nonzero ratio n.
Ratio ratio_div(const Ratio& a, const Ratio& n) {
  return {poly_rde::mul(a.num, n.den), poly_rde::mul(a.den, n.num)};
}

// Total coefficient count of the four polynomials, the size that sqrt_pow reports to the budget.
std::size_t length(const SqrtElem& z) {
  return z.a.num.size() + z.a.den.size() + z.b.num.size() + z.b.den.size();
}

// Constants are refused along with non-polynomials: √2 yields nothing here, √(x + 1) yields x + 1.
std::optional<QList> radicand_poly(ExprId b, ExprId x, const ExprPool& pool) {
  auto p = poly_rde::from_expr(b, x, pool);
  if (!p) return std::nullopt;
  QList t = poly_rde::trim(std::move(*p));
  if (poly_rde::degree(t) < 1) return std::nullopt;
  return t;
}

bool half_denominator(ExprId q, const ExprPool& pool) {
  const BigRat* r = pool.rational_view(q);
  return r != nullptr && r->den() == 2;
}

// The numerator of an exponent t/2, when it fits 64 bits.
std::optional<std::int64_t> half_numerator(ExprId q, const ExprPool& pool) {
  const BigRat* r = pool.rational_view(q);
  if (r == nullptr || r->den() != 2) return std::nullopt;
  const BigInt n = r->num();
  if (!n.fits_i64()) return std::nullopt;
  return n.to_i64();
}

// The radicand node h of the radical node: sqrt(h) or h^(1/2).
ExprId radicand_of(ExprId node, const ExprPool& pool) {
  // The node must be a function call or a power, the two shapes collect_sqrt_radicands records;
  // as_pow is taken to succeed for whatever is not a function.
  if (auto fn = pool.func_view(node)) return fn->args[0];
  return pool.as_pow(node)->first;
}

// Separates √h and h^(1/2) from the other half powers the collector records, such as h^(3/2),
// which cannot stand for θ itself.
bool is_plain_root(ExprId node, const ExprPool& pool) {
  if (auto n = risch_case::unary(node, pool)) return *n == "sqrt";
  auto pw = pool.as_pow(node);
  if (!pw) return false;
  const BigRat* r = pool.rational_view(pw->second);
  return r != nullptr && *r == BigRat::from_i64_pair(1, 2);
}

// Rewrites e as A + B·θ by recursion on its structure. One operand that cannot be written this way
// makes the whole conversion return nothing, as does nesting deeper than 256.
std::optional<SqrtElem> convert(ExprId e, ExprId node, ExprId h, const QList& p, ExprId x,
                                const ExprPool& pool, int depth) {
  if (depth > 256) return std::nullopt;
  budget::poll();
  if (e == node) return SqrtElem::generator();
  // Has to precede the test for independence of node: h^(3/2) does not contain the node h^(1/2)
  // and would be taken for an expression without the root. Here it becomes θ³ = p·θ, so A = 0 and
  // B = p.
  if (auto pw = pool.as_pow(e); pw && pw->first == h)
    if (auto t = half_numerator(pw->second, pool)) return sqrt_pow(SqrtElem::generator(), *t, p);
  // A part without θ goes wholly into A, provided it is a rational function of x.
  if (!depends_on(e, node, pool)) {
    auto r = RatFn::from_expr(e, x, pool);
    if (!r) return std::nullopt;
    return SqrtElem{{std::move(r->num), std::move(r->den)}, zero_ratio()};
  }
  if (auto a = pool.as_add(e)) {
    SqrtElem acc{zero_ratio(), zero_ratio()};
    for (ExprId t : *a) {
      auto v = convert(t, node, h, p, x, pool, depth + 1);
      if (!v) return std::nullopt;
      acc = {ratio_add(acc.a, v->a), ratio_add(acc.b, v->b)};
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    SqrtElem acc = SqrtElem::one();
    for (ExprId t : *m) {
      auto v = convert(t, node, h, p, x, pool, depth + 1);
      if (!v) return std::nullopt;
      acc = sqrt_mul(acc, *v, p);
    }
    return acc;
  }
  if (auto pw = pool.as_pow(e)) {
    const BigInt* n = pool.integer_view(pw->second);
    // Only integer powers are expanded, since a fractional power of an element need not have the
    // form A + B·θ; √(1 + θ) written as a power ends here.
    if (n == nullptr || !n->fits_i64()) return std::nullopt;
    auto b = convert(pw->first, node, h, p, x, pool, depth + 1);
    if (!b) return std::nullopt;
    return sqrt_pow(*b, n->to_i64(), p);
  }
  return std::nullopt;
}

}  // namespace

SqrtElem SqrtElem::one() { return {{poly_rde::one(), poly_rde::one()}, zero_ratio()}; }
SqrtElem SqrtElem::generator() { return {zero_ratio(), {poly_rde::one(), poly_rde::one()}}; }

Ratio ratio_add(const Ratio& a, const Ratio& b) {
  return {poly_rde::add(poly_rde::mul(a.num, b.den), poly_rde::mul(b.num, a.den)),
          poly_rde::mul(a.den, b.den)};
}

// (A + B·θ)(C + D·θ) = (A·C + B·D·p) + (A·D + B·C)·θ, because θ² = p. With p = x, (1 + θ)² gives
// (1 + x) + 2·θ.
SqrtElem sqrt_mul(const SqrtElem& u, const SqrtElem& v, const QList& p) {
  const Ratio bb = ratio_mul(u.b, v.b);
  return {ratio_add(ratio_mul(u.a, v.a), {poly_rde::mul(bb.num, p), bb.den}),
          ratio_add(ratio_mul(u.a, v.b), ratio_mul(u.b, v.a))};
}

// Square-and-multiply on |n|, starting from the inverse of z when n is negative. The exponent 0
// gives 1 before z is looked at, and |n| above kMaxSqrtPower gives nothing.
std::optional<SqrtElem> sqrt_pow(const SqrtElem& z, std::int64_t n, const QList& p) {
  if (n == 0) return SqrtElem::one();
  // |n| without negating INT64_MIN.
  const std::uint64_t mag =
      n > 0 ? static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(-(n + 1)) + 1;
  if (mag > kMaxSqrtPower) return std::nullopt;
  SqrtElem base = z;
  if (n < 0) {
    // z⁻¹ = (A − B·θ)/N with the norm N = A² − B²·p.
    const Ratio a2 = ratio_mul(z.a, z.a), b2 = ratio_mul(z.b, z.b);
    const Ratio N{rational_rde::sub(poly_rde::mul(a2.num, b2.den),
                                    poly_rde::mul(poly_rde::mul(b2.num, p), a2.den)),
                  poly_rde::mul(a2.den, b2.den)};
    // N vanishes for z = 0, and for another z only if p is a square, which sqrt_poly rules out
    // before it converts. For z = θ, N is −p and the inverse comes out as (1/p)·θ.
    if (poly_rde::trim(N.num).empty()) return std::nullopt;
    base = {ratio_div(z.a, N), ratio_neg(ratio_div(z.b, N))};
  }
  SqrtElem acc = SqrtElem::one();
  // For n = 5, base runs through z, z², z⁴ while acc takes up z and then z⁴. The exit sits before
  // the squaring so that no unused z⁸ is computed.
  for (std::uint64_t m = mag;;) {
    if (m & 1u) {
      budget::poll_size(length(acc) + length(base) + p.size());
      acc = sqrt_mul(acc, base, p);
    }
    m >>= 1;
    if (m == 0) break;
    budget::poll_size(2 * length(base) + p.size());
    base = sqrt_mul(base, base, p);
  }
  return acc;
}

// Appends one entry per occurrence, duplicates included. It descends into sums, products and the
// bases of powers, but not into function arguments; a recorded half power is not searched further,
// its base being a polynomial.
void collect_sqrt_radicands(ExprId e, ExprId x, const ExprPool& pool,
                            std::vector<SqrtRadicand>& out) {
  if (auto a = pool.as_add(e)) {
    for (ExprId t : *a) collect_sqrt_radicands(t, x, pool, out);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId t : *m) collect_sqrt_radicands(t, x, pool, out);
    return;
  }
  if (auto pw = pool.as_pow(e)) {
    if (half_denominator(pw->second, pool))
      if (auto p = radicand_poly(pw->first, x, pool)) {
        out.push_back({std::move(*p), e});
        return;
      }
    collect_sqrt_radicands(pw->first, x, pool, out);
    return;
  }
  if (risch_case::unary(e, pool) == std::optional<std::string_view>("sqrt"))
    if (auto p = radicand_poly(pool.func_view(e)->args[0], x, pool))
      out.push_back({std::move(*p), e});
}

std::optional<SqrtElem> expr_to_sqrt_elem(ExprId e, ExprId node, const QList& p, ExprId x,
                                          const ExprPool& pool) {
  return convert(e, node, radicand_of(node, pool), p, x, pool, 0);
}

DelegateOutcome sqrt_poly(const TermInput& in) {
  const ExprPool& pool = in.pool;
  std::vector<SqrtRadicand> found;
  collect_sqrt_radicands(in.r, in.x, pool, found);
  std::vector<SqrtRadicand> distinct;
  // Radicands are compared as polynomials and the first node found stands for its radicand. Two
  // different radicands would need a second generator, so the function then returns no outcome.
  for (SqrtRadicand& s : found) {
    bool seen = false;
    for (const SqrtRadicand& d : distinct) seen = seen || d.p == s.p;
    if (!seen) distinct.push_back(std::move(s));
  }
  if (distinct.size() != 1) return std::nullopt;
  const QList& p = distinct[0].p;
  const ExprId node = distinct[0].node;
  if (!is_plain_root(node, pool)) return std::nullopt;
  // √(s²) is no generator: the split into 1 and θ would not be unique, and a
  // "no solution" over the pair would prove nothing.
  if (alg_rde::is_square(p)) return std::nullopt;
  auto z = expr_to_sqrt_elem(in.r, node, p, in.x, pool);
  if (!z) return std::nullopt;

  // Only f.num enters the two equations below, so they hold for an f whose denominator is 1.
  const RatFn f = k_times(in.deta, in.k);
  const std::string subject = term_subject(in);
  auto verdict = [&] {
    return no_solution(fmt::format("the Risch DE over ℚ(x)(√({})) for {} has no rational solution",
                                   risch_case::show(pool, poly_rde::to_expr(p, in.x, pool)),
                                   subject));
  };
  // The part free of θ: Y0′ + f·Y0 = A. Since 1 and θ are independent over Q(x) for a nonsquare p,
  // either equation having no solution rules out every y, while a decline leaves the question
  // open.
  auto y0 = rational_rde::solve_polynomial(f.num, z->a.num, z->a.den);
  if (y0.declined()) return undecided(subject, *y0.reason());
  if (y0.decided()) return verdict();
  const QList pd = dense::derivative(p);
  // Differentiating θ adds p′/(2p) to the coefficient, and f + p′/(2p) = (2·f·p + p′)/(2p). For p
  // = x and f = 1 that is Fn = 2x + 1 over Fd = 2x.
  const QList Fn = poly_rde::add(dense::scale(poly_rde::mul(f.num, p), BigRat(BigInt(2))), pd);
  const QList Fd = dense::scale(p, BigRat(BigInt(2)));
  auto y1 = rational_rde::solve(Fn, Fd, z->b.num, z->b.den);
  if (y1.declined()) return undecided(subject, *y1.reason());
  if (y1.decided()) return verdict();

  // Zero parts are dropped, so y is 0, Y0, Y1·θ or the sum of the last two.
  const bool z0 = poly_rde::trim(y0.value().num).empty(),
             z1 = poly_rde::trim(y1.value().num).empty();
  const ExprId e0 = ratfn_to_expr(y0.value().num, y0.value().den, in.x, pool);
  const ExprId e1 = pool.mul({ratfn_to_expr(y1.value().num, y1.value().den, in.x, pool), node});
  const ExprId y = z0 && z1 ? pool.integer(0) : z1 ? e0 : z0 ? e1 : pool.add({e0, e1});
  return finish_term(in, "risch_exp_sqrt_poly", y);
}

}  // namespace vortanix::exp_case
