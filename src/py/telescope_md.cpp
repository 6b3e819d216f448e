// Creative telescoping in several bound indices: the searches run without the
// interpreter lock; each certificate keeps the pool, the term, n and the
// indices, which its boundary_status re-reads. The term is depth-checked
// before parsing and every Expr argument must come from the term's pool.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/telescope/md_boundary.hpp"
#include "core/holonomic/telescope/md_search.hpp"
#include "core/kernel/display.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Exposes two certificate searches to Python and serves their results as unchanging objects. A
// search works on ids taken from the arguments and returns a plain C++ value whose pool reference
// is still empty; the kit::To conversions fill that reference and box the value. After that, the
// stored ids are read through the stored pool: accessors turn them into Expr, the reprs into text,
// and the boundary methods pass them back to the core with the caller's bounds. Both type objects
// come from one cell each, shared by the registrars and the conversions.
struct T2dData {
  Ref pool;
  Telescoping2dCertificate cert;
  ExprId term = 0, n = 0, j = 0, k = 0;
};

// Position ties three lists together: indices[t], cert.certs[t] and the t-th pair of limits belong
// to the same index, so indices must keep the order of the original call.
struct TMdData {
  Ref pool;
  TelescopingMdCertificate cert;
  std::vector<ExprId> indices;
  ExprId term = 0, n = 0;
};

// The accessors are declared this early because the conversions below box into these types, while
// the functions that build them need the methods defined further down.
TypeCell g_t2d_type, g_tmd_type;
PyObject* t2d_type();
PyObject* tmd_type();

// An id has meaning only inside its own pool, so the new Expr carries the pool object along with
// it. d.pool must already be set.
template <class D>
Expr expr_of(const D& d, ExprId id) {
  return Expr{d.pool.get(), pool_of(d.pool.get()), id};
}
// Order is kept, so in the coefficient list entry i still belongs to F(n+i). No ids gives an empty
// list.
template <class D>
std::vector<Expr> exprs_of(const D& d, const std::vector<ExprId>& ids) {
  std::vector<Expr> out;
  for (ExprId id : ids) out.push_back(expr_of(d, id));
  return out;
}

std::string text(const ExprPool& pool, ExprId e) { return ExprDisplay{pool, e}.to_string(); }
// With the name j and the bounds 0 and 5 this gives "j = 0..5".
std::string range_text(const ExprPool& pool, std::string_view name, ExprId lo, ExprId hi) {
  return fmt::format("{} = {}..{}", name, text(pool, lo), text(pool, hi));
}

// Creates Python objects, so the interpreter lock must be held. ErrorSet is thrown where the
// failing Python call has already left its exception pending.
Ref status_dict(const BoundaryStatus& s, std::vector<std::string> side_conditions) {
  Ref dict{PyDict_New()};
  if (!dict) throw ErrorSet{};
  // PyDict_SetItemString takes its own reference to the value, so the one held by the Ref can be
  // dropped when put returns.
  auto put = [&](const char* key, Ref value) {
    if (PyDict_SetItemString(dict.get(), key, value.get()) < 0) throw ErrorSet{};
  };
  put("status", new_str(s.kind()));
  put("implies_sum_recurrence", Ref::borrow(s.implies_sum_recurrence() ? Py_True : Py_False));
  put("side_conditions", kit::To<std::vector<std::string>>::convert(std::move(side_conditions)));
  return dict;
}

// A bound of the certificate's pool (an Expr of it or an int), depth-checked.
ExprId bound_id(PyObject* pool_obj, PyObject* item, std::string_view label) {
  // The depth check sits between conversion and use: the id goes on to the boundary check and to
  // the text display only after it has passed.
  const ExprId id = unwrap(expr_or_int_to_id(pool_obj, item, label));
  require_depth(pool_of(pool_obj), id);
  return id;
}

// Certificates found without the interpreter lock: the pool reference is
// taken, and the value boxed, once the lock is back.
struct NewT2d {
  // A bare pointer, since changing a reference count needs the lock. The Expr arguments of the
  // running call keep the pool alive meanwhile.
  PyObject* pool_obj;
  T2dData value;
};
struct NewTMd {
  PyObject* pool_obj;
  TMdData value;
};

}  // namespace

namespace kit {
template <>
struct To<NewT2d> {
  // The pool is set before the value moves into its box, because the accessors and the repr read
  // the pool without testing for an empty reference.
  static Ref convert(NewT2d&& z) {
    z.value.pool = Ref::borrow(z.pool_obj);
    return new_boxed(t2d_type(), std::move(z.value));
  }
};
template <>
struct To<NewTMd> {
  static Ref convert(NewTMd&& z) {
    z.value.pool = Ref::borrow(z.pool_obj);
    return new_boxed(tmd_type(), std::move(z.value));
  }
};
}  // namespace kit

namespace {

std::expected<NewT2d, Telescoping2dError> py_telescope2d(CheckedExpr term, VarExpr n, Expr j, VarExpr k,
                                                         std::uint64_t max_order,
                                                         std::uint64_t max_a_degree,
                                                         std::uint64_t max_cert_degree) {
  // The braces fill the search limits by position: order, degree of the a_i, degree of the
  // certificates. They share one integer type, so a swap would compile unnoticed.
  auto r = telescoping2d::telescope2d(term.id, n.id, j.id, k.id, term.pool,
                                     {max_order, max_a_degree, max_cert_degree});
  if (!r) return std::unexpected(std::move(r.error()));
  // The ids must follow the member order of T2dData: term, n, j, k. All have the same type, so the
  // compiler would not catch a mix-up.
  return NewT2d{term.pool_obj, T2dData{Ref{}, std::move(*r), term.id, n.id, j.id, k.id}};
}

std::expected<NewTMd, Telescoping2dError> py_telescope_md(CheckedExpr term, VarExpr n,
                                                          std::vector<Expr> indices,
                                                          std::uint64_t max_order,
                                                          std::uint64_t max_a_degree,
                                                          std::uint64_t max_cert_degree) {
  // The list serves twice: the search reads it first, and only then is it moved into the result.
  std::vector<ExprId> ids = expr_ids(indices);
  auto r = telescoping2d::telescope_md(term.id, n.id, ids, term.pool,
                                      {max_order, max_a_degree, max_cert_degree});
  if (!r) return std::unexpected(std::move(r.error()));
  return NewTMd{term.pool_obj, TMdData{Ref{}, std::move(*r), std::move(ids), term.id, n.id}};
}

// Returns a reference into the boxed object, valid only as long as that object lives.
const T2dData& d2(PyObject* o) { return payload<T2dData>(o); }
const TMdData& dm(PyObject* o) { return payload<TMdData>(o); }

std::uint64_t t2d_order(PyObject* self) { return d2(self).cert.order; }
// For binomial(n, j)*binomial(n, k) the list is [4, -1]. The full double sum is S(n) = 4^n, and
// indeed 4*4^n - 4^(n+1) = 0.
std::vector<Expr> t2d_coeffs(PyObject* self) { return exprs_of(d2(self), d2(self).cert.coeffs); }
// This factor belongs to the difference in j, and cert2 to the one in k.
Expr t2d_cert1(PyObject* self) { return expr_of(d2(self), d2(self).cert.cert1); }
Expr t2d_cert2(PyObject* self) { return expr_of(d2(self), d2(self).cert.cert2); }

// A summation bound of boundary_status, of the certificate's pool.
struct Bound {
  ExprId id;
};

// A boundary status with its side conditions, made a dict once the lock is
// back.
struct StatusAt {
  // Both members are plain C++ values, so the struct can be built and returned while the lock is
  // released.
  BoundaryStatus status;
  std::vector<std::string> side_conditions;
};

}  // namespace

template <>
struct kit::From<Bound> {
  // The pool comes from the call and not from the item, because a plain int such as 0 has none of
  // its own.
  static Bound read(PyObject* item, std::string_view param, CallPools& pools) {
    return Bound{bound_id(pools.pool(), item, param)};
  }
};

template <>
struct kit::To<StatusAt> {
  static Ref convert(StatusAt&& s) { return status_dict(s.status, std::move(s.side_conditions)); }
};

namespace {

// Runs without the interpreter lock: a certificate never changes once made.
StatusAt t2d_boundary_status(HeldInPool<T2dData> self, Bound j_lo, Bound j_hi, Bound k_lo,
                             Bound k_hi) {
  // Only the raw pool pointer is read here. Copying the Ref would touch a reference count, which
  // is not allowed without the lock.
  const T2dData& d = self.value;
  const ExprPool& pool = pool_of(d.pool.get());
  const BoundaryStatus s =
      telescoping2d::check_boundary_2d(d.term, d.n, d.j, d.k, d.cert.cert1, d.cert.cert2, j_lo.id,
                                       j_hi.id, k_lo.id, k_hi.id, pool);
  // The labels j and k are fixed text here; the version for several indices prints the index
  // expressions themselves.
  auto side = BoundaryStatus::describe_2d(s, range_text(pool, "j", j_lo.id, j_hi.id),
                                          range_text(pool, "k", k_lo.id, k_hi.id));
  return StatusAt{s, std::move(side)};
}

std::uint64_t tmd_order(PyObject* self) { return dm(self).cert.order; }
std::vector<Expr> tmd_coeffs(PyObject* self) { return exprs_of(dm(self), dm(self).cert.coeffs); }
// For binomial(n, k) the relation 2*F(n, k) - F(n+1, k) equals binomial(n, k) - binomial(n, k-1),
// a difference in k; a certificate states such a difference as a multiple of F.
std::vector<Expr> tmd_certs(PyObject* self) { return exprs_of(dm(self), dm(self).cert.certs); }

Ref tmd_boundary_status(PyObject* self, PyObject* limits) {
  const TMdData& d = dm(self);
  PyObject* p = d.pool.get();
  // Must outlive items: PyTuple_GetItem returns borrowed pointers, and these Refs keep the tuples
  // that own them alive.
  const std::vector<Ref> pairs = sequence_arg(limits, "limits");
  std::vector<std::pair<PyObject*, PyObject*>> items;
  for (const Ref& pair : pairs) {
    // The type test comes first because PyTuple_Size is only valid on a tuple. A list such as [0,
    // 5] is refused.
    if (PyTuple_Check(pair.get()) == 0 || PyTuple_Size(pair.get()) != 2)
      throw_conversion_error("limits", pair.get(), "tuple of two Expr or int");
    items.emplace_back(PyTuple_GetItem(pair.get(), 0), PyTuple_GetItem(pair.get(), 1));
  }
  // The counts are compared before a bound is converted, since the loops below index box and
  // d.indices with the same t.
  if (items.size() != d.indices.size()) {
    PyErr_SetString(PyExc_ValueError,
                    fmt::format("expected {} (lo, hi) limit pairs, one per bound index, got {}",
                                d.indices.size(), items.size())
                        .c_str());
    throw ErrorSet{};
  }
  std::vector<std::pair<ExprId, ExprId>> box;
  // The label locates a bad bound: the lower one of the second pair is "limits[1][0]". C++ does
  // not fix which bound of a pair is converted first.
  for (std::size_t t = 0; t < items.size(); ++t)
    box.emplace_back(bound_id(p, items[t].first, fmt::format("limits[{}][0]", t)),
                     bound_id(p, items[t].second, fmt::format("limits[{}][1]", t)));
  const ExprPool& pool = pool_of(p);
  // The lambda uses only C++ values. Everything that touches Python objects is done before it, or
  // after it once the lock is back.
  const BoundaryStatus s = run_without_gil([&] {
    return telescoping2d::check_boundary(d.cert.certs, d.term, d.n, d.indices, box, pool);
  });
  std::vector<std::string> ranges;
  for (std::size_t t = 0; t < box.size(); ++t)
    ranges.push_back(range_text(pool, text(pool, d.indices[t]), box[t].first, box[t].second));
  return status_dict(s, BoundaryStatus::describe_md(s, ranges));
}

std::string joined(const ExprPool& pool, const std::vector<ExprId>& ids) {
  std::vector<std::string> parts;
  for (ExprId id : ids) parts.push_back(text(pool, id));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// The interpreter calls this slot directly, so no C++ exception may leave it: guarded yields
// nullptr instead. release() hands the new reference to the caller.
PyObject* t2d_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const T2dData& d = d2(self);
    const ExprPool& pool = pool_of(d.pool.get());
    return new_str(
               fmt::format("Telescoping2dCertificate(order={}, coeffs=[{}], cert1={}, cert2={})",
                           d.cert.order, joined(pool, d.cert.coeffs), text(pool, d.cert.cert1),
                           text(pool, d.cert.cert2)))
        .release();
  });
}

PyObject* tmd_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const TMdData& d = dm(self);
    const ExprPool& pool = pool_of(d.pool.get());
    return new_str(fmt::format("TelescopingMdCertificate(order={}, coeffs=[{}], certs=[{}])",
                               d.cert.order, joined(pool, d.cert.coeffs),
                               joined(pool, d.cert.certs)))
        .release();
  });
}

PyObject* make_t2d_type() {
  constexpr std::string_view C = "Telescoping2dCertificate";
  ClassSpec cls(C, "", "", sizeof(Boxed<T2dData>));
  cls.doc_slot(class_doc(C));
  // Static because the finished type keeps pointing at this table after the function has returned.
  // The null row marks its end.
  static PyGetSetDef getset[] = {
      {"order", &getter<t2d_order>, nullptr, "The recurrence order J; len(coeffs) == order + 1.",
       nullptr},
      {"coeffs", &getter<t2d_coeffs>, nullptr, "a_0(n), …, a_J(n).", nullptr},
      {"cert1", &getter<t2d_cert1>, nullptr, "c_1(n, j, k), with G_1 = c_1·F.", nullptr},
      {"cert2", &getter<t2d_cert2>, nullptr, "c_2(n, j, k), with G_2 = c_2·F.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // The payload type must agree between the size above, this deallocator and new_boxed. Instances
  // come from the search alone, hence no_constructor.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<T2dData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&t2d_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&t2d_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<t2d_boundary_status, Gil::release>(
          C, "boundary_status($self, j_lo, j_hi, k_lo, k_hi)",
          "Decides the boundary over the constant rectangle j_lo..j_hi, k_lo..k_hi (each an Expr "
          "or an int): a dict with \"status\" (\"vanishes\", \"nonzero\" or \"unknown\"), "
          "\"implies_sum_recurrence\" and \"side_conditions\" (one text)."),
  });
  return cls.create();
}

PyObject* make_tmd_type() {
  constexpr std::string_view C = "TelescopingMdCertificate";
  ClassSpec cls(C, "", "", sizeof(Boxed<TMdData>));
  cls.doc_slot(class_doc(C));
  static PyGetSetDef getset[] = {
      {"order", &getter<tmd_order>, nullptr, "The recurrence order J; len(coeffs()) == order + 1.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<TMdData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&tmd_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&tmd_repr))
      .slot(Py_tp_getset, getset);
  // coeffs and certs are methods here, so Python code needs the parentheses. boundary_status is
  // bound without Gil::release because it drops the lock itself, around the core check only.
  cls.methods({
      method<tmd_coeffs>(C, "coeffs($self)", "a_0(n), …, a_J(n)."),
      method<tmd_certs>(C, "certs($self)",
                        "c_1, …, c_m, one per bound index in the order the indices were given."),
      method<tmd_boundary_status>(
          C, "boundary_status($self, limits)",
          "Decides the boundary over a constant box: `limits` holds one (lo, hi) pair per bound "
          "index, each bound an Expr or an int. A dict with \"status\", "
          "\"implies_sum_recurrence\" and \"side_conditions\" (one text)."),
  });
  return cls.create();
}

PyObject* t2d_type() { return g_t2d_type.get(make_t2d_type); }
PyObject* tmd_type() { return g_tmd_type.get(make_tmd_type); }
// The registrar gets the function's address, so constructing this static object does not itself
// build the type.
const Registrar kT2dClass{"Telescoping2dCertificate", &t2d_type};
const Registrar kTMdClass{"TelescopingMdCertificate", &tmd_type};

// The defaults live in this signature text; the C++ parameters have none. The star makes the three
// limits keyword-only.
const Registrar kTelescope2d{function<py_telescope2d, Gil::release>(
    "telescope2d(term, n, j, k, *, max_order=2, max_a_degree=2, max_cert_degree=3)",
    "Creative telescoping of a proper hypergeometric F(n, j, k) in two bound indices.\n\n"
    "The returned certificate is verified: sum_i a_i(n)*F(n+i, j, k) = Delta_j(c_1*F) + "
    "Delta_k(c_2*F) was checked again, exactly, in Q(n, j, k) before it is returned; the call "
    "raises rather than guesses. What follows for a double sum over a rectangle is decided by "
    "the certificate's ``boundary_status``. The (order, a_degree, cert_degree) grid is searched "
    "in ascending order under fixed resource ceilings; certificate denominators are fixed, not "
    "minimal. Raises HolonomicError: \"E-HOLO-040\" outside the class, \"E-HOLO-041\" when the "
    "search is exhausted, \"E-HOLO-042\" for invalid input.\n\n"
    "Returns a Telescoping2dCertificate.\n"
    "\n"
    ">>> j = pool.symbol(\"j\")\n"
    ">>> cert = vx.telescope2d(pool.func(\"binomial\", [n, j]) * pool.func(\"binomial\", [n, k]), n, j, k)\n"
    ">>> cert.order, cert.coeffs\n"
    "(1, [4, -1])")};

// The default certificate degree is 2 here, against 3 for telescope2d.
const Registrar kTelescopeMd{function<py_telescope_md, Gil::release>(
    "telescope_md(term, n, indices, *, max_order=2, max_a_degree=2, max_cert_degree=2)",
    "Creative telescoping of a proper hypergeometric F(n, x_1, …, x_m) in m >= 1 bound "
    "indices.\n\n"
    "The returned certificate is verified: sum_i a_i(n)*F(n+i, x) = sum_t Delta_t(c_t*F) was "
    "checked again, exactly, in Q(n, x_1, …, x_m) before it is returned; the call raises rather "
    "than guesses. What follows for the sum over a box is decided by ``boundary_status``. "
    "Raises HolonomicError: \"E-HOLO-040\" outside the class, \"E-HOLO-041\" when the search is "
    "exhausted (the message names the resource ceilings when a probe was refused), "
    "\"E-HOLO-042\" for invalid input.\n\n"
    "Returns a TelescopingMdCertificate.\n"
    "\n"
    ">>> cert = vx.telescope_md(pool.func(\"binomial\", [n, k]), n, [k])\n"
    ">>> cert.order, cert.coeffs()\n"
    "(1, [2, -1])")};

}  // namespace
}  // namespace vortanix::py
