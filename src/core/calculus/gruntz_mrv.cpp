// The limit engine: the set of most rapidly varying subexpressions at +∞.
#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "core/calculus/gruntz_internal.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::gruntz::detail {

namespace {

// Functions bounded on the real line: with an argument that grows they still
// act as a coefficient of lower class.
bool bounded_head(std::string_view name) {
  static constexpr std::string_view kNames[] = {"sin", "cos", "atan", "erf", "erfc", "tanh"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The asymptotic tails of erfc and log Γ: powers of their argument at
// infinity, so their growth class is the argument's, as for log.
bool tail_head(std::string_view name) {
  return name == series::kErfcTail || name == series::kLogGammaTail;
}

}  // namespace

// log of an mrv element: log x for x, g for exp(g).
ExprId Engine::log_of(ExprId item, ExprId x) const {
  if (item == x) return pool_.func(fn::log(), {x});
  return pool_.func_view(item)->args[0];
}

// −1: a grows more slowly, 0: same class, +1: a grows faster.
std::expected<int, LimitError> Engine::compare(ExprId a, ExprId b, ExprId x, std::uint32_t depth) {
  const ExprId q = simp(pool_.mul({log_of(a, x), pool_.pow(log_of(b, x), pool_.integer(-1))}));
  auto l = limit(q, x, inf_, LimitDirection::TwoSided, depth + 1);
  if (!l) return std::unexpected(l.error());
  if (is_inf(*l)) return 1;
  if (series::is_zero_coefficient(pool_, *l)) return -1;
  return 0;
}

std::expected<Mrv, LimitError> Engine::max_of(Mrv a, Mrv b, ExprId x, std::uint32_t depth) {
  if (a.items.empty()) return b;
  if (b.items.empty()) return a;
  for (ExprId i : a.items)
    if (std::find(b.items.begin(), b.items.end(), i) != b.items.end()) return merged(a, b);
  auto c = compare(a.items[0], b.items[0], x, depth);
  if (!c) return std::unexpected(c.error());
  if (*c > 0) return a;
  if (*c < 0) return b;
  return merged(a, b);
}

Mrv Engine::merged(Mrv a, const Mrv& b) {
  for (ExprId i : b.items)
    if (std::find(a.items.begin(), a.items.end(), i) == a.items.end()) a.items.push_back(i);
  return a;
}

std::expected<Mrv, LimitError> Engine::mrv(ExprId e, ExprId x, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
  if (!pool_.occurs(e, x)) return Mrv{};
  if (e == x) return Mrv{{x}};
  using R = std::expected<Mrv, LimitError>;
  auto of_operands = [&](std::span<const ExprId> ops) -> R {
    Mrv acc;
    for (ExprId c : ops) {
      auto m = mrv(c, x, depth + 1);
      if (!m) return m;
      auto next = max_of(std::move(acc), std::move(*m), x, depth + 1);
      if (!next) return next;
      acc = std::move(*next);
    }
    return acc;
  };
  return visit(
      pool_, e, [&](const view::Add& a) { return of_operands(a.terms); },
      [&](const view::Mul& m) { return of_operands(m.factors); },
      [&](const view::Func& f) -> R {
        if (f.head == fn::exp() && f.args.size() == 1) {
          auto inner = mrv(f.args[0], x, depth + 1);
          if (!inner) return inner;
          auto l = limit(f.args[0], x, inf_, LimitDirection::TwoSided, depth + 1);
          if (!l) return std::unexpected(l.error());
          if (!is_inf(*l)) return inner;
          return max_of(Mrv{{e}}, std::move(*inner), x, depth + 1);
        }
        if (f.head != fn::log() && !bounded_head(f.head.name()) && !tail_head(f.head.name())) {
          // Growth of other functions at infinity is unknown here: such a
          // factor is no coefficient of lower class.
          for (ExprId a : f.args) {
            if (!pool_.occurs(a, x)) continue;
            auto l = limit(a, x, inf_, LimitDirection::TwoSided, depth + 1);
            if (!l || is_inf(*l)) return std::unexpected(limit_error::NotComputable{});
          }
        }
        return of_operands(f.args);
      },
      [&](const view::Pow& p) { return mrv(p.base, x, depth + 1); },
      [](const auto&) -> R { return std::unexpected(limit_error::NotComputable{}); });
}

}  // namespace vortanix::gruntz::detail
