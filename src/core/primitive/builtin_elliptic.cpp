// The Legendre elliptic integrals EllipticK, EllipticE, EllipticF, EllipticPi.
#include "core/primitive/builtin.hpp"
#include "core/primitive/elliptic.hpp"

namespace vortanix::primitive {
namespace {

// These builders only create call nodes and evaluate nothing. Their strings must match what the
// classes below return from name(), or the partials would refer to other functions.
ExprId k_of(ExprId m, const ExprPool& p) { return p.func("EllipticK", {m}); }
ExprId e_of(ExprId m, const ExprPool& p) { return p.func("EllipticE", {m}); }
// The argument count alone separates the incomplete E(φ, m) from the complete E(m), as it does in
// the EllipticE class.
ExprId e_of(ExprId phi, ExprId m, const ExprPool& p) { return p.func("EllipticE", {phi, m}); }
ExprId f_of(ExprId phi, ExprId m, const ExprPool& p) { return p.func("EllipticF", {phi, m}); }
ExprId one_minus(ExprId v, const ExprPool& p) { return add(p, {p.integer(1), neg(p, v)}); }
// The sine of the double angle, sin(2φ), not the square of sin φ.
ExprId sin2(ExprId phi, const ExprPool& p) { return call(p, "sin", mul(p, {p.integer(2), phi})); }
// Δ(φ, m) = √(1 − m sin²φ).
ExprId delta(ExprId phi, ExprId m, const ExprPool& p) {
  // m enters linearly, not squared: this is the parameter convention, where the modulus k
  // satisfies m = k². The partials below hold only in that convention.
  return call(p, "sqrt", one_minus(mul(p, {m, square(p, call(p, "sin", phi))}), p));
}

// The partials, one per differentiated argument in argument order.
using Partials = std::vector<ExprId>;

// dK/dm = E(m)/(2m(1 − m)) − K(m)/(2m), where u is the parameter m. The formula divides by m and
// by 1 − m, so it describes values other than 0 and 1.
Partials k_partials(ExprId u, const ExprPool& p) {
  const ExprId a = mul(p, {e_of(u, p), recip(p, mul(p, {p.integer(2), u, one_minus(u, p)}))});
  const ExprId b = mul(p, {p.integer(-1), k_of(u, p), recip(p, mul(p, {p.integer(2), u}))});
  return {add(p, {a, b})};
}

// dE/dm = (E(m) − K(m))/(2m), built as a one-entry list so that forward treats it as a single
// product.
Partials e_complete_partials(ExprId u, const ExprPool& p) {
  const ExprId diff = add(p, {e_of(u, p), neg(p, k_of(u, p))});
  return {mul(p, {diff, recip(p, mul(p, {p.integer(2), u}))})};
}

// The φ partial is the integrand Δ itself. The m partial has the same form as in the complete
// case, with F(φ, m) in place of K(m).
Partials e_incomplete_partials(ExprId phi, ExprId m, const ExprPool& p) {
  const ExprId diff = add(p, {e_of(phi, m, p), neg(p, f_of(phi, m, p))});
  return {delta(phi, m, p), mul(p, {diff, recip(p, mul(p, {p.integer(2), m}))})};
}

// The φ partial is 1/Δ. The m partial is E/(2m(1 − m)) − F/(2m) − sin(2φ)/(4(1 − m)Δ). At φ = π/2
// the last term vanishes and the rest is the formula in k_partials, a handy check when editing
// signs.
Partials f_partials(ExprId phi, ExprId m, const ExprPool& p) {
  const ExprId d = delta(phi, m, p);
  const ExprId a = mul(p, {e_of(phi, m, p), recip(p, mul(p, {p.integer(2), m, one_minus(m, p)}))});
  const ExprId b = mul(p, {p.integer(-1), f_of(phi, m, p), recip(p, mul(p, {p.integer(2), m}))});
  const ExprId c = mul(p, {p.integer(-1), sin2(phi, p),
                           recip(p, mul(p, {mul(p, {p.integer(4), one_minus(m, p)}), d}))});
  return {recip(p, d), add(p, {a, b, c})};
}

// In argument order: n, φ, m.
Partials pi_partials(ExprId n, ExprId phi, ExprId m, const ExprPool& p) {
  // N = 1 − n·sin²φ, the extra factor in the denominator of the third-kind integrand.
  const ExprId big_n =
      add(p, {p.integer(1), mul(p, {p.integer(-1), n, square(p, call(p, "sin", phi))})});
  const ExprId d = delta(phi, m, p);
  const ExprId e = e_of(phi, m, p), f = f_of(phi, m, p);
  const ExprId pi = p.func("EllipticPi", {n, phi, m});
  const ExprId m_minus_n = add(p, {m, neg(p, n)});
  // The φ partial is the integrand 1/(N·Δ), as differentiating by the upper limit gives.
  const ExprId p_phi = recip(p, mul(p, {big_n, d}));
  // The bracket of the n partial: E + (m − n)F/n + (n² − m)Π/n − n·Δ·sin(2φ)/(2N).
  const ExprId w = add(
      p, {e, mul(p, {m_minus_n, recip(p, n), f}),
          mul(p, {add(p, {square(p, n), neg(p, m)}), recip(p, n), pi}),
          mul(p, {p.integer(-1), n, d, sin2(phi, p), recip(p, mul(p, {p.integer(2), big_n}))})});
  // Divides the bracket by 2(n − 1)(m − n). The formula therefore has poles at n = 1 and n = m,
  // besides the division by n inside w.
  const ExprId p_n =
      mul(p, {w, recip(p, mul(p, {p.integer(2), add(p, {n, p.integer(-1)}), m_minus_n}))});
  // The bracket of the m partial: E − (1 − m)Π − m·sin(2φ)/(2Δ). It is then divided by 2(1 − m)(m
  // − n), whose sign depends on keeping both differences in this order.
  const ExprId v =
      add(p, {e, mul(p, {p.integer(-1), one_minus(m, p), pi}),
              mul(p, {p.integer(-1), m, sin2(phi, p), recip(p, mul(p, {p.integer(2), d}))})});
  const ExprId p_m = mul(p, {v, recip(p, mul(p, {p.integer(2), one_minus(m, p), m_minus_n}))});
  // The order must match the arguments (n, φ, m), not the order of construction, since forward
  // pairs entries with derivatives by index.
  return {p_n, p_phi, p_m};
}

// Σ partial_i · d_i, or the single product for one argument.
ExprId forward(const Partials& partials, std::span<const ExprId> d, const ExprPool& p) {
  // Reads d[i] for each partial without a bounds check; chain_rule has already made sure that d is
  // long enough. A single partial yields a bare product instead of a one-term sum.
  if (partials.size() == 1) return mul(p, {partials[0], d[0]});
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < partials.size(); ++i) terms.push_back(mul(p, {partials[i], d[i]}));
  return add(p, std::move(terms));
}

// The shared shape of the four: the partials for the arguments, nothing for a
// count the function does not take.
class Elliptic : public PrimitiveFunction {
 public:
  std::optional<ExprId> chain_rule(std::span<const ExprId> args, std::span<const ExprId> d,
                                   const ExprPool& pool) const final {
    const auto parts = partials(args, pool);
    // Surplus derivatives are ignored, but too few refuse the whole rule. build must therefore
    // return exactly diff_count entries, because diff_forward supplies just that many.
    if (!parts || d.size() < parts->size()) return std::nullopt;
    return forward(*parts, d, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     const ExprPool& pool) const final {
    // The count is checked first, so a refused call does no differentiation of its arguments.
    const std::size_t count = diff_count(args);
    if (count == 0) return std::nullopt;
    const auto d = leading_derivatives(args, count, var, pool);
    if (!d) return std::nullopt;
    return chain_rule(args, *d, pool);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId seed,
                                                  const ExprPool& pool) const final {
    auto parts = partials(args, pool);
    if (!parts) return std::nullopt;
    // Scales each partial by the seed in place. The result has one entry per differentiated
    // argument, which can be fewer than the arguments passed.
    for (ExprId& e : *parts) e = pool.mul({seed, e});
    return parts;
  }

 protected:
  // How many leading arguments are differentiated; 0 for a refused count.
  virtual std::size_t diff_count(std::span<const ExprId> args) const = 0;
  // The gate in front of build: a zero count stops here, which is why the overrides of build can
  // index their arguments unchecked.
  std::optional<Partials> partials(std::span<const ExprId> args, const ExprPool& pool) const {
    if (diff_count(args) == 0) return std::nullopt;
    return build(args, pool);
  }
  // Called only with a count that diff_count accepted; returns the partials in argument order.
  virtual Partials build(std::span<const ExprId> args, const ExprPool& pool) const = 0;
};

class EllipticK final : public Elliptic {
 public:
  std::string_view name() const override { return "EllipticK"; }
  std::string display(std::span<const ExprId> a, const ExprPool& p) const override {
    return "EllipticK(" + arg_text(a, 0, p) + ")";
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (v.size() != 1) return std::nullopt;
    return elliptic::k_f64(v[0]);
  }

 private:
  // Any non-empty list is accepted and only the first argument is differentiated, whereas eval_f64
  // insists on exactly one value.
  std::size_t diff_count(std::span<const ExprId> a) const override { return a.empty() ? 0 : 1; }
  Partials build(std::span<const ExprId> a, const ExprPool& p) const override {
    return k_partials(a[0], p);
  }
};

class EllipticE final : public Elliptic {
 public:
  std::string_view name() const override { return "EllipticE"; }
  std::string display(std::span<const ExprId> a, const ExprPool& p) const override {
    if (a.size() <= 1) return "EllipticE(" + arg_text(a, 0, p) + ")";
    return "EllipticE(" + arg_text(a, 0, p) + ", " + arg_text(a, 1, p) + ")";
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (v.size() == 1) return elliptic::e_f64(v[0]);
    // The amplitude φ comes first and the parameter m second, the same order that build uses.
    if (v.size() == 2) return elliptic::e_incomplete_f64(v[0], v[1]);
    return std::nullopt;
  }

 private:
  std::size_t diff_count(std::span<const ExprId> a) const override {
    // None gives 0, one gives 1, and two or more give 2: with three arguments the first two are
    // differentiated.
    return a.size() >= 2 ? 2 : a.size();
  }
  Partials build(std::span<const ExprId> a, const ExprPool& p) const override {
    // One argument selects the complete integral. Zero was refused in partials, so the other
    // branch has at least two to read.
    if (a.size() == 1) return e_complete_partials(a[0], p);
    return e_incomplete_partials(a[0], a[1], p);
  }
};

class EllipticF final : public Elliptic {
 public:
  std::string_view name() const override { return "EllipticF"; }
  std::string display(std::span<const ExprId> a, const ExprPool& p) const override {
    // arg_text yields an empty string for an absent argument, so display works for any count and a
    // lone x prints as "EllipticF(x, )".
    return "EllipticF(" + arg_text(a, 0, p) + ", " + arg_text(a, 1, p) + ")";
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    return elliptic::f_f64(v[0], v[1]);
  }

 private:
  // Only exactly two arguments are differentiated; unlike EllipticE there is no one-argument form
  // to fall back on.
  std::size_t diff_count(std::span<const ExprId> a) const override { return a.size() == 2 ? 2 : 0; }
  Partials build(std::span<const ExprId> a, const ExprPool& p) const override {
    return f_partials(a[0], a[1], p);
  }
};

class EllipticPi final : public Elliptic {
 public:
  std::string_view name() const override { return "EllipticPi"; }
  std::string display(std::span<const ExprId> a, const ExprPool& p) const override {
    return "EllipticPi(" + arg_text(a, 0, p) + ", " + arg_text(a, 1, p) + ", " + arg_text(a, 2, p) +
           ")";
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (v.size() != 3) return std::nullopt;
    return elliptic::pi_f64(v[0], v[1], v[2]);
  }

 private:
  // Requires all three arguments, since each partial of Π depends on n, φ and m together.
  std::size_t diff_count(std::span<const ExprId> a) const override { return a.size() == 3 ? 3 : 0; }
  Partials build(std::span<const ExprId> a, const ExprPool& p) const override {
    return pi_partials(a[0], a[1], a[2], p);
  }
};

}  // namespace

// The append order is the registration order: K, E, F, Pi.
void add_elliptic(BuiltinList& out) {
  out.push_back(std::make_unique<EllipticK>());
  out.push_back(std::make_unique<EllipticE>());
  out.push_back(std::make_unique<EllipticF>());
  out.push_back(std::make_unique<EllipticPi>());
}

}  // namespace vortanix::primitive
