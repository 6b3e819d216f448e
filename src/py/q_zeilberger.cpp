// q-Zeilberger certificates and their root-of-unity specialisations. The
// engine runs without the interpreter lock; every Expr argument must come
// from the summand's pool (PoolError) and is depth-checked before parsing.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/qzeil/qzeil.hpp"
#include "core/holonomic/qzeil/root_of_unity.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplify.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// What a Python QZeilbergerCertificate object stores. The ids in cert and q mean nothing apart
// from the pool they were made in, so the payload keeps its own reference to that pool object for
// as long as the certificate exists.
struct QZeilData {
  // Stays empty while the search runs without the interpreter lock. To<NewQZeil>::convert fills it
  // just before boxing, so the getters below can dereference it without a test.
  Ref pool;
  QZeilbergerCertificate cert;
  // The caller's q. sum_term and specialize_at_root_of_unity produce polynomials in q and need
  // this id to write them back as expressions.
  ExprId q = 0;
  std::string derivation;
};

// What a Python QRootOfUnitySpecialization object stores. Its specialised values are kept as plain
// polynomials, and poly_expr combines them with pool and q to build an expression when a method
// asks for one.
struct QRouData {
  Ref pool;
  QRootOfUnitySpecialization specialization;
  ExprId q = 0;
};

// The type functions are declared ahead of their definitions because the converters below box
// values, while the factories that build the types need the getters defined further down.
TypeCell g_qzeil_type;
TypeCell g_qrou_type;
PyObject* qzeil_type();
PyObject* qrou_type();

const QZeilData& zdata(PyObject* o) { return payload<QZeilData>(o); }
const QRouData& rdata(PyObject* o) { return payload<QRouData>(o); }
// Turns a stored id back into an Expr. The Python pool object and the native pool are both taken
// from the same Ref, so the two halves of the handle cannot disagree.
Expr zexpr(const QZeilData& d, ExprId id) { return Expr{d.pool.get(), pool_of(d.pool.get()), id}; }

// A certificate found without the interpreter lock: the pool reference is
// taken, and the value boxed, once the lock is back.
struct NewQZeil {
  // A raw pointer, because a reference count may be changed only with the lock held. It relies on
  // the call's arguments to keep the pool object alive until convert runs.
  PyObject* pool_obj;
  QZeilData value;
};
struct NewQRou {
  PyObject* pool_obj;
  QRootOfUnitySpecialization specialization;
  // Copied from the certificate, so that the specialisation writes its polynomials in the same q.
  ExprId q = 0;
};

}  // namespace

namespace kit {
template <>
struct To<NewQZeil> {
  static Ref convert(NewQZeil&& z) {
    // Must come before the move on the next line: the whole payload is moved into the box, and a
    // pool set afterwards would be set on the emptied source.
    z.value.pool = Ref::borrow(z.pool_obj);
    return new_boxed(qzeil_type(), std::move(z.value));
  }
};
template <>
struct To<NewQRou> {
  static Ref convert(NewQRou&& r) {
    return new_boxed(qrou_type(),
                     QRouData{Ref::borrow(r.pool_obj), std::move(r.specialization), r.q});
  }
};
}  // namespace kit

namespace {

// Runs the search and packs its outcome for conversion. Failures are returned as values, since a
// Python exception cannot be raised while the lock is released. On success the result carries the
// certificate, the rendered step log, q and an uncounted pool pointer.
std::expected<NewQZeil, QHolonomicError> py_q_zeilberger(CheckedExpr term, CheckedExpr q,
                                                         CheckedVarExpr n, CheckedVarExpr k,
                                                         std::uint64_t max_order,
                                                         std::uint64_t max_degree, Flag minimal,
                                                         std::int64_t n_min) {
  const ExprPool& pool = term.pool;
  // The values are matched to the option fields by position. max_order and max_degree have the
  // same type, so swapping them would still compile and would silently change the search bounds.
  const QZeilbergerOptions opts{max_order, max_degree, n_min, minimal.value};
  auto cert = qzeil::q_zeilberger(term.id, q.id, n.id, k.id, pool, opts);
  if (!cert) return std::unexpected(std::move(cert.error()));
  // Rendered before the certificate is moved into the result below, because cert->steps can no
  // longer be relied on after the move.
  std::string derivation = render_derivation(pool, cert->steps).text;
  // The empty Ref marks the pool reference as not yet taken; term.pool_obj travels beside it for
  // the converter to pick up.
  return NewQZeil{term.pool_obj, QZeilData{Ref{}, std::move(*cert), q.id, std::move(derivation)}};
}

std::uint64_t qz_order(PyObject* self) { return zdata(self).cert.order; }
bool qz_minimal(PyObject* self) { return zdata(self).cert.order_is_minimal; }
std::uint64_t qz_probes(PyObject* self) { return zdata(self).cert.probes; }
std::vector<Expr> qz_coeffs(PyObject* self) {
  std::vector<Expr> out;
  // The stored order is kept, so index i in the Python list is a_i, the factor of S(n+i) in the
  // recurrence.
  for (ExprId id : zdata(self).cert.coeffs) out.push_back(zexpr(zdata(self), id));
  return out;
}
Expr qz_certificate(PyObject* self) { return zexpr(zdata(self), zdata(self).cert.certificate); }
std::string qz_boundary(PyObject* self) { return std::string(zdata(self).cert.boundary.kind()); }
bool qz_implies(PyObject* self) { return zdata(self).cert.boundary.vanishes(); }
std::string qz_reason(PyObject* self) { return zdata(self).cert.boundary.reason(); }
// Gives None in two cases, a verdict other than Vanishes and a Vanishes verdict without a window.
// Otherwise it gives a pair of Python strings holding the bounds.
Ref qz_support(PyObject* self) {
  const auto* v = std::get_if<QBoundaryVerdict::Vanishes>(&zdata(self).cert.boundary.value);
  // The null test has to come first: get_if returns null for any other alternative, and v->window
  // would then read through a null pointer.
  if (v == nullptr || !v->window) return Ref::borrow(Py_None);
  Ref a = new_str(v->window->first), b = new_str(v->window->second);
  // PyTuple_Pack takes its own references to both items, so a and b may drop theirs at the end of
  // the scope. When it returns null the Python error is already set, and ErrorSet just carries
  // that state outwards.
  Ref t{PyTuple_Pack(2, a.get(), b.get())};
  if (!t) throw ErrorSet{};
  return t;
}
std::vector<std::string> qz_side_conditions(PyObject* self) {
  return QZeilbergerCertificate::side_conditions(zdata(self).cert.boundary);
}
std::string qz_derivation(PyObject* self) { return zdata(self).derivation; }

// Computes S(n0) from the term stored in the certificate and the n_min the search was given. The
// coefficients and the rational certificate are not consulted, which is what makes the value
// usable as a check on them.
std::expected<Expr, QHolonomicError> qz_sum_term(Held<QZeilData> self, std::int64_t n0) {
  const QZeilData& d = self.value;
  // Serves as a pattern rather than as a value: it supplies the pool, and with_id then makes the
  // result a member of that same pool.
  const Expr like = zexpr(d, d.q);
  auto s = QZeilbergerCertificate::sum_term(d.cert.term, n0, d.cert.n_min);
  if (!s) return std::unexpected(std::move(s.error()));
  // Works from the inside out: the fraction is written as an expression in d.q, that expression is
  // simplified, and the id of the simplified form is wrapped.
  return like.with_id(
      simplify::simplify(qfield::frac_to_expr(like.pool, d.q, *s), like.pool).value);
}

// Hands the certificate to the specialisation engine at one n. The Python argument d is called dd
// here because d names the payload. An error goes back as a value for the same reason as in
// py_q_zeilberger.
std::expected<NewQRou, QHolonomicError> qz_specialize(Held<QZeilData> self, std::uint32_t dd,
                                                      std::int64_t n) {
  const QZeilData& d = self.value;
  auto r = qzeil::specialize_at_root_of_unity(d.cert, dd, n);
  if (!r) return std::unexpected(std::move(r.error()));
  // q and the pool are passed on so that the new object can build its expressions without going
  // back to the certificate.
  return NewQRou{d.pool.get(), std::move(*r), d.q};
}

// Installed for both str and repr. Python calls it directly, so no C++ exception may leave it:
// guarded catches the failure and returns nullptr, the value by which a slot reports an error. For
// order 2 with order_is_minimal false the text starts "QZeilbergerCertificate(order=2, boundary=";
// with the flag true it starts "QZeilbergerCertificate(order=2 [minimal], boundary=".
PyObject* qz_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const QZeilData& d = zdata(self);
    const ExprPool& pool = pool_of(d.pool.get());
    std::vector<std::string> cs;
    for (ExprId id : d.cert.coeffs) cs.push_back(ExprDisplay{pool, id}.to_string());
    // The finished string is released from its Ref because the caller of a slot takes ownership of
    // the returned reference.
    return new_str(fmt::format("QZeilbergerCertificate(order={}{}, boundary={}, coeffs=[{}])",
                               d.cert.order, d.cert.order_is_minimal ? " [minimal]" : "",
                               d.cert.boundary.kind(), fmt::join(cs, ", ")))
        .release();
  });
}

// Builds the Python class. Instances come from the converter, so the constructor slot is
// no_constructor, and boxed_dealloc is given the payload type so that it can destroy the
// certificate and drop the pool reference.
PyObject* make_qzeil_type() {
  constexpr std::string_view C = "QZeilbergerCertificate";
  ClassSpec cls(C, "", "", sizeof(Boxed<QZeilData>));
  cls.doc_slot(class_doc(C));
  // Static because the finished type goes on pointing into this table after the function returns.
  // The null setters make the attributes read-only, and the all-null row marks the end of the
  // table.
  static PyGetSetDef getset[] = {
      {"order", &getter<qz_order>, nullptr, "J, with len(coeffs) == order + 1.", nullptr},
      {"order_is_minimal", &getter<qz_minimal>, nullptr,
       "True when the search established that no lower order exists within the degree bound; "
       "False means not established, never \"a lower order exists\".",
       nullptr},
      {"probes", &getter<qz_probes>, nullptr, "The number of (order, degree) probes.", nullptr},
      {"coeffs", &getter<qz_coeffs>, nullptr, "a_0, ..., a_J as expressions in q and q**n.",
       nullptr},
      {"certificate", &getter<qz_certificate>, nullptr, "R, with G = R*F.", nullptr},
      {"boundary", &getter<qz_boundary>, nullptr, "\"vanishes\" or \"unknown\".", nullptr},
      {"implies_sum_recurrence", &getter<qz_implies>, nullptr, "True exactly for \"vanishes\".",
       nullptr},
      {"boundary_reason", &getter<qz_reason>, nullptr, "One sentence: why the verdict is so.",
       nullptr},
      {"support", &getter<qz_support>, nullptr,
       "(lo, hi): the window in k as expressions in n, or None when the verdict is \"unknown\" "
       "or the window is not a single affine bound on each side.",
       nullptr},
      {"side_conditions", &getter<qz_side_conditions>, nullptr,
       "The hypotheses the certificate does not establish.", nullptr},
      {"derivation", &getter<qz_derivation>, nullptr, "The step log of the search.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<QZeilData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&qz_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&qz_repr))
      .slot(Py_tp_getset, getset);
  // Both methods call the engine and so release the lock. The getters above read what the search
  // already stored and keep it.
  cls.methods({
      method<qz_sum_term, Gil::release>(
          C, "sum_term($self, n0)",
          "S(n0), the sum over all integer k of F(n0, k), as an exact polynomial in q. The value "
          "is computed from the definition of the q-Pochhammer symbol, not through the shift "
          "quotients the search used, so checking the recurrence against these values is an "
          "independent check. Raises HolonomicError when the support window is not "
          "established."),
      method<qz_specialize, Gil::release>(
          C, "specialize_at_root_of_unity($self, d, n)",
          "The verdict on the recurrence at q = zeta_d, a primitive d-th root of unity, at this "
          "n. The hypotheses (no pole in any a_i(q**n) or S(n+i) at zeta_d) are decided exactly "
          "by polynomial divisibility by Phi_d(q) over Q, nothing numerically; the result "
          "carries a three-valued verdict and refuses to offer a specialised value when a "
          "hypothesis fails. d = 1 means zeta_1 = 1, the classical q -> 1 limit."),
  });
  return cls.create();
}

PyObject* qzeil_type() { return g_qzeil_type.get(make_qzeil_type); }

// --- QRootOfUnitySpecialization

using Status = QRootOfUnitySpecialization::Status;

const QRootOfUnitySpecialization& specialization(PyObject* self) { return rdata(self).specialization; }
Expr rexpr(PyObject* self, ExprId id) {
  return Expr{rdata(self).pool.get(), pool_of(rdata(self).pool.get()), id};
}
// Writes p as an expression in the stored q, in the pool of the specialisation, so the result can
// be compared or combined with the caller's own expressions.
Expr poly_expr(PyObject* self, const RatUniPoly& p) {
  return rexpr(self, qfield::poly_to_expr(pool_of(rdata(self).pool.get()), rdata(self).q, p));
}

std::uint64_t qr_d(PyObject* self) { return specialization(self).d; }
std::int64_t qr_n(PyObject* self) { return specialization(self).n; }
std::string qr_status(PyObject* self) {
  return std::string(QRootOfUnitySpecialization::status_text(specialization(self).status));
}
bool qr_specializes(PyObject* self) { return specialization(self).status == Status::Specializes; }
// The status decides, not the stored text: a specialising result gives an empty string whatever
// the engine left in reason.
std::string qr_reason(PyObject* self) {
  return specialization(self).status == Status::Specializes ? std::string{} : specialization(self).reason;
}
bool qr_vacuous(PyObject* self) { return QRootOfUnitySpecialization::is_vacuous(specialization(self)); }
// Coefficients run from a_0 to a_J, so the leading one is at the back. The empty test must precede
// back(), which is undefined on an empty vector. Values [0, 1] give true; [1, 0] give false,
// although a_0 is non-zero.
bool leading_survives(const QRootOfUnitySpecialization& s) {
  return s.status == Status::Specializes && !s.coefficients.empty() &&
         !s.coefficients.back().is_zero();
}
bool qr_leading(PyObject* self) { return leading_survives(specialization(self)); }
bool qr_regular(PyObject* self) { return specialization(self).termwise_regular; }
// Compares counts. If 5 terms of the window are non-zero in Q(q) and 3 of them stay non-zero at
// zeta_d, 3 < 5 gives true; equal counts, zero and zero included, give false.
bool shrinks(const QRootOfUnitySpecialization& s) {
  return s.effective_support.size() < s.support_count;
}
bool qr_shrinks(PyObject* self) { return shrinks(specialization(self)); }
// Unlike qz_support, the bounds here are integers for one fixed n. They are converted by hand
// because they go into a tuple rather than being the return value itself.
Ref qr_window(PyObject* self) {
  if (!specialization(self).window) return Ref::borrow(Py_None);
  Ref a = kit::To<std::int64_t>::convert(specialization(self).window->first);
  Ref b = kit::To<std::int64_t>::convert(specialization(self).window->second);
  Ref t{PyTuple_Pack(2, a.get(), b.get())};
  if (!t) throw ErrorSet{};
  return t;
}
std::vector<std::int64_t> qr_effective(PyObject* self) { return specialization(self).effective_support; }
std::vector<std::string> qr_side_conditions(PyObject* self) {
  return QRootOfUnitySpecialization::side_conditions(specialization(self));
}
Expr qr_modulus(PyObject* self) { return poly_expr(self, specialization(self).field.phi); }

// The i-th specialised value, or the refusal that says why there is none.
const RatUniPoly& value_at(PyObject* self, const std::vector<RatUniPoly>& values, std::uint64_t i) {
  const QRootOfUnitySpecialization& s = specialization(self);
  // The status is tested before the index, so a caller asking an obstructed result for a value
  // learns why there is none instead of being told that the index is wrong.
  if (s.status != Status::Specializes)
    throw_error(PyExc_ValueError,
                fmt::format("the specialisation is \"{}\", so no specialised value exists: {}",
                            QRootOfUnitySpecialization::status_text(s.status), s.reason));
  // A recurrence of order 2 has three values, so i = 2 is accepted and i = 3 raises. The message
  // derives the order as size - 1, and the empty case is split off because that unsigned
  // subtraction would wrap around.
  if (i >= values.size())
    throw_error(PyExc_IndexError,
                fmt::format("shift index {} is out of range for a recurrence of order {}", i,
                            values.empty() ? 0 : values.size() - 1));
  // The reference points into the boxed payload, so it is good only while self is alive. The
  // callers turn it into an Expr at once.
  return values[static_cast<std::size_t>(i)];
}
Expr qr_sum_value(PyObject* self, std::uint64_t i) {
  return poly_expr(self, value_at(self, specialization(self).sum_values, i));
}
Expr qr_coefficient(PyObject* self, std::uint64_t i) {
  return poly_expr(self, value_at(self, specialization(self).coefficients, i));
}
// Does not go through value_at, because a valuation exists without a specialised value. With d =
// 2, Phi_2(q) is q + 1, so a sum equal to (q + 1)**2 has valuation 2 and 1/(q + 1) has -1. An
// empty optional becomes None.
std::optional<std::int64_t> qr_sum_valuation(PyObject* self, std::uint64_t i) {
  const auto& v = specialization(self).sum_valuations;
  if (i >= v.size())
    throw_error(PyExc_IndexError, fmt::format("shift index {} is out of range", i));
  return v[static_cast<std::size_t>(i)];
}

PyObject* qr_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const QRootOfUnitySpecialization& s = specialization(self);
    std::string extra;
    // Vacuous is tested first because it is the stronger statement: when the coefficients all
    // vanish the leading one does too, and the else keeps the weaker note from being added. The
    // shrinking note is independent and may follow either.
    if (QRootOfUnitySpecialization::is_vacuous(s))
      extra += ", vacuous";
    else if (s.status == Status::Specializes && !leading_survives(s))
      extra += ", leading coefficient vanishes";
    if (shrinks(s)) extra += ", support shrinks";
    return new_str(fmt::format("QRootOfUnitySpecialization(d={}, n={}, status={}{})", s.d, s.n,
                               QRootOfUnitySpecialization::status_text(s.status), extra))
        .release();
  });
}

PyObject* make_qrou_type() {
  constexpr std::string_view C = "QRootOfUnitySpecialization";
  ClassSpec cls(C, "", "", sizeof(Boxed<QRouData>));
  cls.doc_slot(class_doc(C));
  static PyGetSetDef getset[] = {
      {"d", &getter<qr_d>, nullptr, "The order of the root of unity.", nullptr},
      {"n", &getter<qr_n>, nullptr,
       "The index the verdict is about; the recurrence relates n ... n + order.", nullptr},
      {"status", &getter<qr_status>, nullptr, "\"specializes\", \"obstructed\" or \"unknown\".",
       nullptr},
      {"specializes", &getter<qr_specializes>, nullptr, "status is \"specializes\".", nullptr},
      {"reason", &getter<qr_reason>, nullptr,
       "Why the verdict came out so; \"\" when it specialises.", nullptr},
      {"is_vacuous", &getter<qr_vacuous>, nullptr,
       "Every a_i(zeta**n) vanished (the recurrence is 0 = 0).", nullptr},
      {"leading_coefficient_survives", &getter<qr_leading>, nullptr,
       "status is \"specializes\", there is at least one coefficient and a_J(zeta**n) is "
       "non-zero; False otherwise.",
       nullptr},
      {"is_termwise_regular", &getter<qr_regular>, nullptr,
       "No summand inside the window has a pole at zeta_d.", nullptr},
      {"support_shrinks", &getter<qr_shrinks>, nullptr,
       "The effective support has fewer entries than the window has terms non-zero in Q(q).",
       nullptr},
      {"window", &getter<qr_window>, nullptr, "(lo, hi) of int, or None when not established.",
       nullptr},
      {"effective_support", &getter<qr_effective>, nullptr,
       "The k of the window at which the summand is still non-zero at zeta_d.", nullptr},
      {"side_conditions", &getter<qr_side_conditions>, nullptr,
       "The hypotheses and caveats the verdict does not discharge.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<QRouData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&qr_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&qr_repr))
      .slot(Py_tp_getset, getset);
  // These methods keep the lock: they convert polynomials already stored, and value_at and
  // qr_sum_valuation raise Python exceptions on the spot, which requires it.
  cls.methods({
      method<qr_modulus>(C, "modulus($self)",
                         "Phi_d(q) as a polynomial in q. Two elements of Q(zeta_d) are equal "
                         "exactly when their canonical representatives (what sum_value returns, "
                         "of degree < phi(d)) are equal."),
      method<qr_sum_value>(C, "sum_value($self, i=0)",
                           "S_zeta(n+i) as its canonical representative of degree < phi(d)."),
      method<qr_coefficient>(C, "coefficient($self, i=0)",
                             "a_i(zeta**n) as its canonical representative."),
      method<qr_sum_valuation>(
          C, "sum_valuation($self, i=0)",
          "v, the exact integer with Phi_d(q)**v dividing S(n+i) and Phi_d(q)**(v+1) not, or "
          "None when S(n+i) is identically zero. v >= r is precisely Phi_d(q)**r dividing "
          "S(n+i); v < 0 is the pole that obstructs; available even when the verdict is "
          "\"obstructed\"."),
  });
  return cls.create();
}

PyObject* qrou_type() { return g_qrou_type.get(make_qrou_type); }

// The registrars receive the type functions, not the types, so a class need not exist yet when
// these static objects are constructed.
const Registrar kQZeilClass{"QZeilbergerCertificate", &qzeil_type};
const Registrar kQRouClass{"QRootOfUnitySpecialization", &qrou_type};

// The defaults are written in this signature text and nowhere in py_q_zeilberger, whose parameters
// must stay in the same order. The bare * makes max_order and what follows keyword-only.
const Registrar kQZeilberger{function<py_q_zeilberger, Gil::release>(
    "q_zeilberger(term, q, n, k, *, max_order=3, max_degree=6, minimal=False, n_min=0)",
    "experimental.q_zeilberger: a verified q-recurrence for a q-hypergeometric term plus a "
    "verdict on whether it carries over to the sum.\n\n"
    "The supported class, enforced by the parser, is F(n,k) = R(q**n, q**k) * z**k * w**n * "
    "q**(A*k**2 + B*n*k + C*n**2 + D*k + E*n) * prod_j qpochhammer(u_j, d_j, v_j)**e_j, "
    "written with the function heads \"qbinomial\" (pool.func(\"qbinomial\", [N, K]), the "
    "Gaussian binomial) and \"qpochhammer\" (pool.func(\"qpochhammer\", [u, d, v]), meaning "
    "(q**u; q**d)_v), powers of q whose exponent is a polynomial of degree at most 2 in n and "
    "k, powers with a base free of n and k, and any rational function of q, q**n, q**k. "
    "Anything else raises HolonomicError: \"E-HOLO-020\" outside the class (a bare n or k, a "
    "gamma, a sin), \"E-HOLO-021\" when the bounded search is exhausted, \"E-HOLO-023\" for a "
    "malformed call, \"E-HOLO-024\" for an input that looks like the class but whose shift "
    "quotient is not rational (the canonical case being (q; q**2)_k under k -> k+1). n_min is "
    "the smallest n the boundary verdict is asserted for and is echoed in side_conditions.\n\n"
    "Returns a QZeilbergerCertificate.\n"
    "\n"
    ">>> q = pool.symbol(\"q\")\n"
    ">>> cert = vx.q_zeilberger(pool.func(\"qbinomial\", [n, k]), q, n, k)\n"
    ">>> cert.order, cert.boundary\n"
    "(2, 'vanishes')")};

}  // namespace
}  // namespace vortanix::py
