// solve_numerical and CertifiedSolution: homotopy endpoints with their
// residual, Smale α verdict and enclosures.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/solver/homotopy/homotopy.hpp"
#include "py/balls.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// The payload boxed inside a Python CertifiedSolution. Each object has its own copy of the
// variable ids, where var_ids[i] names coordinates[i], and its own reference to the pool object.
// The ids mean something only relative to that pool, so the reference must last as long as the
// payload: to_dict wraps them again long after the solve call has returned.
struct SolutionData {
  homotopy::CertifiedSolution solution;
  std::vector<ExprId> var_ids;
  Ref pool;
};
TypeCell g_solution_type;
PyObject* solution_type();
SolutionData& sd(PyObject* o) { return payload<SolutionData>(o); }

// Builds a new list on each access, so a caller who edits the result does not change the stored
// coordinates.
Ref sol_coordinates(PyObject* self) {
  Ref list = check(PyList_New(0));
  for (double v : sd(self).solution.coordinates) {
    Ref f = check(PyFloat_FromDouble(v));
    if (PyList_Append(list.get(), f.get()) < 0) throw ErrorSet{};
  }
  return list;
}
double sol_max_residual(PyObject* self) { return sd(self).solution.max_residual; }
std::optional<double> sol_smale_alpha(PyObject* self) { return sd(self).solution.smale_alpha; }
bool sol_smale_certified(PyObject* self) { return sd(self).solution.smale_certified; }

Ref sol_to_dict(PyObject* self) {
  const SolutionData& d = sd(self);
  Ref dict = check(PyDict_New());
  // Pairs by position and stops at the shorter of the two: ids [x, y] with coordinates [2.0, 1.0]
  // give {x: 2.0, y: 1.0}.
  for (std::size_t i = 0; i < d.var_ids.size() && i < d.solution.coordinates.size(); ++i) {
    Ref key(wrap_expr(d.pool.get(), d.var_ids[i]));
    Ref value = check(PyFloat_FromDouble(d.solution.coordinates[i]));
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw ErrorSet{};
  }
  return dict;
}

Ref sol_enclosures(PyObject* self) {
  Ref list = check(PyList_New(0));
  // PyList_Append takes its own reference, so the temporary ball may let go of its own at the end
  // of the statement.
  for (const ArbBall& b : sd(self).solution.enclosures)
    if (PyList_Append(list.get(), new_arb_ball(b).get()) < 0) throw ErrorSet{};
  return list;
}

// Sits directly in the repr and str slots, where the interpreter expects a null result on failure
// and no C++ exception may cross; hence the body runs inside guarded with nullptr as its failure
// value.
PyObject* sol_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& s = sd(self).solution;
    Ref f = check(PyFloat_FromDouble(s.max_residual));
    // Python's own float repr keeps the number in the form users see elsewhere: a residual of zero
    // on a certified point reads "CertifiedSolution(residual=0.0, certified=true)".
    Ref text = check(PyObject_Repr(f.get()));
    // The pointer refers to a buffer owned by text, which must therefore outlive the format call
    // below.
    const char* r = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
    if (r == nullptr) throw ErrorSet{};
    return new_str(fmt::format("CertifiedSolution(residual={}, certified={})", r,
                               s.smale_certified ? "true" : "false"))
        .release();
  });
}

PyObject* make_solution_type() {
  constexpr std::string_view C = "CertifiedSolution";
  // Static because the type's attribute descriptors keep pointing into this table after the
  // function returns. The null setters make the attributes read-only, and the all-null entry ends
  // the table.
  static PyGetSetDef getset[] = {
      {"coordinates", &getter<sol_coordinates>, nullptr, nullptr, nullptr},
      {"max_residual", &getter<sol_max_residual>, nullptr, nullptr, nullptr},
      {"smale_alpha", &getter<sol_smale_alpha>, nullptr, nullptr, nullptr},
      {"smale_certified", &getter<sol_smale_certified>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // The instance size here and the deallocator below must name the same payload type, or memory
  // would be laid out one way and torn down another.
  ClassSpec cls(C, "", "", sizeof(Boxed<SolutionData>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<SolutionData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&sol_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(&sol_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<sol_to_dict>(C, "to_dict($self)", "A dict from each variable to its coordinate."),
      method<sol_enclosures>(
          C, "enclosures($self)",
          "One ArbBall per coordinate, of radius at least twice the Newton step (which holds "
          "the root when certified); [] for an endpoint that is not certified."),
  });
  return cls.create();
}
PyObject* solution_type() { return g_solution_type.get(make_solution_type); }
const Registrar kSolutionClass{"CertifiedSolution", &solution_type};

// The certified points, boxed once the lock is back.
struct CertifiedPoints {
  // A plain pointer, not a Ref, because this struct is filled while the lock is released and
  // reference counts may not be touched then. It owns nothing: the pool object has to be kept
  // alive elsewhere until the conversion takes its references.
  PyObject* pool_obj;
  std::vector<ExprId> var_ids;
  std::vector<homotopy::CertifiedSolution> points;
};

}  // namespace

// The specialization has to stand in a namespace enclosing kit, so the unnamed namespace is closed
// before it and reopened after it.
template <>
struct kit::To<CertifiedPoints> {
  static Ref convert(CertifiedPoints&& c) {
    Ref list = check(PyList_New(0));
    for (auto& s : c.points) {
      // Needs the lock, since it creates objects and counts references. The solution is moved out
      // of the consumed list, while the ids are copied and the pool referenced anew for each
      // object, so that one can outlive the others.
      Ref o = new_boxed(solution_type(),
                        SolutionData{std::move(s), c.var_ids, Ref::borrow(c.pool_obj)});
      if (PyList_Append(list.get(), o.get()) < 0) throw ErrorSet{};
    }
    return list;
  }
};

namespace {

// Runs without the lock, so it neither builds Python objects nor sets a Python error: each refusal
// travels back as a value in the variant, and success as plain data that To<CertifiedPoints> turns
// into objects.
std::expected<CertifiedPoints, std::variant<ValueErrorText, DepthLimit, HomotopyOpError>>
py_solve_numerical(std::vector<Expr> equations, std::vector<Expr> vars,
                   std::optional<std::uint64_t> max_bezout_paths,
                   std::optional<std::uint32_t> certify_prec_bits) {
  // Must precede the call to front() below, which is undefined on an empty vector.
  if (equations.empty() || vars.empty())
    return std::unexpected(
        ValueErrorText{"solve_numerical requires at least one equation and one variable"});
  const Expr& like = equations.front();
  const std::vector<ExprId> eqs = expr_ids(equations), var_ids = expr_ids(vars);
  // Expressions nested too deeply are turned away before the solver gets to see them.
  if (auto deep = like.pool.check_depth_all(eqs); !deep) return std::unexpected(deep.error());
  homotopy::HomotopyOpts opts;
  // An option left out keeps the default that HomotopyOpts sets.
  if (max_bezout_paths) opts.max_bezout_paths = *max_bezout_paths;
  if (certify_prec_bits) {
    // The precision is tested before it is stored, so a refused value ends the call with its
    // message and never reaches the solver.
    if (auto refused = precision_refusal(*certify_prec_bits))
      return std::unexpected(ValueErrorText{std::move(*refused)});
    opts.certify_prec_bits = *certify_prec_bits;
  }
  auto r = homotopy::solve(eqs, var_ids, like.pool, opts);
  if (!r) return std::unexpected(std::move(r.error()));
  return CertifiedPoints{like.pool_obj, var_ids, std::move(*r)};
}
// Gil::release covers the whole call, whereas solve holds the lock and drops it only around its
// engine calls; Python API calls added to py_solve_numerical would need the lock back first.
const Registrar kSolveNumerical{function<py_solve_numerical, Gil::release>(
    "solve_numerical(equations, vars, *, max_bezout_paths=None, certify_prec_bits=None)",
    "Real solutions of a square polynomial system by homotopy continuation, each a\n"
    "CertifiedSolution with its residual and Smale α verdict. The balls of a certified point\n"
    "hold one real root, and two certified points hold two. Paths lost at bounded points, two\n"
    "paths ending at one simple root, an end point that is shown neither real nor complex, or\n"
    "a non-real end point reached by more or fewer paths than its conjugate raise\n"
    "HomotopyError E-HOMOTOPY-004 rather than return a list known to be incomplete; a point\n"
    "that is not certified (a multiple root) may stand for several close ones. That a list\n"
    "whose points are all certified holds every real root rests on these checks of the paths,\n"
    "not on a proof: a path that jumps onto a multiple real root, or onto a multiple complex\n"
    "root while another leaves its conjugate, or is lost past 1e5 (taken to run to infinity),\n"
    "goes unnoticed.\n\n"
    "Returns a list of CertifiedSolution. Raises SolverError (E-SOLVE-003) when the system is\n"
    "not square, HomotopyError for the cases above and PoolError for arguments of different\n"
    "pools.\n"
    "\n"
    ">>> sols = vx.solve_numerical([x**2 - 4], [x])\n"
    ">>> sorted((round(s.coordinates[0], 9), s.smale_certified) for s in sols)\n"
    "[(-2.0, True), (2.0, True)]")};

}  // namespace

}  // namespace vortanix::py
