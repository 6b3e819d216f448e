// The e-graph simplification functions and their configuration class.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/pool.hpp"
#include "core/simplify/egraph/driver.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

using vortanix::egraph::EgraphConfig;

// Plain data, set once by the constructor.
const EgraphConfig& config_of(PyObject* o) { return payload<EgraphConfig>(o); }

// Shared by config_type, which fills it through make_config_type, and by the argument reader,
// which tests objects against it.
TypeCell g_config_type;

// The parameters follow the order of the names in kConfigConstructor. None for either limit
// arrives as an empty optional.
Instance<EgraphConfig> config_new(PyTypeObject* type, std::uint64_t shrink_iters,
                                  std::uint64_t explore_iters, std::uint64_t const_fold_iters,
                                  std::optional<std::uint64_t> node_limit,
                                  std::optional<std::uint64_t> iter_limit, Flag include_trig_rules,
                                  Flag include_log_exp_rules, Flag disjoint_schedule) {
  // The values are matched to the record by position. The first three are integers of one type, so
  // swapping two of them would still compile and silently exchange their meaning.
  return {type, EgraphConfig{shrink_iters, explore_iters, const_fold_iters, node_limit, iter_limit,
                             include_trig_rules.value, include_log_exp_rules.value,
                             disjoint_schedule.value}};
}

// The field is a template argument, so each one gets its own plain function and needs no closure
// pointer in the getter table. The auto return type copies the value out of the object.
template <auto Field>
auto get_field(PyObject* self) {
  return config_of(self).*Field;
}

// The null after the getter is the setter slot: assigning to the attribute raises AttributeError,
// which keeps a configuration unchanged after construction. The table stores the name pointer
// itself, so pass a string literal.
template <auto Field>
PyGetSetDef field(const char* name) {
  return PyGetSetDef{name, &getter<get_field<Field>>, nullptr, nullptr, nullptr};
}

// One text serves the constructor's argument parsing and, cut at its first parenthesis, the class
// signature, so the two can't drift apart. The class name takes positions 0 to 11, so the cut is
// at 12 and the signature starts with "(shrink_iters=5".
constexpr std::string_view kConfigConstructor =
    "EgraphConfig(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, "
    "iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, "
    "disjoint_schedule=True)";
// The class's text signature: the parenthesised parameters alone.
constexpr std::string_view kConfigSignature =
    kConfigConstructor.substr(kConfigConstructor.find('('));

PyObject* make_config_type() {
  ClassSpec cls("EgraphConfig", kConfigSignature,
                "Python-visible configuration for the e-graph simplifier.\n\n"
                "Every argument is optional and takes the same default as the simplifier's own "
                "configuration record.",
                sizeof(Boxed<EgraphConfig>));
  // The instance size, the deallocator and the constructor must all be for the same boxed type,
  // since the payload lies inside the Python object.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<EgraphConfig>))
      .slot(Py_tp_new, constructor<config_new>(kConfigConstructor));
  cls.getset({
      field<&EgraphConfig::shrink_iters>("shrink_iters"),
      field<&EgraphConfig::explore_iters>("explore_iters"),
      field<&EgraphConfig::const_fold_iters>("const_fold_iters"),
      field<&EgraphConfig::node_limit>("node_limit"),
      field<&EgraphConfig::iter_limit>("iter_limit"),
      field<&EgraphConfig::include_trig_rules>("include_trig_rules"),
      field<&EgraphConfig::include_log_exp_rules>("include_log_exp_rules"),
      field<&EgraphConfig::disjoint_schedule>("disjoint_schedule"),
  });
  return cls.create();
}

PyObject* config_type() { return g_config_type.get(make_config_type); }

// Only the address of config_type is passed here, so loading the library creates no type object at
// this point.
const Registrar kConfigClass{"EgraphConfig", &config_type};

// The configuration argument of simplify_egraph_with, copied for the call.
struct ConfigArg {
  // Held by value, so the simplifier reads no memory of the Python object while the lock is
  // released.
  EgraphConfig config;
};

}  // namespace

namespace kit {
template <>
struct From<ConfigArg> {
  static ConfigArg read(PyObject* o, std::string_view param, CallPools&) {
    // The type test must come first, because config_of treats the object as a boxed EgraphConfig.
    // The pools argument goes unused, as a configuration holds no expressions.
    if (!g_config_type.holds(o)) throw_conversion_error(param, o, "EgraphConfig");
    return ConfigArg{config_of(o)};
  }
};
}  // namespace kit

namespace {

// Both run without the interpreter lock.
Derived py_simplify_egraph(CheckedExpr e) {
  // The pool object goes along with the result so that it can be turned into Python objects once
  // the lock is back.
  return Derived{e.pool_obj, vortanix::egraph::simplify_forward(e.id, e.pool)};
}

Derived py_simplify_egraph_with(CheckedExpr e, ConfigArg config) {
  return Derived{e.pool_obj, vortanix::egraph::simplify_with_forward(e.id, e.pool, config.config)};
}

const Registrar kSimplifyEgraph{function<py_simplify_egraph, Gil::release>("simplify_egraph(expr)", "")};
// Gil::release fits because both arguments are converted before the body runs and the body makes
// no Python calls.
const Registrar kSimplifyEgraphWith{function<py_simplify_egraph_with, Gil::release>(
    "simplify_egraph_with(expr, config)",
    "Simplify using the e-graph backend with a custom [`EgraphConfig`].\n\n"
    "Use it to disable specific rule sets (e.g. trig or log/exp rules) or to tune the\n"
    "phase iteration counts.\n"
    "\n"
    "Returns a `DerivedResult` (the simplified value and the rewrite steps). Raises\n"
    "`TypeError` when `config` is not an `EgraphConfig` and `DepthLimitError` for an\n"
    "expression nested too deep.\n"
    "\n"
    ">>> vx.simplify_egraph_with(x + x, vx.EgraphConfig(include_trig_rules=False))\n"
    "DerivedResult(value=(x * 2))")};

}  // namespace

}  // namespace vortanix::py
