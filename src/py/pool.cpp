#include "py/pool.hpp"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/poolfile.hpp"
#include "py/bind/bind.hpp"
#include "py/call_state.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

using vortanix::ExprPool;

// ------------------------------------------------------------------ Domain

struct DomainObject {
  PyObject_HEAD
  std::uint8_t code;
};

struct DomainRow {
  const char* attr;  // class attribute, also the repr after "Domain."
  const char* text;  // str, accepted back by the domain argument
};
constexpr std::array<DomainRow, 6> kDomains{{{"Real", "real"},
                                             {"Complex", "complex"},
                                             {"Integer", "integer"},
                                             {"Positive", "positive"},
                                             {"NonNegative", "nonneg"},
                                             {"NonZero", "nonzero"}}};

std::uint8_t code_of(PyObject* d) { return reinterpret_cast<DomainObject*>(d)->code; }

PyObject* domain_repr(PyObject* self) {
  return PyUnicode_FromFormat("Domain.%s", kDomains[code_of(self)].attr);
}
PyObject* domain_str(PyObject* self) { return PyUnicode_FromString(kDomains[code_of(self)].text); }
PyObject* domain_int(PyObject* self) { return PyLong_FromLong(code_of(self)); }
// Hashes like the integer it compares equal to.
Py_hash_t domain_hash(PyObject* self) { return code_of(self); }

PyObject* domain_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  long other_code;
  if (is_domain(other)) {
    other_code = code_of(other);
  } else if (PyLong_Check(other)) {
    int overflow = 0;
    other_code = PyLong_AsLongAndOverflow(other, &overflow);
    if (other_code == -1 && PyErr_Occurred()) return nullptr;
    if (overflow != 0) other_code = -1;  // no domain has such a code
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  const bool eq = other_code == code_of(self);
  return PyBool_FromLong(op == Py_EQ ? eq : !eq);
}


TypeCell g_domain_type;
std::array<PyObject*, 6> g_domain_values{};  // the class attributes, kept for the process

PyObject* make_domain_type() {
  ClassSpec cls("Domain", "",
                 "Python-visible symbol domain (matches :class:`vortanix_core::kernel::Domain`).",
                 sizeof(DomainObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&free_instance))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&domain_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(&domain_str))
      .slot(Py_tp_hash, reinterpret_cast<void*>(&domain_hash))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(&domain_richcompare))
      .slot(Py_nb_int, reinterpret_cast<void*>(&domain_int));
  Ref type(cls.create());
  if (!type) return nullptr;
  auto* tp = reinterpret_cast<PyTypeObject*>(type.get());
  auto* alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
  for (std::size_t i = 0; i < kDomains.size(); ++i) {
    PyObject* v = alloc(tp, 0);
    if (v == nullptr) return nullptr;
    reinterpret_cast<DomainObject*>(v)->code = static_cast<std::uint8_t>(i);
    if (PyObject_SetAttrString(type.get(), kDomains[i].attr, v) != 0) {
      Py_DECREF(v);
      return nullptr;
    }
    g_domain_values[i] = v;
  }
  return type.release();
}

const Registrar kDomainClass{"Domain", &domain_type};

// ------------------------------------------------------------ conversions

Domain domain_arg(PyObject* o) { return unwrap(parse_domain_arg(o)); }

// The domain that the wrapping package's open context reports; Real when
// there is none or anything on the way fails.
Domain context_domain() {
  if (active_context_frames() == 0) return Domain::Real;
  Ref mod(PyImport_ImportModule("vortanix._context"));
  Ref result;
  if (mod) result = Ref(PyObject_CallMethod(mod.get(), "active_domain", nullptr));
  if (!result) {
    PyErr_Clear();
    return Domain::Real;
  }
  if (auto d = parse_domain_arg(result.get())) return *d;
  PyErr_Clear();
  return Domain::Real;
}

BigInt integer_arg(PyObject* o) { return unwrap(py_to_integer(o)); }

std::string str_arg(PyObject* o, std::string_view param) {
  return std::string(arg_str(o, param));
}

// An `Expr` argument of this pool; another pool is a ValueError here.
ExprId expr_arg(PyObject* self, PyObject* o, std::string_view param) {
  if (!is_expr(o)) throw_conversion_error(param, o, "Expr");
  if (expr_pool_object(o) != self)
    throw_error(PyExc_ValueError, "expressions must belong to the same ExprPool");
  return expr_id(o);
}

std::vector<ExprId> expr_seq_arg(PyObject* self, PyObject* o, std::string_view param) {
  std::vector<ExprId> ids;
  for (const Ref& item : sequence_arg(o, param)) ids.push_back(expr_arg(self, item.get(), param));
  return ids;
}

const ExprPool& pool_ref(PyObject* self) { return pool_of(self); }
PyObject* wrap(PyObject* self, ExprId id) { return wrap_expr(self, id); }

// ------------------------------------------------------------------ methods

PyObject* pool_enter(PyObject* self) { return Py_NewRef(self); }
PyObject* pool_exit(PyObject*, const Args&) { Py_RETURN_FALSE; }

PyObject* pool_symbol(PyObject* self, const Args& a) {
  std::string name = str_arg(a[0], "name");
  const Domain domain = a.opt(1) != nullptr ? domain_arg(a[1]) : context_domain();
  const bool commutative = a.opt(2) == nullptr || arg_bool(a[2], "commutative");
  return wrap(self, pool_ref(self).symbol(name, domain, commutative));
}

PyObject* pool_imaginary_unit(PyObject* self) {
  return wrap(self, pool_ref(self).imaginary_unit());
}
PyObject* pool_pos_infinity(PyObject* self) { return wrap(self, pool_ref(self).pos_infinity()); }
PyObject* pool_pred_true(PyObject* self) { return wrap(self, pool_ref(self).pred_true()); }
PyObject* pool_pred_false(PyObject* self) { return wrap(self, pool_ref(self).pred_false()); }

PyObject* pool_integer(PyObject* self, const Args& a) {
  return wrap(self, pool_ref(self).integer_big(integer_arg(a[0])));
}

PyObject* pool_rational(PyObject* self, const Args& a) {
  BigInt p = integer_arg(a[0]);
  BigInt q = integer_arg(a[1]);
  if (q.is_zero())
    throw_error(PyExc_ZeroDivisionError, "pool.rational(p, q) needs a non-zero denominator");
  return wrap(self, rational_to_expr(pool_ref(self), p, q));
}

PyObject* pool_float(PyObject* self, const Args& a) {
  const double value = arg_f64(a[0], "value");
  std::uint32_t prec = 53;
  if (PyObject* p = a.opt(1)) prec = unwrap(check_precision_bits(arg_u32(p, "prec")));
  return wrap(self, pool_ref(self).float_(value, prec));
}

PyObject* pool_func(PyObject* self, const Args& a) {
  std::string name = str_arg(a[0], "name");
  std::vector<ExprId> args = expr_seq_arg(self, a[1], "args");
  return wrap(self, pool_ref(self).func_owned(std::move(name), std::move(args)));
}

template <ExprId (ExprPool::*Build)(std::vector<ExprId>) const>
PyObject* pool_seq(PyObject* self, const Args& a) {
  std::vector<ExprId> args = expr_seq_arg(self, a[0], "args");
  return wrap(self, (pool_ref(self).*Build)(std::move(args)));
}

template <ExprId (ExprPool::*Build)(ExprId, ExprId) const>
PyObject* pool_binary(PyObject* self, const Args& a) {
  const ExprId x = expr_arg(self, a[0], a.name(0));
  const ExprId y = expr_arg(self, a[1], a.name(1));
  return wrap(self, (pool_ref(self).*Build)(x, y));
}

template <ExprId (ExprPool::*Build)(ExprId) const>
PyObject* pool_unary(PyObject* self, const Args& a) {
  return wrap(self, (pool_ref(self).*Build)(expr_arg(self, a[0], a.name(0))));
}

PyObject* pool_save_to(PyObject* self, const Args& a) {
  const std::string path = str_arg(a[0], "path");
  if (auto ok = poolfile::checkpoint(pool_ref(self), path); !ok)
    return raise_pool_file_error(ok.error());
  Py_RETURN_NONE;
}

PyObject* pool_load_from(PyObject*, const Args& a) {
  const std::string path = str_arg(a[0], "path");
  auto loaded = poolfile::restore(path);
  if (!loaded) return raise_pool_file_error(loaded.error());
  if (*loaded == nullptr) {
    PyErr_Format(PyExc_FileNotFoundError, "pool file not found: %U", a[0]);
    return nullptr;
  }
  return new_pool_object(std::move(*loaded));
}

PyObject* pool_new(PyTypeObject*, const Args&) {
  return new_pool_object(std::make_unique<ExprPool>());
}

void pool_dealloc(PyObject* self) {
  delete reinterpret_cast<PoolObject*>(self)->pool;
  free_instance(self);
}

constexpr const char* kSymbolDoc =
    "Free symbol.\n\n"
    "The domain defaults to the ambient context domain of the wrapping package (its\n"
    "context manager takes a ``domain`` keyword) and only then to ``Domain.Real``.\n"
    "The fallback matters because the domain picks the SMT-LIB sort (Int or Real)\n"
    "and hence the logic (QF_NIA or QF_NRA): a pool symbol built inside an\n"
    "integer-domain block used to change the question being asked without changing\n"
    "any status a caller reads. Pass ``domain=\"real\"`` explicitly to opt out.";
constexpr const char* kImaginaryUnitDoc =
    "Canonical imaginary unit: the symbol ``I`` of domain ``Domain.Complex``.\n\n"
    "Complex-mode evaluation binds it to ``1j`` when it is unbound, and symbolic\n"
    "simplification folds ``I**2`` to ``-1``.";
constexpr const char* kFuncDoc =
    "Apply a named primitive or symbolic function: ``pool.func(\"sin\", [x])`` or\n"
    "``pool.func(\"f\", [n])``.";

TypeCell g_pool_type;
allocfunc g_pool_alloc = nullptr;

PyObject* make_pool_type() {
  constexpr std::string_view C = "ExprPool";
  ClassSpec cls(C, "()", "", sizeof(PoolObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&pool_dealloc))
      .slot(Py_tp_new, constructor<pool_new>("ExprPool()"));
  cls.methods({
      method_noargs<pool_enter>(C, "__enter__($self)", ""),
      method<pool_exit>(C, "__exit__($self, _exc_type, _exc_val, _exc_tb)", ""),
      method<pool_symbol>(C, "symbol($self, name, domain=None, commutative=None)", kSymbolDoc),
      method_noargs<pool_imaginary_unit>(C, "imaginary_unit($self)", kImaginaryUnitDoc),
      method<pool_integer>(C, "integer($self, n)", ""),
      method<pool_rational>(C, "rational($self, p, q)",
                            "Exact rational `p/q`. Both take Python ints of any size, as\n"
                            "[`integer`] does \u2014 see `big_integer_from_py`."),
      method<pool_func>(C, "func($self, name, args)", kFuncDoc),
      method<pool_seq<&ExprPool::add>>(
          C, "add($self, args)",
          "Build an addition node: ``pool.add([x, y, z])`` \u2192 `x + y + z`.\n\n"
          "Children are sorted canonically so ``pool.add([b, a]) == pool.add([a, b])``."),
      method<pool_seq<&ExprPool::mul>>(
          C, "mul($self, args)",
          "Build a multiplication node: ``pool.mul([x, y, z])`` \u2192 `x * y * z`."),
      method<pool_float>(C, "float($self, value, prec=None)", ""),
      method<pool_unary<&ExprPool::big_o>>(
          C, "big_o($self, arg)", "`O(arg)` \u2014 Landau remainder bound (V2-15 series API)."),
      method_noargs<pool_pos_infinity>(
          C, "pos_infinity($self)",
          "Canonical `+\u221e` for ``limit(..., oo)`` (Unicode \u221e, V2-16)."),
      method<pool_binary<&ExprPool::pred_lt>>(C, "lt($self, a, b)", ""),
      method<pool_binary<&ExprPool::pred_le>>(C, "le($self, a, b)", ""),
      method<pool_binary<&ExprPool::pred_gt>>(C, "gt($self, a, b)", ""),
      method<pool_binary<&ExprPool::pred_ge>>(C, "ge($self, a, b)", ""),
      method<pool_binary<&ExprPool::pred_eq>>(C, "pred_eq($self, a, b)", ""),
      method<pool_binary<&ExprPool::pred_ne>>(C, "pred_ne($self, a, b)", ""),
      method<pool_seq<&ExprPool::pred_and>>(C, "pred_and($self, args)", ""),
      method<pool_seq<&ExprPool::pred_or>>(C, "pred_or($self, args)", ""),
      method<pool_unary<&ExprPool::pred_not>>(C, "pred_not($self, a)", ""),
      method_noargs<pool_pred_true>(C, "pred_true($self)", ""),
      method_noargs<pool_pred_false>(C, "pred_false($self)", ""),
      method<pool_binary<&ExprPool::forall>>(
          C, "forall($self, var, body)",
          "Universal quantifier: ``\u2200 var . body`` (first-order logic)."),
      method<pool_binary<&ExprPool::exists>>(C, "exists($self, var, body)",
                                             "Existential quantifier: ``\u2203 var . body``."),
      method<pool_save_to>(
          C, "save_to($self, path)",
          "Write the pool to `path` atomically (temp + rename).  Raises `IoError`\n"
          "on any filesystem failure."),
      method<pool_load_from>(C, "load_from(path)",
                             "Load a persisted pool from `path`.  Returns a new `ExprPool`.\n"
                             "Raises `FileNotFoundError` if `path` does not exist, `IoError` for\n"
                             "other failures.",
                             METH_STATIC),
  });
  PyObject* type = cls.create();
  if (type != nullptr)
    g_pool_alloc = reinterpret_cast<allocfunc>(
        PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  return type;
}

const Registrar kPoolClass{"ExprPool", &pool_type};

}  // namespace

PyObject* pool_type() { return g_pool_type.get(make_pool_type); }
PyObject* domain_type() { return g_domain_type.get(make_domain_type); }

bool is_pool(PyObject* o) { return g_pool_type.holds(o); }

bool is_domain(PyObject* o) { return g_domain_type.holds(o); }

std::uint8_t domain_code(PyObject* o) { return code_of(o); }

PyObject* domain_object(std::uint8_t code) {
  if (domain_type() == nullptr) throw ErrorSet{};
  if (code >= g_domain_values.size()) internal_fault("Domain: code out of range");
  return Py_NewRef(g_domain_values[code]);
}

PyObject* new_pool_object(std::unique_ptr<vortanix::ExprPool> pool) {
  PyObject* type = pool_type();
  if (type == nullptr) throw ErrorSet{};
  PyObject* o = g_pool_alloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (o == nullptr) throw ErrorSet{};
  reinterpret_cast<PoolObject*>(o)->pool = pool.release();
  return o;
}

}  // namespace vortanix::py
