// Indefinite integration: one engine call with the interpreter lock
// released. The result records the integrand and the variable, so its
// verification differentiates the antiderivative back.
#include <array>
#include <expected>
#include <utility>

#include "core/integrate/definite/definite.hpp"
#include "core/integrate/engine.hpp"
#include "core/kernel/pool.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

struct Antiderivative {
  PyObject* pool_obj;  // borrowed: the call holds it
  ExprId integrand;
  ExprId var;
  Derivation derivation;
};

struct DefiniteValue {
  PyObject* pool_obj;
  std::array<ExprId, 4> problem;  // integrand, variable, lower, upper
  Derivation derivation;
  bool quadrature_agreed;
};

}  // namespace

namespace kit {
template <>
struct To<Antiderivative> {
  static Ref convert(Antiderivative&& a) {
    DerivedRecord r = derived_from_core(std::move(a.derivation), std::nullopt);
    r.contexts.derivative = std::array<ExprId, 2>{a.integrand, a.var};
    return new_derived_result(a.pool_obj, std::move(r));
  }
};
template <>
struct To<DefiniteValue> {
  static Ref convert(DefiniteValue&& d) {
    DerivedRecord r = derived_from_core(std::move(d.derivation), std::nullopt);
    r.contexts.definite_integral = d.problem;
    r.contexts.definite_quadrature_agreed = d.quadrature_agreed;
    return new_derived_result(d.pool_obj, std::move(r));
  }
};
}  // namespace kit

namespace {

// `var` is read as an Expr of the call, so a variable of another pool is a
// PoolError before the engine runs.
std::expected<Antiderivative, IntegrateError> py_integrate(CheckedExpr expr, SymbolExpr var) {
  const ExprId read = engine::integrand_reading(expr.id, var.id, expr.pool);
  auto d = engine::integrate(read, var.id, expr.pool);
  if (!d) return std::unexpected(std::move(d.error()));
  // The log starts from the integrand as it was passed.
  if (!d->steps.empty() && d->steps.front().before == read) d->steps.front().before = expr.id;
  return Antiderivative{expr.pool_obj, expr.id, var.id, std::move(*d)};
}

constexpr const char* kIntegrateDoc =
    "`vortanix.integrate(expr, var)` \u2014 an antiderivative of `expr` with respect to the "
    "symbol `var`.\n\n"
    "Returns a `DerivedResult`: `value` is the antiderivative (without a constant of "
    "integration),\nthe first step names the method (a rule of the rule table such as "
    "`int_power_rule`,\n`rothstein_trager`, `u_substitution`, `log_derivative_rule`, "
    "`risch_norman`, "
    "`special_function_integral`, `int_by_parts`),\nfollowed by the simplifier's steps; "
    "`verification` "
    "differentiates the value back.\n\n"
    "The interpreter lock is released for the whole engine call, so a watchdog thread can\n"
    "call `request_cancel()` while it runs. `integrate` and `limit` are the two engines that\n"
    "honour the active budget and cancellation. The pool is safe to use from several threads\n"
    "meanwhile (it interns through a lock-free index), and the budget frame stays the caller's,\n"
    "because the work does not move to another thread.\n\n"
    "Raises `IntegrationError` (E-INT-001 not implemented, E-INT-002 division by zero,\n"
    "E-INT-003 algebraic extension, E-INT-004 no elementary antiderivative) or\n"
    "`BudgetExceededError` (E-BUDGET-001..003) when the budget runs out or the call is "
    "cancelled.\n"
    "\n"
    ">>> vx.integrate(x**2, x).value\n"
    "(x^3 * 1/3)";

// Every argument is read as an Expr of the call (PoolError for another
// pool's), and the integrand's depth is checked before any engine work: the
// definite routes recurse over it.
std::expected<DefiniteValue, IntegrateError> py_integrate_definite(CheckedExpr expr, SymbolExpr var,
                                                                   NormalExpr lower,
                                                                   NormalExpr upper) {
  auto d = engine::integrate_definite_checked(expr.id, var.id, lower.id, upper.id, expr.pool);
  if (!d) return std::unexpected(std::move(d.error()));
  return DefiniteValue{expr.pool_obj, {expr.id, var.id, lower.id, upper.id},
                       std::move(d->derivation), d->numerically_checked};
}

constexpr const char* kIntegrateDefiniteDoc =
    "The definite integral of `expr` d`var` from `lower` to `upper` (infinite bounds\n"
    "allowed), as a `DerivedResult` whose `value` is the exact value.\n"
    "\n"
    "Raises `IntegrationError` when no route evaluates the integral exactly (a divergent or\n"
    "unsupported integral is refused, never guessed), `PoolError` for an argument of another\n"
    "pool, `DepthLimitError` for an integrand nested too deep and `BudgetExceededError` when the\n"
    "budget runs out or the call is cancelled.\n"
    "\n"
    ">>> oo = pool.pos_infinity()\n"
    ">>> vx.integrate_definite(1 / (x**2 + 1), x, -oo, oo).value\n"
    "pi";

const Registrar kIntegrateDefinite{function<py_integrate_definite, Gil::release>(
    "integrate_definite(expr, var, lower, upper)", kIntegrateDefiniteDoc)};

const Registrar kIntegrate{
    function<py_integrate, Gil::release>("integrate(expr, var)", kIntegrateDoc)};

}  // namespace

}  // namespace vortanix::py
