/*
 * Entry point and shared helpers of the symbolic ODE solver. dsolve gathers the names used in the
 * equation, then picks a solver by the number of derivative symbols and passes the same
 * ConstantNamer along. The helpers build an expression in the pool and simplify it at once, so
 * that dependence and zero tests see a reduced form. Those tests look at structure and not at
 * mathematical equality, so their answers depend on that simplification.
 */
#include "core/ode/dsolve/dsolve.hpp"

#include <fmt/format.h>

#include "core/eval/eval_const.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/ode/diff_text.hpp"
#include "core/simplify/simplify.hpp"
#include "support/overload.hpp"

namespace vortanix {

// Each alternative has its own lambda and there is no catch-all, so a new error type stops this
// from compiling until its text is added.
std::string DsolveError::message() const {
  using namespace dsolve_error;
  return std::visit(
      support::Overload{
          [](const Unsupported& v) { return fmt::format("dsolve: unsupported ODE: {}", v.text); },
          [](const VerificationFailed& v) {
            return fmt::format("dsolve: candidate failed verification: {}", v.text);
          },
          [](const Differentiation& v) {
            return fmt::format("dsolve: differentiation error: {}", v.text);
          },
      },
      variant());
}

namespace dsolve {

DsolveError unsupported(std::string text) {
  return DsolveError(dsolve_error::Unsupported{std::move(text)});
}

std::expected<ExprId, DsolveError> diff_or_message(ExprId expr, ExprId var, const ExprPool& pool) {
  auto d = ode::diff_value(expr, var, pool);
  if (!d) return std::unexpected(DsolveError(dsolve_error::Differentiation{d.error()}));
  return *d;
}

ExprId simplified(ExprId a, const ExprPool& pool) {
  return simplify::simplify_expanded(a, pool).value;
}

// An empty list is the sum 0. The Riccati solver relies on this when no term carries a given power
// of y.
ExprId simplified_sum(std::vector<ExprId> terms, const ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return simplified(pool.add(std::move(terms)), pool);
}

ExprId simplified_difference(ExprId a, ExprId b, const ExprPool& pool) {
  return simplified(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
}

// Built as a·b^(-1) with no test for b = 0. Callers such as solve_level_set rule out a zero
// divisor first.
ExprId simplified_quotient(ExprId a, ExprId b, const ExprPool& pool) {
  return simplified(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

ExprId substitute_simplified(ExprId expr, ExprId from, ExprId to, const ExprPool& pool) {
  return simplified(pool.substitute(expr, {{from, to}}), pool);
}

// False means only that simplification did not reach the number 0. An expression that vanishes
// identically but stays unreduced counts as nonzero.
bool is_zero(ExprId a, const ExprPool& pool) {
  const ExprId s = simplified(a, pool);
  if (walk::is_integer_zero(pool, s)) return true;
  const BigRat* q = pool.rational_view(s);
  return q != nullptr && *q == BigRat(0);
}

// Purely structural: an unsimplified y − y still depends on y, so simplify before asking.
bool depends_on(ExprId e, ExprId v, const ExprPool& pool) {
  return e == v || walk::occurs_in(pool, e, v);
}

void collect_symbol_names(ExprId e, const ExprPool& pool, std::unordered_set<std::string>& out) {
  walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId id) {
    if (auto s = pool.symbol_view(id)) out.emplace(s->name);
    return walk::Next::Into;
  });
}

// Inserting the name both tests and reserves it, and the counter never goes back. If the equation
// already uses C1, the first constant is C2.
ExprId fresh_constant(ConstantNamer& namer, const ExprPool& pool) {
  for (;;) {
    std::string name = fmt::format("C{}", namer.next++);
    if (namer.names.insert(name).second) return pool.symbol(name, Domain::Real, true);
  }
}

namespace {

// log(u) → u; n·log(u) with number factors only → u^n; nothing otherwise.
std::optional<ExprId> log_power(ExprId term, const ExprPool& pool) {
  auto is_log = [&](ExprId f) -> std::optional<ExprId> {
    auto fv = pool.func_view(f);
    if (fv && fv->head.name() == "log" && fv->args.size() == 1) return fv->args[0];
    return std::nullopt;
  };
  if (auto u = is_log(term)) return pool.pow(*u, pool.integer(1));
  if (pool.kind(term) != NodeKind::Mul) return std::nullopt;
  std::optional<ExprId> base;
  std::vector<ExprId> numbers;
  for (ExprId f : pool.operands(term)) {
    if (auto u = is_log(f)) {
      // A product of two logarithms is not the logarithm of a power.
      if (base) return std::nullopt;
      base = *u;
    } else if (pool.kind(f) == NodeKind::Integer || pool.kind(f) == NodeKind::Rational) {
      numbers.push_back(f);
    } else {
      return std::nullopt;
    }
  }
  if (!base) return std::nullopt;
  ExprId e = numbers.empty()       ? pool.integer(1)
             : numbers.size() == 1 ? simplified(numbers[0], pool)
                                   : simplified(pool.mul(numbers), pool);
  return pool.pow(*base, e);
}

}  // namespace

// Writes exp(s) with the logarithms in s turned into powers. For s = 2·log(x) + x, the term
// 2·log(x) gives x^2 and x stays in rest, so the result is x^2·exp(x). Integrating factors are
// built this way.
ExprId exp_collect_logs(ExprId s, const ExprPool& pool) {
  const ExprId t = simplified(s, pool);
  std::vector<ExprId> terms;
  if (pool.kind(t) == NodeKind::Add) {
    for (ExprId a : pool.operands(t)) terms.push_back(a);
  } else {
    terms.push_back(t);
  }
  std::vector<ExprId> powers, rest;
  for (ExprId term : terms) {
    if (auto p = log_power(term, pool))
      powers.push_back(*p);
    else
      rest.push_back(term);
  }
  if (powers.empty()) return simplified(pool.func("exp", {s}), pool);
  if (!rest.empty()) powers.push_back(pool.func("exp", {pool.add(rest)}));
  if (powers.size() == 1) return simplified(powers[0], pool);
  return simplified(pool.mul(powers), pool);
}

std::expected<Solutions, DsolveError> dsolve(const DsolveInput& input, const ExprPool& pool) {
  ConstantNamer namer;
  // Must run before any solver draws a constant, or a new C1 could clash with a symbol of the
  // equation.
  collect_symbol_names(input.equation, pool, namer.names);
  switch (input.order()) {
    // The first-order solver reads derivs[0], so an empty list has to stop here.
    case 0:
      return std::unexpected(unsupported("order 0 ODE"));
    case 1:
      return first_order::solve(input, namer, pool);
    case 2:
      return constant_coeff::solve_second_order(input, namer, pool);
    default:
      return constant_coeff::solve_higher_order(input, namer, pool);
  }
}

}  // namespace dsolve
}  // namespace vortanix
