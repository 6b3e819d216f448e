// The q-hypergeometric term parser and the shift quotients of its terms.
#include "core/holonomic/qzeil/term.hpp"

#include <fmt/format.h>

#include <span>
#include <string>
#include <utility>

#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix {

namespace {

using Kind = QHolonomicKind;
// Nesting limit of the recursive readers. parse, to_qfrac3, to_qfrac and quadratic_form each count
// their own depth, and a reader called from another starts again at 0.
constexpr std::uint32_t kMaxQDepth = 64;
// Largest |e| for a literal integer power of a whole factor. A literal such as q^40 is refused by
// this limit, although q^(k + 40) is read as a monomial and only meets kTermBound.
constexpr std::int32_t kMaxIntPower = 32;
// Bound used by qfrac_pow. It also makes the narrowing to 32 bits there lossless.
constexpr std::int64_t kMaxBasePower = 1024;
// Largest number of factors 1 - q^(...) that one q-Pochhammer quotient may be written out into.
constexpr std::int64_t kMaxExplicit = 64;
// Must not exceed kMaxBasePower: n_quotient raises n_base to the shift and reads a failure there
// as a zero base.
constexpr std::int64_t kMaxNShift = 1024;
constexpr std::int64_t kTermBound = qterm::kMaxAffine;

std::unexpected<QHolonomicError> term_fail(Kind k, std::string text) {
  return std::unexpected(QHolonomicError{k, std::move(text)});
}
std::unexpected<QHolonomicError> not_q(std::string text) {
  return term_fail(Kind::NotQHypergeometric, std::move(text));
}
std::unexpected<QHolonomicError> linear_overflow() {
  return term_fail(Kind::Unsupported, "linear form overflow");
}

std::string text_of(const ExprPool& pool, ExprId e) { return ExprDisplay{pool, e}.to_string(); }

// Inclusive on both sides. Sums and products of bounded coefficients can leave the range, so
// callers test again after each combination.
bool within(std::int64_t v) { return v >= -kTermBound && v <= kTermBound; }

std::optional<std::int64_t> add64(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
std::optional<std::int64_t> mul64(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

BigRat term_rat(std::int64_t v) { return BigRat{BigInt{static_cast<long>(v)}}; }

// Multiplies two terms part by part. Factor lists are concatenated without merging equal
// q-Pochhammer symbols, which is enough because the shift quotient is a product over the list.
QHyperTerm times(QHyperTerm a, const QHyperTerm& b) {
  a.rational = QFrac3::mul(a.rational, b.rational);
  a.k_base = QFrac::mul(a.k_base, b.k_base);
  a.n_base = QFrac::mul(a.n_base, b.n_base);
  a.factors.insert(a.factors.end(), b.factors.begin(), b.factors.end());
  a.q_exponent = QuadraticExponent::add(a.q_exponent, b.q_exponent);
  return a;
}

// Computes t^e by spreading e over all parts: factor powers and the coefficients in the exponent
// of q are multiplied by e, the field elements are raised to it. With e = 3, q^(k²) becomes
// q^(3k²) and a factor of power -1 gets power -3. Absent on overflow or when a field power cannot
// be formed.
std::optional<QHyperTerm> raise(QHyperTerm t, std::int32_t e) {
  for (QPochhammerFactor& f : t.factors) {
    std::int32_t p;
    if (__builtin_mul_overflow(f.power, e, &p)) return std::nullopt;
    f.power = p;
  }
  auto r = QFrac3::pow(t.rational, e);
  if (!r) return std::nullopt;
  t.rational = std::move(*r);
  auto kb = qterm::qfrac_pow(t.k_base, e);
  auto nb = qterm::qfrac_pow(t.n_base, e);
  if (!kb || !nb) return std::nullopt;
  t.k_base = std::move(*kb);
  t.n_base = std::move(*nb);
  for (BigRat& c : t.q_exponent.c) c *= term_rat(e);
  return t;
}

std::string range_message(std::int32_t e) {
  return fmt::format("exponent {} is outside the supported range (|e| <= {})", e, kMaxIntPower);
}

// Reads a power in three cases, tried in this order: a small integer exponent on any parsable
// base, q to a quadratic exponent, and a constant of Q(q) to an integer-affine exponent. parse
// gets here only after to_qfrac3 has refused the whole power, so plain monomials such as q^(n + k)
// are already taken.
qterm::Result<QHyperTerm> parse_power(ExprId base, ExprId exponent, const QParseContext& cx,
                                      std::uint32_t depth) {
  const ExprPool& pool = cx.pool;
  if (const auto e = qfield::expr_small_int(exponent, pool)) {
    // The base is parsed before the range of the exponent is tested, so an error inside the base
    // is the one reported.
    auto b = qterm::parse(base, cx, depth + 1);
    if (!b) return b;
    if (*e > kMaxIntPower || *e < -kMaxIntPower) return not_q(range_message(*e));
    // A zero rational part makes the whole term zero, whatever its other parts are, so a negative
    // power would divide by zero.
    if (*e < 0 && QFrac3::is_zero(b->rational))
      return not_q(fmt::format("zero raised to the negative power {}", *e));
    auto r = raise(std::move(*b), *e);
    if (!r) return not_q(range_message(*e));
    return std::move(*r);
  }
  // Rational coefficients are kept here, so q^(k²/2 - k/2) is accepted with c[0] = 1/2 and c[3] =
  // -1/2. Whether the shifts stay in the field is decided later, by integral_quotient_exponent.
  if (base == cx.q) {
    auto x = qterm::quadratic_form(exponent, cx, 0);
    if (!x)
      return not_q(
          fmt::format("q^({}) needs an exponent that is a polynomial of degree <= 2 in n and k",
                      text_of(pool, exponent)));
    QHyperTerm t;
    t.q_exponent = std::move(*x);
    return t;
  }
  const auto c = qterm::to_qfrac(base, cx, 0);
  if (!c)
    return not_q(fmt::format("a power with a symbolic exponent needs a base in Q(q), got {}",
                             text_of(pool, base)));
  // Keeps k_base and n_base non-zero, and must precede qfrac_pow, which would return 1 for a zero
  // base with exponent 0.
  if (c->is_zero()) return not_q("zero raised to a symbolic power");
  const auto a = qterm::affine_form(exponent, cx);
  if (!a)
    return not_q(
        fmt::format("the exponent {} is not integer-affine in n and k", text_of(pool, exponent)));
  // Splits c^(a·k + b·n + e) into (c^a)^k·(c^b)^n·c^e. For 2^(3k - n + 2) this gives k_base 8,
  // n_base 1/2 and rational part 4. Each step runs only if the one before succeeded, so testing ce
  // covers all three.
  auto cb = qterm::qfrac_pow(*c, a->k);
  auto ca = cb ? qterm::qfrac_pow(*c, a->n) : std::nullopt;
  auto ce = ca ? qterm::qfrac_pow(*c, a->c) : std::nullopt;
  if (!ce) return not_q("exponential base overflow");
  QHyperTerm t;
  t.k_base = std::move(*cb);
  t.n_base = std::move(*ca);
  t.rational = QFrac3::from_qfrac(std::move(*ce));
  return t;
}

// Turns the two supported function heads into q-Pochhammer factors. The argument count is part of
// the match, so a known name with a wrong count ends in the same error as an unknown one.
qterm::Result<QHyperTerm> parse_head(std::string_view name, std::span<const ExprId> args,
                                     const QParseContext& cx) {
  if (name == "qbinomial" && args.size() == 2) {
    const auto N = qterm::affine_form(args[0], cx);
    if (!N) return not_q("qbinomial(N, K): N must be integer-affine in n and k");
    const auto K = qterm::affine_form(args[1], cx);
    if (!K) return not_q("qbinomial(N, K): K must be integer-affine in n and k");
    // M = N - K, coefficient by coefficient. N and K each lie within the bound, but their
    // difference can be twice as large, hence the new check.
    AffineForm M;
    std::int64_t* out[3] = {&M.n, &M.k, &M.c};
    const std::int64_t a[3] = {N->n, N->k, N->c}, b[3] = {K->n, K->k, K->c};
    for (int i = 0; i < 3; ++i) {
      if (__builtin_sub_overflow(a[i], b[i], out[i]) || !within(*out[i])) return linear_overflow();
    }
    const AffineForm one{0, 0, 1};
    QHyperTerm t;
    // qbinomial(N, K) = (q; q)_N / ((q; q)_K·(q; q)_(N-K)). The first field is u = 1, the constant
    // form, so all three symbols start at q^1, with step 1 and powers 1, -1, -1.
    t.factors = {{one, 1, *N, 1}, {one, 1, *K, -1}, {one, 1, M, -1}};
    return t;
  }
  if (name == "qpochhammer" && args.size() == 3) {
    const auto u = qterm::affine_form(args[0], cx);
    if (!u) return not_q("qpochhammer(u, d, v): u must be integer-affine in n and k");
    const auto d = qfield::expr_small_int(args[1], cx.pool);
    if (!d) return not_q("qpochhammer(u, d, v): d must be a positive integer literal");
    // A literal step below 1 is an invalid argument, while a step that is no small integer literal
    // is reported as outside the class.
    if (*d < 1)
      return term_fail(Kind::InvalidInput, "qpochhammer(u, d, v): the base step d must be at least 1");
    const auto v = qterm::affine_form(args[2], cx);
    if (!v) return not_q("qpochhammer(u, d, v): v must be integer-affine in n and k");
    QHyperTerm t;
    t.factors = {{*u, *d, *v, 1}};
    return t;
  }
  return not_q(
      fmt::format("{}/{} is not a q-hypergeometric factor; supported heads are "
                  "qpochhammer(u, d, v) and qbinomial(N, K)",
                  name, args.size()));
}

// Degree of an exponent: 2 with a quadratic term, 1 with a linear one, else 0.
int quadratic_degree(const QuadraticExponent& x) {
  // The indices follow the order k², n·k, n², k, n, 1. The zero form counts as degree 0, so
  // quadratic_mul lets it multiply a quadratic one.
  if (!x.c[0].is_zero() || !x.c[1].is_zero() || !x.c[2].is_zero()) return 2;
  if (!x.c[3].is_zero() || !x.c[4].is_zero()) return 1;
  return 0;
}

// Monomials k², nk, n², k, n, 1 as exponent pairs (of n, of k).
constexpr int kMonoN[6] = {0, 1, 2, 0, 1, 0};
constexpr int kMonoK[6] = {2, 1, 0, 1, 0, 0};

// Multiplies two forms and refuses a product of degree above 2. The degree test is what guarantees
// that each pair of monomials finds a target in the table; without it, a k³ term would match no
// entry and be dropped silently.
std::optional<QuadraticExponent> quadratic_mul(const QuadraticExponent& p,
                                               const QuadraticExponent& r) {
  if (quadratic_degree(p) + quadratic_degree(r) > 2) return std::nullopt;
  QuadraticExponent out;
  for (int i = 0; i < 6; ++i) {
    if (p.c[i].is_zero()) continue;
    for (int j = 0; j < 6; ++j) {
      if (r.c[j].is_zero()) continue;
      // Exponent pairs add: n times k is (1, 0) + (0, 1) = (1, 1), which is entry 1, the n·k
      // coefficient.
      const int an = kMonoN[i] + kMonoN[j], ak = kMonoK[i] + kMonoK[j];
      for (int m = 0; m < 6; ++m)
        if (kMonoN[m] == an && kMonoK[m] == ak) out.c[m] += p.c[i] * r.c[j];
    }
  }
  return out;
}

QuadraticExponent constant_exponent(BigRat v) {
  QuadraticExponent x;
  x.c[5] = std::move(v);
  return x;
}

}  // namespace

QuadraticExponent QuadraticExponent::add(const QuadraticExponent& a, const QuadraticExponent& b) {
  QuadraticExponent r;
  for (int i = 0; i < 6; ++i) r.c[i] = a.c[i] + b.c[i];
  return r;
}

bool QuadraticExponent::is_zero() const {
  for (const BigRat& v : c)
    if (!v.is_zero()) return false;
  return true;
}

namespace qterm {

// Entry point. The guard sits outside the recursion, so a DenseLimit thrown at any depth of
// parsing becomes one Unsupported error.
Result<QHyperTerm> parse_term(ExprId expr, ExprId q, ExprId n, ExprId k, const ExprPool& pool) {
  return dense_guarded([&] { return parse(expr, QParseContext{pool, q, n, k}, 0); });
}

// Tries the whole expression as an element of Q(q)(q^n)(q^k) first, and splits it into factors
// only when that fails. A sum is therefore accepted only in that first step: 1 + q^k passes, while
// qbinomial(n, k) + 1 has no case below and is refused.
Result<QHyperTerm> parse(ExprId expr, const QParseContext& cx, std::uint32_t depth) {
  if (depth > kMaxQDepth) return not_q("expression nests deeper than the parser supports");
  if (auto r = to_qfrac3(expr, cx, 0)) {
    QHyperTerm t;
    t.rational = std::move(*r);
    return t;
  }
  const ExprPool& pool = cx.pool;
  using R = Result<QHyperTerm>;
  return visit(
      pool, expr,
      [&](const view::Mul& m) -> R {
        // Starts from the neutral term, so an empty product is 1. The first factor that fails ends
        // the parse with its own error.
        QHyperTerm acc;
        for (ExprId f : m.factors) {
          auto t = parse(f, cx, depth + 1);
          if (!t) return t;
          acc = times(std::move(acc), *t);
        }
        return acc;
      },
      [&](const view::Pow& p) -> R { return parse_power(p.base, p.exp, cx, depth); },
      [&](const view::Func& f) -> R { return parse_head(f.head.name(), f.args, cx); },
      [&](const auto&) -> R {
        return not_q(fmt::format("{} is not a q-hypergeometric factor", text_of(pool, expr)));
      });
}

// Reads an expression as a rational function of q, q^n and q^k. An absent result is no error yet:
// it means that this form does not fit or that a limit was hit, and parse then tries the other
// forms.
std::optional<QFrac3> to_qfrac3(ExprId expr, const QParseContext& cx, std::uint32_t depth) {
  if (depth > kMaxQDepth) return std::nullopt;
  const ExprPool& pool = cx.pool;
  using R = std::optional<QFrac3>;
  // A sum or a product, folded over its operands.
  auto fold = [&](std::span<const ExprId> ops, bool is_add) -> R {
    QFrac3 acc = is_add ? QFrac3::zero() : QFrac3::one();
    for (ExprId c : ops) {
      auto v = to_qfrac3(c, cx, depth + 1);
      if (!v) return std::nullopt;
      acc = is_add ? QFrac3::add(acc, *v) : QFrac3::mul(acc, *v);
    }
    return acc;
  };
  return visit(
      pool, expr,
      [&](const view::Symbol&) -> R {
        // n and k are refused as bare symbols, since the field contains q^n and q^k but not n and
        // k themselves.
        if (expr == cx.q) return QFrac3::from_qfrac(QFrac::x());
        return std::nullopt;
      },
      [&](const view::Integer& i) -> R {
        return QFrac3::from_qfrac(QFrac::from_rational(BigRat{i.value}));
      },
      [&](const view::Rational& r) -> R {
        return QFrac3::from_qfrac(QFrac::from_rational(r.value));
      },
      [&](const view::Add& a) { return fold(a.terms, true); },
      [&](const view::Mul& m) { return fold(m.factors, false); },
      [&](const view::Pow& p) -> R {
        // An integer exponent is settled inside this branch, also for base q, so a literal beyond
        // ±32 does not fall through to the monomial case.
        if (pool.kind(p.exp) == NodeKind::Integer) {
          const auto v = qfield::expr_small_int(p.exp, pool);
          if (!v || *v > kMaxIntPower || *v < -kMaxIntPower) return std::nullopt;
          auto bv = to_qfrac3(p.base, cx, depth + 1);
          if (!bv) return std::nullopt;
          return QFrac3::pow(*bv, *v);
        }
        if (p.base != cx.q) return std::nullopt;
        const auto a = affine_form(p.exp, cx);
        if (!a) return std::nullopt;
        // q^(a·n + b·k + c) as a monomial: q^(2n - k + 3) has exponent 2 on q^n, -1 on q^k and 3
        // on q.
        return QFrac3::monomial(a->n, a->k, a->c);
      },
      [](const auto&) -> R { return std::nullopt; });
}

// The same reading restricted to Q(q), for the base of a symbolic power. Symbols other than q and
// exponents that are not small integers fail, so nothing that depends on n or k can become k_base
// or n_base.
std::optional<QFrac> to_qfrac(ExprId expr, const QParseContext& cx, std::uint32_t depth) {
  if (depth > kMaxQDepth) return std::nullopt;
  const ExprPool& pool = cx.pool;
  using R = std::optional<QFrac>;
  auto fold = [&](std::span<const ExprId> ops, bool is_add) -> R {
    QFrac acc = is_add ? QFrac::zero() : QFrac::one();
    for (ExprId c : ops) {
      auto v = to_qfrac(c, cx, depth + 1);
      if (!v) return std::nullopt;
      acc = is_add ? QFrac::add(acc, *v) : QFrac::mul(acc, *v);
    }
    return acc;
  };
  return visit(
      pool, expr,
      [&](const view::Symbol&) -> R {
        if (expr == cx.q) return QFrac::x();
        return std::nullopt;
      },
      [&](const view::Integer& i) -> R { return QFrac::from_rational(BigRat{i.value}); },
      [&](const view::Rational& r) -> R { return QFrac::from_rational(r.value); },
      [&](const view::Add& a) { return fold(a.terms, true); },
      [&](const view::Mul& m) { return fold(m.factors, false); },
      [&](const view::Pow& p) -> R {
        const auto v = qfield::expr_small_int(p.exp, pool);
        if (!v || *v > kMaxIntPower || *v < -kMaxIntPower) return std::nullopt;
        auto bv = to_qfrac(p.base, cx, depth + 1);
        if (!bv) return std::nullopt;
        return qfrac_pow(*bv, *v);
      },
      [](const auto&) -> R { return std::nullopt; });
}

// Reads an exponent as a polynomial in n and k of total degree at most 2 with rational
// coefficients. Any other symbol is refused, q included, so the exponent of q cannot contain q.
std::optional<QuadraticExponent> quadratic_form(ExprId expr, const QParseContext& cx,
                                                std::uint32_t depth) {
  if (depth > kMaxQDepth) return std::nullopt;
  const ExprPool& pool = cx.pool;
  using R = std::optional<QuadraticExponent>;
  return visit(
      pool, expr,
      [&](const view::Symbol&) -> R {
        QuadraticExponent x;
        if (expr == cx.n)
          x.c[4] = term_rat(1);
        else if (expr == cx.k)
          x.c[3] = term_rat(1);
        else
          return std::nullopt;
        return x;
      },
      [&](const view::Integer& i) -> R { return constant_exponent(BigRat{i.value}); },
      [&](const view::Rational& r) -> R { return constant_exponent(r.value); },
      [&](const view::Add& a) -> R {
        QuadraticExponent acc;
        for (ExprId c : a.terms) {
          auto v = quadratic_form(c, cx, depth + 1);
          if (!v) return std::nullopt;
          acc = QuadraticExponent::add(acc, *v);
        }
        return acc;
      },
      [&](const view::Mul& m) -> R {
        // Multiplies from left to right, starting at 1. The factors 1/2, k and k - 1 give k²/2 -
        // k/2, that is c[0] = 1/2 and c[3] = -1/2.
        QuadraticExponent acc = constant_exponent(term_rat(1));
        for (ExprId c : m.factors) {
          auto v = quadratic_form(c, cx, depth + 1);
          if (!v) return std::nullopt;
          auto p = quadratic_mul(acc, *v);
          if (!p) return std::nullopt;
          acc = std::move(*p);
        }
        return acc;
      },
      [&](const view::Pow& pw) -> R {
        const auto v = qfield::expr_small_int(pw.exp, pool);
        // Only the exponents 0, 1 and 2 are read. Negative powers are refused even on constants,
        // so a fraction has to arrive as a Rational node.
        if (!v || *v < 0 || *v > 2) return std::nullopt;
        auto bv = quadratic_form(pw.base, cx, depth + 1);
        if (!bv) return std::nullopt;
        QuadraticExponent acc = constant_exponent(term_rat(1));
        for (int i = 0; i < *v; ++i) {
          auto p = quadratic_mul(acc, *bv);
          if (!p) return std::nullopt;
          acc = std::move(*p);
        }
        return acc;
      },
      [](const auto&) -> R { return std::nullopt; });
}

// Accepts a quadratic form whose quadratic part is zero after collecting terms, with integer
// coefficients within the bound. 2n - k + 3 gives {2, -1, 3}; k/2 is refused.
std::optional<AffineForm> affine_form(ExprId expr, const QParseContext& cx) {
  const auto x = quadratic_form(expr, cx, 0);
  if (!x || quadratic_degree(*x) == 2) return std::nullopt;
  std::int64_t out[3];
  // Reorders the coefficients: the quadratic form stores k before n, AffineForm stores n first.
  const BigRat* src[3] = {&x->c[4], &x->c[3], &x->c[5]};
  for (int i = 0; i < 3; ++i) {
    // Both tests must come before to_i64, and the bound is checked on the converted value.
    if (!src[i]->is_integer() || !src[i]->num().fits_i64()) return std::nullopt;
    out[i] = src[i]->num().to_i64();
    if (!within(out[i])) return std::nullopt;
  }
  return AffineForm{out[0], out[1], out[2]};
}

std::optional<QFrac> qfrac_pow(const QFrac& base, std::int64_t e) {
  // This comes before the zero test, so 0^0 is 1 here.
  if (e == 0) return QFrac::one();
  if (base.is_zero() || e > kMaxBasePower || e < -kMaxBasePower) return std::nullopt;
  if (base == QFrac::one()) return base;
  // The layer's square and multiply (|e| fits 32 bits here).
  return QFrac::pow(base, static_cast<std::int32_t>(e));
}

// Builds one factor of a q-Pochhammer symbol. Only the all-zero form makes it vanish; refusing
// that form keeps the products in pochhammer_quotient non-zero, so that they can be inverted and
// divided.
Result<QFrac3> one_minus_q_power(const AffineForm& f) {
  if (f.n == 0 && f.k == 0 && f.c == 0)
    return not_q(
        "a q-Pochhammer factor 1 - q^0 is identically zero, so the term is not a well-defined "
        "q-hypergeometric term");
  return QFrac3::sub(QFrac3::one(), QFrac3::monomial(f.n, f.k, f.c));
}

// Cancels the common part of the two symbols and writes out the rest as N/D. With du = s·d, P = dv
// + s and U = u + d·v, N is the product of 1 - q^(U + d·j) for 0 <= j < P, and D that of 1 - q^(u
// + d·i) for 0 <= i < s; negative counts invert the factors on the other side of the start. For u
// = k + 1, v = k, d = 1, du = dv = 1: s = 1, P = 2 and the quotient is (1 - q^(2k+1))(1 -
// q^(2k+2))/(1 - q^(k+1)).
Result<QFrac3> pochhammer_quotient(const QPochhammerFactor& f, std::int64_t du, std::int64_t dv) {
  const std::int64_t d = f.step;
  if (d < 1)
    return term_fail(Kind::InvalidInput, "the q-Pochhammer base step must be a positive integer");
  // The factors of the symbol lie d apart in the exponent. A start moved by a non-multiple of d
  // shares no factor with the old one, so nothing cancels.
  if (du % d != 0)
    return term_fail(Kind::Unsupported,
                fmt::format("(q^u; q^{})_v shifts its first argument by {}, which q^{} does not "
                            "divide: the quotient is an infinite product and is outside the class "
                            "this module supports",
                            d, du, d));
  const std::int64_t s = du / d;
  // Net movement of the end of the product in steps of d: the start moves by s and the length
  // grows by dv.
  const auto P = add64(dv, s);
  if (!P) return term_fail(Kind::Unsupported, "shift overflow");
  if (*P > kMaxExplicit || *P < -kMaxExplicit)
    return term_fail(Kind::Unsupported,
                fmt::format("a shift quotient would expand to {} explicit factors (limit {})",
                            *P < 0 ? -*P : *P, kMaxExplicit));
  AffineForm U;
  {
    // U = u + d·v is the exponent just past the last old factor, where newly gained factors begin.
    const std::int64_t us[3] = {f.u.n, f.u.k, f.u.c}, vs[3] = {f.length.n, f.length.k, f.length.c};
    std::int64_t* out[3] = {&U.n, &U.k, &U.c};
    for (int i = 0; i < 3; ++i) {
      const auto dvv = mul64(d, vs[i]);
      if (!dvv || !within(*dvv)) return linear_overflow();
      const auto sum = add64(us[i], *dvv);
      if (!sum || !within(*sum)) return linear_overflow();
      *out[i] = *sum;
    }
  }
  QFrac3 N = QFrac3::one();
  // For negative P the factors at j = P..-1 are the ones lost from the end. For (q; q)_(n-k) under
  // k → k + 1, P = -1 and U = n - k + 1, so the single factor is 1 - q^(n-k), inverted below.
  const std::int64_t j0 = *P >= 0 ? 0 : *P, j1 = *P >= 0 ? *P : 0;
  for (std::int64_t j = j0; j < j1; ++j) {
    const auto Z = add64(U.c, d * j);
    if (!Z || !within(*Z)) return linear_overflow();
    auto m = one_minus_q_power({U.n, U.k, *Z});
    if (!m) return m;
    N = QFrac3::mul(N, *m);
  }
  if (*P < 0) {
    auto i = QFrac3::inv(N);
    if (!i) return not_q("q-Pochhammer factor is identically zero");
    N = std::move(*i);
  }
  // D accounts for the moved start. It stays 1 when u does not depend on the shifted index.
  QFrac3 D = QFrac3::one();
  if (s != 0) {
    // Needs its own limit, because P can be small while s is large: s = 100 with dv = -100 gives P
    // = 0.
    if (s > kMaxExplicit || s < -kMaxExplicit)
      return term_fail(
          Kind::Unsupported,
          fmt::format("a q-Pochhammer of constant length {} exceeds the limit of {} factors", s,
                      kMaxExplicit));
    if (!within(f.u.n) || !within(f.u.k)) return linear_overflow();
    // A start moved up loses the factors at u, u + d, ..., u + (s-1)·d. A start moved down gains
    // those at u - d, ..., u + s·d; their product is inverted below, so that dividing by D
    // multiplies them in.
    const std::int64_t i0 = s > 0 ? 0 : 1, i1 = s > 0 ? s : -s + 1;
    for (std::int64_t i = i0; i < i1; ++i) {
      const auto Z = add64(f.u.c, s > 0 ? d * i : -d * i);
      if (!Z || !within(*Z)) return linear_overflow();
      auto m = one_minus_q_power({f.u.n, f.u.k, *Z});
      if (!m) return m;
      D = QFrac3::mul(D, *m);
    }
    if (s < 0) {
      auto i = QFrac3::inv(D);
      if (!i) return not_q("q-Pochhammer factor is identically zero");
      D = std::move(*i);
    }
  }
  auto r = QFrac3::div(N, D);
  if (!r) return not_q("q-Pochhammer factor is identically zero");
  return std::move(*r);
}

// Checks that the exponent gained by a shift is an integer form, since only then is it a monomial
// of the field. q^(k²/2 - k/2) passes, as its k-quotient is q^k; q^(k²/2) fails, as its quotient
// is q^(k + 1/2).
Result<AffineForm> integral_quotient_exponent(const BigRat& kc, const BigRat& nc, const BigRat& c,
                                              std::string_view name) {
  const BigRat* v[3] = {&kc, &nc, &c};
  for (const BigRat* x : v) {
    if (!x->is_integer() || !x->num().fits_i64())
      return term_fail(Kind::Unsupported,
                  fmt::format("the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the "
                              "{}-shift: its quotient exponent {}·k + {}·n + {} is not integral",
                              name, kc.to_string(), nc.to_string(), c.to_string()));
  }
  // A second pass, so to_i64 runs only after all three values are known to be integers that fit.
  for (const BigRat* x : v)
    if (!within(x->num().to_i64())) return linear_overflow();
  // The arguments come in the order k, n, constant, the result in the order n, k, constant.
  return AffineForm{nc.num().to_i64(), kc.num().to_i64(), c.num().to_i64()};
}

}  // namespace qterm

namespace {

// Multiplies q by the quotient of every factor, with the increments that
// `incr` gives it.
template <class Incr>
qterm::Result<QFrac3> times_factor_quotients(QFrac3 q, const QHyperTerm& t, Incr incr) {
  // incr returns the pair (du, dv), the change of the start u and of the length v under the shift.
  // The quotient is taken for power 1 and then raised to f.power, so a negative power puts it in
  // the denominator.
  for (const QPochhammerFactor& f : t.factors) {
    auto dd = incr(f);
    if (!dd) return std::unexpected(dd.error());
    auto p = qterm::pochhammer_quotient(f, dd->first, dd->second);
    if (!p) return p;
    auto pe = QFrac3::pow(*p, f.power);
    if (!pe) return not_q("q-Pochhammer factor is identically zero");
    q = QFrac3::mul(q, *pe);
  }
  return q;
}

// Declared ahead because the public members below call them, while their definitions need the
// helpers above.
std::expected<QFrac3, QHolonomicError> k_quotient(const QHyperTerm& t);
std::expected<QFrac3, QHolonomicError> n_quotient(const QHyperTerm& t, std::int64_t s);

// Leaves out index 5: the constant part of the exponent cancels in every quotient, so even a
// fractional constant such as q^(1/2) does no harm.
bool has_moving_exponent(const QuadraticExponent& x) {
  for (int i = 0; i < 5; ++i)
    if (!x.c[i].is_zero()) return true;
  return false;
}

}  // namespace

std::expected<QFrac3, QHolonomicError> QHyperTerm::k_shift_quotient(const QHyperTerm& t) {
  return qterm::dense_guarded([&] { return k_quotient(t); });
}

std::expected<QFrac3, QHolonomicError> QHyperTerm::n_shift_quotient(const QHyperTerm& t,
                                                                    std::int64_t s) {
  return qterm::dense_guarded([&] { return n_quotient(t, s); });
}

namespace {

// F(n, k+1)/F(n, k) as a product of the quotients of the parts. w^n does not depend on k and
// cancels, and z^k contributes z.
std::expected<QFrac3, QHolonomicError> k_quotient(const QHyperTerm& t) {
  auto q = QFrac3::div(QFrac3::shift(t.rational, 1), t.rational);
  if (!q) return not_q("term vanishes identically");
  QFrac3 Q = QFrac3::mul(*q, QFrac3::from_qfrac(t.k_base));
  const auto& x = t.q_exponent.c;
  if (has_moving_exponent(t.q_exponent)) {
    // With A·k² + B·n·k + D·k in the exponent, k → k + 1 adds 2A·k + B·n + (A + D). For A = 1/2, D
    // = -1/2 this is just k.
    auto L = qterm::integral_quotient_exponent(term_rat(2) * x[0], x[1], x[0] + x[3], "k");
    if (!L) return std::unexpected(L.error());
    Q = QFrac3::mul(Q, QFrac3::monomial(L->n, L->k, L->c));
  }
  // For a unit shift the increments of u and v are their own coefficients of k.
  return times_factor_quotients(std::move(Q), t, [](const QPochhammerFactor& f) {
    return std::expected<std::pair<std::int64_t, std::int64_t>, QHolonomicError>{
        std::pair{f.u.k, f.length.k}};
  });
}

// F(n+s, k)/F(n, k), with s of either sign. z^k cancels here and w^n contributes w^s. The zero
// shift returns 1 before anything of the term is looked at.
std::expected<QFrac3, QHolonomicError> n_quotient(const QHyperTerm& t, std::int64_t s) {
  if (s == 0) return QFrac3::one();
  // Also what keeps the dense powers of q^n below their limit.
  if (s > kMaxNShift || s < -kMaxNShift)
    return not_q(fmt::format("the n-shift {} exceeds the supported limit of {}", s, kMaxNShift));
  auto q = QFrac3::div(QFrac3::shift_n(t.rational, s), t.rational);
  if (!q) return not_q("term vanishes identically");
  auto W = qterm::qfrac_pow(t.n_base, s);
  if (!W) return not_q("w^n has a zero base");
  QFrac3 Q = QFrac3::mul(*q, QFrac3::from_qfrac(std::move(*W)));
  const auto& x = t.q_exponent.c;
  if (has_moving_exponent(t.q_exponent)) {
    const BigRat S = term_rat(s);
    // With B·n·k + C·n² + E·n in the exponent, n → n + s adds B·s·k + 2C·s·n + (C·s² + E·s). For C
    // = 1, B = E = 0 and s = 2 the factor is q^(4n + 4).
    auto L = qterm::integral_quotient_exponent(x[1] * S, term_rat(2) * x[2] * S, x[2] * S * S + x[4] * S,
                                               "n");
    if (!L) return std::unexpected(L.error());
    Q = QFrac3::mul(Q, QFrac3::monomial(L->n, L->k, L->c));
  }
  return times_factor_quotients(
      std::move(Q), t,
      [s](const QPochhammerFactor& f)
          -> std::expected<std::pair<std::int64_t, std::int64_t>, QHolonomicError> {
        // The increments are s times the coefficients of n, so unlike in k_quotient they can
        // overflow.
        const auto du = mul64(s, f.u.n), dv = mul64(s, f.length.n);
        if (!du || !dv) return term_fail(Kind::Unsupported, "shift overflow");
        return std::pair{*du, *dv};
      });
}

}  // namespace

}  // namespace vortanix
