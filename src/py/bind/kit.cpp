/*
 * Reads Python call arguments into engine values, turns results back into Python objects, and
 * parses the defaults written in text signatures. The readers of one call share a CallPools: a
 * receiver or the first expression fixes the pool, later expressions are compared with it by
 * object identity, and plain numbers are built inside it, so it has to be set before a number is
 * read. Argument readers throw once a Python exception is set, while literal readers return their
 * reason as text and the note functions record faults for later.
 */
#include "py/bind/kit.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/normal_form.hpp"
#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/exceptions.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"

namespace vortanix::py {

// Overwrites any pool already set without comparing, so a receiver has to be anchored before the
// arguments are read. With `own` true, a later mismatch becomes a ValueError in admit().
void CallPools::anchor(PyObject* pool_obj, bool own) {
  pool_ = Ref::borrow(pool_obj);
  own_ = own;
}

void CallPools::admit(PyObject* pool_obj, bool operand) {
  if (!pool_) {
    pool_ = Ref::borrow(pool_obj);
    return;
  }
  // Identity decides: two distinct pool objects differ even if their contents are equal. `own_` is
  // tested before `operand`, so a call on the pool itself reports ValueError in either case.
  if (pool_.get() == pool_obj) return;
  if (own_) throw_error(PyExc_ValueError, "expressions must belong to the same ExprPool");
  if (operand) throw_error(exc::PoolError(), "expressions must belong to the same ExprPool");
  raise_pool_mismatch();
  throw ErrorSet{};
}

// Order and duplicates are kept. The ids must belong to the pool of `like`, as nothing here checks
// them.
std::vector<Expr> exprs_like(const Expr& like, std::span<const ExprId> ids) {
  std::vector<Expr> out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(like.with_id(id));
  return out;
}

PyObject* raise_error(const ValueErrorText& e) {
  Ref text(PyUnicode_FromStringAndSize(e.message.data(),
                                       static_cast<Py_ssize_t>(e.message.size())));
  // If the message is not valid UTF-8, no str is made and the decoding error stays set in place of
  // the ValueError. Either way an exception is pending when nullptr is returned.
  if (text) PyErr_SetObject(PyExc_ValueError, text.get());
  return nullptr;
}

void require_depth(const ExprPool& pool, ExprId id) {
  if (auto ok = pool.check_depth(id); !ok) raise_and_throw(ok.error());
}

void require_depth(const ExprPool& pool, std::span<const ExprId> ids) {
  if (auto ok = pool.check_depth_all(ids); !ok) raise_and_throw(ok.error());
}

namespace kit {

// ------------------------------------------------------------ default literals

std::expected<bool, std::string> bool_literal(std::string_view text) {
  if (text == "True") return true;
  if (text == "False") return false;
  return std::unexpected("not True or False");
}

std::expected<std::int64_t, std::string> int_literal(std::string_view text) {
  std::int64_t v = 0;
  // from_chars stops at the first character it cannot use, so "12x" yields 12 with `end` at the x;
  // comparing `end` below refuses it. Empty text, a leading space and a leading plus fail as not
  // an integer.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) return std::unexpected("out of range");
  if (ec != std::errc() || end != text.data() + text.size())
    return std::unexpected("not an integer");
  return v;
}

std::expected<std::uint64_t, std::string> uint_literal(std::string_view text, std::uint64_t max) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The second test serves narrower types: with a max of 4294967295, "4294967296" fits 64 bits but
  // is still out of range. "-1" falls to the next check, since an unsigned parse takes no minus
  // sign.
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && v > max))
    return std::unexpected("out of range");
  if (ec != std::errc() || end != text.data() + text.size())
    return std::unexpected("not a non-negative integer");
  return v;
}

std::expected<double, std::string> float_literal(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars accepts "inf" and "nan", hence the finite test; "1e999" is already refused through
  // `ec`.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::unexpected("not a finite number");
  return v;
}

std::expected<std::string_view, std::string> str_literal(std::string_view text) {
  // The length test comes first because front() and back() need a non-empty view, and because a
  // lone quote would match itself.
  if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') ||
      text.back() != text.front())
    return std::unexpected("not a quoted string");
  std::string_view inner = text.substr(1, text.size() - 2);
  // Escapes are not processed, so text that would need them is refused. Only the enclosing quote
  // is barred: "it's" in double quotes passes. The result is a view into `text` and lives no
  // longer than it.
  if (inner.find(text.front()) != std::string_view::npos || inner.find('\\') != std::string_view::npos)
    return std::unexpected("quotes and backslashes inside a default are not read");
  return inner;
}

std::expected<Domain, std::string> domain_literal(std::string_view text) {
  auto name = str_literal(text);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto d = domain_from_text(*name)) return *d;
  return std::unexpected("not a domain name");
}

// ------------------------------------------------------------ arguments

namespace {

enum class NumberKind { none, integer, rational, real };

// Which Python number `o` is, if any. A bool is not taken for a number here:
// passed for an expression it is more likely a slip than the integer 0 or 1.
NumberKind number_kind(PyObject* o) {
  // This has to precede the integer test, because Python's bool is a subclass of int and would
  // pass PyLong_Check.
  if (PyBool_Check(o)) return NumberKind::none;
  if (PyLong_Check(o) || PyIndex_Check(o)) return NumberKind::integer;
  if (PyFloat_Check(o)) return NumberKind::real;
  // fractions.Fraction, read by its exact parts (its float conversion would
  // round it).
  Ref num(PyObject_GetAttrString(o, "numerator"));
  Ref den(num ? PyObject_GetAttrString(o, "denominator") : nullptr);
  // A failed lookup only means that `o` is no fraction, so its exception must not stay pending.
  // The second lookup is skipped after a failed first one for the same reason.
  PyErr_Clear();
  if (num && den && PyLong_Check(num.get()) && PyLong_Check(den.get()))
    return NumberKind::rational;
  return NumberKind::none;
}

ExprId number_node(const ExprPool& pool, PyObject* o, NumberKind kind, std::string_view param) {
  switch (kind) {
    case NumberKind::integer:
      return pool.integer_big(unwrap(py_to_integer(o)));
    case NumberKind::rational:
      return pool.number(unwrap(py_to_rational(o)));
    case NumberKind::real: {
      const double d = PyFloat_AsDouble(o);
      // -1.0 is both a valid value and the error result, so only a pending exception tells them
      // apart.
      if (d == -1.0 && PyErr_Occurred()) throw ErrorSet{};
      if (!std::isfinite(d)) {
        throw_error(PyExc_ValueError,
                    fmt::format("argument '{}': {} is not a finite number (+oo is "
                                "pool.pos_infinity())",
                                param, d));
      }
      return pool.float_(d, 53);
    }
    case NumberKind::none:
      break;
  }
  // Reached only for NumberKind::none, which callers rule out first, as read_expr does.
  internal_fault("number_node of a non-number");
}

}  // namespace

Expr read_expr(PyObject* o, std::string_view param, CallPools& pools, bool operand) {
  if (is_expr(o)) {
    PyObject* p = expr_pool_object(o);
    // Admission comes before the Expr is built, so an id from a foreign pool is never handed on.
    pools.admit(p, operand);
    return Expr{p, pool_of(p), expr_id(o)};
  }
  const NumberKind kind = number_kind(o);
  if (kind == NumberKind::none) throw_conversion_error(param, o, "Expr");
  PyObject* p = pools.pool();
  // The kind was tested first, so a str is reported as unconvertible even in a call without a
  // pool; only a real number gets the message below.
  if (p == nullptr) {
    throw_argument_error(
        param, fmt::format("'{}' object cannot be converted to 'Expr': a number is made in the "
                           "pool of the call's Expr arguments, and this call has none",
                           short_type_name(o)));
  }
  const ExprPool& pool = pool_of(p);
  return Expr{p, pool_of(p), number_node(pool, o, kind, param)};
}

bool is_number(PyObject* o) { return number_kind(o) != NumberKind::none; }

bool is_expr_object(PyObject* o) { return is_expr(o); }

void admit_pool_of(PyObject* o, CallPools& pools, bool operand) {
  // Only the first Expr fixes the pool here; the reads check the others in
  // parameter order, so a deep first argument is still refused first.
  if (pools.pool() != nullptr) return;
  // For arguments 2 and x, passing 2 leaves the pool unset and passing x sets it, so a later
  // read_expr of 2 has a pool to build in.
  if (is_expr(o)) return pools.admit(expr_pool_object(o), operand);
  // Only lists and tuples are searched, one level deep. Other sequences are left unopened, so
  // their numbers need a pool fixed by something else or by an earlier item.
  if (!PyList_Check(o) && !PyTuple_Check(o)) return;
  const Py_ssize_t n = PySequence_Size(o);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_Check(o) ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i);
    if (item != nullptr && is_expr(item)) return pools.admit(expr_pool_object(item), operand);
  }
}

NormalExpr read_normal_expr(PyObject* o, std::string_view param, CallPools& pools) {
  CheckedExpr e = read_checked_expr(o, param, pools);
  const ExprId given = e.id;
  // The depth check in read_checked_expr has already passed by now. The id as passed is kept
  // beside the normal form for start_from_given.
  e.id = expr::input_normal_form(e.pool, e.id, &budget::poll);
  return NormalExpr{e, given};
}

void start_from_given(Derivation& d, const NormalExpr& e) {
  // If 7 was passed and its normal form is 9, a first step starting at 9 is made to start at 7. A
  // derivation with no steps, or one starting elsewhere, is unchanged.
  if (!d.steps.empty() && d.steps.front().before == e.id) d.steps.front().before = e.given;
}

std::vector<Expr> read_exprs(PyObject* o, std::string_view param, CallPools& pools) {
  // The items are held as new references, since reading one may run Python code, such as a
  // `numerator` property, that changes the list.
  std::vector<Ref> items = sequence_arg(o, param);
  std::vector<Expr> out;
  out.reserve(items.size());
  // The items may die with `items`; their pool is held by `pools`.
  for (const Ref& item : items) out.push_back(read_expr(item.get(), param, pools));
  return out;
}

CheckedExpr read_checked_expr(PyObject* o, std::string_view param, CallPools& pools) {
  CheckedExpr e{read_expr(o, param, pools)};
  require_depth(e.pool, e.id);
  return e;
}

SymbolExpr read_symbol_expr(PyObject* o, std::string_view param, CallPools& pools) {
  // Refuses a number before read_expr can make a node of it, so 2 is reported as the wrong type
  // rather than as a non-symbol.
  if (!is_expr_object(o)) throw_conversion_error(param, o, "Expr");
  SymbolExpr e{VarExpr{read_expr(o, param, pools)}};
  if (!e.pool.symbol_view(e.id))
    throw_error(PyExc_TypeError, fmt::format("argument '{}': expected a symbol", param));
  return e;
}

std::vector<CheckedExpr> read_checked_exprs(PyObject* o, std::string_view param, CallPools& pools) {
  std::vector<Ref> items = sequence_arg(o, param);
  std::vector<CheckedExpr> out;
  out.reserve(items.size());
  // Each item is read and depth-checked before the next, so the first bad item by position decides
  // the error.
  for (const Ref& item : items) out.push_back(read_checked_expr(item.get(), param, pools));
  return out;
}

namespace {

// The text of a str attribute of `o`'s type; empty when it has none.
std::string type_attr_text(PyObject* o, const char* attr) {
  Ref value(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), attr));
  Py_ssize_t n = 0;
  const char* text =
      value && PyUnicode_Check(value.get()) ? PyUnicode_AsUTF8AndSize(value.get(), &n) : nullptr;
  if (text == nullptr) {
    // Covers a failed lookup and a failed UTF-8 conversion; neither may leave an exception
    // pending, because empty text is an ordinary answer here.
    PyErr_Clear();
    return {};
  }
  return std::string(text, static_cast<std::size_t>(n));
}

// NumPy's boolean scalar, recognised by name so that NumPy need not be loaded.
bool is_numpy_bool(PyObject* o) {
  if (type_attr_text(o, "__module__") != "numpy") return false;
  const std::string name = type_attr_text(o, "__name__");
  return name == "bool_" || name == "bool";
}

}  // namespace

bool read_flag(PyObject* o, std::string_view param) {
  if (PyBool_Check(o)) return o == Py_True;
  // The ints 0 and 1 and None are refused too; truthiness is asked only of NumPy's scalar.
  if (!is_numpy_bool(o)) throw_conversion_error(param, o, "bool");
  const int truth = PyObject_IsTrue(o);
  if (truth < 0) throw ErrorSet{};
  return truth == 1;
}

Domain read_domain(PyObject* o) { return unwrap(parse_domain_arg(o)); }

BigInt From<BigInt>::read(PyObject* o, std::string_view, CallPools&) {
  return unwrap(py_to_integer(o));
}

Expr self_expr(PyObject* self, CallPools& pools) {
  PyObject* p = expr_pool_object(self);
  // `own` is false because the receiver is an expression, not the pool, so a later mismatch is not
  // the ValueError case of admit().
  pools.anchor(p, false);
  return Expr{p, pool_of(p), expr_id(self)};
}

PoolSelf self_pool(PyObject* self, CallPools& pools) {
  pools.anchor(self, true);
  return PoolSelf{self, pool_of(self)};
}

// ------------------------------------------------------------ results

Ref expr_to_py(const Expr& e) { return Ref(wrap_expr(e.pool_obj, e.id)); }

Ref domain_to_py(Domain d) { return Ref(domain_object(static_cast<std::uint8_t>(d))); }

// The qualifier is needed: the plain name would find this function in kit first.
Ref integer_to_py(const BigInt& n) { return unwrap(py::integer_to_py(n)); }

void empty_result() { internal_fault("a binding body returned no object"); }

// ------------------------------------------------------------ faults

void note_default_fault(const Signature& sig, std::size_t param, std::string_view reason) {
  const Param& p = sig.params()[param];
  // Recorded, not thrown, because descriptions are made while the library loads. `param` must be a
  // valid index, as the lookup above is unchecked.
  detail::note_fault(fmt::format("default {}={} of {} does not convert: {}", p.name,
                                 p.default_text, sig.text(), reason));
}

void note_arity_fault(const Signature& sig, std::size_t body_params) {
  // A signature "f(a, b)" over a body of three parameters gives "f(a, b) names 2 parameters but
  // its body takes 3".
  detail::note_fault(fmt::format("{} names {} parameters but its body takes {}", sig.text(),
                                 sig.size(), body_params));
}

void note_conflict(const Signature& previous, const Signature& next) {
  detail::note_fault(
      fmt::format("one binding body under two signatures: {} / {}", previous.text(), next.text()));
}

void missing_default(const Signature& sig, std::size_t param) {
  // Unlike the notes above, this faults at once.
  internal_fault(
      fmt::format("no default for parameter '{}' of {}", sig.params()[param].name, sig.text()));
}

// A placeholder with no function behind it. Its name is not null because a null name would end a
// method table early.
PyMethodDef refused_method() { return PyMethodDef{"<refused>", nullptr, METH_NOARGS, nullptr}; }

// Persisted because a function object keeps a pointer to its PyMethodDef, which must outlive it.
const PyMethodDef* refused_def() { return detail::persist_def(refused_method()); }

}  // namespace kit
}  // namespace vortanix::py
