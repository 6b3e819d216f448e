// Zeilberger certificates: the search and the boundary decision run without
// the interpreter lock; the certificate keeps what re-deciding the boundary
// over another range needs. Every Expr argument, limits included, must come
// from the summand's pool (PoolError) and is depth-checked before parsing.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/telescope/boundary.hpp"
#include "core/holonomic/telescope/zeilberger.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplify.hpp"
#include "core/sum/sum.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/derived.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Finds a recurrence for a hypergeometric summand, decides what its boundary contributes over a
// range, and keeps both in one Python object. The ids in a ZeilData have meaning only in its pool,
// so the box owns a reference to that pool and Exprs are built from the two together. Results
// computed without the interpreter lock travel as NewZeil or BoundaryAt, and their To
// specialisations create the Python objects once the lock is back. The term and variables are
// stored too, so boundary_at can decide another range from the same certificate without a new
// search.
struct ZeilData {
  Ref pool;
  ZeilbergerCertificate cert;
  BoundaryVerdict verdict;
  ExprId term = 0, n = 0, k = 0, k_lo = 0, k_hi = 0, boundary_term = 0;
  std::string derivation;
};

TypeCell g_zeil_type;
// Declared early because To<NewZeil> needs the type, while its definition must follow the getters
// and methods that the type lists.
PyObject* zeil_type();

const ZeilData& data(PyObject* o) { return payload<ZeilData>(o); }
// The Expr carries the pool pointer without a reference of its own, so the certificate must
// outlive it until it is converted to a Python object.
Expr expr_of(const ZeilData& d, ExprId id) { return Expr{d.pool.get(), pool_of(d.pool.get()), id}; }

// Limits 0 and n give "k = 0..n". The letter k is fixed text, whatever the summation variable is
// called.
std::string range_text(const ExprPool& pool, ExprId lo, ExprId hi) {
  return fmt::format("k = {}..{}", ExprDisplay{pool, lo}.to_string(),
                     ExprDisplay{pool, hi}.to_string());
}

std::string reason_text(const BoundaryVerdict& v) {
  if (v.vanishes()) return "the boundary difference was proved to vanish in exact arithmetic";
  if (const auto* nz = std::get_if<BoundaryVerdict::Nonzero>(&v.value))
    return fmt::format(
        "the boundary difference is not identically zero: b({}) != 0 in exact arithmetic",
        nz->witness);
  // With the other two cases handled, the verdict must be Unknown; std::get throws if the variant
  // holds anything else.
  return std::get<BoundaryVerdict::Unknown>(v.value).reason;
}

// Vanishing and unknown verdicts both give nullopt, so an absent right-hand side does not by
// itself mean zero. Callers must read the verdict's kind to tell the two apart.
std::optional<Expr> rhs_of(const ZeilData& d, const BoundaryVerdict& v) {
  if (const auto* nz = std::get_if<BoundaryVerdict::Nonzero>(&v.value)) return expr_of(d, nz->rhs);
  return std::nullopt;
}

// Limits item: an Expr of the summand's pool or an int, depth-checked.
ExprId limit_id(PyObject* pool_obj, PyObject* item, std::string_view label) {
  // An int has no pool, so it is made in `pool_obj`. Conversion comes first because the depth
  // check needs an id; `label` names the argument in an error.
  const ExprId id = unwrap(expr_or_int_to_id(pool_obj, item, label));
  require_depth(pool_of(pool_obj), id);
  return id;
}

// A certificate found without the interpreter lock: the pool reference is
// taken, and the value boxed, once the lock is back.
struct NewZeil {
  // Borrowed from the summand argument. value.pool stays empty until convert fills it, so no
  // getter may see the value before then.
  PyObject* pool_obj;
  ZeilData value;
};

// The summation range of zeilberger, read after the other arguments (their
// errors come first): none for the default 0..n.
struct Limits {
  // The default is left empty because its upper end is the n argument, which the reader of this
  // one does not see; py_zeilberger fills it in.
  std::optional<std::pair<ExprId, ExprId>> range;
};

}  // namespace

namespace kit {
template <>
struct To<NewZeil> {
  static Ref convert(NewZeil&& z) {
    // The pool must be set before boxing: the getters dereference it without a check. Ref::borrow
    // takes the owned reference here, where the lock is held.
    z.value.pool = Ref::borrow(z.pool_obj);
    return new_boxed(zeil_type(), std::move(z.value));
  }
};
template <>
struct From<Limits> {
  // Uses the pool fixed by the other arguments, another reason to read the limits late: an int
  // limit such as the 0 in (0, n) has to be made in the summand's pool.
  static Limits read(PyObject* limits, std::string_view, CallPools& pools) {
    if (limits == Py_None) return {};
    // Only a tuple of exactly two items is accepted, so a list [0, n] is refused. The items are
    // borrowed from the tuple, which the call keeps alive.
    if (PyTuple_Check(limits) == 0 || PyTuple_Size(limits) != 2)
      throw_conversion_error("limits", limits, "tuple of two Expr or int");
    const ExprId lo = limit_id(pools.pool(), PyTuple_GetItem(limits, 0), "limits[0]");
    const ExprId hi = limit_id(pools.pool(), PyTuple_GetItem(limits, 1), "limits[1]");
    return Limits{std::pair{lo, hi}};
  }
};
}  // namespace kit

namespace {

// Runs without the lock, so it works on ids and pools and leaves reference counts alone. The
// search comes first; the derivation, boundary term and verdict all read its certificate and must
// be computed before that is moved into the result.
std::expected<NewZeil, HolonomicOpError> py_zeilberger(CheckedExpr term, CheckedVarExpr n,
                                                       CheckedVarExpr k, Late<Limits> limits,
                                                       std::uint64_t max_order,
                                                       std::uint64_t max_degree, Flag minimal) {
  // Without limits this gives lo = 0 and hi = n; a given pair replaces both ends together.
  const auto [lo, hi] = limits->range.value_or(std::pair{term.pool.integer(0), n.id});
  const ExprPool& pool = term.pool;
  // The bounds are passed as order, then degree. Both have the same type, so a swap would compile
  // and change the search grid.
  auto cert =
      zeilberger::search(term.id, n.id, k.id, pool, {max_order, max_degree}, minimal.value);
  if (!cert) return std::unexpected(std::move(cert.error()));
  // Rendered once to plain text, so the getter later only returns a string.
  std::string derivation = render_derivation(pool, cert->steps).text;
  // The product of certificate and summand, simplified for the boundary_term getter. The verdict
  // does not depend on it: evaluate_boundary receives the certificate and the term themselves.
  const ExprId g = simplify::simplify(pool.mul({cert->certificate, term.id}), pool).value;
  BoundaryVerdict verdict =
      boundary::evaluate_boundary(*cert, term.id, n.id, k.id, std::pair{lo, hi}, pool);
  // The fields are filled by position. The six ids from term to boundary_term share one type, so
  // their order here must follow ZeilData exactly. The empty Ref stands in the pool's place until
  // the lock is back.
  return NewZeil{term.pool_obj,
                 ZeilData{Ref(), std::move(*cert), std::move(verdict), term.id, n.id, k.id, lo, hi,
                          g, std::move(derivation)}};
}

// All four ids are looked up in f's pool, so g, n and k must belong to it as well.
bool py_verify_wz_pair(Expr f, Expr g, VarExpr n, VarExpr k) {
  return sum::verify_wz_pair(f.pool, f.id, g.id, n.id, k.id);
}

std::uint64_t zeil_order(PyObject* self) { return data(self).cert.order; }
bool zeil_minimal(PyObject* self) { return data(self).cert.order_is_minimal; }
// Entry i multiplies S(n+i). For the binomial summand the list is [-2, 1], which reads -2*S(n) +
// S(n+1) = 0, as S(n) = 2^n satisfies.
std::vector<Expr> zeil_coeffs(PyObject* self) {
  std::vector<Expr> out;
  for (ExprId id : data(self).cert.coeffs) out.push_back(expr_of(data(self), id));
  return out;
}
Expr zeil_certificate(PyObject* self) { return expr_of(data(self), data(self).cert.certificate); }
Expr zeil_boundary_term(PyObject* self) { return expr_of(data(self), data(self).boundary_term); }
Ref zeil_limits(PyObject* self) {
  const ZeilData& d = data(self);
  Ref a = kit::To<Expr>::convert(expr_of(d, d.k_lo));
  Ref b = kit::To<Expr>::convert(expr_of(d, d.k_hi));
  // PyTuple_Pack takes its own references, so `a` and `b` still release theirs on return.
  Ref t{PyTuple_Pack(2, a.get(), b.get())};
  if (!t) throw ErrorSet{};
  return t;
}
std::string zeil_boundary(PyObject* self) { return std::string(data(self).verdict.kind()); }
std::optional<Expr> zeil_rhs(PyObject* self) { return rhs_of(data(self), data(self).verdict); }
std::string zeil_reason(PyObject* self) { return reason_text(data(self).verdict); }
bool zeil_implies(PyObject* self) { return data(self).verdict.implies_sum_recurrence(); }
// The text depends on the range as well as the verdict, so it is built from the stored limits, the
// ones this verdict was decided for.
std::vector<std::string> zeil_side_conditions(PyObject* self) {
  const ZeilData& d = data(self);
  return BoundaryVerdict::describe(d.verdict, range_text(pool_of(d.pool.get()), d.k_lo, d.k_hi));
}
std::string zeil_derivation(PyObject* self) { return data(self).derivation; }

// A summation limit of boundary_at, of the certificate's pool.
struct Limit {
  ExprId id;
};

// The verdict at the given limits, made a dict once the lock is back.
struct BoundaryAt {
  // Points into the certificate instead of copying it. The call must hold that object until
  // convert has run, since the right-hand side is built from its pool.
  const ZeilData* data;
  BoundaryVerdict verdict;
  std::string range;
};

}  // namespace

template <>
struct kit::From<Limit> {
  // Shares limit_id with the `limits` tuple of zeilberger, so a limit is converted and
  // depth-checked the same way in both places.
  static Limit read(PyObject* item, std::string_view param, CallPools& pools) {
    return Limit{limit_id(pools.pool(), item, param)};
  }
};

template <>
struct kit::To<BoundaryAt> {
  static Ref convert(BoundaryAt&& b) {
    Ref dict{PyDict_New()};
    if (!dict) throw ErrorSet{};
    // PyDict_SetItemString adds its own reference, so the Ref passed in drops the caller's when
    // `put` returns. If it throws, the half-built dict is released with its Ref.
    auto put = [&](const char* key, Ref value) {
      if (PyDict_SetItemString(dict.get(), key, value.get()) < 0) throw ErrorSet{};
    };
    put("boundary", new_str(b.verdict.kind()));
    // The key is present for each verdict; its value is None unless the verdict is nonzero.
    put("rhs", kit::To<std::optional<Expr>>::convert(rhs_of(*b.data, b.verdict)));
    put("reason", new_str(reason_text(b.verdict)));
    put("side_conditions", kit::To<std::vector<std::string>>::convert(
                               BoundaryVerdict::describe(b.verdict, b.range)));
    return dict;
  }
};

namespace {

// Runs without the interpreter lock: a certificate never changes once made.
BoundaryAt zeil_boundary_at(HeldInPool<ZeilData> self, Limit k_lo, Limit k_hi) {
  const ZeilData& d = self.value;
  const ExprPool& pool = pool_of(d.pool.get());
  // The same decision as in py_zeilberger, on the stored certificate, term and variables; only the
  // range differs. The result goes into a separate verdict, which leaves the one in the box
  // untouched.
  BoundaryVerdict v =
      boundary::evaluate_boundary(d.cert, d.term, d.n, d.k, std::pair{k_lo.id, k_hi.id}, pool);
  // The range text comes from the new limits, not the stored ones: a call with 1 and n describes
  // "k = 1..n" even when the certificate was made for 0..n.
  return BoundaryAt{&d, std::move(v), range_text(pool, k_lo.id, k_hi.id)};
}

// For the binomial summand this starts "ZeilbergerCertificate(order=1 [minimal],
// boundary=vanishes, coeffs=[-2, 1]". As a slot called by CPython it must not let an exception
// out, hence `guarded`.
PyObject* zeil_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const ZeilData& d = data(self);
    const ExprPool& pool = pool_of(d.pool.get());
    std::vector<std::string> cs;
    for (ExprId id : d.cert.coeffs) cs.push_back(ExprDisplay{pool, id}.to_string());
    return new_str(fmt::format("ZeilbergerCertificate(order={}{}, boundary={}, coeffs=[{}], "
                               "certificate={})",
                               d.cert.order, d.cert.order_is_minimal ? " [minimal]" : "",
                               d.verdict.kind(), fmt::join(cs, ", "),
                               ExprDisplay{pool, d.cert.certificate}.to_string()))
        .release();
  });
}

PyObject* make_zeil_type() {
  constexpr std::string_view C = "ZeilbergerCertificate";
  ClassSpec cls(C, "", "", sizeof(Boxed<ZeilData>));
  // The class text is looked up by name, which is why the constructor above gets an empty one.
  cls.doc_slot(class_doc(C));
  // Static storage, since the type's descriptors go on pointing into the table; the null entry
  // ends it.
  static PyGetSetDef getset[] = {
      {"order", &getter<zeil_order>, nullptr,
       "J, with len(coeffs) == order + 1; minimal only when order_is_minimal says so.", nullptr},
      {"order_is_minimal", &getter<zeil_minimal>, nullptr,
       "True: every lower order was refused at every certificate degree up to max_degree. False: "
       "not established (never \"a lower order exists\"). True for order 1, and whenever the "
       "cost-ordered plan happened to exhaust every lower order first.",
       nullptr},
      {"coeffs", &getter<zeil_coeffs>, nullptr,
       "The recurrence coefficients a_0(n), …, a_J(n): polynomials in n with integer "
       "coefficients.",
       nullptr},
      {"certificate", &getter<zeil_certificate>, nullptr, "R(n, k), with G = R·F.", nullptr},
      {"boundary_term", &getter<zeil_boundary_term>, nullptr,
       "G(n, k) = R(n, k)·F(n, k): its values at the two ends decide the sum's recurrence "
       "sum_i a_i(n)*S(n+i) = G(n, k_hi+1) - G(n, k_lo), with the corrections of a range that "
       "moves with n.",
       nullptr},
      {"limits", &getter<zeil_limits>, nullptr,
       "The range (k_lo, k_hi) the verdict is about; (0, n) by default, echoed so the "
       "assumption is on the record.",
       nullptr},
      {"boundary", &getter<zeil_boundary>, nullptr,
       "Which recurrence for the sum follows: \"vanishes\", \"nonzero\" or \"unknown\"; only "
       "\"unknown\" means no statement.",
       nullptr},
      {"boundary_rhs", &getter<zeil_rhs>, nullptr,
       "b(n) of the inhomogeneous recurrence, present exactly for \"nonzero\".", nullptr},
      {"boundary_reason", &getter<zeil_reason>, nullptr,
       "One sentence; for \"unknown\" what stopped the proof.", nullptr},
      {"implies_sum_recurrence", &getter<zeil_implies>, nullptr,
       "Whether a recurrence for the sum may be read off.", nullptr},
      {"side_conditions", &getter<zeil_side_conditions>, nullptr,
       "The hypotheses the certificate does not establish; never empty.", nullptr},
      {"derivation", &getter<zeil_derivation>, nullptr, "The human-readable log of the search.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // Dealloc and instance size must both name ZeilData, or the payload would be destroyed as the
  // wrong type and its pool reference mishandled.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<ZeilData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&zeil_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&zeil_repr))
      .slot(Py_tp_getset, getset);
  // The only method that does engine work, and so the one registered to release the lock; the
  // getters create Python objects and need it held.
  cls.methods({
      method<zeil_boundary_at, Gil::release>(
          C, "boundary_at($self, k_lo, k_hi)",
          "Re-decides the boundary over another range without re-running the search; a dict "
          "with the keys \"boundary\", \"rhs\", \"reason\" and \"side_conditions\". The "
          "certificate's own verdict and limits do not change."),
  });
  return cls.create();
}

PyObject* zeil_type() { return g_zeil_type.get(make_zeil_type); }
const Registrar kZeilClass{"ZeilbergerCertificate", &zeil_type};

// The defaults exist only in this signature text. limits=None becomes an empty Limits, which
// py_zeilberger turns into 0..n.
const Registrar kZeilberger{function<py_zeilberger, Gil::release>(
    "zeilberger(term, n, k, *, limits=None, max_order=4, max_degree=16, minimal=False)",
    "Zeilberger's algorithm on a proper hypergeometric term F(n, k).\n\n"
    "The certificate is verified: sum_i a_i(n)*F(n+i, k) = G(n, k+1) - G(n, k) with G = R*F "
    "is checked again as an exact identity in Q(n)(k) before it is returned. The verified "
    "statement is that identity in k; a recurrence for the sum is a separate claim decided "
    "here: ``boundary`` is \"vanishes\", \"nonzero\" with b(n) in ``boundary_rhs``, or "
    "\"unknown\".\n\n"
    "``limits`` is the range (k_lo, k_hi), each an Expr or an int, defaulting to (0, n), the "
    "convention of the classical identities, and echoed back on ``limits``. The verdict is "
    "about that range and changes with it (truncating sum_{k=0}^{n} to sum_{k=0}^{n-1} "
    "generally turns \"vanishes\" into \"nonzero\"); a range that is not integer-affine in n is "
    "\"unknown\", never \"vanishes\".\n\n"
    "``max_order`` and ``max_degree`` are upper bounds: the (order, degree) grid is visited by "
    "iterative deepening, cheapest candidate first, and the first relation that passes exact "
    "verification is returned. The order is not claimed to be minimal (``order_is_minimal`` is "
    "False to say so) unless ``minimal=True``, which searches order-ascending (every degree "
    "0..=max_degree at order J is refused before order J+1 is tried) at a higher cost.\n\n"
    "Raises HolonomicError when ``term`` is outside the proper hypergeometric class "
    "(\"E-HOLO-001\") or when the bounded search is exhausted (\"E-HOLO-002\").\n\n"
    "Returns a ZeilbergerCertificate.\n"
    "\n"
    ">>> cert = vx.zeilberger(pool.func(\"binomial\", [n, k]), n, k)\n"
    ">>> cert.coeffs, cert.boundary\n"
    "([-2, 1], 'vanishes')")};

const Registrar kVerifyWz{
    function<py_verify_wz_pair>("verify_wz_pair(f, g, n, k)", "verify_wz_pair(f, g, n, k)")};

}  // namespace
}  // namespace vortanix::py
