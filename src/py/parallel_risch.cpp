// integrate_parallel_risch and its ParallelRischResult: the Risch–Norman
// heuristic as its own entry, which answers a decline with a reason instead
// of raising.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "core/budget/budget.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/print/unicode.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// Payload of one Python result object. The solved flag decides which members are meaningful: when
// true, antiderivative and verification are set and reason is empty; when false, only reason is
// set. risch_repr dereferences the optionals on the strength of that flag alone, so code that
// fills this struct must keep the pairing.
struct RischOutcome {
  // An ExprId means something only inside its own pool, so the result holds a reference to the
  // pool. It stays empty until the conversion to a Python object fills it in.
  Ref pool_obj;
  bool solved = false;
  // The 0 is a placeholder, not a marker for "no result"; readers must test solved first.
  ExprId antiderivative = 0;
  std::optional<std::string> verification;
  std::optional<std::string> reason;
};

TypeCell g_type;
PyObject* risch_type();

const RischOutcome& self_of(PyObject* o) { return payload<RischOutcome>(o); }

Ref solved_of(PyObject* self) { return Ref::borrow(self_of(self).solved ? Py_True : Py_False); }
Ref text_or_none(const std::optional<std::string>& t) {
  return t ? new_str(*t) : Ref::borrow(Py_None);
}
Ref verification_of(PyObject* self) { return text_or_none(self_of(self).verification); }
Ref reason_of(PyObject* self) { return text_or_none(self_of(self).reason); }

Ref antiderivative_of(PyObject* self) {
  const RischOutcome& r = self_of(self);
  // Leaves before the placeholder id of a declined attempt could be wrapped as if it were an
  // expression.
  if (!r.solved) return Ref::borrow(Py_None);
  return Ref(wrap_expr(r.pool_obj.get(), r.antiderivative));
}

// The text as a quoted literal, escaped as Python's repr escapes a str.
std::string quoted(const std::string& s) {
  Ref u = new_str(s);
  Ref r(PyObject_Repr(u.get()));
  // A null here means Python has already set an exception; ErrorSet only unwinds the C++ frames
  // and carries no message of its own.
  if (!r) throw ErrorSet{};
  Py_ssize_t n = 0;
  const char* data = PyUnicode_AsUTF8AndSize(r.get(), &n);
  if (data == nullptr) throw ErrorSet{};
  // data points into a buffer owned by r, so the bytes are copied out before r drops the string.
  return std::string(data, static_cast<std::size_t>(n));
}

// Serves both repr() and str(). The interpreter calls it directly through a type slot, so guarded
// turns C++ exceptions into a null return.
PyObject* risch_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const RischOutcome& r = self_of(self);
    std::string text;
    if (r.solved)
      text = fmt::format("ParallelRischResult(solved=True, verification={}, antiderivative={})",
                         quoted(*r.verification),
                         display::to_unicode(pool_of(r.pool_obj.get()), r.antiderivative));
    else
      text = fmt::format("ParallelRischResult(solved=False, reason={})", quoted(*r.reason));
    return new_str(text).release();
  });
}

constexpr const char* kClassDoc =
    "The outcome of a Risch–Norman attempt.\n\n"
    "**A declined result is not a non-elementarity verdict.** The object has exactly two "
    "states: solved, with an antiderivative that passed the d/dx F == f gate, or declined, "
    "with a human-readable reason. Never infer from a declined result that no elementary "
    "antiderivative exists: exp(x**2) (non-elementary) and 1/(x**2+1) (an arctangent, which "
    "needs a constant field larger than ℚ) both come back declined.";

PyObject* make_type() {
  // Static because the type's attribute descriptors keep pointing at these entries after make_type
  // returns.
  static PyGetSetDef getset[] = {
      {"solved", &getter<solved_of>, nullptr, "True when a verified antiderivative was found.",
       nullptr},
      {"verification", &getter<verification_of>, nullptr,
       "How d/dx F == f was established: \"exact\" when the symbolic residual simplified to "
       "zero, \"numeric\" for sampled agreement only, None when the attempt was declined.",
       nullptr},
      {"reason", &getter<reason_of>, nullptr,
       "Why the heuristic declined, or None when it solved; informational only, never a "
       "statement about the integrand's integrability.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  constexpr std::string_view C = "ParallelRischResult";
  ClassSpec cls(C, "", kClassDoc, sizeof(Boxed<RischOutcome>));
  // The deallocator, the payload accessors and the instance size above must all name the same
  // payload type. no_constructor keeps Python code from creating an instance whose payload was
  // never constructed.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<RischOutcome>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&risch_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(&risch_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({method<antiderivative_of>(
      C, "antiderivative($self)",
      "The antiderivative as an Expr, or None when the attempt was declined.")});
  return cls.create();
}
PyObject* risch_type() { return g_type.get(make_type); }

// The attempt runs without the interpreter lock; the outcome is boxed, with
// its pool, once the lock is back.
struct NewRischOutcome {
  // A raw pointer on purpose: taking a reference changes a count that the interpreter lock
  // protects, and this struct is built without the lock. convert turns it into an owned reference.
  PyObject* pool_obj;
  RischOutcome out;
};

}  // namespace

namespace kit {
template <>
struct To<NewRischOutcome> {
  static Ref convert(NewRischOutcome&& r) {
    // Must come before the move on the next line, which takes the whole outcome, pool reference
    // included, into the box.
    r.out.pool_obj = Ref::borrow(r.pool_obj);
    return new_boxed(risch_type(), std::move(r.out));
  }
};
}  // namespace kit

namespace {

// Works on C++ values only, since the lock is not held. Each path fills either the solved members
// or reason, never both.
NewRischOutcome py_integrate_parallel_risch(CheckedExpr expr, VarExpr var) {
  const engine::Driver in;
  // The result has two layers: the outer one fails when the budget stops the run, the inner one
  // when the heuristic itself declines. Hence r is tested first and *r second.
  auto r = budget::catch_stop(
      [&] { return norman::integrate_risch_norman(in, expr.id, var.id, expr.pool); });
  RischOutcome out;
  if (!r) {
    // A stop is a decline with the budget's text, without the marker.
    out.reason = fmt::format("[{}] {}", r.error().code(), r.error().message());
  } else if (*r) {
    out.solved = true;
    out.antiderivative = (*r)->antiderivative;
    // Anything other than Exact is reported as "numeric", so a further enumerator in Verified
    // would need its own case here.
    out.verification = (*r)->verification == norman::Verified::Exact ? "exact" : "numeric";
  } else {
    out.reason = r->error().message();
  }
  return NewRischOutcome{expr.pool_obj, std::move(out)};
}

constexpr const char* kDoc =
    "`vortanix.experimental.integrate_parallel_risch(expr, var) -> ParallelRischResult`\n\n"
    "The Risch–Norman (parallel Risch) heuristic: posit F = P/Q + Σ dⱼ·log(pⱼ) over the "
    "monomial basis of ℚ(x, exp …, log …), differentiate, and solve one linear system over ℚ "
    "instead of building a differential-field tower. Every solution passes a d/dx F == f "
    "gate.\n\n"
    "It does **not** raise on failure and does **not** go through the routing of `integrate`: "
    "a declined attempt is a result whose `reason` says why. The interpreter lock is released "
    "for the attempt; a budget stop or a cancellation is a decline with the budget's text.\n\n"
    "Only its arguments raise: TypeError when either is not an Expr, PoolError when they\n"
    "come from different pools.\n"
    "\n"
    ">>> r = vx.integrate_parallel_risch(x * vx.exp(x), x)\n"
    ">>> r.solved, r.antiderivative()\n"
    "(True, ((x * exp(x)) + (exp(x) * -1)))";

const Registrar kFunction{
    function<py_integrate_parallel_risch, Gil::release>("integrate_parallel_risch(expr, var)", kDoc)};
// Hands over the accessor and not a finished type, because namespace-scope objects can be
// constructed before the type can be built.
const Registrar kClass{"ParallelRischResult", &risch_type};

}  // namespace
}  // namespace vortanix::py
