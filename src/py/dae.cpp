// DAE, pantelides, dae_index_reduce, rosenfeld_groebner and their result
// classes, and the acausal circuit components: conversion and delegation to
// core/ode/dae, core/diffalg and core/ode/circuit.
#include "core/ode/dae/dae.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/diffalg/rosenfeld_groebner.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/ode/circuit/circuit.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/solver/mod.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Each of these payloads pairs an engine value with an owned reference to its pool object. The ids
// inside are meaningless without that pool, so the reference keeps it alive for as long as the
// Python object exists, even after the caller has dropped the pool.
struct DaeData {
  DAE dae;
  Ref pool;
};
struct ReductionData {
  // A variant: it holds either a PantelidesResult or a RosenfeldGroebnerResult, and the accessors
  // further down ask it which one instead of keeping a separate flag.
  DaeIndexReduction result;
  Ref pool;
};
struct RgData {
  RosenfeldGroebnerResult result;
  Ref pool;
};
struct ComponentData {
  Component component;
  Ref pool;
};
struct PortData {
  Port port;
  Ref pool;
};
struct SystemData {
  // Unlike the other payloads, this one changes after construction, through add_component and
  // connect.
  AcausalSystem system;
  Ref pool;
};

// One cell per class. The *_type accessors declared below fill the cells from their make_*
// builders, and holds() on a cell is the type test for arguments. The accessors are declared early
// because the boxing helpers need them before the builders appear.
TypeCell g_dae_type, g_reduction_type, g_rg_type, g_component_type, g_port_type, g_system_type;
PyObject* dae_type();
PyObject* reduction_type();
PyObject* rg_type();
PyObject* component_type();
PyObject* port_type();
PyObject* system_type();

// These accessors take the object's type as settled. A method may use them on its own self; any
// other argument must pass holds() on the matching cell first.
DaeData& dd(PyObject* o) { return payload<DaeData>(o); }
ReductionData& rd(PyObject* o) { return payload<ReductionData>(o); }
RgData& rg(PyObject* o) { return payload<RgData>(o); }
ComponentData& cd(PyObject* o) { return payload<ComponentData>(o); }
PortData& pd(PyObject* o) { return payload<PortData>(o); }
SystemData& sd(PyObject* o) { return payload<SystemData>(o); }

Ref expr_list(const Ref& pool, std::span<const ExprId> ids) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  // PyList_New(n) creates empty slots that must all be filled before the list reaches Python code.
  // PyList_SetItem steals the new reference that wrap_expr returns, so nothing is released here.
  for (std::size_t i = 0; i < ids.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap_expr(pool.get(), ids[i]));
  return list;
}

// Both arguments are taken by value: constructors move into them, while getters pass copies, so
// the new object shares no engine state with the one it was read from.
Ref new_dae(DAE dae, Ref pool) {
  return new_boxed(dae_type(), DaeData{std::move(dae), std::move(pool)});
}

void same_pool(const Ref& pool, PyObject* other) {
  // Compares pool objects by identity. The Python exception is set first, because ErrorSet only
  // reports that one is waiting.
  if (pool.get() != other) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
}

// The reductions run without the interpreter lock; each refusal is a plain
// ValueError with the engine's text, raised once the lock is back.
template <class E>
std::unexpected<ValueErrorText> value_error(const E& e) {
  // Copies the message into a plain C++ value, since no Python exception object may be created
  // while the lock is released.
  return std::unexpected(ValueErrorText{e.message()});
}

// None is grevlex; a text that names no order is refused.
std::expected<MonomialOrder, ValueErrorText> select_order(
    const std::optional<std::string_view>& text) {
  // A missing order and an unknown one are kept apart: None picks the default, while a name that
  // does not parse becomes an error quoting the text as given.
  if (!text) return MonomialOrder::GRevLex;
  if (auto o = monomial_order::parse(*text)) return *o;
  return std::unexpected(ValueErrorText{
      fmt::format("order must be one of \"lex\", \"grlex\", \"grevlex\", \"degrevlex\" "
                  "(any case), got \"{}\"",
                  *text)});
}

// Runs an elimination step, turning an exponent overflow into the refusal.
template <class F>
auto guarded_groebner(F&& f) -> std::expected<typename decltype(f())::value_type, ValueErrorText> {
  // The step can fail in two ways, by returning an error or by throwing ExponentOverflow from deep
  // inside the basis computation, and both end as ValueErrorText. Any other exception passes
  // through. f must return a std::expected, because the result type is taken from its value_type.
  try {
    auto r = f();
    if (!r) return value_error(r.error());
    return std::move(*r);
  } catch (const groebner::ExponentOverflow& o) {
    return std::unexpected(ValueErrorText{o.message()});
  }
}

// A reduction's value, boxed with a reference to its pool once the lock is
// back.
template <class T>
struct Reduced {
  T value;
  PyObject* pool_obj;  // borrowed: the call holds its DAE argument
};

}  // namespace

// A type of its own, so that the kit picks the From specialization below by parameter type. The
// pointer is borrowed and stays valid while the call holds its arguments.
struct DaeArg {
  PyObject* obj;
};

namespace kit {
template <>
struct From<DaeArg> {
  static DaeArg read(PyObject* o, std::string_view param, CallPools& pools) {
    // The type test comes first because dd(o) reads the object's memory as a DaeData.
    if (!g_dae_type.holds(o)) throw_conversion_error(param, o, "DAE");
    // The DAE brings its pool along inside its payload. The functions taking a DaeArg have no Expr
    // parameter that would present the pool, so it is handed to the call's pool set here.
    pools.admit(dd(o).pool.get());
    return DaeArg{o};
  }
};
template <>
struct To<Reduced<DAE>> {
  // Runs with the lock held again, so this is the earliest point where the pool's reference count
  // may change; Ref::borrow takes the reference that the new object will own.
  static Ref convert(Reduced<DAE>&& r) {
    return new_dae(std::move(r.value), Ref::borrow(r.pool_obj));
  }
};
template <>
struct To<Reduced<DaeIndexReduction>> {
  static Ref convert(Reduced<DaeIndexReduction>&& r) {
    return new_boxed(reduction_type(),
                     ReductionData{std::move(r.value), Ref::borrow(r.pool_obj)});
  }
};
template <>
struct To<Reduced<RosenfeldGroebnerResult>> {
  static Ref convert(Reduced<RosenfeldGroebnerResult>&& r) {
    return new_boxed(rg_type(), RgData{std::move(r.value), Ref::borrow(r.pool_obj)});
  }
};
}  // namespace kit

namespace {

// ------------------------------------------------------------ DAE

Ref py_dae_new(std::vector<Expr> equations, std::vector<Expr> variables,
               std::vector<Expr> derivatives, VarExpr time_var) {
  // Variables and derivatives are paired by position, so unequal lengths are refused before
  // anything is built: two variables with one derivative raise ValueError. The number of equations
  // is not part of this check.
  if (auto e = DAE::shape_error(variables.size(), derivatives.size()))
    throw_error(PyExc_ValueError, *e);
  DAE d;
  d.equations = expr_ids(equations);
  d.variables = expr_ids(variables);
  d.derivatives = expr_ids(derivatives);
  d.time_var = time_var.id;
  // The repeat check compares ids and needs the pool to name the offender, so it waits until the
  // lists have been turned into ids.
  if (auto e = DAE::repeat_error(d.variables, d.time_var, time_var.pool))
    throw_error(PyExc_ValueError, *e);
  // The pool comes from time_var because that argument is always present, while the three lists
  // may be empty.
  return new_dae(std::move(d), Ref::borrow(time_var.pool_obj));
}
std::uint64_t dae_n_equations(PyObject* self) { return dd(self).dae.equations.size(); }
std::uint64_t dae_n_variables(PyObject* self) { return dd(self).dae.variables.size(); }
Ref dae_time_var(PyObject* self) {
  return Ref(wrap_expr(dd(self).pool.get(), dd(self).dae.time_var));
}
std::optional<std::uint64_t> dae_index(PyObject* self) { return dd(self).dae.index; }
Ref dae_equations(PyObject* self) { return expr_list(dd(self).pool, dd(self).dae.equations); }
Ref dae_variables(PyObject* self) { return expr_list(dd(self).pool, dd(self).dae.variables); }
Ref dae_derivatives(PyObject* self) { return expr_list(dd(self).pool, dd(self).dae.derivatives); }
PyObject* dae_repr(PyObject* self) {
  // Python calls this slot directly and C++ exceptions must not cross into it, so guarded turns
  // one into the null return that signals an error. release() then gives the new string's
  // reference to the interpreter.
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("DAE(\n{}\n)", dd(self).dae.fmt(pool_of(dd(self).pool.get()))))
        .release();
  });
}

PyObject* make_dae_type() {
  constexpr std::string_view C = "DAE";
  // Static because the finished type keeps pointers into this table instead of copying it; a local
  // array would dangle once the builder returned. The all-null entry marks its end.
  static PyGetSetDef getset[] = {
      {"n_equations", &getter<dae_n_equations>, nullptr, "The number of equations.", nullptr},
      {"n_variables", &getter<dae_n_variables>, nullptr, "The number of variables.", nullptr},
      {"time_var", &getter<dae_time_var>, nullptr, "The time variable.", nullptr},
      {"index", &getter<dae_index>, nullptr,
       "The differentiation index found by the index reduction, or None.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // The instance size must be that of the same Boxed type that boxed_dealloc below destroys.
  // Change the payload type in both places together, or the destructor will read memory that was
  // never allocated. The other builders follow the same rule.
  ClassSpec cls(C, "", "", sizeof(Boxed<DaeData>));
  cls.doc_slot(class_doc(C));
  // no_constructor fills tp_new, so instances come from the static method new or from new_dae in
  // C++, and Python code cannot obtain one with an unset payload.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<DaeData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&dae_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      static_method<py_dae_new>(C, "new(equations, variables, derivatives, time_var)",
                                "The DAE equations = 0; derivatives[i] is the derivative symbol "
                                "of variables[i] (ValueError when the two lists differ in "
                                "length)."),
      method<dae_equations>(C, "equations($self)", "The equations, each read as = 0."),
      method<dae_variables>(C, "variables($self)", "The variables."),
      method<dae_derivatives>(C, "derivatives($self)", "The derivative symbols."),
  });
  return cls.create();
}
PyObject* dae_type() { return g_dae_type.get(make_dae_type); }
// Passes the accessor and not its result, so this static initializer does not itself ask for a
// Python type before the interpreter is ready.
const Registrar kDaeClass{"DAE", &dae_type};

// ------------------------------------------------------------ reductions

std::expected<Reduced<DAE>, ValueErrorText> py_pantelides(DaeArg dae) {
  // The lock is released while this body runs. It may read the payload and take the raw pool
  // pointer, but must not copy a Ref, since changing a reference count here would race with other
  // threads.
  const DaeData& d = dd(dae.obj);
  auto r = dae::pantelides(d.dae, pool_of(d.pool.get()));
  if (!r) return value_error(r.error());
  // Keeps only the reduced DAE from the result; py_dae_index_reduce is the route that also keeps
  // the differentiation count.
  return Reduced<DAE>{std::move(r->dae), d.pool.get()};
}
// In the docstring example x - t is differentiated once, giving dx - 1, so two equations become
// three. The index is that one differentiation plus one, because y occurs only undifferentiated: 1
// + 1 = 2.
const Registrar kPantelides{function<py_pantelides, Gil::release>(
    "pantelides(dae)",
    "Structural index reduction: matches each equation to a highest derivative of a\n"
    "variable and, for every structurally singular subset, differentiates its\n"
    "equations and raises the order of its variables until every equation is matched.\n"
    "The result's `index` is the structural count: the most differentiations of one\n"
    "equation, plus one when a matched variable occurs only undifferentiated. It is the\n"
    "differentiation index where the Jacobian of the final equations in their highest\n"
    "derivatives has full rank, which is checked: a Jacobian shown singular, or not shown\n"
    "nonsingular, raises ValueError, as the count may then understate the index.\n"
    "ValueError when an equation would need more than ten differentiations.\n"
    "\n"
    "Returns a new `DAE` over the same pool; ValueError also for a structurally\n"
    "inconsistent system or an equation that cannot be differentiated.\n"
    "\n"
    ">>> dx, dy = pool.symbol(\"dx\"), pool.symbol(\"dy\")\n"
    ">>> d = vx.pantelides(vx.DAE.new([dx - y, x - t], [x, y], [dx, dy], t))\n"
    ">>> d.index, d.n_equations\n"
    "(2, 3)")};

Ref new_rg(RosenfeldGroebnerResult r, Ref pool) {
  return new_boxed(rg_type(), RgData{std::move(r), std::move(pool)});
}

std::expected<Reduced<DaeIndexReduction>, ValueErrorText> py_dae_index_reduce(
    DaeArg dae, std::optional<std::string_view> order) {
  // The order name is checked before the reduction starts, so a misspelt name costs no
  // computation.
  const auto o = select_order(order);
  if (!o) return std::unexpected(o.error());
  const DaeData& d = dd(dae.obj);
  const ExprPool& pool = pool_of(d.pool.get());
  // The guard is needed because the reduction may fall back to elimination, where exponents can
  // overflow.
  auto r = guarded_groebner([&] { return dae::index_reduce(d.dae, pool, *o); });
  if (!r) return std::unexpected(std::move(r.error()));
  return Reduced<DaeIndexReduction>{std::move(*r), d.pool.get()};
}
// Gil::release means the body must report failure through its return value and must not create or
// raise Python objects. The Reduced result becomes a Python object in To::convert.
const Registrar kIndexReduce{function<py_dae_index_reduce, Gil::release>(
    "dae_index_reduce(dae, order=None)",
    "Pantelides reduction, or Rosenfeld–Gröbner elimination (8 rounds) when the\n"
    "structural index is above ten or the Jacobian in the highest derivatives is singular\n"
    "(the refusal stands when the elimination cannot run). `order` names the term order\n"
    "(grevlex when None).\n"
    "\n"
    "Returns a `DaeIndexReduction`. Raises `ValueError` for an unknown order, a structurally\n"
    "inconsistent system or a failed reduction.\n"
    "\n"
    ">>> dx, dy = pool.symbol(\"dx\"), pool.symbol(\"dy\")\n"
    ">>> vx.dae_index_reduce(vx.DAE.new([dx - y, x - t], [x, y], [dx, dy], t))\n"
    "DaeIndexReduction(pantelides, differentiation_steps=1)")};

std::expected<Reduced<RosenfeldGroebnerResult>, ValueErrorText> py_rosenfeld_groebner(
    DaeArg dae, std::optional<std::string_view> order,
    std::optional<std::uint64_t> max_prolong_rounds) {
  const auto o = select_order(order);
  if (!o) return std::unexpected(o.error());
  const DaeData& d = dd(dae.obj);
  const ExprPool& pool = pool_of(d.pool.get());
  // Only None selects the default. An explicit 0 is passed on as 0 rounds and is not replaced.
  const std::uint64_t rounds = max_prolong_rounds.value_or(diffalg::kDefaultRounds);
  auto r = guarded_groebner(
      [&] { return diffalg::rosenfeld_groebner(d.dae, pool, *o, rounds); });
  if (!r) return std::unexpected(std::move(r.error()));
  return Reduced<RosenfeldGroebnerResult>{std::move(*r), d.pool.get()};
}
// In the example x - 1 and x - 2 differ by 1, so the ideal contains a nonzero constant, no
// solution exists and consistent is False. That is a normal result and not a ValueError.
const Registrar kRosenfeldGroebner{function<py_rosenfeld_groebner, Gil::release>(
    "rosenfeld_groebner(dae, order=None, max_prolong_rounds=None)",
    "Differential elimination: prolongs the equations round by round (8 when None)\n"
    "and closes each round with a Gröbner basis over the jets. `order` names the term\n"
    "order (grevlex when None; ValueError for an unknown name).\n"
    "\n"
    "Returns a `RosenfeldGroebnerResult`; also `ValueError` for an empty system or equations\n"
    "that are not polynomial in the jets. An inconsistent system gives `consistent` False.\n"
    "\n"
    ">>> dx = pool.symbol(\"dx\")\n"
    ">>> vx.rosenfeld_groebner(vx.DAE.new([x - 1, x - 2], [x], [dx], t)).consistent\n"
    "False")};

bool red_used_pantelides(PyObject* self) {
  return std::holds_alternative<PantelidesResult>(rd(self).result);
}
// Defined as the complement, so exactly one of the two flags is True on any result.
bool red_used_rg(PyObject* self) { return !red_used_pantelides(self); }
Ref red_dae(PyObject* self) {
  const auto& r = rd(self).result;
  // Both branches copy the DAE out of the stored result, so each call returns a new Python object
  // and the reduction stays as it was.
  if (const auto* p = std::get_if<PantelidesResult>(&r)) return new_dae(p->dae, rd(self).pool);
  return new_dae(std::get<RosenfeldGroebnerResult>(r).working_dae, rd(self).pool);
}
Ref red_rg_result(PyObject* self) {
  const auto* r = std::get_if<RosenfeldGroebnerResult>(&rd(self).result);
  // get_if gives null when the variant holds the Pantelides result, which Python sees as None.
  if (r == nullptr) return Ref::borrow(Py_None);
  return new_rg(*r, rd(self).pool);
}
PyObject* red_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto* p = std::get_if<PantelidesResult>(&rd(self).result);
    // Only the Pantelides result carries a count of differentiations, so the elimination's text
    // shows no number.
    const std::string text =
        p ? fmt::format("DaeIndexReduction(pantelides, differentiation_steps={})",
                        p->total_differentiations)
          : std::string("DaeIndexReduction(rosenfeld_groebner)");
    return new_str(text).release();
  });
}

PyObject* make_reduction_type() {
  constexpr std::string_view C = "DaeIndexReduction";
  static PyGetSetDef getset[] = {
      {"used_pantelides", &getter<red_used_pantelides>, nullptr,
       "True when the Pantelides reduction succeeded.", nullptr},
      {"used_rosenfeld_groebner", &getter<red_used_rg>, nullptr,
       "True when the elimination answered.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<ReductionData>));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<ReductionData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&red_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<red_dae>(C, "dae($self)", "The reduced DAE, or the elimination's working DAE."),
      method<red_rg_result>(C, "rosenfeld_groebner_result($self)",
                            "The elimination's result, or None after Pantelides."),
  });
  return cls.create();
}
PyObject* reduction_type() { return g_reduction_type.get(make_reduction_type); }
const Registrar kReductionClass{"DaeIndexReduction", &reduction_type};

bool rg_consistent(PyObject* self) { return rg(self).result.consistent; }
bool rg_truncated(PyObject* self) { return rg(self).result.truncated; }
std::uint64_t rg_rounds(PyObject* self) { return rg(self).result.prolongation_rounds; }
// The order matters: exponent slot i of a basis polynomial belongs to entry i of this list, and
// rg_final_basis relies on the same pairing.
Ref rg_variables(PyObject* self) { return expr_list(rg(self).pool, rg(self).result.variables); }
Ref rg_working_dae(PyObject* self) { return new_dae(rg(self).result.working_dae, rg(self).pool); }

// The basis as a GroebnerBasis over the jets: its generators, read back as
// expressions, go through GroebnerBasis.compute in the same order, which
// returns the same reduced basis.
Ref rg_final_basis(PyObject* self) {
  const RgData& d = rg(self);
  // No basis at all gives None. That differs from a basis with no generators, which is handled
  // further down and still gives a GroebnerBasis.
  if (!d.result.final_basis) return Ref::borrow(Py_None);
  const ExprPool& pool = pool_of(d.pool.get());
  const GroebnerBasis& b = *d.result.final_basis;
  std::vector<ExprId> gens;
  for (const GbPoly& p : b.generators) {
    // Turns each exponent slot back into the jet at that position. It fails only if a polynomial
    // has more slots than there are jets, which the elimination's own output must not have, so
    // this is an internal fault and not a ValueError.
    auto e = solver::to_expr(p, d.result.variables, pool);
    if (!e) internal_fault("rosenfeld_groebner: basis over more slots than jets");
    gens.push_back(*e);
  }
  // A basis without generators stands for the zero ideal. The polynomial 0 generates the same
  // ideal and gives compute a list that is not empty.
  if (gens.empty()) gens.push_back(pool.integer(0));
  // The class is found by its registered name, which ties this method to that exact spelling: the
  // registration must exist, as its type is used at once.
  Ref cls = Ref::borrow(find_registration("GroebnerBasis")->type());
  Ref compute = check(PyObject_GetAttrString(cls.get(), "compute"));
  // The generators and jets go in the order they had during the elimination, so the recomputed
  // exponents fall in the same slots.
  Ref polys = expr_list(d.pool, gens);
  Ref vars = expr_list(d.pool, d.result.variables);
  // The basis's own order is passed on by name. A reduced basis is unique only for a fixed order,
  // so computing with the default instead could return different polynomials.
  Ref order = new_str(monomial_order::name(b.order));
  return check(
      PyObject_CallFunctionObjArgs(compute.get(), polys.get(), vars.get(), order.get(), nullptr));
}
PyObject* rg_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("RosenfeldGroebnerResult(consistent={}, truncated={})",
                               rg(self).result.consistent, rg(self).result.truncated))
        .release();
  });
}

PyObject* make_rg_type() {
  constexpr std::string_view C = "RosenfeldGroebnerResult";
  static PyGetSetDef getset[] = {
      {"consistent", &getter<rg_consistent>, nullptr, "False when the unit ideal was reached.",
       nullptr},
      {"truncated", &getter<rg_truncated>, nullptr,
       "True when the prolongation stopped at its round budget.", nullptr},
      {"prolongation_rounds", &getter<rg_rounds>, nullptr, "Rounds that contributed new relations.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<RgData>));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<RgData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&rg_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<rg_variables>(C, "variables($self)", "The jets, in exponent-slot order."),
      method<rg_final_basis>(C, "final_basis($self)",
                             "The final basis as a GroebnerBasis over the jets, or None."),
      method<rg_working_dae>(C, "working_dae($self)", "The input DAE with the registered jets."),
  });
  return cls.create();
}
PyObject* rg_type() { return g_rg_type.get(make_rg_type); }
const Registrar kRgClass{"RosenfeldGroebnerResult", &rg_type};

// ------------------------------------------------------------ circuits

Ref new_port(const Port& p, const Ref& pool) { return new_boxed(port_type(), PortData{p, pool}); }

Ref component_record(Component c, PyObject* pool_obj) {
  Ref dict = check(PyDict_New());
  // The name and both counts are read before c is moved into the boxed component below; read
  // afterwards, they would come from a moved-from object.
  Ref name = new_str(c.name);
  Ref n_eq = check(PyLong_FromSize_t(c.equations.size()));
  Ref n_ports = check(PyLong_FromSize_t(c.ports.size()));
  Ref obj = new_boxed(component_type(), ComponentData{std::move(c), Ref::borrow(pool_obj)});
  // The array holds borrowed pointers to the Refs above. PyDict_SetItemString adds its own
  // reference to each value, so those Refs can drop theirs when the function returns.
  const std::pair<const char*, PyObject*> items[] = {{"name", name.get()},
                                                     {"n_equations", n_eq.get()},
                                                     {"n_ports", n_ports.get()},
                                                     {"component", obj.get()}};
  for (const auto& [k, v] : items)
    if (PyDict_SetItemString(dict.get(), k, v) < 0) throw ErrorSet{};
  return dict;
}

// The component belongs to the pool of its parameter expression. That choice matters later, as
// add_component accepts only components from the system's own pool.
Ref py_resistor(std::string name, Expr resistance) {
  return component_record(circuit::resistor(std::move(name), resistance.id, resistance.pool),
                          resistance.pool_obj);
}
// Unlike the resistor, it yields two equations, one for the state's derivative and one tying the
// state to the port potentials, so its record has n_equations 2.
Ref py_capacitor(std::string name, Expr capacitance) {
  return component_record(circuit::capacitor(std::move(name), capacitance.id, capacitance.pool),
                          capacitance.pool_obj);
}
Ref py_voltage_source(std::string name, Expr voltage) {
  return component_record(circuit::voltage_source(std::move(name), voltage.id, voltage.pool),
                          voltage.pool_obj);
}
// Registered without Gil::release, unlike the reductions above, because component_record creates
// Python objects and needs the lock throughout.
const Registrar kResistor{function<py_resistor>(
    "resistor(name, resistance)",
    "A resistor: ports <name>.p and <name>.n and the equation v_p − v_n = R·i_p.\n"
    "Returns a dict with the keys name, n_equations, n_ports and component.\n"
    "\n"
    "Raises `TypeError` when `name` is not a string or `resistance` not an `Expr`.\n"
    "\n"
    ">>> vx.resistor(\"R1\", pool.integer(10))[\"n_equations\"]\n"
    "1")};
const Registrar kCapacitor{function<py_capacitor>(
    "capacitor(name, capacitance)",
    "A capacitor: ports <name>.p and <name>.n, the state <name>.vc and the equations\n"
    "C·d(vc)/dt = i_p and vc = v_p − v_n. Returns a component record dict.\n"
    "\n"
    "Raises `TypeError` when `name` is not a string or `capacitance` not an `Expr`.\n"
    "\n"
    ">>> r = vx.capacitor(\"C1\", pool.integer(2))\n"
    ">>> r[\"n_equations\"], r[\"component\"]\n"
    "(2, Component(name=\"C1\", n_ports=2, n_equations=2))")};
const Registrar kVoltageSource{function<py_voltage_source>(
    "voltage_source(name, voltage)",
    "An ideal voltage source: v_p − v_n = V. Returns a component record dict.\n"
    "\n"
    "Raises `TypeError` when `name` is not a string or `voltage` not an `Expr`.\n"
    "\n"
    ">>> vx.voltage_source(\"V1\", pool.integer(5))[\"component\"].port(\"V1.p\").name\n"
    "'V1.p'")};

std::string comp_name(PyObject* self) { return cd(self).component.name; }
std::uint64_t comp_n_equations(PyObject* self) { return cd(self).component.equations.size(); }
std::uint64_t comp_n_ports(PyObject* self) { return cd(self).component.ports.size(); }
Ref comp_ports(PyObject* self) {
  const auto& ports = cd(self).component.ports;
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(ports.size())));
  // PyList_SetItem takes over the reference, hence release(). Every call boxes new Port copies, so
  // two calls give equal ports but not the same objects.
  for (std::size_t i = 0; i < ports.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                   new_port(ports[i], cd(self).pool).release());
  return list;
}
Ref comp_port(PyObject* self, std::string_view name) {
  auto p = cd(self).component.port(name);
  // An unknown name gives None and not an exception. Names are full ones: a resistor "R1" has the
  // port "R1.p", so asking for "p" finds nothing. Passing that None to connect is then refused by
  // its type check.
  if (!p) return Ref::borrow(Py_None);
  return new_port(*p, cd(self).pool);
}
PyObject* comp_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const Component& c = cd(self).component;
    // debug_quoted puts the name in quotes, so a capacitor "C1" prints as Component(name="C1",
    // n_ports=2, n_equations=2).
    return new_str(fmt::format("Component(name={}, n_ports={}, n_equations={})",
                               display::debug_quoted(c.name), c.ports.size(), c.equations.size()))
        .release();
  });
}

PyObject* make_component_type() {
  constexpr std::string_view C = "Component";
  static PyGetSetDef getset[] = {
      {"name", &getter<comp_name>, nullptr, "The component name.", nullptr},
      {"n_equations", &getter<comp_n_equations>, nullptr,
       "Number of constitutive equations contributed by this component.", nullptr},
      {"n_ports", &getter<comp_n_ports>, nullptr, "Number of external connection ports.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<ComponentData>));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<ComponentData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&comp_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<comp_ports>(C, "ports($self)", "The ports, in declaration order."),
      method<comp_port>(C, "port($self, name)", "The port with this full name, or None."),
  });
  return cls.create();
}
PyObject* component_type() { return g_component_type.get(make_component_type); }
const Registrar kComponentClass{"Component", &component_type};

std::string port_name(PyObject* self) { return pd(self).port.name; }
Ref port_potential(PyObject* self) {
  // The stored potential is only an id; it becomes an Expr again through the pool that the port's
  // payload holds.
  return Ref(wrap_expr(pd(self).pool.get(), pd(self).port.potential));
}
Ref port_flow(PyObject* self) { return Ref(wrap_expr(pd(self).pool.get(), pd(self).port.flow)); }

// Ports have no constructor or methods here. They are made by a Component's ports() and port(),
// which pass on the component's pool.
PyObject* make_port_type() {
  constexpr std::string_view C = "Port";
  static PyGetSetDef getset[] = {
      {"name", &getter<port_name>, nullptr, "The full port name.", nullptr},
      {"potential", &getter<port_potential>, nullptr, "The potential symbol <name>.v.", nullptr},
      {"flow", &getter<port_flow>, nullptr, "The flow symbol <name>.i.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<PortData>));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<PortData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_getset, getset);
  return cls.create();
}
PyObject* port_type() { return g_port_type.get(make_port_type); }
const Registrar kPortClass{"Port", &port_type};

Instance<SystemData> system_new(PyTypeObject* type, PyObject* pool) {
  // The pool is tested before a reference is stored, because the later pool checks compare against
  // this object and flatten builds its DAE from it.
  if (!is_pool(pool)) throw_conversion_error("pool", pool, "ExprPool");
  return Instance<SystemData>{type, SystemData{AcausalSystem{}, Ref::borrow(pool)}};
}
void system_add_component(PyObject* self, PyObject* component) {
  if (!g_component_type.holds(component))
    throw_conversion_error("component", component, "Component");
  // Comes after the type test, since cd() reads the payload, and before the append, so a component
  // from another pool leaves the system unchanged. The component itself is copied in and its
  // Python object stays independent.
  same_pool(sd(self).pool, cd(component).pool.get());
  sd(self).system.add_component(cd(component).component);
}
void system_connect(PyObject* self, PyObject* a, PyObject* b) {
  if (!g_port_type.holds(a)) throw_conversion_error("port_a", a, "Port");
  if (!g_port_type.holds(b)) throw_conversion_error("port_b", b, "Port");
  // Both ports are checked for type and then for pool before connect runs, so a refused call adds
  // no half-finished connection.
  same_pool(sd(self).pool, pd(a).pool.get());
  same_pool(sd(self).pool, pd(b).pool.get());
  sd(self).system.connect(pd(a).port, pd(b).port);
}
Ref system_flatten(PyObject* self, VarExpr time_var) {
  // The flattened equations will mix the time variable with the components' symbols, so all of
  // them must come from one pool.
  same_pool(sd(self).pool, time_var.pool_obj);
  // The result is an ordinary DAE that can go straight to pantelides or dae_index_reduce. A
  // voltage source and a resistor joined by two connections give 1 + 1 + 2·2 = 6 equations.
  return new_dae(sd(self).system.flatten(time_var.id, time_var.pool), sd(self).pool);
}

PyObject* make_system_type() {
  constexpr std::string_view C = "AcausalSystem";
  ClassSpec cls(C, "", "", sizeof(Boxed<SystemData>));
  cls.doc_slot(class_doc(C));
  // Here tp_new is a real constructor: AcausalSystem(pool) starts with an empty system that
  // add_component and connect then fill, before flatten reads it.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<SystemData>))
      .slot(Py_tp_new, constructor<system_new>("AcausalSystem(pool)"));
  cls.methods({
      method<system_add_component>(C, "add_component($self, component)",
                                   "Append a copy of the component."),
      method<system_connect>(C, "connect($self, port_a, port_b)",
                             "Join two ports: equal potentials, balanced flows."),
      method<system_flatten>(C, "flatten($self, time_var)",
                             "The network as one DAE: the component equations, then two "
                             "equations per connection."),
  });
  return cls.create();
}
PyObject* system_type() { return g_system_type.get(make_system_type); }
const Registrar kSystemClass{"AcausalSystem", &system_type};

}  // namespace
}  // namespace vortanix::py
