// The limit engine at branch cuts: each function whose argument tends into
// its cut replaced by the form that agrees with it on the side it comes from.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/branch_cut.hpp"
#include "core/calculus/gruntz_internal.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::gruntz::detail {

// +1 or −1: the side of the cut the argument g comes from as x tends to
// the point from `side`, read off the first term of g's series that moves
// it across the cut's axis; 0: it runs along the axis; nothing: undecided.
std::optional<int> Engine::approach(ExprId g, ExprId x, ExprId point, int side,
                                    calc::CutAxis axis) {
  const ExprId t = pool_.symbol("__sxp", Domain::Real);
  // At +∞ the argument is read in t = 1/x, from above.
  const ExprId moved = calc::is_pos_infinity(pool_, point)
                           ? pool_.pow(t, pool_.integer(-1))
                           : pool_.add({point, side > 0 ? t : neg(t)});
  const ExprId at = simp(pool_.substitute(g, {{x, moved}}));
  series::Expander ex = expander(t);
  auto tr = ex.expand(at, 12);
  if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
  if (!tr) return std::nullopt;
  for (std::size_t k = 0; k < tr->coeffs.size(); ++k) {
    if (tr->val + static_cast<std::int64_t>(k) <= 0) continue;
    auto s = calc::crossing_sign(pool_, simp(tr->coeffs[k]), axis);
    if (!s) return std::nullopt;
    if (*s != 0) return s;
  }
  return std::nullopt;
}

// For g that grows without bound near the point: 0 when its leading term
// is not a negative real multiple (no cut of log or powers is met), ±1 the
// sign of the first term that moves it off the negative axis, nothing
// when undecided.
std::optional<int> Engine::far_side(ExprId g, ExprId x, ExprId point, int side) {
  const ExprId t = pool_.symbol("__sxp", Domain::Real);
  const ExprId moved = calc::is_pos_infinity(pool_, point)
                           ? pool_.pow(t, pool_.integer(-1))
                           : pool_.add({point, side > 0 ? t : neg(t)});
  series::Expander ex = expander(t);
  auto tr = ex.expand(simp(pool_.substitute(g, {{x, moved}})), 8);
  if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
  if (!tr) return std::nullopt;
  std::size_t k = 0;
  while (k < tr->coeffs.size() && series::is_zero_coefficient(pool_, tr->coeffs[k])) ++k;
  if (k == tr->coeffs.size()) return std::nullopt;
  if (tr->val + static_cast<std::int64_t>(k) >= 0) return 0;
  const ExprId lead = simp(tr->coeffs[k]);
  auto im = calc::crossing_sign(pool_, lead, calc::CutAxis::Real);
  auto re = calc::crossing_sign(pool_, lead, calc::CutAxis::Imaginary);
  if (!im || !re) return std::nullopt;
  if (*im != 0 || *re >= 0) return 0;
  for (++k; k < tr->coeffs.size(); ++k) {
    auto s = calc::crossing_sign(pool_, simp(tr->coeffs[k]), calc::CutAxis::Real);
    if (!s) return std::nullopt;
    if (*s != 0) return s;
  }
  return std::nullopt;
}

// e with every function whose argument tends into its branch cut replaced
// by the form that agrees with it on the side the argument comes from (x
// tending to the point from `side`). Refuses when the side is undecided.
std::expected<ExprId, LimitError> Engine::resolve_cuts(ExprId e, ExprId x, ExprId point, int side,
                                                       std::uint32_t depth) {
  if (!pool_.occurs(e, x)) return e;
  const auto key = std::tuple{e, x, point, side};
  if (auto it = cut_memo_.find(key); it != cut_memo_.end()) return it->second;
  if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
  std::vector<ExprId> kids;
  bool changed = false;
  for (ExprId c : pool_.children(e)) {
    auto k = resolve_cuts(c, x, point, side, depth + 1);
    if (!k) return k;
    changed = changed || *k != c;
    kids.push_back(*k);
  }
  ExprId r = changed ? expr::with_all_children(pool_, e, kids) : e;
  auto resolved = resolve_node(r, x, point, side, depth);
  if (!resolved) return resolved;
  cut_memo_.emplace(key, *resolved);
  return resolved;
}

std::expected<ExprId, LimitError> Engine::resolve_node(ExprId r, ExprId x, ExprId point, int side,
                                                       std::uint32_t depth) {
  auto axis = calc::cut_axis(pool_, r);
  if (!axis) return r;
  auto p = pool_.as_pow(r);
  const ExprId g = p ? p->first : pool_.func_view(r)->args[0];
  if (!pool_.occurs(g, x)) return r;
  if (*axis == calc::CutAxis::Real && real_path(g, x)) return r;
  const std::string name =
      p ? std::string("a power") : std::string(pool_.func_view(r)->head.name());
  auto a = limit(g, x, point, side > 0 ? LimitDirection::Plus : LimitDirection::Minus, depth + 1);
  if (a && !is_inf(*a) && pool_.occurs(*a, x)) return r;
  if (!a) {
    if (a.error().is<limit_error::Budget>()) return std::unexpected(a.error());
    return r;  // the later rules meet the same argument
  }
  if (calc::is_pos_infinity(pool_, *a)) return r;
  if (is_inf(*a)) {
    // log and powers of an argument that grows along the negative axis:
    // their forms hold on a whole half-plane, so the side still decides.
    if (name != "log" && name != "sqrt" && name != "a power") return r;
    auto s = far_side(g, x, point, side);
    if (!s)
      return std::unexpected(limit_error::NotComputable{
          "the argument of " + name + " grows along its branch cut, and from which side of "
          "the cut it comes cannot be decided"});
    if (*s == 0) return r;
    auto form = calc::one_side_form(
        pool_, r, calc::CutSite{calc::CutVerdict::On, calc::CutAxis::Real, 0, true}, *s);
    return form ? *form : r;
  }
  // Off the real axis with a parameter in the point: whether the point is
  // on the cut depends on the parameter's value (log(y + i·x) at 0).
  if (!real_path(g, x) && calc::has_symbol(pool_, *a) && has_parameter(*a))
    return std::unexpected(limit_error::NotComputable{
        "whether the argument of " + name +
        " tends to a point on its branch cut depends on the values of the parameters"});
  const calc::CutSite site = calc::locate(pool_, r, *a);
  if (site.verdict == calc::CutVerdict::Off) return r;
  const std::string from = side > 0 ? "above" : "below";
  if (site.verdict == calc::CutVerdict::Undecided)
    return std::unexpected(limit_error::NotComputable{
        "cannot decide whether the argument of " + name +
        " tends to a point on its branch cut"});
  auto s = approach(g, x, point, side, site.axis);
  if (!s)
    return std::unexpected(limit_error::NotComputable{
        "the argument of " + name + " tends to a point on its branch cut, and from which side "
        "of the cut it comes as the variable tends to the point from " + from +
        " cannot be decided"});
  if (*s == 0) return r;
  auto form = calc::one_side_form(pool_, r, site, *s);
  if (!form)
    return std::unexpected(limit_error::NotComputable{
        "the argument of " + name + " tends to a point on its branch cut from off the cut, "
        "where no one-sided value of " + name + " is known"});
  return *form;
}

bool Engine::has_parameter(ExprId e) const {
  return found_below(
      pool_, e, [](ExprId) { return true; },
      [&](ExprId n) {
        auto sym = pool_.symbol_view(n);
        return sym && sym->name != "pi" && sym->name != "E" && !pool_.is_imaginary_unit(n);
      });
}

}  // namespace vortanix::gruntz::detail
