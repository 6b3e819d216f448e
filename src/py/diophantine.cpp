// diophantine and DiophantineSolution.
#include "core/solver/diophantine/diophantine.hpp"

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// The payload boxed in a DiophantineSolution. The outcome holds bare ExprIds, which mean something
// only in the pool that issued them, so the object keeps its own reference to that pool for as
// long as it lives.
struct DiophData {
  DiophantineOutcome outcome;
  Ref pool;
};
TypeCell g_dioph_type;
PyObject* dioph_type();
const DiophData& dd(PyObject* o) { return payload<DiophData>(o); }

// Wraps an id of the outcome as an Expr of the stored pool. The helpers below build their tuples
// and lists through it, so what a getter hands out belongs to the pool of the equation.
Ref expr(PyObject* self, ExprId id) { return Ref(wrap_expr(dd(self).pool.get(), id)); }

Ref pair_tuple(PyObject* self, ExprId a, ExprId b) {
  Ref x = expr(self, a), y = expr(self, b);
  // PyTuple_Pack takes its own references, so x and y drop theirs on leaving the scope, also when
  // check throws.
  return check(PyTuple_Pack(2, x.get(), y.get()));
}

// Gives a Python list [x, y], where pair_tuple gives a tuple: `points` reads [[1, 2], [2, 1]],
// while an entry of `pell_classes` is (x, y).
Ref pair_list(PyObject* self, const Pair& p) {
  Ref list = check(PyList_New(0));
  // PyList_Append adds a reference of its own, so the temporary may die at the end of the
  // statement. A negative result means the Python exception is already set; ErrorSet carries it
  // out and `list` releases the half-built list.
  for (ExprId id : p)
    if (PyList_Append(list.get(), expr(self, id).get()) < 0) throw ErrorSet{};
  return list;
}

Ref pair_lists(PyObject* self, std::span<const Pair> pairs) {
  Ref list = check(PyList_New(0));
  for (const Pair& p : pairs)
    if (PyList_Append(list.get(), pair_list(self, p).get()) < 0) throw ErrorSet{};
  return list;
}

// The outcome as alternative T, or nullptr when it holds another one. The pointer leads into the
// boxed payload, so it is good only while `self` is alive.
template <class T>
const T* as(PyObject* self) {
  return std::get_if<T>(&dd(self).outcome);
}

using namespace dioph_outcome;

// The table is indexed by the variant's alternative number, so its texts must stay in the order in
// which DiophantineOutcome lists its alternatives. Index 1, for example, reads "finite"; a new
// alternative needs a new entry here.
std::string kind_of(const DiophantineOutcome& o) {
  static constexpr const char* kKinds[] = {"parametric_linear", "finite", "pell_fundamental",
                                           "pell_generalized", "no_solution"};
  return kKinds[o.index()];
}

std::string d_kind(PyObject* self) { return kind_of(dd(self).outcome); }

// Like the getters after it, this answers None when the outcome is of another kind instead of
// raising, so Python code may read any attribute without testing `kind` first.
Ref d_parameter(PyObject* self) {
  if (auto* p = as<ParametricLinear>(self)) return expr(self, p->parameter);
  return Ref::borrow(Py_None);
}
Ref d_parametric(PyObject* self) {
  if (auto* p = as<ParametricLinear>(self)) return pair_list(self, p->parametric);
  return Ref::borrow(Py_None);
}
Ref d_families(PyObject* self) {
  if (auto* p = as<ParametricLinear>(self)) return pair_lists(self, p->families);
  return Ref::borrow(Py_None);
}
// A Finite outcome without points gives an empty list, which stays distinct from the None of the
// other kinds.
Ref d_points(PyObject* self) {
  if (auto* p = as<Finite>(self)) return pair_lists(self, p->points);
  return Ref::borrow(Py_None);
}
// The one getter here that serves two kinds, as both Pell alternatives carry a `d`; `pell_n`
// exists for the generalized one alone.
Ref d_pell_d(PyObject* self) {
  if (auto* p = as<PellFundamental>(self)) return expr(self, p->d);
  if (auto* p = as<PellGeneralized>(self)) return expr(self, p->d);
  return Ref::borrow(Py_None);
}
Ref d_pell_n(PyObject* self) {
  if (auto* p = as<PellGeneralized>(self)) return expr(self, p->n);
  return Ref::borrow(Py_None);
}
Ref d_fundamental(PyObject* self) {
  if (auto* p = as<PellFundamental>(self)) return pair_tuple(self, p->x0, p->y0);
  return Ref::borrow(Py_None);
}
Ref d_particular(PyObject* self) {
  if (auto* p = as<PellGeneralized>(self)) return pair_tuple(self, p->px, p->py);
  return Ref::borrow(Py_None);
}
// Tests for the wrong kind first, then builds a list of tuples in the order in which the engine
// stored the classes.
Ref d_classes(PyObject* self) {
  auto* p = as<PellGeneralized>(self);
  if (p == nullptr) return Ref::borrow(Py_None);
  Ref list = check(PyList_New(0));
  for (const Pair& q : p->classes)
    if (PyList_Append(list.get(), pair_tuple(self, q[0], q[1]).get()) < 0) throw ErrorSet{};
  return list;
}
Ref d_unit(PyObject* self) {
  if (auto* p = as<PellGeneralized>(self)) return pair_tuple(self, p->ux, p->uy);
  return Ref::borrow(Py_None);
}

// Serves both repr and str, for example DiophantineSolution(kind="finite"). The interpreter calls
// it directly, so no C++ exception may leave it: `guarded` is given nullptr as the value to return
// on failure, and release() passes the new reference to the caller.
PyObject* d_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str("DiophantineSolution(kind=\"" + kind_of(dd(self).outcome) + "\")").release();
  });
}

PyObject* make_dioph_type() {
  // Static because the type's attribute descriptors keep pointing into this array after the
  // function returns. The all-null entry ends it and must stay last.
  static PyGetSetDef getset[] = {
      {"kind", &getter<d_kind>, nullptr, nullptr, nullptr},
      {"parameter", &getter<d_parameter>, nullptr, nullptr, nullptr},
      {"parametric", &getter<d_parametric>, nullptr, nullptr, nullptr},
      {"families", &getter<d_families>, nullptr,
       "For \"parametric_linear\": every family [x(t), y(t)] of the solution set, whose union "
       "it is (one for a linear equation, the two lines of a homogeneous quadratic); "
       "`parametric` is the first. None for the other kinds.",
       nullptr},
      {"points", &getter<d_points>, nullptr, nullptr, nullptr},
      {"pell_d", &getter<d_pell_d>, nullptr, nullptr, nullptr},
      {"pell_n", &getter<d_pell_n>, nullptr, nullptr, nullptr},
      {"fundamental", &getter<d_fundamental>, nullptr, nullptr, nullptr},
      {"pell_particular", &getter<d_particular>, nullptr, nullptr, nullptr},
      {"pell_unit", &getter<d_unit>, nullptr, nullptr, nullptr},
      {"pell_classes", &getter<d_classes>, nullptr,
       "For \"pell_generalized\": one solution (x, y) of each class, least y first; every "
       "solution is ±(p + q·√D)·(ux + uy·√D)^k for one of them and an integer k, (ux, uy) "
       "being `pell_unit` (with x and y exchanged in these products when y² carries the "
       "positive coefficient). None for the other kinds.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls("DiophantineSolution", "", "", sizeof(Boxed<DiophData>));
  // Instances are made by To<NewDioph> below, not from Python, hence the no_constructor slot. The
  // dealloc slot must name the same payload type as the size above.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<DiophData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&d_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(&d_repr))
      .slot(Py_tp_getset, getset);
  return cls.create();
}
PyObject* dioph_type() { return g_dioph_type.get(make_dioph_type); }
const Registrar kDiophClass{"DiophantineSolution", &dioph_type};

// Solved without the interpreter lock, boxed once it is back.
struct NewDioph {
  // Borrowed from the equation argument. Holding a plain pointer leaves the reference count alone
  // while the lock is released.
  PyObject* pool_obj;
  DiophantineOutcome outcome;
};

}  // namespace

namespace kit {
template <>
struct To<NewDioph> {
  static Ref convert(NewDioph&& d) {
    // Ref::borrow takes the lasting reference to the pool here, where the lock is held again.
    return new_boxed(dioph_type(), DiophData{std::move(d.outcome), Ref::borrow(d.pool_obj)});
  }
};
}  // namespace kit

namespace {

using Solved = std::expected<NewDioph, std::variant<ValueErrorText, DiophantineSolveError>>;

// Runs without the interpreter lock, so it touches no Python object and reports failures as
// values: the wrong number of variables as ValueErrorText, an engine refusal as
// DiophantineSolveError.
Solved py_diophantine(CheckedExpr equation, std::vector<Expr> vars) {
  // Checked before the engine is called, since solve_binary is meant for two unknowns; a `vars` of
  // [x] or [x, y, z] stops here.
  if (vars.size() != 2)
    return std::unexpected(ValueErrorText{"diophantine requires exactly two Expr variables"});
  auto r = diophantine::solve_binary(equation.pool, equation.id, expr_ids(vars));
  // Builds the variant error in place from the engine's error, which moves out of `r`.
  if (!r) return Solved(std::unexpect, std::move(r.error()));
  return NewDioph{equation.pool_obj, std::move(*r)};
}
const Registrar kDiophantine{function<py_diophantine, Gil::release>(
    "diophantine(equation, vars)",
    "Integer solutions of equation = 0 in the two variables: a linear family (with every\n"
    "family of a homogeneous quadratic in `families`), the points of x² + y² = n, or the data\n"
    "of a Pell-type equation: `fundamental`, `pell_particular`, `pell_unit` and every\n"
    "pair of `pell_classes` are (x, y) in the order of `vars`, each checked by substitution\n"
    "(the unit in u² − D·v² = 1, u being the variable whose square is positive).\n"
    "\n"
    "Returns a `DiophantineSolution`. Raises `DiophantineError` for an equation outside these\n"
    "shapes, `ValueError` unless `vars` holds exactly two symbols and `PoolError` for a mix of\n"
    "pools.\n"
    "\n"
    ">>> s = vx.diophantine(2*x + 3*y - 1, [x, y])\n"
    ">>> s.kind, s.parametric\n"
    "('parametric_linear', [(-1 + (3 * _t)), (1 + (2 * -1 * _t))])")};

}  // namespace

}  // namespace vortanix::py
