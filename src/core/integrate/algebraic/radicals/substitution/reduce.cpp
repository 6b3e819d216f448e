// One generator reduction f dx -> h(t) dt.
#include <algorithm>
#include <cmath>

#include "core/integrate/algebraic/curve/squarefree.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/integrate/algebraic/radicals/substitution/generator.hpp"
#include "core/integrate/algebraic/radicals/substitution/substitution.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"

namespace vortanix::generator_subst {
namespace {

// Changes the variable of an integrand to t = T(g) by dividing it by dT/dx, replacing one function
// N(g) and turning what is left of its complement C(g) into t. reduce drives this: row supplies N
// and C for the kind, express_in_t removes C through its even powers, and normalise_radical brings
// a remaining square root into the form S sqrt(R) / D. The result is compared with the original
// integrand on the shared sampling grid before it is returned. A failed stage ends in nullopt,
// with no partial Reduction handed out.
bool depends(ExprId e, ExprId x, const ExprPool& pool) { return !expr::is_free_of(pool, e, x); }
using simplify::simplified;

// Tells reduce what to put for N(g): t C(g) with by_t_times_c, t^-1 with reciprocal, otherwise t
// itself. No row sets both flags.
struct KindRow {
  const char* name;        // N: the function replaced
  const char* complement;  // C, or null for exp
  bool reciprocal;         // T = N(g)^-1
  bool by_t_times_c;       // N(g) -> t * C(g) (tan-like) rather than t or t^-1
};

// Tan replaces sin because sin = tan cos, and Cot replaces cos because cos = cot sin; the
// hyperbolic rows follow the same scheme. Exp has no complement, hence the null tests in
// express_in_t.
KindRow row(GeneratorKind k) {
  switch (k) {
    case GeneratorKind::Tan:
      return {"sin", "cos", false, true};
    case GeneratorKind::Cot:
      return {"cos", "sin", false, true};
    case GeneratorKind::Sin:
      return {"sin", "cos", false, false};
    case GeneratorKind::Csc:
      return {"sin", "cos", true, false};
    case GeneratorKind::Cos:
      return {"cos", "sin", false, false};
    case GeneratorKind::Sec:
      return {"cos", "sin", true, false};
    case GeneratorKind::Tanh:
      return {"sinh", "cosh", false, true};
    case GeneratorKind::Coth:
      return {"cosh", "sinh", false, true};
    case GeneratorKind::Sinh:
      return {"sinh", "cosh", false, false};
    case GeneratorKind::Csch:
      return {"sinh", "cosh", true, false};
    case GeneratorKind::Cosh:
      return {"cosh", "sinh", false, false};
    case GeneratorKind::Sech:
      return {"cosh", "sinh", true, false};
    case GeneratorKind::Exp:
      return {"exp", nullptr, false, false};
  }
  return {"exp", nullptr, false, false};
}

bool is_app(ExprId e, const char* name, ExprId g, const ExprPool& pool) {
  auto f = pool.func_view(e);
  return f && f->args.size() == 1 && f->args[0] == g && f->head.name() == name;
}

std::optional<std::int32_t> small_i32(ExprId q, const ExprPool& pool) {
  auto v = exp_case::eval_small_integer(q, pool, 8);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::int32_t> integer_i32(ExprId q, const ExprPool& pool) {
  const auto i = pool.small_integer(q);
  if (!i || *i < INT32_MIN || *i > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*i);
}

}  // namespace

// Tan and Tanh need their own cases because row names sin and sinh for them, the functions
// replaced and not the generator. Sec, by contrast, comes straight from its row as cos(g)^-1.
ExprId generator_expr(GeneratorKind kind, ExprId g, const ExprPool& pool) {
  switch (kind) {
    case GeneratorKind::Tan:
      return pool.func("tan", {g});
    case GeneratorKind::Cot:
      return pool.pow(pool.func("tan", {g}), pool.integer(-1));
    case GeneratorKind::Tanh:
      return pool.func("tanh", {g});
    case GeneratorKind::Coth:
      return pool.pow(pool.func("tanh", {g}), pool.integer(-1));
    default:
      break;
  }
  const KindRow r = row(kind);
  const ExprId app = pool.func(r.name, {g});
  return r.reciprocal ? pool.pow(app, pool.integer(-1)) : app;
}

// Each kind sets a sign and the factor powers of dT/dx; s = -1 inverts the constant and negates
// the powers, so a must not be zero. For Cot with a = 2, s = +1 gives -2 sin(g)^-2 and s = -1
// gives -1/2 sin(g)^2.
ExprId generator_derivative(GeneratorKind kind, ExprId g, const BigRat& a, int s,
                            const ExprPool& pool) {
  // dT/dx = sign * a * prod F(g)^m.
  struct Factor {
    const char* name;
    int power;
  };
  int sign = 1;
  std::vector<Factor> factors;
  switch (kind) {
    case GeneratorKind::Tan:
      factors = {{"cos", -2}};
      break;
    case GeneratorKind::Cot:
      sign = -1, factors = {{"sin", -2}};
      break;
    case GeneratorKind::Sin:
      factors = {{"cos", 1}};
      break;
    case GeneratorKind::Csc:
      sign = -1, factors = {{"cos", 1}, {"sin", -2}};
      break;
    case GeneratorKind::Cos:
      sign = -1, factors = {{"sin", 1}};
      break;
    case GeneratorKind::Sec:
      factors = {{"sin", 1}, {"cos", -2}};
      break;
    case GeneratorKind::Tanh:
      factors = {{"cosh", -2}};
      break;
    case GeneratorKind::Coth:
      sign = -1, factors = {{"sinh", -2}};
      break;
    case GeneratorKind::Sinh:
      factors = {{"cosh", 1}};
      break;
    case GeneratorKind::Csch:
      sign = -1, factors = {{"cosh", 1}, {"sinh", -2}};
      break;
    case GeneratorKind::Cosh:
      factors = {{"sinh", 1}};
      break;
    case GeneratorKind::Sech:
      sign = -1, factors = {{"sinh", 1}, {"cosh", -2}};
      break;
    case GeneratorKind::Exp:
      factors = {{"exp", 1}};
      break;
  }
  BigRat c = sign < 0 ? -a : a;
  if (s < 0) c = BigRat(BigInt(1)) / c;
  std::vector<ExprId> out{pool.number(c)};
  for (const Factor& f : factors)
    out.push_back(pool.pow(pool.func(f.name, {g}), pool.integer(f.power * s)));
  return pool.mul(std::move(out));
}

// Follows from cos^2 + sin^2 = 1 and cosh^2 - sinh^2 = 1. For Tan, 1 + t^2 = cos^-2, so cos^2 = (1
// + t^2)^-1; for Sech, cosh = 1/t, so sinh^2 = t^-2 - 1.
std::optional<ExprId> complement_square(GeneratorKind kind, ExprId t, const ExprPool& pool) {
  const ExprId one = pool.integer(1), m1 = pool.integer(-1);
  const ExprId t2 = pool.pow(t, pool.integer(2)), tm2 = pool.pow(t, pool.integer(-2));
  auto inv = [&](ExprId e) { return pool.pow(e, m1); };
  auto minus = [&](ExprId e) { return pool.mul({m1, e}); };
  switch (kind) {
    case GeneratorKind::Tan:
    case GeneratorKind::Cot:
      return inv(pool.add({one, t2}));
    case GeneratorKind::Sin:
    case GeneratorKind::Cos:
      return pool.add({one, minus(t2)});
    case GeneratorKind::Csc:
    case GeneratorKind::Sec:
      return pool.add({one, minus(tm2)});
    case GeneratorKind::Tanh:
      return inv(pool.add({one, minus(t2)}));
    case GeneratorKind::Coth:
      return inv(pool.add({t2, m1}));
    case GeneratorKind::Sinh:
      return pool.add({one, t2});
    case GeneratorKind::Csch:
      return pool.add({one, tm2});
    case GeneratorKind::Cosh:
      return pool.add({t2, m1});
    case GeneratorKind::Sech:
      return pool.add({tm2, m1});
    case GeneratorKind::Exp:
      return std::nullopt;
  }
  return std::nullopt;
}

// Brings exponentials onto the one base exp(g), so that replacing exp(g) by t reaches them. a and
// b are the slope and intercept of g, and a must not be zero. With g = 2x + 1, exp(6x + 5) has k =
// 3 and c0 = 5 - 3 = 2 and becomes exp(2) exp(g)^3; a fractional k leaves it unchanged.
ExprId normalize_exp(ExprId e, ExprId x, ExprId g, const BigRat& a, const BigRat& b,
                     const ExprPool& pool) {
  if (auto f = pool.func_view(e); f && f->args.size() == 1 && f->head.name() == "exp") {
    const ExprId u = f->args[0];
    if (u != g && depends(u, x, pool)) {
      auto lin = poly_rde::from_expr(u, x, pool);
      if (lin && lin->size() == 2) {
        const BigRat k = (*lin)[1] / a;
        if (k.is_integer() && k.num().fits_i64() && k.num().to_i64() >= INT32_MIN &&
            k.num().to_i64() <= INT32_MAX) {
          const BigRat c0 = (*lin)[0] - k * b;
          const ExprId power = pool.pow(pool.func("exp", {g}), pool.integer_i64(k.num().to_i64()));
          if (c0.is_zero()) return power;
          return pool.mul({pool.func("exp", {pool.number(c0)}), power});
        }
      }
    }
    return e;
  }
  std::vector<ExprId> children;
  expr::append_all_children(pool, e, children);
  if (children.empty()) return e;
  if (!(pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e) || pool.func_view(e))) return e;
  for (ExprId& c : children) c = normalize_exp(c, x, g, a, b, pool);
  return expr::with_all_children(pool, e, children);
}

// Expects N(g) to be replaced by t already and removes the x that is left. A bare x, an odd power
// of C(g), or an x-dependent function other than abs, sqrt and cbrt gives nullopt for the whole
// expression.
std::optional<ExprId> express_in_t(ExprId e, ExprId x, ExprId g, GeneratorKind kind, ExprId t,
                                   const ExprPool& pool) {
  if (!depends(e, x, pool)) return e;
  if (e == x) return std::nullopt;
  const KindRow r = row(kind);
  auto each = [&](std::span<const ExprId> ops) -> std::optional<std::vector<ExprId>> {
    std::vector<ExprId> out;
    for (ExprId o : ops) {
      auto v = express_in_t(o, x, g, kind, t, pool);
      if (!v) return std::nullopt;
      out.push_back(*v);
    }
    return out;
  };
  if (auto ops = pool.as_add(e)) {
    auto v = each(*ops);
    if (!v) return std::nullopt;
    return pool.add(std::move(*v));
  }
  if (auto ops = pool.as_mul(e)) {
    auto v = each(*ops);
    if (!v) return std::nullopt;
    return pool.mul(std::move(*v));
  }
  if (auto pw = pool.as_pow(e)) {
    auto [b, q] = *pw;
    if (depends(q, x, pool)) return std::nullopt;
    if (r.complement != nullptr && is_app(b, r.complement, g, pool)) {
      auto n = small_i32(q, pool);
      // For Tan, cos(g)^-4 has n = -4 and becomes ((1 + t^2)^-1)^-2. An odd n would need the root
      // of the complement's square, and with it a choice of sign.
      if (!n || *n % 2 != 0) return std::nullopt;
      auto sq = complement_square(kind, t, pool);
      if (!sq) return std::nullopt;
      return pool.pow(*sq, pool.integer(*n / 2));
    }
    auto n = integer_i32(q, pool);
    // Distributes an integer power over a product, so (t cos(g))^2 exposes cos(g)^2 as an even
    // power; taken as a whole, the base would end at a bare cos(g) and fail. A fractional power
    // could change branch when split, hence the test on n.
    if (auto fs = pool.as_mul(b); fs && n) {
      std::vector<ExprId> out;
      for (ExprId f : *fs) {
        auto v = express_in_t(pool.pow(f, q), x, g, kind, t, pool);
        if (!v) return std::nullopt;
        out.push_back(*v);
      }
      return pool.mul(std::move(out));
    }
    auto rb = express_in_t(b, x, g, kind, t, pool);
    if (!rb) return std::nullopt;
    return pool.pow(*rb, q);
  }
  if (auto f = pool.func_view(e)) {
    if (r.complement != nullptr && is_app(e, r.complement, g, pool)) return std::nullopt;
    const std::string_view name = f->head.name();
    if (name == "abs" || name == "sqrt" || name == "cbrt") {
      auto v = each(f->args);
      if (!v) return std::nullopt;
      return pool.func(f->head, std::move(*v));
    }
  }
  return std::nullopt;
}

// Lists distinct radicands that depend on v, from sqrt and from powers with denominator 2. Nested
// roots count separately: sqrt(1 + sqrt(t)) yields 1 + sqrt(t) and then t, which normalise_radical
// declines.
std::vector<ExprId> collect_sqrt_radicands(ExprId e, ExprId v, const ExprPool& pool) {
  std::vector<ExprId> out;
  auto record = [&](ExprId p) {
    if (depends(p, v, pool) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  // Pre-order, operands first to last, into a power's base only. A shared
  // node is visited once: a second visit would record the same radicands.
  walk::pre_order_until(e, [&](ExprId n, std::vector<ExprId>& next) {
    if (auto f = pool.func_view(n)) {
      if (f->args.size() == 1 && f->head.name() == "sqrt") record(f->args[0]);
      next.assign(f->args.begin(), f->args.end());
    } else if (auto pw = pool.as_pow(n)) {
      const BigRat* q = pool.rational_view(pw->second);
      if (q && q->den() == BigInt(2)) record(pw->first);
      next.push_back(pw->first);
    } else {
      walk::append_sum_or_product_operands(pool, n, next);
    }
    return false;
  });
  return out;
}

// Puts r wherever sqrt(P) occurs, with P matched by id, so P^(-3/2) becomes r^-3. It has to cover
// both forms that collect_sqrt_radicands records, or an old radical would stay in h.
ExprId replace_sqrt(ExprId e, ExprId P, ExprId r, const ExprPool& pool) {
  if (auto f = pool.func_view(e)) {
    if (f->args.size() == 1 && f->args[0] == P && f->head.name() == "sqrt") return r;
    std::vector<ExprId> args;
    for (ExprId a : f->args) args.push_back(replace_sqrt(a, P, r, pool));
    return pool.func(f->head, std::move(args));
  }
  if (auto pw = pool.as_pow(e)) {
    const BigRat* q = pool.rational_view(pw->second);
    if (pw->first == P && q && q->den() == BigInt(2) && q->num().fits_i64() &&
        q->num().to_i64() >= INT32_MIN && q->num().to_i64() <= INT32_MAX)
      return pool.pow(r, pool.integer_i64(q->num().to_i64()));
    return pool.pow(replace_sqrt(pw->first, P, r, pool), pw->second);
  }
  if (auto ops = pool.as_add(e)) {
    std::vector<ExprId> out;
    for (ExprId o : *ops) out.push_back(replace_sqrt(o, P, r, pool));
    return pool.add(std::move(out));
  }
  if (auto ops = pool.as_mul(e)) {
    std::vector<ExprId> out;
    for (ExprId o : *ops) out.push_back(replace_sqrt(o, P, r, pool));
    return pool.mul(std::move(out));
  }
  return e;
}

namespace {

// Step 6: sqrt(P) with P = N/D rewritten as S sqrt(R) / D, R squarefree.
// Nothing declines; an unchanged reduction when P is already in that form.
std::optional<Reduction> normalise_radical(Reduction red, ExprId t, const ExprPool& pool) {
  const std::vector<ExprId> ps = collect_sqrt_radicands(red.h, t, pool);
  if (ps.empty()) return red;
  if (ps.size() > 1) return std::nullopt;
  const ExprId P = ps[0];
  auto rf = RatFn::from_expr(P, t, pool);
  if (!rf) return std::nullopt;
  QList N = poly_rde::trim(rf->num), D = poly_rde::trim(rf->den);
  if (N.empty() || D.empty()) return std::nullopt;
  // Cancelling first keeps W = N D free of squares that come only from a shared factor: t(t + 1)
  // over t becomes t + 1 over 1.
  const QList G = rational_rde::gcd(N, D);
  if (poly_rde::degree(G) >= 1) {
    N = rational_rde::divrem(N, G).first;
    D = rational_rde::divrem(D, G).first;
  }
  // N/D = N D / D^2, so sqrt(N/D) is sqrt(N D) / D up to sign, and only the polynomial W has to be
  // split into a square and a squarefree rest.
  const QList W = poly_rde::trim(poly_rde::mul(N, D));
  if (N.empty() || D.empty() || W.empty()) return std::nullopt;
  const std::vector<QList> parts = dense::squarefree_decomposition(W);
  QList S = poly_rde::one(), R = poly_rde::one();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t mult = i + 1;
    // parts[i] holds the factor of multiplicity i + 1. For W = t^2 (t + 1)^3, S becomes t (t + 1)
    // and R becomes t + 1.
    for (std::size_t k = 0; k < mult / 2; ++k) S = poly_rde::mul(S, parts[i]);
    if (mult % 2 == 1) R = poly_rde::mul(R, parts[i]);
  }
  const QList S2R = poly_rde::trim(poly_rde::mul(poly_rde::mul(S, S), R));
  if (S2R.empty() || W.empty()) return std::nullopt;
  // Restores the constant factor that S^2 R may lack: for W = 4t^2 with S = t and R = 1, c is 4
  // and R becomes 4.
  const BigRat c = W.back() / S2R.back();
  if (c.is_zero()) return std::nullopt;
  R = dense::scale(R, c);
  if (!rational_rde::equal(poly_rde::trim(poly_rde::mul(poly_rde::mul(S, S), R)), W))
    return std::nullopt;
  if (poly_rde::degree(S) == 0 && S[0] == BigRat(BigInt(1)) && poly_rde::degree(D) == 0 &&
      D[0] == BigRat(BigInt(1)))
    return red;
  const ExprId Se = poly_rde::to_expr(S, t, pool), Re = poly_rde::to_expr(R, t, pool),
               De = poly_rde::to_expr(D, t, pool);
  const ExprId r = pool.mul({Se, pool.func("sqrt", {Re}), pool.pow(De, pool.integer(-1))});
  red.h = simplified(replace_sqrt(red.h, P, r, pool), pool);
  // The true root is |S| sqrt(R) / |D|, so this ratio is 1 where S D is positive and -1 where it
  // is negative; sign_base keeps S D to tell the two apart.
  red.radical_ratio =
      simplified(pool.mul({r, pool.pow(pool.func("sqrt", {P}), pool.integer(-1))}), pool);
  red.sign_base = simplified(pool.mul({Se, De}), pool);
  red.radical_rewritten = true;
  return red;
}

}  // namespace

// f1 is the form that gets rewritten, while f serves only as the reference in the final
// comparison. A prepared f1 must therefore agree with f in absolute value.
std::optional<Reduction> reduce(ExprId f1, ExprId f, ExprId x, ExprId g, const BigRat& a,
                                GeneratorKind kind, ExprId t, const ExprPool& pool) {
  const KindRow r = row(kind);
  Reduction red;
  red.generator = generator_expr(kind, g, pool);
  const ExprId d1 = generator_derivative(kind, g, a, +1, pool);
  if (kind == GeneratorKind::Exp) {
    auto lin = poly_rde::from_expr(g, x, pool);
    const BigRat b = lin && !lin->empty() ? (*lin)[0] : BigRat();
    f1 = normalize_exp(f1, x, g, a, b, pool);
  }
  // For Tan with g = x, sin/cos divided by T' = cos^-2 is sin cos; putting t cos for sin gives t
  // cos^2, which express_in_t turns into t / (1 + t^2).
  const ExprId f2 = simplified(pool.mul({f1, generator_derivative(kind, g, a, -1, pool)}), pool);
  const ExprId app = pool.func(r.name, {g});
  ExprId replacement = t;
  if (r.by_t_times_c)
    replacement = pool.mul({t, pool.func(r.complement, {g})});
  else if (r.reciprocal)
    replacement = pool.pow(t, pool.integer(-1));
  const ExprId f3 = simplified(pool.substitute(f2, {{app, replacement}}), pool);
  auto h = express_in_t(f3, x, g, kind, t, pool);
  if (!h) return std::nullopt;
  red.h = simplified(*h, pool);
  if (depends(red.h, x, pool)) return std::nullopt;
  auto normalised = normalise_radical(red, t, pool);
  if (!normalised) return std::nullopt;
  red = *normalised;

  int agreeing = 0;
  for (double p : subst::sampling_grid()) {
    auto fp = gate::eval_f64(f, x, p, pool);
    auto tp = gate::eval_f64(red.generator, x, p, pool);
    auto d = gate::eval_f64(d1, x, p, pool);
    if (!fp || !tp || !d) continue;
    auto hp = gate::eval_f64(red.h, t, *tp, pool);
    if (!hp) continue;
    const double af = std::fabs(*fp), dh = std::fabs(*d * *hp);
    if (af < 1e-9 || !std::isfinite(af) || !std::isfinite(dh)) continue;
    // Absolute values are compared because the rewritten radical flips sign where S D is negative.
    // The tolerance grows with f: at |f| = 3 the two sides may differ by 4e-6, and a single point
    // beyond it rejects the reduction.
    if (std::fabs(af - dh) > (af + 1) * 1e-6) return std::nullopt;
    ++agreeing;
  }
  // Points where f is tiny or a value cannot be evaluated are skipped without counting, so an
  // integrand that is real on too little of the grid is declined here.
  if (agreeing < 6) return std::nullopt;
  return red;
}

}  // namespace vortanix::generator_subst
