// The limit engine; see gruntz.hpp. The entry points, the Engine's
// dispatch and its shared helpers; the steps are in the gruntz_*.cpp files
// (see gruntz_internal.hpp).
#include "core/calculus/gruntz.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/gruntz_internal.hpp"
#include "core/calculus/numeric_check.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::gruntz::detail {

Result Engine::limit(ExprId e, ExprId x, ExprId point, LimitDirection dir, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
  if (auto s = work_check(); !s) return std::unexpected(s.error());
  // A root sum's body is no operand: only the full test sees x there.
  if (expr::is_free_of(pool_, e, x)) return constant_value(e);
  if (calc::is_pos_infinity(pool_, point) || calc::is_neg_infinity(pool_, point)) {
    ExprId f = calc::is_pos_infinity(pool_, point) ? e : pool_.substitute(e, {{x, neg(x)}});
    if (calc::has_opaque_dependence(pool_, f, x)) {
      auto main = without_root_sums(f, x);
      if (!main)
        return std::unexpected(limit_error::NotComputable{
            "the expression holds a sum over the roots of a polynomial whose terms' growth at "
            "infinity cannot be read"});
      f = *main;
      if (calc::has_opaque_dependence(pool_, f, x)) return not_computable();
    }
    auto r = resolve_cuts(f, x, inf_, 1, depth + 1);
    if (!r) return std::unexpected(r.error());
    return at_infinity(*r, x, depth + 1);
  }
  if (calc::has_opaque_dependence(pool_, e, x)) {
    // Root sums continuous at the point stand for their values there.
    auto at = root_sums_at(e, x, point);
    if (!at || calc::has_opaque_dependence(pool_, *at, x)) return not_computable();
    return limit(*at, x, point, dir, depth + 1);
  }
  if (pool_.occurs(point, x)) return not_computable();
  // log of the variable at 0: −∞ from above; from below it is not real,
  // which makes 0 a pole that only the side from above reaches.
  if (auto f = pool_.func_view(e); f && f->head == fn::log() && f->args.size() == 1 &&
                                   f->args[0] == x && is_integer_zero(point)) {
    if (dir == LimitDirection::Plus) return ninf_;
    if (dir == LimitDirection::TwoSided) return std::unexpected(limit_error::TwoSidedPole{});
    return std::unexpected(limit_error::TwoSidedPole{
        "log(x) has no limit as x tends to 0 from below: for x < 0 it is log|x| + i*pi, "
        "whose real part tends to -oo while its imaginary part stays pi, which is neither a "
        "number nor a real infinity",
        "the limit from above exists: pass direction Plus (\"+\") for -oo"});
  }
  return at_point(e, x, point, dir, depth + 1);
}

ExprId Engine::simp(ExprId e) const {
  if (auto it = simp_memo_.find(e); it != simp_memo_.end()) return it->second;
  const ExprId v = simplify::simplify(e, pool_).value;
  simp_memo_.emplace(e, v);
  return v;
}

ExprId Engine::neg(ExprId e) const { return pool_.mul({pool_.integer(-1), e}); }

bool Engine::is_integer_zero(ExprId e) const {
  auto v = pool_.as_integer(e);
  return v && v->is_zero();
}

bool Engine::is_inf(ExprId v) const {
  return calc::is_pos_infinity(pool_, v) || calc::is_neg_infinity(pool_, v);
}

ExprId Engine::signed_inf(int s) const { return s < 0 ? ninf_ : inf_; }

std::expected<void, LimitError> Engine::work_check() const {
  if (budget::is_cancelled())
    return std::unexpected(
        limit_error::Budget{BudgetError{BudgetError::Variant{BudgetError::Cancelled{}}}});
  if (auto r = budget::tick(); !r) return std::unexpected(limit_error::Budget{r.error()});
  if (pool_.len() > base_ && pool_.len() - base_ > kLimitCeiling)
    return std::unexpected(limit_error::DepthExceeded{});
  return {};
}

// Roots and positive powers of zero fold to zero, which the simplifier
// leaves alone.
ExprId Engine::fold_zero_roots(ExprId e) const {
  auto each = [&](std::span<const ExprId> operands) {
    std::vector<ExprId> ops;
    for (ExprId c : operands) ops.push_back(fold_zero_roots(c));
    return ops;
  };
  return visit(
      pool_, e, [&](const view::Add& a) { return pool_.add(each(a.terms)); },
      [&](const view::Mul& m) { return pool_.mul(each(m.factors)); },
      [&](const view::Pow& p) {
        const ExprId fb = fold_zero_roots(p.base);
        auto q = pool_.as_rational(p.exp);
        // A symbolic exponent of known positive sign (a positive symbol) too.
        if (auto zb = pool_.as_rational(simp(fb));
            zb && zb->is_zero() &&
            (q ? q->sign() > 0 : calc::definite_sign(pool_, simp(fold_zero_roots(p.exp))) > 0))
          return zero_;
        return pool_.pow(fb, fold_zero_roots(p.exp));
      },
      [&](const view::Func& f) {
        std::vector<ExprId> args = each(f.args);
        const std::string_view name = f.head.name();
        static constexpr std::string_view kZeroAtZero[] = {
            "sqrt", "cbrt", "erf",   "sin",   "tan", "sinh", "tanh",
            "asin", "atan", "asinh", "atanh", "Si",  "Shi"};
        if (args.size() == 1 &&
            (name == "erfc" || std::find(std::begin(kZeroAtZero), std::end(kZeroAtZero), name) !=
                                   std::end(kZeroAtZero)))
          if (auto z = pool_.as_rational(simp(args[0])); z && z->is_zero())
            return name == "erfc" ? one_ : zero_;
        return pool_.func(f.head, std::move(args));
      },
      [&](const auto&) { return e; });
}

Result Engine::constant_value(ExprId e) const {
  const ExprId v = simp(fold_zero_roots(simp(e)));
  if (calc::has_zero_division(pool_, v) || has_singular_value(v)) return not_computable();
  return v;
}

bool Engine::has_singular_value(ExprId v) const { return detail::has_singular_value(pool_, v); }

bool Engine::real_path(ExprId e, ExprId x) const { return detail::real_path(pool_, e, x); }

}  // namespace vortanix::gruntz::detail

namespace vortanix::gruntz::detail {

namespace {

// The offset of the jumps of a step function from the integers: floor and
// ceil jump at the integers, round at the half-integers, heaviside and sign
// at 0 (their only jump); nullopt for a head without jumps.
std::optional<double> jump_offset(std::string_view name) {
  if (name == "floor" || name == "ceil" || name == "heaviside" || name == "sign") return 0.0;
  if (name == "round") return 0.5;
  return std::nullopt;
}

// The sign of g (which tends to 0) on the approach: +1 or -1 for all x
// near the point on the side asked, 0 when the two sides of a two-sided
// limit differ; nullopt when the growth comparison cannot read it.
std::optional<int> approach_sign(const ExprPool& pool, ExprId g, ExprId var, ExprId point,
                                 LimitDirection dir) {
  auto read = [&](ExprId h, ExprId y) -> std::optional<int> {
    auto s = Engine(pool).sign_at_infinity(h, y, 0);
    if (!s) return std::nullopt;
    return *s;
  };
  if (calc::is_pos_infinity(pool, point)) return read(g, var);
  const ExprId minus_one = pool.integer(-1);
  if (calc::is_neg_infinity(pool, point))
    return read(pool.substitute(g, {{var, pool.mul({minus_one, var})}}), var);
  const ExprId y = pool.symbol("__lt_step", Domain::Positive);
  const ExprId inv = pool.pow(y, minus_one);
  std::optional<int> sign;
  for (int side : {1, -1}) {
    if ((side > 0 && dir == LimitDirection::Minus) || (side < 0 && dir == LimitDirection::Plus))
      continue;
    const ExprId shift = side > 0 ? inv : pool.mul({minus_one, inv});
    auto s = read(pool.substitute(g, {{var, pool.add({point, shift})}}), y);
    if (!s) return std::nullopt;
    if (sign && *sign != *s) return 0;
    sign = s;
  }
  return sign;
}

// A step function (floor, ceil, round, heaviside, sign) is constant near
// the point unless its argument tends to one of its jumps, and there it is
// constant on each side of the jump: floor(tanh x) at +oo is 0, never the
// floor(1) that reading the argument's limit gives (and doubles round tanh x
// to 1 long before samples could show it). So each step of the variable is
// replaced by its value near the point: at the argument's limit off the
// jumps, and by the side the argument comes from at a jump. Nullopt when
// some argument's limit or side cannot be read, or steps nest; `sides_differ`
// says that a two-sided limit met a jump approached from both sides.
std::optional<ExprId> steps_near(const ExprPool& pool, ExprId expr, ExprId var, ExprId point,
                                 LimitDirection dir, bool& sides_differ) {
  std::vector<ExprId> steps;
  found_below(
      pool, expr, [&](ExprId n) { return pool.occurs(n, var); },
      [&](ExprId n) {
        auto f = pool.func_view(n);
        if (f && f->args.size() == 1 && jump_offset(f->head.name()) && pool.occurs(f->args[0], var))
          steps.push_back(n);
        return false;
      });
  if (steps.empty()) return expr;
  std::unordered_map<ExprId, ExprId> near;
  for (ExprId n : steps) {
    auto f = pool.func_view(n);
    const ExprId arg = f->args[0];
    const std::string_view name = f->head.name();
    const double offset = *jump_offset(name);
    if (found_below(
            pool, arg, [&](ExprId m) { return pool.occurs(m, var); },
            [&](ExprId m) {
              auto g = pool.func_view(m);
              return g && g->args.size() == 1 && jump_offset(g->head.name()) &&
                     pool.occurs(g->args[0], var);
            }))
      return std::nullopt;
    auto l = limit_checked(pool, arg, var, point, dir);
    if (!l) return std::nullopt;
    const ExprId at = l->value;
    if (calc::is_pos_infinity(pool, at) || calc::is_neg_infinity(pool, at)) {
      // heaviside and sign settle at ±1 and 0; floor, ceil and round grow.
      if (name == "heaviside" || name == "sign") {
        const bool up = calc::is_pos_infinity(pool, at);
        near.emplace(n, pool.integer(up ? 1 : (name == "sign" ? -1 : 0)));
        continue;
      }
      return std::nullopt;
    }
    auto v = calc::eval(pool, at, {});
    if (!v) {
      // A limit holding parameters is read at generic values, as the rules
      // read the rest: off the jumps.
      if (!calc::has_symbol(pool, at)) return std::nullopt;
      near.emplace(n, pool.func(f->head, {at}));
      continue;
    }
    if (!std::isfinite(*v)) return std::nullopt;
    // heaviside and sign jump at 0 alone, floor and ceil at every integer,
    // round at every half-integer.
    const bool at_zero_only = name == "heaviside" || name == "sign";
    const double gap =
        at_zero_only ? std::fabs(*v) : std::fabs(*v - offset - std::round(*v - offset));
    if (gap > 1e-9 * (1.0 + std::fabs(*v))) {
      near.emplace(n, pool.func(f->head, {at}));
      continue;
    }
    // At a jump: only an exact one is placed, by the side of approach.
    auto j = pool.as_rational(simplify::simplify(at, pool).value);
    if (!j) return std::nullopt;
    auto side = approach_sign(pool, pool.add({arg, pool.mul({pool.integer(-1), at})}), var,
                              point, dir);
    if (!side) return std::nullopt;
    if (*side == 0) {
      sides_differ = true;
      return std::nullopt;
    }
    const BigRat half = BigRat::from_i64_pair(1, 2);
    const BigRat one = BigRat::from_i64_pair(1, 1);
    BigRat value;
    if (name == "floor")
      value = *side > 0 ? *j : *j - one;
    else if (name == "ceil")
      value = *side > 0 ? *j + one : *j;
    else if (name == "round")
      value = *side > 0 ? *j + half : *j - half;
    else if (name == "heaviside")
      value = BigRat::from_i64_pair(*side > 0 ? 1 : 0, 1);
    else
      value = BigRat::from_i64_pair(*side > 0 ? 1 : -1, 1);
    near.emplace(n, value.is_integer() ? pool.integer_big(value.num())
                                       : pool.rational_big(value.num(), value.den()));
  }
  return pool.substitute(expr, near);
}

}  // namespace

}  // namespace vortanix::gruntz::detail

namespace vortanix::gruntz {

std::expected<ExprId, LimitError> limit(const ExprPool& pool, ExprId expr, ExprId var, ExprId point,
                                        LimitDirection dir) {
  auto r = limit_checked(pool, expr, var, point, dir);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->value;
}

std::expected<CheckedLimit, LimitError> limit_checked(const ExprPool& pool, ExprId expr,
                                                      ExprId var, ExprId point,
                                                      LimitDirection dir,
                                                      CandidateHook replace_candidate) {
  // Steps of the variable are read first as their values near the point.
  bool sides_differ = false;
  auto body = budget::catch_stop(
      [&] { return detail::steps_near(pool, expr, var, point, dir, sides_differ); });
  if (!body) return std::unexpected(limit_error::Budget{body.error()});
  if (!*body && sides_differ) {
    // A jump met from both sides: the two one-sided limits, when they agree
    // ((x - 2)·floor(2x - 2) at 2 is 0 from either side).
    auto up = limit_checked(pool, expr, var, point, LimitDirection::Plus, replace_candidate);
    if (!up) return up;
    auto down = limit_checked(pool, expr, var, point, LimitDirection::Minus, replace_candidate);
    if (!down) return down;
    if (up->value == down->value)
      return CheckedLimit{up->value, up->numerically_checked && down->numerically_checked};
    return std::unexpected(limit_error::NotComputable{
        "a step function's argument reaches one of its jumps from both sides and the "
        "one-sided limits differ, so the two-sided limit does not exist"});
  }
  if (!*body)
    return std::unexpected(limit_error::NotComputable{
        "a step function (floor, ceil, round, heaviside, sign) has an argument whose limit, "
        "or the side from which it reaches a jump, could not be read"});
  const ExprId reduced = **body;
  auto r = budget::catch_stop([&] { return detail::Engine(pool).limit(reduced, var, point, dir, 0); });
  if (!r) return std::unexpected(limit_error::Budget{r.error()});
  if (!*r) return std::unexpected(std::move(r->error()));
  ExprId v = **r;
  if (replace_candidate != nullptr) v = replace_candidate(pool, v);
  // A double that entered through a rule (a derivative's 2/√π, a constant
  // evaluated by a primitive) would pass for an exact value.
  if (detail::has_float(pool, v) && !detail::has_float(pool, expr))
    return std::unexpected(limit_error::NotComputable{});
  if (!calc::is_pos_infinity(pool, v) && !calc::is_neg_infinity(pool, v)) {
    v = simplify::simplify(detail::fold_number_powers(pool, simplify::simplify(v, pool).value),
                           pool)
            .value;
    if (calc::has_zero_division(pool, v) || detail::has_singular_value(pool, v) ||
        detail::has_new_symbolic_zero_power(pool, v, expr))
      return std::unexpected(limit_error::NotComputable{});
  }
  // A constant part of the input without a value (1/(a + cos(acos(−a))),
  // Γ(−2)) leaves the expression undefined near the point, whatever the
  // rules made of the rest (x + 1/0 at +∞ is no +∞).
  if (detail::has_undefined_constant(pool, expr, var))
    return std::unexpected(limit_error::NotComputable{
        "the expression holds a constant without a value (a division by a quantity that is "
        "zero, or a function at a pole), so it has no limit"});
  // A value still depending on the variable (through a node the engine does
  // not read), or one without a number, is not a limit.
  if (!expr::is_free_of(pool, v, var) || !detail::has_number(pool, v))
    return std::unexpected(limit_error::NotComputable{
        "the candidate value has no numeric value (it holds a function at a pole or a "
        "division by a quantity that is zero), so it is no limit"});
  if (!detail::numeric_check(pool, expr, var, point, v, dir))
    return std::unexpected(limit_error::NotComputable{
        "the numeric check disagrees: double samples of the expression near the point do not "
        "tend to the value the rules found, so it is refused"});
  if ((calc::is_pos_infinity(pool, v) || calc::is_neg_infinity(pool, v)) &&
      !detail::real_path(pool, expr, var) && !detail::real_near(pool, expr, var, point, dir))
    return std::unexpected(limit_error::NotComputable{
        "the expression grows without bound but is not real near the point, so its limit is "
        "no real infinity"});
  // The net under every rule: samples approaching the point, in balls.
  auto checked = budget::catch_stop(
      [&] { return calc::numeric_check::limit(pool, expr, var, point, dir, v); });
  if (!checked) return std::unexpected(limit_error::Budget{checked.error()});
  if (*checked == calc::numeric_check::Verdict::Disagree)
    return std::unexpected(limit_error::NotComputable{
        "the numeric check disagrees: samples of the expression approaching the point do not "
        "tend to the value the rules found, so it is refused"});
  return CheckedLimit{v, *checked == calc::numeric_check::Verdict::Agree};
}

}  // namespace vortanix::gruntz
