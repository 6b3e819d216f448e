// Positivity certificates: sos_decompose, prove_nonneg and the
// PositivityCertificate class, which holds a verified record and its pool.

// g++ 12 takes the disengaged std::optional<std::vector<Expr>> argument of
// prove_nonneg, inlined from the binding kit, for an uninitialised vector (a
// false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "core/real/sos.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// Searches for positivity certificates and hands them to Python as read-only objects. A search
// runs without the interpreter lock, so its result travels as a NewCertificate and is boxed into a
// HeldCertificate only once the lock is back. The box pairs the engine's record with an owned
// reference to the pool, because the certified expression is rebuilt in that pool. Getters and
// methods compute their answers from the box at each access. Engine errors pass through as the
// unexpected side of std::expected.
struct HeldCertificate {
  sos::PositivityCertificate cert;
  Ref pool;  // the pool of the certificate's variables
};

TypeCell g_certificate_type;

// The reference points into the boxed object, so it may be used only while `o` is alive; the
// getters rely on their `self` for that.
const HeldCertificate& held(PyObject* o) { return payload<HeldCertificate>(o); }
const sos::PositivityCertificate& cert(PyObject* o) { return held(o).cert; }

Ref cert_kind(PyObject* self) { return new_str(sos::kind_name(cert(self).kind)); }
Ref cert_degree(PyObject* self) { return check(PyLong_FromUnsignedLong(cert(self).degree)); }
Ref cert_num_squares(PyObject* self) { return check(PyLong_FromSize_t(cert(self).num_squares())); }
Ref cert_identity(PyObject* self) { return new_str(sos::identity_text(cert(self))); }
Ref cert_claim(PyObject* self) { return new_str(sos::claim_text(cert(self))); }
// Rebuilds the expression in the held pool at each access and wraps it with that same pool object,
// so the resulting Expr can be combined with the caller's variables.
Ref cert_expression(PyObject* self) {
  PyObject* pool_obj = held(self).pool.get();
  return check(wrap_expr(pool_obj, sos::certificate_expression(cert(self), pool_of(pool_obj))));
}
Ref cert_log(PyObject* self) {
  const auto& log = cert(self).log;
  // The list starts with empty slots. If new_str throws halfway, the Ref drops the partly filled
  // list, which CPython can free with slots still unset.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(log.size())));
  // PyList_SetItem takes over the reference it is given, hence release(); keeping the Ref's
  // ownership as well would drop the string twice.
  for (std::size_t i = 0; i < log.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_str(log[i]).release());
  return list;
}

// False is not a possible answer: verify_certificate returns a message only on failure, and that
// message is raised as an exception. An empty optional means the check passed.
bool cert_verify(PyObject* self) {
  if (auto bad = sos::verify_certificate(cert(self)))
    raise_and_throw(SosOpError(SosOpKind::VerificationFailed, *bad));
  return true;
}

// A certificate that cannot be emitted is not an error here: the engine's empty optional is passed
// on and reaches Python as None.
std::optional<std::string> cert_to_lean(PyObject* self) {
  return sos::certificate_to_lean(cert(self));
}

// CPython calls this slot directly, so no C++ exception may leave it; `guarded` returns nullptr on
// failure, the slot's error value. One square of degree 1 prints as
// PositivityCertificate(kind=sos, degree=1, squares=1).
PyObject* cert_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& c = cert(self);
    return new_str(fmt::format("PositivityCertificate(kind={}, degree={}, squares={})",
                               sos::kind_name(c.kind), c.degree, c.num_squares()))
        .release();
  });
}

PyObject* make_certificate_type() {
  constexpr std::string_view C = "PositivityCertificate";
  // Static because the type's descriptors keep pointers into this table after the function
  // returns. The all-null entry marks its end.
  static PyGetSetDef getset[] = {
      {"kind", &getter<cert_kind>, nullptr, "\"sos\", \"handelman\" or \"putinar\".", nullptr},
      {"degree", &getter<cert_degree>, nullptr, "Basis degree or Handelman level used.", nullptr},
      {"num_squares", &getter<cert_num_squares>, nullptr, "Number of weighted squares.", nullptr},
      {"identity", &getter<cert_identity>, nullptr, "The certified identity as text.", nullptr},
      {"claim", &getter<cert_claim>, nullptr, "What the identity proves.", nullptr},
      {"expression", &getter<cert_expression>, nullptr,
       "The right-hand side of the identity as an Expr.", nullptr},
      {"log", &getter<cert_log>, nullptr, "How the search proceeded \u2014 the audit trail.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "An exactly verified certificate that a polynomial is non-negative.",
                sizeof(Boxed<HeldCertificate>));
  // Instances come from new_boxed, not from a Python call to the class, so the readers above can
  // count on a constructed payload. The dealloc slot must name the same payload type as the size
  // given to ClassSpec.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<HeldCertificate>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&cert_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&cert_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<cert_verify>(C, "verify($self)",
                          "Re-expands the certificate exactly: True, or SosError E-SOS-005."),
      method<cert_to_lean>(C, "to_lean($self)",
                           "Lean 4 source proving the claim, or None when it cannot be\n"
                           "emitted soundly (for instance a variable name that is no Lean\n"
                           "identifier)."),
  });
  return cls.create();
}

// The registrar and the result converter both come here, so the registered class and the class of
// returned certificates are the same object.
PyObject* certificate_type() { return g_certificate_type.get(make_certificate_type); }
const Registrar kCertificateClass{"PositivityCertificate", &certificate_type};

// A certificate found without the interpreter lock, boxed once it is back.
struct NewCertificate {
  // Borrowed: a reference count may not be touched without the lock. The expression argument keeps
  // the pool alive until the conversion takes its own reference.
  PyObject* pool_obj;
  sos::PositivityCertificate cert;
};

}  // namespace

namespace kit {
template <>
struct To<NewCertificate> {
  static Ref convert(NewCertificate&& c) {
    PyObject* type = certificate_type();
    // A null type means a Python exception is already set, which is what ErrorSet reports to the
    // caller.
    if (type == nullptr) throw ErrorSet{};
    return new_boxed(type, HeldCertificate{std::move(c.cert), Ref::borrow(c.pool_obj)});
  }
};
}  // namespace kit

namespace {

using Certified = std::expected<NewCertificate, SosOpError>;

// Touches no Python reference count, so it can run while the lock is released. Only the pool
// pointer is taken from `anchor`; an engine error is moved on unchanged.
Certified wrap(const Expr& anchor, std::expected<sos::PositivityCertificate, SosOpError>&& r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return NewCertificate{anchor.pool_obj, std::move(*r)};
}

// An empty basis_degree is passed on as it is, leaving the choice of degree to the engine.
Certified py_sos_decompose(CheckedExpr expr, std::vector<Expr> vars,
                           std::optional<std::uint32_t> basis_degree) {
  return wrap(expr, sos::decompose(expr.pool, expr.id, expr_ids(vars), basis_degree));
}

Certified py_prove_nonneg(CheckedExpr expr, std::vector<Expr> vars,
                          std::optional<std::vector<Expr>> constraints,
                          std::optional<std::uint32_t> basis_degree, std::uint32_t level) {
  // None and an empty list mean the same: both give the engine an empty vector, the unconstrained
  // case.
  const std::vector<ExprId> gs = constraints ? expr_ids(*constraints) : std::vector<ExprId>{};
  // The engine takes constraints before variables, the reverse of the Python signature. Both are
  // lists of ids, so swapping them would still compile.
  return wrap(expr, sos::prove_nonneg(expr.pool, expr.id, gs, expr_ids(vars), basis_degree, level));
}

const Registrar kSosDecompose{function<py_sos_decompose, Gil::release>(
    "sos_decompose(expr, vars, *, basis_degree=None)",
    "An exactly verified sum-of-squares certificate that `expr` is non-negative on all of\n"
    "R^n (possibly after the multiplier (sum of x_i^2)^N), or SosError: E-SOS-003 with a\n"
    "point where it is negative, E-SOS-002 when no certificate was found (not a\n"
    "refutation).\n\n"
    "Returns a PositivityCertificate. Raises PoolError for variables of another pool.\n"
    "\n"
    ">>> cert = vx.sos_decompose(x**2 - 2*x + 1, [x])\n"
    ">>> cert.kind, cert.verify()\n"
    "('sos', True)")};
// The C++ function declares no default arguments; None and level=2 are stated only in this
// signature text.
const Registrar kProveNonneg{function<py_prove_nonneg, Gil::release>(
    "prove_nonneg(expr, vars, *, constraints=None, basis_degree=None, level=2)",
    "An exactly verified certificate that `expr` >= 0 wherever every constraint is >= 0:\n"
    "a Handelman combination of constraint products up to `level`, or, without\n"
    "constraints, the certificate of sos_decompose.\n\n"
    "Returns a PositivityCertificate. Raises SosError: E-SOS-003 with a point satisfying\n"
    "every constraint where expr is negative, E-SOS-002 when no certificate was found (not a\n"
    "refutation); PoolError for arguments of different pools.\n"
    "\n"
    ">>> cert = vx.prove_nonneg(x*y, [x, y], constraints=[x, y])\n"
    ">>> cert.kind, cert.verify()\n"
    "('handelman', True)")};

}  // namespace
}  // namespace vortanix::py
