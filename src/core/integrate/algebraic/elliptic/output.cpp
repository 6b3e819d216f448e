// The first- and higher-kind elliptic outputs.
#include "core/integrate/algebraic/elliptic/output.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/integrate/algebraic/elliptic/domain.hpp"
#include "core/integrate/algebraic/elliptic/legendre.hpp"
#include "core/integrate/algebraic/elliptic/numeric.hpp"
#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"

namespace vortanix::elliptic_output {
namespace {

// Integer or Rational zero; a Float zero is not exact.
bool is_exact_zero(ExprId e, const ExprPool& pool) {
  if (const BigInt* i = pool.integer_view(e)) return i->is_zero();
  if (const BigRat* q = pool.rational_view(e)) return q->is_zero();
  return false;
}

using simplify::simplified;

Coeffs to_doubles(const QList& p) {
  Coeffs out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back(c.nearest_double());
  return out;
}

// P as doubles when it is a cubic or quartic with a non-zero leading term.
std::optional<Coeffs> radicand_doubles(ExprId P, ExprId x, const ExprPool& pool) {
  // Through the rational-function reader, so a radicand given as a product
  // of factors is read too; it must be a polynomial.
  auto pair = RatFn::from_expr(P, x, pool);
  if (!pair) return std::nullopt;
  const RatFn p = RatFn::make(pair->num, pair->den);
  if (p.den.size() != 1) return std::nullopt;
  Coeffs d = to_doubles(p.num);
  if ((d.size() != 4 && d.size() != 5) || d.back() == 0.0) return std::nullopt;
  return d;
}

std::optional<double> phi_at(ExprId amplitude, ExprId x, double t, const ExprPool& pool) {
  auto v = gate::eval_f64(amplitude, x, t, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

ExprId sqrt_of(ExprId P, const ExprPool& pool) { return pool.func("sqrt", {P}); }

// The windows of an arc's pieces, each with the form's excluded points that
// fall inside it.
std::vector<Window> piece_windows(const LegendreForm& form) {
  if (!form.wraps) return {Window{form.excluded, form.lo, form.hi}};
  std::vector<Window> out;
  for (auto [lo, hi] : arc_pieces(form))
    out.push_back(merge_excluded(Window{{}, lo, hi}, form.excluded));
  return out;
}

// Samples and boxes of both, a point in either predicate's domain.
gate::Domain union_domain(gate::Domain a, gate::Domain b) {
  if (!a.predicate) return b;
  gate::Domain d;
  d.samples = std::move(a.samples);
  d.samples.insert(d.samples.end(), b.samples.begin(), b.samples.end());
  d.boxes = std::move(a.boxes);
  d.boxes.insert(d.boxes.end(), b.boxes.begin(), b.boxes.end());
  std::stable_sort(d.boxes.begin(), d.boxes.end(), [](const auto& u, const auto& v) {
    return u.second - u.first > v.second - v.first;
  });
  d.predicate = [pa = std::move(a.predicate), pb = std::move(b.predicate)](double t) {
    return pa(t) || pb(t);
  };
  return d;
}

// The number of real arcs on which P > 0.
std::size_t real_arc_count(std::span<const double> P, int degree) {
  auto split = sorted_roots(P);
  if (!split) return 0;
  const std::size_t Y = split->real.size();
  if (Y == 0) return degree % 2 == 0 && P.back() > 0 ? 1 : 0;
  return degree == 3 ? (Y + 1) / 2 : Y / 2;
}

// The amplitudes of the elliptic integrals in e: each node EllipticF or
// EllipticE takes first, EllipticPi second.
void collect_amplitudes(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  // Every child, the last first.
  walk::pre_order_until(e, [&](ExprId id, std::vector<ExprId>& next) {
    if (auto fn = pool.func_view(id)) {
      const std::string_view head = fn->head.name();
      const std::size_t at = head == "EllipticPi" ? 1 : 0;
      if ((head == "EllipticF" || head == "EllipticE" || head == "EllipticPi") &&
          fn->args.size() > at && std::find(out.begin(), out.end(), fn->args[at]) == out.end())
        out.push_back(fn->args[at]);
    }
    expr::append_all_children(pool, id, next);
    std::reverse(next.begin(), next.end());
    return false;
  });
}

// An atan amplitude jumps by pi where its argument has its pole xe, and the
// elliptic integrals with it by twice their complete values. The answer is
// made continuous there: the constant C = G(phi -> s pi/2) - G(phi -> -s pi/2),
// s the sign of phi just left of xe, is added right of xe, and at xe itself
// the answer is the left limit. Unchanged when there is no such point or the
// result is not continuous numerically.
ExprId continuous_across_pole(ExprId G, const LegendreForm& form, ExprId x, const ExprPool& pool,
                              InexactCount* seen) {
  if (form.excluded.size() != 1) return G;
  const double xe = form.excluded[0], h = 1e-7 * (1 + std::fabs(xe));
  auto left = gate::eval_f64(form.amplitude, x, xe - h, pool);
  if (!left || !std::isfinite(*left) || *left == 0) return G;
  std::vector<ExprId> amplitudes;
  collect_amplitudes(G, pool, amplitudes);
  if (amplitudes.empty()) return G;
  const int s = *left > 0 ? 1 : -1;
  std::unordered_map<ExprId, ExprId> up, down;
  for (ExprId a : amplitudes) {
    up.emplace(a, pool.func("asin", {pool.integer(s)}));
    down.emplace(a, pool.func("asin", {pool.integer(-s)}));
  }
  const ExprId at_pole = simplified(pool.substitute(G, up), pool);
  const ExprId C =
      simplified(pool.add({at_pole, pool.mul({pool.integer(-1), pool.substitute(G, down)})}), pool);
  if (!expr::is_free_of(pool, C, x)) return G;
  const ExprId right = simplified(pool.add({G, C}), pool);
  const ExprId pole = recognize_float(xe, pool, seen);
  const ExprId result = pool.piecewise({{pool.predicate(PredicateKind::Eq, {x, pole}), at_pole},
                                        {pool.predicate(PredicateKind::Gt, {x, pole}), right}},
                                       G);
  auto l = gate::eval_f64(G, x, xe - h, pool), r = gate::eval_f64(right, x, xe + h, pool);
  if (!l || !r || !(std::fabs(*l - *r) < 1e-4 * (1 + std::fabs(*l)))) return G;
  return result;
}

}  // namespace

// The arc as a predicate in x, for a branch of a piecewise answer.
ExprId arc_predicate(const LegendreForm& f, ExprId x, const ExprPool& pool, InexactCount* seen) {
  // Closed at the roots: the first-kind integrals converge there, so a
  // definite integral from a root takes the end value of its own arc's form.
  auto ge = [&](double v) {
    return pool.predicate(PredicateKind::Ge, {x, recognize_float(v, pool, seen)});
  };
  auto le = [&](double v) {
    return pool.predicate(PredicateKind::Le, {x, recognize_float(v, pool, seen)});
  };
  if (f.wraps) return pool.predicate(PredicateKind::Or, {ge(f.lo), le(f.hi)});
  const bool lo = std::isfinite(f.lo), hi = std::isfinite(f.hi);
  if (lo && hi) return pool.predicate(PredicateKind::And, {ge(f.lo), le(f.hi)});
  if (lo) return ge(f.lo);
  if (hi) return le(f.hi);
  return pool.predicate(PredicateKind::True, {});
}

// The arc as side conditions a reader can check: x - lo > 0, hi - x > 0, or
// (x - lo)(x - hi) > 0 for an arc through infinity.
std::vector<SideCondition> arc_conditions(const LegendreForm& f, ExprId x, const ExprPool& pool,
                                          InexactCount* seen) {
  auto minus = [&](ExprId a, double v) { return pool.add({a, recognize_float(-v, pool, seen)}); };
  const ExprId neg_x = pool.mul({pool.integer(-1), x});
  if (f.wraps)
    return {SideCondition::positive(simplified(pool.mul({minus(x, f.lo), minus(x, f.hi)}), pool))};
  std::vector<SideCondition> out;
  if (std::isfinite(f.lo)) out.push_back(SideCondition::positive(simplified(minus(x, f.lo), pool)));
  if (std::isfinite(f.hi))
    out.push_back(SideCondition::positive(
        simplified(pool.add({recognize_float(f.hi, pool, seen), neg_x}), pool)));
  return out;
}

// One answer from the arcs' candidates: a piecewise answer when every real
// arc has one, else the first found, with side conditions naming its arc.
Output combine_arcs(const std::vector<LegendreForm>& forms,
                    const std::vector<std::optional<ExprId>>& found, std::size_t arcs, ExprId x,
                    const ExprPool& pool, InexactCount* seen) {
  std::vector<std::size_t> ok;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (found[i]) ok.push_back(i);
  if (ok.empty()) return {};
  if (ok.size() == 1 && arcs <= 1) return {true, *found[ok[0]], {}};
  if (ok.size() == 1 || ok.size() < arcs)
    return {true, *found[ok[0]], arc_conditions(forms[ok[0]], x, pool, seen)};
  std::vector<node::Branch> branches;
  for (std::size_t k = 0; k + 1 < ok.size(); ++k)
    branches.emplace_back(arc_predicate(forms[ok[k]], x, pool, seen), *found[ok[k]]);
  return {true, pool.piecewise(std::move(branches), *found[ok.back()]), {}};
}

namespace {

// sin^2 phi at a pole of B off the arc, where phi itself has no real value:
// the amplitudes are asin(sqrt(u)), acos(v) and atan(w), so sin^2 phi is u,
// 1 - v^2 or w^2 / (1 + w^2), a real number, and 1 / sin^2 phi the
// characteristic of a regular EllipticPi.
std::optional<double> continued_sin_squared(ExprId amplitude, ExprId x, double t,
                                            const ExprPool& pool) {
  auto fn = pool.func_view(amplitude);
  if (!fn || fn->args.size() != 1) return std::nullopt;
  const std::string_view head = fn->head.name();
  ExprId arg = fn->args[0];
  if (head == "asin") {
    auto root = pool.func_view(arg);
    if (!root || root->head.name() != "sqrt" || root->args.size() != 1) return std::nullopt;
    return gate::eval_f64(root->args[0], x, t, pool);
  }
  auto v = gate::eval_f64(arg, x, t, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  if (head == "acos") return 1 - *v * *v;
  if (head == "atan") return *v * *v / (1 + *v * *v);
  return std::nullopt;
}

}  // namespace

gate::GateConfig default_gate_config() {
  gate::GateConfig c;
  c.interval_mode = gate::IntervalMode::Off;
  c.sample_tolerance = 1e-7;
  c.min_samples = 3;
  c.symbolic = true;
  c.egraph = false;
  c.required = gate::VerificationLevel::Sampled;
  return c;
}

Output firstkind_output(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                        const gate::GateConfig& config, InexactCount* seen) {
  if (!is_exact_zero(A, pool)) return {};
  ExprId k = simplified(pool.mul({B, P}), pool);
  if (!expr::is_free_of(pool, k, x)) {
    // The simplifier keeps products of factors apart; as a rational function
    // B P may still be a constant.
    auto pair = RatFn::from_expr(pool.mul({B, P}), x, pool);
    if (!pair) return {};
    const RatFn q = RatFn::make(pair->num, pair->den);
    if (q.num.size() != 1 || q.den.size() != 1) return {};
    k = pool.number(q.num[0] / q.den[0]);
  }
  auto kappa = constant_value(k, pool);
  if (!kappa || !std::isfinite(*kappa) || *kappa == 0.0) return {};
  auto pd = radicand_doubles(P, x, pool);
  if (!pd) return {};
  const int degree = static_cast<int>(pd->size()) - 1;
  const std::vector<LegendreForm> forms = legendre_forms(*pd, degree, pd->back(), x, pool, seen);
  if (forms.empty()) return {};
  // The check: F' = k / sqrt(P) on each piece of the arc.
  const ExprId integrand =
      simplified(pool.mul({k, pool.pow(sqrt_of(P, pool), pool.integer(-1))}), pool);
  std::vector<std::optional<ExprId>> found;
  ExprId first = 0;
  for (const LegendreForm& form : forms) {
    const ExprId F =
        pool.func("EllipticF", {form.amplitude, recognize_float(form.parameter, pool, seen)});
    const ExprId candidate =
        simplified(pool.mul({recognize_float(*kappa * form.coef, pool, seen), F}), pool);
    if (first == 0) first = candidate;
    bool ok = true;
    for (const Window& w : piece_windows(form)) {
      const gate::Domain domain = radicand_domain(*pd, w);
      ok = ok && gate::accepts(gate::check(candidate, gate::Integrand{{}, integrand}, x, domain,
                                           config, pool));
    }
    found.push_back(ok ? std::optional<ExprId>(
                             continuous_across_pole(candidate, form, x, pool, seen))
                       : std::nullopt);
  }
  Output out = combine_arcs(forms, found, real_arc_count(*pd, degree), x, pool, seen);
  if (!out.accepted) out.candidate = first;
  return out;
}

std::vector<ExprId> log_terms_at(double p, ExprId y, ExprId x, const ExprPool& pool,
                                 InexactCount* seen) {
  // Squared, so the term is real on both sides of p.
  const ExprId shifted = pool.add({x, recognize_float(-p, pool, seen)});
  std::vector<ExprId> out{pool.func("log", {pool.pow(shifted, pool.integer(2))})};
  auto v = gate::eval_f64(y, x, p, pool);
  if (v && std::isfinite(*v) && *v > 0)
    out.push_back(pool.func("log", {pool.add({y, recognize_float(*v, pool, seen)})}));
  return out;
}

std::vector<double> real_poles(std::span<const double> N, std::span<const double> D) {
  std::vector<double> out;
  if (D.size() < 2) return out;
  auto roots = poly_roots(D);
  if (!roots) return out;
  for (double r : split_roots(*roots).real) {
    if (!std::isfinite(r) || !(std::fabs(horner(N, r)) > 1e-7)) continue;
    if (std::any_of(out.begin(), out.end(), [r](double k) { return std::fabs(k - r) < 1e-6; }))
      continue;
    out.push_back(r);
  }
  return out;
}

std::optional<std::pair<double, double>> pi_characteristic(double x0, ExprId amplitude, ExprId x,
                                                           std::span<const double> real_roots,
                                                           const ExprPool& pool) {
  for (double r : real_roots)
    if (std::fabs(x0 - r) < 1e-7) return std::nullopt;
  std::optional<double> s2;
  if (auto phi = gate::eval_f64(amplitude, x, x0, pool); phi && std::isfinite(*phi)) {
    const double s = std::sin(*phi);
    s2 = s * s;
  } else {
    s2 = continued_sin_squared(amplitude, x, x0, pool);
  }
  if (!s2 || !(std::fabs(*s2) >= 1e-12)) return std::nullopt;
  const double n = 1 / *s2;
  if (!std::isfinite(n) || !(std::fabs(n - 1) > 1e-9)) return std::nullopt;
  return std::pair{x0, n};
}

std::optional<double> partner_point(double x0, ExprId amplitude, ExprId x, const ExprPool& pool) {
  auto phi0 = gate::eval_f64(amplitude, x, x0, pool);
  if (!phi0) return std::nullopt;
  const double d = std::sin(*phi0) * std::sin(*phi0);
  auto g = [&](double h) -> std::optional<double> {
    auto phi = phi_at(amplitude, x, h, pool);
    if (!phi) return std::nullopt;
    return std::sin(*phi) * std::sin(*phi) - d;
  };
  std::optional<double> prev_h, prev_g;
  for (int i = 0; i <= 1600; ++i) {
    const double h = -40.0 + 0.05 * i;
    auto gh = g(h);
    if (!gh) {
      prev_h.reset();
      continue;
    }
    if (prev_h && *prev_g * *gh <= 0) {
      double lo = *prev_h, hi = h, glo = *prev_g;
      for (int k = 0; k < 80; ++k) {
        const double mid = 0.5 * (lo + hi);
        auto gm = g(mid);
        if (!gm) break;
        if (glo * *gm <= 0) {
          hi = mid;
        } else {
          lo = mid;
          glo = *gm;
        }
      }
      const double p = 0.5 * (lo + hi);
      if (std::isfinite(p) && std::fabs(p - x0) > 1e-4) return p;
    }
    prev_h = h;
    prev_g = gh;
  }
  return std::nullopt;
}

std::vector<std::vector<ExprId>> candidate_lists(const HigherKindParts& q, ExprId x,
                                                 const ExprPool& pool, InexactCount* seen) {
  const ExprId y = q.y, xy = pool.mul({x, y});
  auto pole = [&](double a) { return pole_term(x, y, a, pool, seen); };
  auto pole2 = [&](double a) { return double_pole_term(x, y, a, pool, seen); };
  auto append = [](std::vector<ExprId>& to, const std::vector<ExprId>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  std::vector<ExprId> yplus;
  for (std::uint64_t i = 0; i <= q.delta + 1; ++i) yplus.push_back(power_term(x, y, i, pool));
  std::vector<std::vector<ExprId>> lists;
  {
    std::vector<ExprId> l = yplus;
    append(l, {q.F, q.E});
    lists.push_back(std::move(l));
  }
  if (!q.S.empty()) {
    std::vector<ExprId> l = yplus;
    for (double s : q.S) append(l, {pole(s), pole2(s)});
    append(l, {q.F, q.E});
    lists.push_back(std::move(l));
  }
  if (!q.R.empty()) lists.push_back({y, xy, pole(q.R.front()), q.F, q.E});
  if (q.R.size() >= 2) {
    std::vector<ExprId> l{y, xy};
    for (double r : q.R) l.push_back(pole(r));
    append(l, {q.F, q.E});
    lists.push_back(std::move(l));
  }
  if (!q.characteristics.empty()) {
    std::vector<ExprId> l{y, xy, q.F};
    append(l, q.pi_terms);
    lists.push_back(std::move(l));
    std::vector<ExprId> m{y, xy};
    if (!q.R.empty()) m.push_back(pole(q.R.front()));
    for (double s : q.S) append(m, {pole(s), pole2(s)});
    append(m, {q.F, q.E});
    append(m, q.pi_terms);
    for (const auto& [x0, n] : q.characteristics) m.push_back(pole(x0));
    lists.push_back(std::move(m));
  }
  if (!q.log_terms.empty()) {
    std::vector<ExprId> l{y, xy, q.F};
    append(l, q.pi_terms);
    append(l, q.log_terms);
    lists.push_back(std::move(l));
    std::vector<ExprId> m{y, xy};
    if (!q.R.empty()) m.push_back(pole(q.R.front()));
    append(m, {q.F, q.E});
    append(m, q.pi_terms);
    append(m, q.log_terms);
    lists.push_back(std::move(m));
  }
  // A term offered twice (the smallest root of P is often the amplitude's
  // pole too) would make the normal equations singular: keep the first.
  for (std::vector<ExprId>& l : lists) {
    std::vector<ExprId> kept;
    for (ExprId t : l)
      if (std::find(kept.begin(), kept.end(), t) == kept.end()) kept.push_back(t);
    l = std::move(kept);
  }
  return lists;
}

namespace {

// Pi(n, phi, m) with n > 1 has poles where n sin^2 phi = 1 and no ordinary
// value past the first, so an answer holding it would be undefined on part of
// its arc. Pi(n, phi, m) - F(phi, m) is also -Pi(m/n, phi, m) + L / (4p) with
// p = sqrt((n - 1)(1 - m/n)), D = sqrt(1 - m sin^2 phi) and
// L = log(((D cos phi + p sin phi) / (D cos phi - p sin phi))^2): m/n < 1
// keeps that Pi regular, and the square keeps L real on both sides of the
// poles, which it carries. Every list holding the term offers F too, so the
// span is the same; one term, not two, keeps the fit as well conditioned.
void push_third_kind_terms(double n, double m_value, ExprId phi, ExprId m, std::vector<ExprId>& out,
                           const ExprPool& pool, InexactCount* seen) {
  const double p = std::sqrt((n - 1) * (1 - m_value / n));
  if (!(n > 1) || !std::isfinite(p) || !(p > 0)) {
    out.push_back(
        simplified(pool.func("EllipticPi", {recognize_float(n, pool, seen), phi, m}), pool));
    return;
  }
  const ExprId minus_one = pool.integer(-1);
  const ExprId regular = pool.func("EllipticPi", {recognize_float(m_value / n, pool, seen), phi, m});
  const ExprId sin = pool.func("sin", {phi}), cos = pool.func("cos", {phi});
  const ExprId D = pool.func(
      "sqrt",
      {pool.add({pool.integer(1), pool.mul({minus_one, m, pool.pow(sin, pool.integer(2))})})});
  const ExprId a = pool.mul({D, cos}), b = pool.mul({recognize_float(p, pool, seen), sin});
  const ExprId ratio =
      pool.mul({pool.add({a, b}), pool.pow(pool.add({a, pool.mul({minus_one, b})}), minus_one)});
  const ExprId L = pool.func("log", {pool.pow(ratio, pool.integer(2))});
  out.push_back(simplified(pool.add({pool.mul({minus_one, regular}),
                                     pool.mul({recognize_float(1 / (4 * p), pool, seen), L})}),
                           pool));
}

// The higher-kind fit on one arc: the parts, lists, samples and domain
// belong to that arc's form.
std::optional<ExprId> higherkind_on(const LegendreForm& form, const Coeffs& Pd, const Coeffs& N,
                                    const Coeffs& D, std::int64_t delta, ExprId B, ExprId P,
                                    ExprId x, const ExprPool& pool,
                                    const gate::GateConfig& config, InexactCount* seen) {
  HigherKindParts parts;
  parts.y = sqrt_of(P, pool);
  const ExprId m = recognize_float(form.parameter, pool, seen);
  const ExprId coef = recognize_float(form.coef, pool, seen);
  parts.F = simplified(pool.mul({coef, pool.func("EllipticF", {form.amplitude, m})}), pool);
  parts.E = simplified(pool.mul({coef, pool.func("EllipticE", {form.amplitude, m})}), pool);
  parts.delta = static_cast<std::uint64_t>(std::max<std::int64_t>(0, delta));
  auto roots = sorted_roots(Pd);
  if (!roots) return std::nullopt;
  parts.R.assign(roots->real.rbegin(), roots->real.rend());
  parts.S = form.pole;

  std::vector<double> excluded = parts.S;
  excluded.insert(excluded.end(), parts.R.begin(), parts.R.end());
  for (double x0 : real_poles(N, D)) {
    if (auto c = pi_characteristic(x0, form.amplitude, x, parts.R, pool)) {
      parts.characteristics.push_back(*c);
      excluded.push_back(x0);
    }
  }
  std::vector<double> partners;
  for (const auto& [x0, n] : parts.characteristics)
    if (auto p = partner_point(x0, form.amplitude, x, pool)) partners.push_back(*p);
  excluded.insert(excluded.end(), partners.begin(), partners.end());
  for (const auto& [x0, n] : parts.characteristics)
    push_third_kind_terms(n, form.parameter, form.amplitude, m, parts.pi_terms, pool, seen);
  for (double p : partners)
    for (ExprId t : log_terms_at(p, parts.y, x, pool, seen)) parts.log_terms.push_back(t);

  const std::vector<std::vector<ExprId>> lists = candidate_lists(parts, x, pool, seen);
  std::vector<double> samples;
  gate::Domain domain;
  for (const Window& piece : piece_windows(form)) {
    const Window window = merge_excluded(piece, excluded);
    const std::vector<double> s = scan_abscissae(Pd, D, window);
    samples.insert(samples.end(), s.begin(), s.end());
    domain = union_domain(std::move(domain), radicand_domain(Pd, window));
  }
  const ExprId integrand = simplified(pool.mul({B, parts.y}), pool);
  gate::Target target = [Pd, N, D](double t) { return sqrt_integrand_f64(Pd, N, D, t); };
  const gate::FitConfig fit{1e-7, 1e-10, 1e-12, 60};
  gate::CoefficientToExpr convert = [seen](double v, const ExprPool& p) {
    return recognize_float(v, p, seen);
  };
  auto found = gate::fit_and_gate(lists, x, samples, target, fit, convert,
                                  gate::Integrand{target, integrand}, domain, config, pool);
  if (!found) return std::nullopt;
  return found->second;
}

}  // namespace

Output higherkind_output(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                         const gate::GateConfig& config, InexactCount* seen) {
  if (!is_exact_zero(A, pool) || is_exact_zero(B, pool)) return {};
  auto pd = radicand_doubles(P, x, pool);
  if (!pd) return {};
  const int degree = static_cast<int>(pd->size()) - 1;
  auto b = RatFn::from_expr(B, x, pool);
  if (!b || poly_rde::degree(b->den) < 0) return {};
  QList num = poly_rde::trim(b->num), den = poly_rde::trim(b->den);
  const QList g = rational_rde::gcd(num, den);
  if (poly_rde::degree(g) >= 1) {
    num = rational_rde::quo(num, g);
    den = rational_rde::quo(den, g);
  }
  const Coeffs N = to_doubles(num), D = to_doubles(den);
  if (std::all_of(D.begin(), D.end(), [](double c) { return c == 0.0; })) return {};
  const std::vector<LegendreForm> forms = legendre_forms(*pd, degree, pd->back(), x, pool, seen);
  if (forms.empty()) return {};
  const std::int64_t delta = poly_rde::degree(num) - poly_rde::degree(den);
  std::vector<std::optional<ExprId>> found;
  for (const LegendreForm& form : forms) {
    auto c = higherkind_on(form, *pd, N, D, delta, B, P, x, pool, config, seen);
    found.push_back(c ? std::optional<ExprId>(continuous_across_pole(*c, form, x, pool, seen))
                      : std::nullopt);
  }
  return combine_arcs(forms, found, real_arc_count(*pd, degree), x, pool, seen);
}

Output firstkind_output_default(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                                InexactCount* seen) {
  return firstkind_output(A, B, P, x, pool, default_gate_config(), seen);
}

Output higherkind_output_default(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                                 InexactCount* seen) {
  return higherkind_output(A, B, P, x, pool, default_gate_config(), seen);
}

}  // namespace vortanix::elliptic_output
