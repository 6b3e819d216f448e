// ODE, Event, HybridODE, OdeTrajectory and SensitivitySystem, the numeric
// integrators and the order lowering: conversion and delegation to core/ode.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/hybrid.hpp"
#include "core/ode/numeric.hpp"
#include "core/ode/ode_system.hpp"
#include "core/ode/sensitivity.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/exceptions.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// An ExprId means something only together with the pool it was made in, so the system travels with
// a reference to its pool object. The reference also keeps that pool alive for as long as the
// boxed ODE exists.
struct OdeData {
  OdeSystem sys;
  Ref pool;
};
struct EventData {
  Event event;
  Ref pool;  // of its expressions, so a hybrid system can refuse a foreign one
};
// The pool is the one of the ODE the system was built from; hybrid_add_event compares the pool of
// each new event with it.
struct HybridData {
  HybridODE hybrid;
  Ref pool;
};
struct SensitivityData {
  SensitivitySystem sys;
  Ref pool;
};

// Each class is made on the first call of its accessor through its TypeCell. The accessors are
// declared here because the helpers below box objects of classes whose make_* functions come much
// later.
TypeCell g_ode_type, g_event_type, g_hybrid_type, g_traj_type, g_sens_type;
PyObject* ode_type();
PyObject* event_type();
PyObject* hybrid_type();
PyObject* traj_type();
PyObject* sens_type();

// These accessors do not report a wrong type. Where an object arrives as a plain argument, test it
// first with the cell's holds(), as From<OdeArg> and hybrid_add_event do.
OdeData& od(PyObject* o) { return payload<OdeData>(o); }
EventData& ev(PyObject* o) { return payload<EventData>(o); }
HybridData& hy(PyObject* o) { return payload<HybridData>(o); }
OdeTrajectory& tr(PyObject* o) { return payload<OdeTrajectory>(o); }
SensitivityData& se(PyObject* o) { return payload<SensitivityData>(o); }
const ExprPool& pool_of_ref(const Ref& r) { return pool_of(r.get()); }

// Builds a new list in the order of ids; an empty span gives an empty list. PyList_SetItem takes
// over the reference it is given, so the wrapped expressions are not released here.
Ref expr_list(const Ref& pool, std::span<const ExprId> ids) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  for (std::size_t i = 0; i < ids.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap_expr(pool.get(), ids[i]));
  return list;
}

// Both parameters are taken by value: a caller passes a copy of its pool reference, and the new
// object then owns its own.
Ref new_ode(OdeSystem sys, Ref pool) {
  return new_boxed(ode_type(), OdeData{std::move(sys), std::move(pool)});
}

// Pools are compared by object identity, not by content. On a mismatch the Python exception is set
// first and ErrorSet then unwinds to the binding layer, so code after a call can rely on one
// common pool.
void same_pool(const Ref& pool, PyObject* other) {
  if (pool.get() != other) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
}

}  // namespace

// An ODE argument: its pool joins the call's pool check.
struct OdeArg {
  // A plain pointer that takes no reference: the object has to be kept alive by the caller's
  // argument for the length of the call.
  PyObject* obj;
};
// The ODE receiving a method call, likewise.
struct OdeSelf {
  PyObject* obj;
};

namespace kit {
template <>
struct From<OdeArg> {
  static OdeArg read(PyObject* o, std::string_view param, CallPools& pools) {
    // The type test has to come before od(), which would otherwise read the payload of an
    // unrelated object.
    if (!g_ode_type.holds(o)) throw_conversion_error(param, o, "ODE");
    pools.admit(od(o).pool.get());
    return OdeArg{o};
  }
};
template <>
struct Receiver<OdeSelf> {
  // There is no type test here, unlike for an argument: self is the object the method was looked
  // up on, so only its pool has to be admitted.
  static OdeSelf read(PyObject* self, CallPools& pools) {
    pools.admit(od(self).pool.get());
    return OdeSelf{self};
  }
};
}  // namespace kit

namespace {

// ------------------------------------------------------------ ODE

OdeData make_ode_data(const std::vector<Expr>& state_vars, const std::vector<Expr>& rhs,
                      const Expr& time_var) {
  // The pool is taken from time_var alone, while the ids of the state variables and right-hand
  // sides are passed bare. They must therefore belong to that same pool by the time this runs. A
  // system that make() refuses leaves here as a Python exception.
  auto sys = OdeSystem::make(expr_ids(state_vars), expr_ids(rhs), time_var.id, time_var.pool);
  if (!sys) raise_and_throw(sys.error());
  return OdeData{std::move(*sys), Ref::borrow(time_var.pool_obj)};
}

// Receives the class being instantiated, which may be a Python subclass of ODE, and hands it on so
// that the instance gets that class. ode_new_static, in contrast, makes a plain ODE.
Instance<OdeData> ode_construct(PyTypeObject* type, std::vector<Expr> state_vars,
                                std::vector<Expr> rhs, VarExpr time_var) {
  return Instance<OdeData>{type, make_ode_data(state_vars, rhs, time_var)};
}

Ref ode_new_static(std::vector<Expr> state_vars, std::vector<Expr> rhs, VarExpr time_var) {
  return new_boxed(ode_type(), make_ode_data(state_vars, rhs, time_var));
}

// Counts state variables rather than the order of a derivative: ODE([x], [-x], t) gives 1, and the
// second-order x'' = -x gives 2 once lowered to the states x and x_1.
std::uint64_t ode_order(PyObject* self) { return od(self).sys.state_vars.size(); }
Ref ode_state_vars(PyObject* self) { return expr_list(od(self).pool, od(self).sys.state_vars); }
Ref ode_rhs(PyObject* self) { return expr_list(od(self).pool, od(self).sys.rhs); }
Ref ode_derivatives(PyObject* self) { return expr_list(od(self).pool, od(self).sys.derivatives); }
bool ode_is_autonomous(PyObject* self) {
  return od(self).sys.is_autonomous(pool_of_ref(od(self).pool));
}
// The receiver stays as it was; the result is a separate object that shares the pool, where the
// simplified expressions live.
Ref ode_simplify_rhs(PyObject* self) {
  return new_ode(od(self).sys.simplify_rhs(pool_of_ref(od(self).pool)), od(self).pool);
}
Ref ode_with_ic(OdeSelf self, VarExpr var, Expr value) {
  // with_ic is called on an rvalue and consumes it, so it gets a copy. Moving from the receiver's
  // own system would empty an ODE that Python code still holds.
  OdeSystem copy = od(self.obj).sys;
  return new_ode(std::move(copy).with_ic(var.id, value.id), od(self.obj).pool);
}
// The interpreter calls this slot directly, and a C++ exception must not cross into it. guarded
// turns one into a set Python exception and the nullptr result.
PyObject* ode_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("ODE(\n{}\n)", od(self).sys.fmt(pool_of_ref(od(self).pool))))
        .release();
  });
}

PyObject* make_ode_type() {
  constexpr std::string_view C = "ODE";
  // The table must be static: the attribute descriptors of the finished class keep pointing at its
  // entries after this function returns.
  static PyGetSetDef getset[] = {
      {"order", &getter<ode_order>, nullptr, "The number of state variables.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // Py_TPFLAGS_BASETYPE lets Python code subclass ODE, which is why ode_construct has to respect
  // the type it is given.
  ClassSpec cls(C, "", "", sizeof(Boxed<OdeData>), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE);
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<OdeData>))
      .slot(Py_tp_new, constructor<ode_construct>("ODE(state_vars, rhs, time_var)"))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&ode_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      static_method<ode_new_static>(C, "new(state_vars, rhs, time_var)",
                                    "The system d(state_vars)/dt = rhs; the same as ODE(...)."),
      method<ode_state_vars>(C, "state_vars($self)", "The state variables, in order."),
      method<ode_rhs>(C, "rhs($self)", "The right-hand sides, in state order."),
      method<ode_derivatives>(C, "derivatives($self)",
                              "The derivative symbols d<name>/dt, in state order."),
      method<ode_is_autonomous>(C, "is_autonomous($self)",
                                "True when no right-hand side depends on the time variable."),
      method<ode_simplify_rhs>(C, "simplify_rhs($self)",
                               "A new ODE with every right-hand side simplified."),
      method<ode_with_ic>(C, "with_ic($self, var, value)",
                          "A new ODE with the initial condition var(0) = value appended."),
  });
  return cls.create();
}
PyObject* ode_type() { return g_ode_type.get(make_ode_type); }
// The registry gets the function, not the type. This object is initialised while the module's
// static data is set up, when it would be too early to create a Python class.
const Registrar kOdeClass{"ODE", &ode_type};

// The pool comes from var, and the other ids must be valid in it. With order 3 and variable x the
// states are x, x_1 and x_2, and their right-hand sides are x_1, x_2 and rhs.
Ref py_lower_to_first_order(VarExpr var, Expr rhs, std::uint64_t order, VarExpr time_var) {
  auto sys = ode::lower_to_first_order(var.id, rhs.id, order, time_var.id, var.pool);
  if (!sys) raise_and_throw(sys.error());
  return new_ode(std::move(*sys), Ref::borrow(var.pool_obj));
}
const Registrar kLower{function<py_lower_to_first_order>(
    "lower_to_first_order(var, rhs, order, time_var)",
    "The first-order ODE of d^order(var)/dt^order = rhs: states var, var_1, …,\n"
    "var_{order-1} with right-hand sides var_1, …, rhs. Order 0 raises OdeError.\n\n"
    "Returns a new ODE. Raises OdeError (E-ODE-002) for order 0, and PoolError for\n"
    "arguments of different pools.\n"
    "\n"
    ">>> vx.lower_to_first_order(x, -x, 2, t)\n"
    "ODE(\n"
    "  dx/dt = x_1\n"
    "  dx_1/dt = (x * -1)\n"
    ")")};

// ------------------------------------------------------------ Event, HybridODE

Ref py_event_new(std::string name, Expr condition, PyObject* reset_map) {
  // reset_map arrives as a raw object, so its shape, its types and its pools are all checked by
  // hand below. Nothing is boxed until every item has passed, and an empty sequence gives an event
  // without resets.
  std::vector<std::pair<ExprId, ExprId>> resets;
  for (const Ref& item : sequence_arg(reset_map, "reset_map")) {
    // Only a tuple of length two passes; a two-element list is refused. The length test also makes
    // the two PyTuple_GetItem calls valid.
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2)
      throw_conversion_error("reset_map", item.get(), "a (variable, value) tuple");
    // Both pointers are borrowed from the tuple and hold only while item does, that is for this
    // turn of the loop. Only the ids are kept.
    PyObject* var = PyTuple_GetItem(item.get(), 0);
    PyObject* value = PyTuple_GetItem(item.get(), 1);
    if (!is_expr(var)) throw_conversion_error("reset_map", var, "Expr");
    if (!is_expr(value)) throw_conversion_error("reset_map", value, "Expr");
    // The condition's pool is the reference for the whole event, since EventData stores just that
    // one.
    same_pool(Ref::borrow(condition.pool_obj), expr_pool_object(var));
    same_pool(Ref::borrow(condition.pool_obj), expr_pool_object(value));
    resets.emplace_back(expr_id(var), expr_id(value));
  }
  return new_boxed(event_type(),
                   EventData{Event::make(std::move(name), condition.id, std::move(resets)),
                             Ref::borrow(condition.pool_obj)});
}
// rising and falling change the event in place, unlike the ODE and HybridODE methods, which return
// new objects. A hybrid system holds its own copy, so a change made after add_event does not reach
// it.
void event_rising(PyObject* self) { ev(self).event.rising(); }
void event_falling(PyObject* self) { ev(self).event.falling(); }
PyObject* event_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const Event& e = ev(self).event;
    // The direction is printed as the enum's integer value, not as a word.
    return new_str(
               fmt::format("Event(name='{}', direction={})", e.name, static_cast<int>(e.direction)))
        .release();
  });
}

PyObject* make_event_type() {
  constexpr std::string_view C = "Event";
  ClassSpec cls(C, "", "", sizeof(Boxed<EventData>));
  cls.doc_slot(class_doc(C));
  // Calling the class goes to no_constructor; events are made by the static method new, which does
  // the checking of reset_map.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<EventData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&event_repr));
  cls.methods({
      static_method<py_event_new>(C, "new(name, condition, reset_map)",
                                  "An event firing when `condition` crosses zero; `reset_map` is "
                                  "a list of (variable, value) tuples."),
      method<event_rising>(C, "rising($self)", "Fire on upward crossings only."),
      method<event_falling>(C, "falling($self)", "Fire on downward crossings only."),
  });
  return cls.create();
}
PyObject* event_type() { return g_event_type.get(make_event_type); }
const Registrar kEventClass{"Event", &event_type};

// The ODE's system is copied and its pool reference shared, so the hybrid system does not depend
// on the ODE object afterwards.
Ref py_hybrid_new(OdeArg ode) {
  return new_boxed(hybrid_type(), HybridData{HybridODE{od(ode.obj).sys, {}}, od(ode.obj).pool});
}
Ref hybrid_add_event(PyObject* self, PyObject* event) {
  // event is a raw object that took no part in the call's conversion, so its type is tested first
  // and its pool second; ev() may be used only after the type test.
  if (!g_event_type.holds(event)) throw_conversion_error("event", event, "Event");
  same_pool(hy(self).pool, ev(event).pool.get());
  // add_event consumes the copy, which leaves the receiver's list of events unchanged.
  HybridODE copy = hy(self).hybrid;
  return new_boxed(hybrid_type(),
                   HybridData{std::move(copy).add_event(ev(event).event), hy(self).pool});
}
std::uint64_t hybrid_n_events(PyObject* self) { return hy(self).hybrid.events.size(); }
Ref hybrid_guards(PyObject* self) { return expr_list(hy(self).pool, hy(self).hybrid.guards()); }
PyObject* hybrid_repr(PyObject* self) {
  return guarded<PyObject*>(
      nullptr, [&] { return new_str(hy(self).hybrid.fmt(pool_of_ref(hy(self).pool))).release(); });
}

PyObject* make_hybrid_type() {
  constexpr std::string_view C = "HybridODE";
  static PyGetSetDef getset[] = {
      {"n_events", &getter<hybrid_n_events>, nullptr, "The number of events.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<HybridData>));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<HybridData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&hybrid_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      static_method<py_hybrid_new>(C, "new(ode)", "A hybrid system of `ode` with no events."),
      method<hybrid_add_event>(C, "add_event($self, event)",
                               "A new HybridODE with a copy of `event` appended."),
      method<hybrid_guards>(C, "guards($self)", "The events' conditions, in order."),
  });
  return cls.create();
}
PyObject* hybrid_type() { return g_hybrid_type.get(make_hybrid_type); }
const Registrar kHybridClass{"HybridODE", &hybrid_type};

// ------------------------------------------------------------ integration

std::string float_text(double v) {
  // Gives whole numbers a decimal point, as Python does: 1.0 may format as "1" and becomes "1.0",
  // while 0.5 and 1e+20 already contain "." or "e". The finiteness test keeps inf and nan from
  // turning into "inf.0" and "nan.0".
  std::string s = fmt::format("{}", v);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

Ref float_list(std::span<const double> v) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(v.size())));
  for (std::size_t i = 0; i < v.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                   check(PyFloat_FromDouble(v[i])).release());
  return list;
}

// Copies the whole sequence into C++ doubles up front, because the integrators run without the
// interpreter lock and cannot touch Python objects. param names the argument in conversion errors.
std::vector<double> read_floats(PyObject* seq, std::string_view param) {
  std::vector<double> out;
  for (const Ref& item : sequence_arg(seq, param)) out.push_back(arg_f64(item.get(), param));
  return out;
}

// Does nothing for an empty optional; otherwise raises ValueError and does not return.
void refuse(const std::optional<RkArgumentError>& e) {
  if (e) throw_error(PyExc_ValueError, e->message);
}

Ref wrap_trajectory(std::expected<OdeTrajectory, OdeIntegrationError>&& r) {
  if (!r) raise_and_throw(r.error());
  return new_boxed(traj_type(), std::move(*r));
}

// An end of the interval that is not a number (inf, nan) is refused before
// anything else with the interval's code, naming the end that was wrong.
void refuse_open_interval(double t_start, double t_end) {
  // The ends are tested in this order, so when both are bad the error names t_start. Whether
  // t_start lies before t_end is not tested here.
  const std::pair<const char*, double> ends[] = {{"t_start", t_start}, {"t_end", t_end}};
  for (const auto& [name, v] : ends) {
    if (std::isfinite(v)) continue;
    raise_coded(exc::OdeError(), "E-ODE-026",
                fmt::format("{} must be a finite number, got {}", name, v),
                "integrate over a finite interval t_start < t_end");
    throw ErrorSet{};
  }
}

Ref py_rk4(OdeArg ode, PyObject* y0, double t_start, double t_end, double h,
           std::uint64_t max_steps) {
  // The order decides which error the caller sees: a non-finite interval wins over a bad y0, and a
  // bad y0 over a bad step size.
  refuse_open_interval(t_start, t_end);
  std::vector<double> y = read_floats(y0, "y0");
  refuse(ode_numeric::check_rk4_arguments(h));
  // The system is used by reference, not copied, while other Python threads may run. That relies
  // on ODE methods returning new objects instead of changing the receiver; a method that altered
  // an ODE in place would break it.
  const OdeData& d = od(ode.obj);
  const ExprPool& pool = pool_of_ref(d.pool);
  // The lambda must touch C++ data only. The result is boxed, or its error raised, after
  // run_without_gil has returned with the lock held again.
  return wrap_trajectory(run_without_gil(
      [&] { return ode_numeric::rk4(d.sys, y, t_start, t_end, h, max_steps, pool); }));
}
// In the example one step of h = 0.5 on dx/dt = -x multiplies x by 1 - 0.5 + 0.125 - 1/48 + 1/384
// = 0.60677..., and the second step squares that to 0.36817....
const Registrar kRk4{function<py_rk4>(
    "ode_integrate_rk4(ode, y0, t_start, t_end, h=0.01, max_steps=1000000)",
    "Classical fourth-order Runge–Kutta with the fixed step `h` (the last step is\n"
    "shortened to end at t_end). Returns an OdeTrajectory; raises OdeError on failure\n"
    "and ValueError for an `h` that is not finite and positive.\n\n"
    "OdeError carries its code: E-ODE-025 for a y0 of the wrong length, E-ODE-023 for a\n"
    "non-finite value of the vector field; a budget or a cancellation raises\n"
    "BudgetExceededError.\n"
    "\n"
    ">>> vx.ode_integrate_rk4(vx.ODE([x], [-x], t), [1.0], 0.0, 1.0, h=0.5).y\n"
    "[[1.0], [0.6067708333333334], [0.36817084418402785]]")};

Ref py_rk45(OdeArg ode, PyObject* y0, double t_start, double t_end, double h_init, double h_min,
            double h_max, double rtol, double atol, std::uint64_t max_steps) {
  refuse_open_interval(t_start, t_end);
  std::vector<double> y = read_floats(y0, "y0");
  // The values are matched to the fields by position, and five of them are doubles, so a swapped
  // pair would still compile.
  const Rk45Config c{h_init, h_min, h_max, rtol, atol, max_steps};
  refuse(ode_numeric::check_rk45_arguments(c));
  const OdeData& d = od(ode.obj);
  // Filled by rk45 through the pointer, since a failed result has no room for a trajectory. It is
  // read only in the collapsed-step branch.
  OdeTrajectory partial;
  const ExprPool& pool = pool_of_ref(d.pool);
  auto r = run_without_gil(
      [&] { return ode_numeric::rk45(d.sys, y, t_start, t_end, c, pool, &partial); });
  if (!r && r.error().is<ode_integration_error::StepCollapsed>()) {
    // The error carries the trajectory up to where the step collapsed.
    raise_error(r.error());
    // The exception just raised is taken out of the interpreter so that Python calls can be made
    // in between, and these three references now belong to this function. Normalising makes value
    // a real exception instance, which is needed to set attributes on it.
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref held = new_boxed(traj_type(), std::move(partial));
    if (value != nullptr) {
      const auto& v = std::get<ode_integration_error::StepCollapsed>(r.error().variant());
      // t_stop is NaN when the error carries no time.
      Ref at = check(PyFloat_FromDouble(v.at.value_or(NAN)));
      // A failed attribute call leaves its own exception pending, and that one propagates. The
      // fetched references are dropped by hand because PyErr_Restore, which would take them over,
      // is not reached.
      if (PyObject_SetAttrString(value, "trajectory", held.get()) < 0 ||
          PyObject_SetAttrString(value, "t_stop", at.get()) < 0) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(tb);
        throw ErrorSet{};
      }
    }
    // PyErr_Restore takes back all three references, so nothing is released after it. ErrorSet
    // then reports that an exception is already set.
    PyErr_Restore(type, value, tb);
    throw ErrorSet{};
  }
  // Reached on success and for every error other than a collapsed step; those errors carry no
  // trajectory.
  return wrap_trajectory(std::move(r));
}
const Registrar kRk45{function<py_rk45>(
    "ode_integrate_rk45(ode, y0, t_start, t_end, h_init=0.01, h_min=1e-12, h_max=1.0, "
    "rtol=1e-06, atol=1e-09, max_steps=1000000)",
    "Adaptive Dormand–Prince 5(4). Returns an OdeTrajectory; raises OdeError on\n"
    "failure (E-ODE-021 when a step at h_min misses the tolerance: the error's\n"
    "`trajectory` holds the steps up to `t_stop`, where it stopped), and ValueError for step sizes that are not finite and positive, h_min >\n"
    "h_max, or tolerances that are negative or not finite.\n\n"
    "E-ODE-025 is a y0 of the wrong length and E-ODE-023 a non-finite value of the vector\n"
    "field; a budget or a cancellation raises BudgetExceededError.\n"
    "\n"
    ">>> traj = vx.ode_integrate_rk45(vx.ODE([x], [-x], t), [1.0], 0.0, 1.0)\n"
    ">>> traj.t[-1], round(traj.y[-1][0], 4)\n"
    "(1.0, 0.3679)")};

Ref traj_t(PyObject* self) { return float_list(tr(self).t); }
// Builds a fresh list of lists on each access, so edits made in Python do not reach the
// trajectory. In a loop, read the attribute once and keep the result.
Ref traj_y(PyObject* self) {
  const OdeTrajectory& trj = tr(self);
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(trj.size())));
  for (std::size_t i = 0; i < trj.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), float_list(trj.y(i)).release());
  return list;
}
std::optional<double> traj_t_final(PyObject* self) {
  // back() on an empty vector is undefined, so the empty case leaves first and shows up in Python
  // as None.
  if (tr(self).t.empty()) return std::nullopt;
  return tr(self).t.back();
}
Ref traj_y_final(PyObject* self) {
  // The test guarantees that the index size() - 1 below exists.
  if (tr(self).size() == 0) return Ref::borrow(Py_None);
  return float_list(tr(self).y(tr(self).size() - 1));
}
// Counts time points, the starting one included: the RK4 example with two steps has length 3. As
// the sequence length it also decides truth, so an empty trajectory is false in Python.
Py_ssize_t traj_len(PyObject* self) { return static_cast<Py_ssize_t>(tr(self).t.size()); }
PyObject* traj_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& t = tr(self).t;
    // The time is shown in a Some(...) wrapper, and "steps" is the number of time points: the RK4
    // example prints OdeTrajectory(steps=3, t_final=Some(1.0)).
    const std::string last = t.empty() ? "None" : fmt::format("Some({})", float_text(t.back()));
    return new_str(fmt::format("OdeTrajectory(steps={}, t_final={})", t.size(), last)).release();
  });
}

PyObject* make_traj_type() {
  constexpr std::string_view C = "OdeTrajectory";
  static PyGetSetDef getset[] = {
      {"t", &getter<traj_t>, nullptr, "The time points.", nullptr},
      {"y", &getter<traj_y>, nullptr, "The state vectors, one per time point.", nullptr},
      {"t_final", &getter<traj_t_final>, nullptr, "The last time point, or None.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<OdeTrajectory>));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<OdeTrajectory>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&traj_repr))
      .slot(Py_sq_length, reinterpret_cast<void*>(&traj_len))
      .slot(Py_tp_getset, getset);
  cls.methods({method<traj_y_final>(C, "y_final($self)", "The last state vector, or None.")});
  return cls.create();
}
PyObject* traj_type() { return g_traj_type.get(make_traj_type); }
const Registrar kTrajClass{"OdeTrajectory", &traj_type};

// ------------------------------------------------------------ sensitivity

// The system is built without the interpreter lock and boxed, with the
// ODE's pool, once it is back.
struct NewSensitivity {
  SensitivitySystem sys;
  // Carried without a reference of its own, because reference counts must not be changed while the
  // interpreter lock is released. The ode argument keeps the pool alive until To<NewSensitivity>
  // takes a reference.
  PyObject* pool;
};

}  // namespace

namespace kit {
template <>
struct To<NewSensitivity> {
  static Ref convert(NewSensitivity&& s) {
    return new_boxed(sens_type(), SensitivityData{std::move(s.sys), Ref::borrow(s.pool)});
  }
};
}  // namespace kit

namespace {

// Runs without the interpreter lock, so it must not raise: a failure is returned as a value, to be
// raised once the lock is back. py_adjoint_system keeps the lock and can raise on the spot.
std::expected<NewSensitivity, OdeBuildError> py_sensitivity_system(OdeArg ode,
                                                                  std::vector<Expr> params) {
  const OdeData& d = od(ode.obj);
  auto s = sensitivity::sensitivity_system(d.sys, expr_ids(params), pool_of_ref(d.pool));
  if (!s) return std::unexpected(std::move(s.error()));
  return NewSensitivity{std::move(*s), d.pool.get()};
}
const Registrar kSensitivity{function<py_sensitivity_system, Gil::release>(
    "sensitivity_system(ode, params)",
    "The forward sensitivity system: the states followed by dS_<state>_<param>\n"
    "(parameter-major) with dS/dt = J_y·S + ∂f/∂p.\n\n"
    "Returns a SensitivitySystem. Raises PoolError for parameters of another pool and\n"
    "OdeError when the system cannot be differentiated.\n"
    "\n"
    ">>> vx.sensitivity_system(vx.ODE([x], [-y*x], t), [y])\n"
    "SensitivitySystem(dim=1, n_params=1)")};

// The entries of objective_grad follow the order of the states, entry i being the initial value of
// the i-th adjoint variable.
Ref py_adjoint_system(OdeArg ode, std::vector<Expr> objective_grad) {
  const OdeData& d = od(ode.obj);
  auto a = sensitivity::adjoint_system(d.sys, expr_ids(objective_grad), pool_of_ref(d.pool));
  if (!a) raise_and_throw(a.error());
  return new_ode(std::move(a->ode), d.pool);
}
const Registrar kAdjoint{function<py_adjoint_system>(
    "adjoint_system(ode, objective_grad)",
    "The adjoint ODE dλ/dt = −J_yᵀ·λ with λ_i(0) = objective_grad[i].\n\n"
    "Returns a new ODE over the pool of ode. Raises PoolError for a gradient of another pool\n"
    "and OdeError when the system cannot be differentiated.\n"
    "\n"
    ">>> vx.adjoint_system(vx.ODE([x], [-y*x], t), [pool.integer(1)])\n"
    "ODE(\n"
    "  dlambda_x/dt = (y * lambda_x)\n"
    "  lambda_x(0) = 1\n"
    ")")};

Ref sens_extended(PyObject* self) { return new_ode(se(self).sys.extended_ode, se(self).pool); }
// Counts the states of the input, not of the extended system, which has original_dim * (1 +
// n_params): 2 states and 3 parameters give 2 + 6 = 8.
std::uint64_t sens_original_dim(PyObject* self) { return se(self).sys.original_dim; }
std::uint64_t sens_n_params(PyObject* self) { return se(self).sys.n_params; }
PyObject* sens_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("SensitivitySystem(dim={}, n_params={})", se(self).sys.original_dim,
                               se(self).sys.n_params))
        .release();
  });
}

PyObject* make_sens_type() {
  constexpr std::string_view C = "SensitivitySystem";
  static PyGetSetDef getset[] = {
      {"extended_ode", &getter<sens_extended>, nullptr,
       "The extended ODE (a new object each time).", nullptr},
      {"original_dim", &getter<sens_original_dim>, nullptr, "The input's number of states.",
       nullptr},
      {"n_params", &getter<sens_n_params>, nullptr, "The number of parameters.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<SensitivityData>));
  cls.doc_slot(class_doc(C));
  // Like the other classes without a constructor, this one cannot be called to make an object;
  // sensitivity_system returns its instances through To<NewSensitivity>.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<SensitivityData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&sens_repr))
      .slot(Py_tp_getset, getset);
  return cls.create();
}
PyObject* sens_type() { return g_sens_type.get(make_sens_type); }
const Registrar kSensClass{"SensitivitySystem", &sens_type};

}  // namespace
}  // namespace vortanix::py
