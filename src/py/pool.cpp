/*
 * Gives Python the `ExprPool` and `Domain` classes and the methods that build expressions in a
 * pool. A builder method reduces its `Expr` arguments to ids, calls the core pool and wraps the id
 * it gets back through `self.expr`. Saving and loading run with the interpreter lock released, so
 * they deal in plain C++ values, and Python objects are made from the result afterwards. The two
 * types are built on demand, and building them also fills the process-wide globals that the
 * object-making functions at the end rely on.
 */
#include "py/pool.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/poolfile.hpp"
#include "core/kernel/walk_poll.hpp"
#include "py/bind/kit.hpp"
#include "py/call_state.hpp"
#include "py/docs.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

using vortanix::ExprPool;

// ------------------------------------------------------------------ Domain

struct DomainObject {
  // `code` is an index into both `kDomains` and `g_domain_values`, so it has to stay below 6. It
  // is written once, when the type is built.
  PyObject_HEAD
  std::uint8_t code;
};

struct DomainRow {
  const char* attr;  // class attribute, also the repr after "Domain."
  const char* text;  // str, accepted back by the domain argument
};
// The position of a row is its domain code: "integer" stands third, so its code is 2. Reordering
// rows would change what `int(Domain.X)`, hashing and comparison with ints give, and break the
// numbering promised in pool.hpp.
constexpr std::array<DomainRow, 6> kDomains{{{"Real", "real"},
                                             {"Complex", "complex"},
                                             {"Integer", "integer"},
                                             {"Positive", "positive"},
                                             {"NonNegative", "nonneg"},
                                             {"NonZero", "nonzero"}}};

// The cast is unchecked: `d` must already be known to be a `Domain`, either through `is_domain` or
// because it is the `self` of a slot.
std::uint8_t code_of(PyObject* d) { return reinterpret_cast<DomainObject*>(d)->code; }

PyObject* domain_repr(PyObject* self) {
  return PyUnicode_FromFormat("Domain.%s", kDomains[code_of(self)].attr);
}
PyObject* domain_str(PyObject* self) { return PyUnicode_FromString(kDomains[code_of(self)].text); }
PyObject* domain_int(PyObject* self) { return PyLong_FromLong(code_of(self)); }
// Hashes like the integer it compares equal to.
Py_hash_t domain_hash(PyObject* self) { return code_of(self); }

// Compares by code with another `Domain` or with a Python int, so `Domain.Integer == 2` holds.
// Strings are not compared here: `Domain.Real == "real"` gets NotImplemented from this side, even
// though the text is accepted as a domain argument.
PyObject* domain_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // Domains have no order; with NotImplemented from here, Python can try the other operand and
    // otherwise raises TypeError for `<` and the like.
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    long other_code;
    if (is_domain(other)) {
      other_code = code_of(other);
    } else if (PyLong_Check(other)) {
      int overflow = 0;
      other_code = PyLong_AsLongAndOverflow(other, &overflow);
      // -1 is both a legitimate value and the error marker, so only a pending exception tells a
      // failure from the plain int -1.
      if (other_code == -1 && PyErr_Occurred()) throw ErrorSet{};
      // An int too big for a long, such as `2**100`, raises nothing and sets `overflow`. It then
      // simply compares unequal, because codes start at 0.
      if (overflow != 0) other_code = -1;  // no domain has such a code
    } else {
      Py_RETURN_NOTIMPLEMENTED;
    }
    const bool eq = other_code == code_of(self);
    return PyBool_FromLong(op == Py_EQ ? eq : !eq);
  });
}

TypeCell g_domain_type;
std::array<PyObject*, 6> g_domain_values{};  // the class attributes, kept for the process

// Builds the type and then its six instances, one for each row of `kDomains`. They come straight
// from the type's allocator, since the `Py_tp_new` slot is taken by `no_constructor`. On an early
// return `type` drops its reference, and the Python exception stays set for the caller.
PyObject* make_domain_type() {
  ClassSpec cls("Domain", "", "", sizeof(DomainObject));
  cls.doc_slot(class_doc("Domain"));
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
    // Setting the attribute takes a reference of its own, so the one from `alloc` is still ours:
    // it is dropped on failure and otherwise handed to `g_domain_values`.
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

// The domain that the wrapping package's open context reports; Real when
// there is none or the lookup fails with an ordinary exception. Anything else
// (KeyboardInterrupt, SystemExit ...) goes on to the caller.
Domain context_domain() {
  // With no open context the answer is known, which spares the import and the Python call for
  // ordinary symbols.
  if (active_context_frames() == 0) return Domain::Real;
  Ref mod(PyImport_ImportModule("vortanix._context"));
  Ref result;
  if (mod) result = Ref(PyObject_CallMethod(mod.get(), "active_domain", nullptr));
  // An empty `result` covers both a failed import and a failed call. Either leaves an exception
  // set, which must be cleared before returning normally.
  if (!result) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw ErrorSet{};
    PyErr_Clear();
    return Domain::Real;
  }
  // An answer from which no domain can be read also ends up as Real.
  if (auto d = parse_domain_arg(result.get())) return *d;
  return Domain::Real;
}

// Keeps order and duplicates: the arguments `[x, x]` give two equal ids, and an empty list gives
// an empty vector.
std::vector<ExprId> ids_of(const std::vector<Expr>& exprs) {
  std::vector<ExprId> ids;
  ids.reserve(exprs.size());
  for (const Expr& e : exprs) ids.push_back(e.id);
  return ids;
}

// ------------------------------------------------------------------ methods

Ref pool_enter(PyObject* self) { return Ref::borrow(self); }
// False tells Python to let an exception from the `with` block go on. Nothing is released here, so
// the pool remains usable after the block.
bool pool_exit(PyObject*, PyObject*, PyObject*, PyObject*) { return false; }

Expr pool_symbol(PoolSelf self, std::string name, std::optional<Domain> domain_arg,
                 std::optional<bool> commutative_arg) {
  // An explicit domain wins, and the context is then not even asked, so a failing lookup can't
  // disturb such a call.
  const Domain domain = domain_arg ? *domain_arg : context_domain();
  const bool commutative = commutative_arg.value_or(true);
  return self.expr(self.pool.symbol(name, domain, commutative));
}

Expr pool_imaginary_unit(PoolSelf self) { return self.expr(self.pool.imaginary_unit()); }
Expr pool_pos_infinity(PoolSelf self) { return self.expr(self.pool.pos_infinity()); }
Expr pool_pred_true(PoolSelf self) { return self.expr(self.pool.pred_true()); }
Expr pool_pred_false(PoolSelf self) { return self.expr(self.pool.pred_false()); }

Expr pool_integer(PoolSelf self, BigInt n) { return self.expr(self.pool.integer_big(std::move(n))); }

Expr pool_rational(PoolSelf self, BigInt p, BigInt q) {
  // Checked before any node is built, so `rational(1, 0)` leaves the pool as it was.
  if (q.is_zero())
    throw_error(PyExc_ZeroDivisionError, "pool.rational(p, q) needs a non-zero denominator");
  return self.expr(rational_to_expr(self.pool, p, q));
}

// Without `prec` the float gets 53 bits, the significand width of a double. The value arrives as a
// double in any case, so a larger `prec` can't bring back digits lost before the call: 0.1 at 200
// bits still starts from the double nearest to 0.1.
Expr pool_float(PoolSelf self, double value, std::optional<std::uint32_t> prec) {
  const std::uint32_t bits = prec ? unwrap(check_precision_bits(*prec)) : 53;
  return self.expr(self.pool.float_(value, bits));
}

Expr pool_func(PoolSelf self, std::string name, std::vector<Expr> args) {
  return self.expr(self.pool.func_owned(std::move(name), ids_of(args)));
}

// The pool's member function is a template argument, not a runtime one, so each builder becomes a
// distinct function that `method<...>` can bind. This one serves the builders that take a list,
// such as `add` and `pred_and`.
template <ExprId (ExprPool::*Build)(std::vector<ExprId>) const>
Expr pool_seq(PoolSelf self, std::vector<Expr> args) {
  return self.expr((self.pool.*Build)(ids_of(args)));
}

// Operand order is passed on unchanged. It matters for `lt` and `gt`, and for the quantifiers,
// where `x` is the bound variable and `y` the body.
template <ExprId (ExprPool::*Build)(ExprId, ExprId) const>
Expr pool_binary(PoolSelf self, Expr x, Expr y) {
  return self.expr((self.pool.*Build)(x.id, y.id));
}

template <ExprId (ExprPool::*Build)(ExprId) const>
Expr pool_unary(PoolSelf self, Expr a) {
  return self.expr((self.pool.*Build)(a.id));
}

// Bound with `Gil::release`, so the body must not touch Python objects; a failure travels back as
// a value instead of a raised exception. The poll scope has to be open before the walk over the
// pool begins.
std::expected<void, PoolFileError> pool_save_to(PoolSelf self, std::string path) {
  walk::PollScope polled(&budget::poll_clock);
  return poolfile::checkpoint(self.pool, path);
}

// A pool read back from its file, made a Python ExprPool once the lock is
// back; none when the file is not there (FileNotFoundError then).
struct LoadedPool {
  // Null is a valid state here and means that the file was not found.
  std::unique_ptr<ExprPool> pool;
  std::string path;
};

}  // namespace

// A specialization of a `kit` template can't be declared inside the unnamed namespace, which is
// why that namespace is closed before this and reopened after. It must also come before the method
// table that binds `pool_load_from`.
template <>
struct kit::To<LoadedPool> {
  static Ref convert(LoadedPool&& p) {
    if (p.pool == nullptr)
      throw_error(PyExc_FileNotFoundError, fmt::format("pool file not found: {}", p.path));
    return Ref(new_pool_object(std::move(p.pool)));
  }
};

namespace {

// Has three outcomes: an error from `restore`, a null pool that passes through as a success and
// becomes FileNotFoundError on conversion, or a loaded pool. `path` is moved only after `restore`
// has used it, and is kept for that message.
std::expected<LoadedPool, PoolFileError> pool_load_from(std::string path) {
  walk::PollScope polled(&budget::poll_clock);
  auto loaded = poolfile::restore(path);
  if (!loaded) return std::unexpected(loaded.error());
  return LoadedPool{std::move(*loaded), std::move(path)};
}

Ref pool_new(PyTypeObject*) { return Ref(new_pool_object(std::make_unique<ExprPool>())); }

// Undoes `new_pool_object`: the `unique_ptr` was constructed by hand in memory from Python's
// allocator, so it must be destroyed by hand, and before `free_instance` gives that memory back.
void pool_dealloc(PyObject* self) {
  std::destroy_at(&reinterpret_cast<PoolObject*>(self)->pool);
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
// Null until `make_pool_type` succeeds, so `pool_type()` must be called before it is used.
allocfunc g_pool_alloc = nullptr;

// The table ties each Python signature to its C++ function. Only `save_to` and `load_from` ask for
// `Gil::release`; a function that calls into Python, as `pool_symbol` does through
// `context_domain`, must not be given it.
PyObject* make_pool_type() {
  constexpr std::string_view C = "ExprPool";
  ClassSpec cls(C, "", "", sizeof(PoolObject));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&pool_dealloc))
      .slot(Py_tp_new, constructor<pool_new>("ExprPool()"));
  cls.methods({
      method<pool_enter>(C, "__enter__($self)", ""),
      method<pool_exit>(C, "__exit__($self, _exc_type, _exc_val, _exc_tb)", ""),
      method<pool_symbol>(C, "symbol($self, name, domain=None, commutative=None)", kSymbolDoc),
      method<pool_imaginary_unit>(C, "imaginary_unit($self)", kImaginaryUnitDoc),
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
      method<pool_pos_infinity>(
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
      method<pool_pred_true>(C, "pred_true($self)", ""),
      method<pool_pred_false>(C, "pred_false($self)", ""),
      method<pool_binary<&ExprPool::forall>>(
          C, "forall($self, var, body)",
          "Universal quantifier: ``\u2200 var . body`` (first-order logic)."),
      method<pool_binary<&ExprPool::exists>>(C, "exists($self, var, body)",
                                             "Existential quantifier: ``\u2203 var . body``."),
      method<pool_save_to, Gil::release>(
          C, "save_to($self, path)",
          "Write the pool to `path` atomically (temp + rename).  Raises `IoError`\n"
          "on any filesystem failure."),
      static_method<pool_load_from, Gil::release>(
          C, "load_from(path)",
          "Load a persisted pool from `path`.  Returns a new `ExprPool`.\n"
          "Raises `FileNotFoundError` if `path` does not exist, `IoError` for\n"
          "other failures."),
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
  // Called for its side effect too: creating the type is what fills `g_domain_values`, which holds
  // null pointers before that.
  if (domain_type() == nullptr) throw ErrorSet{};
  // Valid codes are 0 to 5; 6 would read past the end of the array.
  if (code >= g_domain_values.size()) internal_fault("Domain: code out of range");
  return Py_NewRef(g_domain_values[code]);
}

// Returns a new reference or throws `ErrorSet`. If it throws, `pool` is still owned by the
// parameter and is freed with it.
PyObject* new_pool_object(std::unique_ptr<vortanix::ExprPool> pool) {
  PyObject* type = pool_type();
  if (type == nullptr) throw ErrorSet{};
  PyObject* o = g_pool_alloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (o == nullptr) throw ErrorSet{};
  // The allocator gives raw memory with no live `unique_ptr` in it, so the member is constructed
  // in place rather than assigned. Nothing between allocation and this line may fail, or
  // `pool_dealloc` would destroy a member that was never constructed.
  std::construct_at(&reinterpret_cast<PoolObject*>(o)->pool, std::move(pool));
  return o;
}

}  // namespace vortanix::py
