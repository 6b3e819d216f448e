// limit, series and the Series result class. The engine calls run without the
// interpreter lock; every Expr argument must share the first one's pool, and
// an input that uses a symbol name the engines reserve is refused.
#include "core/calculus/series.hpp"

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/calculus/asymptotic.hpp"
#include "core/calculus/bivariate.hpp"
#include "core/calculus/gruntz.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/budget/budget.hpp"
#include "core/kernel/normal_form.hpp"
#include "core/kernel/pool.hpp"
#include "core/print/series_text.hpp"
#include "py/checked_list.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Upper bound enforced by series_order, equal to 2^20. It keeps every accepted order well inside
// std::uint32_t, so the narrowing cast there loses nothing. kSeriesDoc spells out the same number
// as 1048576, so a change here has to be made there too.
constexpr std::uint32_t kMaxSeriesOrder = 1'048'576;

// The refusal of a symbol whose name the series and limit engines reserve.
std::optional<ValueErrorText> reserved_refusal(const ExprPool& pool, ExprId id) {
  // The refusal is only a value here, with nothing raised. That lets py_limit, py_multilimit and
  // py_asymptotic_expand return it while they run without the interpreter lock.
  if (auto name = calc::reserved_symbol(pool, id))
    return ValueErrorText{fmt::format("the symbol name \"{}\" is reserved for the series and "
                                      "limit engines; rename that symbol",
                                      *name)};
  return std::nullopt;
}

// The raising form, for py_series, which holds the interpreter lock while it checks its arguments.
// Code that runs without the lock has to return reserved_refusal's value instead.
void refuse_reserved(const ExprPool& pool, ExprId id) {
  if (auto r = reserved_refusal(pool, id)) raise_and_throw(*r);
}

// An absent dir (None in Python) means both sides. Otherwise the trimmed text has to be exactly
// one sign: " + " gives Plus, while "+-" gives TwoSided.
LimitDirection direction_of(std::optional<std::string_view> dir) {
  if (!dir) return LimitDirection::TwoSided;
  // Trimming moves the ends of this local view only; the caller's characters are not touched.
  std::string_view s = *dir;
  // Unicode white space is wider than ASCII's, but a one-byte sign survives
  // either trim.
  auto blank = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
  while (!s.empty() && blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s == "+") return LimitDirection::Plus;
  if (s == "-") return LimitDirection::Minus;
  // An unknown direction is not an error: "", "++" and "left" all end here, with the same result
  // as None.
  return LimitDirection::TwoSided;
}

// A limit value with its record, for the certificate writer.
struct LimitValue {
  // A plain pointer with no reference of its own. Copying it touches no reference count, so
  // py_limit can fill it without the interpreter lock, but the value must not outlive the call's
  // arguments.
  PyObject* pool_obj;
  // expr is the expression as py_limit received it (NormalExpr::given), not the normal form the
  // engine worked on. All three ids belong to the pool behind pool_obj.
  ExprId expr, var, value;
  bool numerically_checked;
};

}  // namespace

namespace kit {
// Second half of py_limit: the function returns plain ids and a flag, and this conversion builds
// the Python object from them, which needs the interpreter lock.
template <>
struct To<LimitValue> {
  static Ref convert(LimitValue&& v) {
    // The derivation carries the bare value and an empty second member. What is particular to a
    // limit goes into the contexts set below.
    DerivedRecord record = derived_from_core(Derivation{v.value, {}}, std::nullopt);
    // The order is expression, variable, value. All three have the same type, so the compiler
    // would not notice a swap.
    record.contexts.limit = std::array<ExprId, 3>{v.expr, v.var, v.value};
    record.contexts.numerically_checked = v.numerically_checked;
    return new_derived_result(v.pool_obj, std::move(record));
  }
};
}  // namespace kit

namespace {

// Runs without the interpreter lock; a refusal is raised once it is back.
std::expected<LimitValue, std::variant<ValueErrorText, LimitError>> py_limit(
    NormalExpr expr, VarExpr var, NormalExpr point, std::optional<std::string_view> dir) {
  // Tested before the engine starts, so that a user's symbol cannot be mistaken for one the
  // engines introduce under the same name.
  if (auto refused = reserved_refusal(expr.pool, expr.id)) return std::unexpected(*refused);
  const LimitDirection d = direction_of(dir);
  // The engine gets the ids of the normal forms, for the expression and for the point alike.
  auto r = gruntz::limit_checked(expr.pool, expr.id, var.id, point.id, d);
  // The engine's LimitError travels in the same variant as the reserved-name refusal. It is
  // returned, not raised, because setting a Python exception needs the interpreter lock.
  if (!r) return std::unexpected(std::move(r.error()));
  return LimitValue{expr.pool_obj, expr.given, var.id, r->value, r->numerically_checked};
}

// ------------------------------------------------------------ Series

struct SeriesValue {
  // An owning reference, unlike the plain pointer in LimitValue: a Series object lives on after
  // the call, and its id means nothing without the pool.
  Ref pool_obj;
  ExprId id;
  // The verdict of the engine's exit check, stored when the object is made and reported later by
  // series_verification.
  bool numerically_checked = false;
};

// series_type reaches the class through this cell, and both py_series and the kSeriesClass
// registration go through series_type, so the factory is named in one place.
TypeCell g_series_type;
PyObject* series_type();

// Wraps the stored id on each access instead of keeping an Expr object in the payload.
Ref series_expr(PyObject* self) {
  const auto& s = payload<SeriesValue>(self);
  return Ref(wrap_expr(s.pool_obj.get(), s.id));
}

// The text shared by str and repr, so the two cannot drift apart.
std::string series_text(PyObject* self) {
  const auto& s = payload<SeriesValue>(self);
  // The reference points into the pool object, which stays alive through the payload's own
  // reference while self is in use.
  const ExprPool& pool = pool_of(s.pool_obj.get());
  // The depth test has to come first: display::series_str is reached only for an expression within
  // the pool's depth limit, and a deeper one goes to the guarded renderer.
  if (!pool.check_depth(s.id)) return render_expr_guarded(pool, s.id);
  return display::series_str(pool, s.id);
}

// Builds the record from the stored flag on each access, so changes a caller makes to the returned
// dict do not reach the Series.
Ref series_verification(PyObject* self) {
  return verification_record(payload<SeriesValue>(self).numerically_checked,
                             "series_remainder_samples", "ball_samples");
}

// CPython calls this through a C slot, which no C++ exception may leave. nullptr is the slot's way
// to report failure, hence the first argument of guarded; release() passes the new reference to
// the interpreter.
PyObject* series_str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return new_str(series_text(self)).release(); });
}

// The doubled parentheses in a result such as Series((x + (-1/6 * x^3) + O(x^4))) are intended:
// the inner pair belongs to the expression's own text, the outer one is added here.
PyObject* series_repr(PyObject* self) {
  return guarded<PyObject*>(
      nullptr, [&] { return new_str(fmt::format("Series({})", series_text(self))).release(); });
}

PyObject* make_series_type() {
  // Static because the attribute descriptors of the class keep pointing into this table after the
  // function returns. The row of null pointers marks its end.
  static PyGetSetDef getset[] = {
      {"expr", &getter<series_expr>, nullptr, "The expansion, its O(.) term included.", nullptr},
      {"verification", &getter<series_verification>, nullptr,
       "The record of the exit check: a new dict with the keys of\n"
       "DerivedResult.verification. ``status`` is \"numerically_checked\" when the\n"
       "expression minus the expansion, over the order term, stayed bounded at samples\n"
       "approaching the point, else \"unverified\" (no sample had a number).",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // Made only by `series`: no constructor, so no signature and no text.
  ClassSpec cls("Series", "", "", sizeof(Boxed<SeriesValue>));
  // The payload type named here has to match the one in sizeof above and in the
  // payload<SeriesValue> calls. With no_constructor in the tp_new slot, objects come from
  // new_boxed, which stores the SeriesValue that the getters read.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<SeriesValue>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&series_str))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&series_repr))
      .slot(Py_tp_getset, getset);
  return cls.create();
}
PyObject* series_type() { return g_series_type.get(make_series_type); }

// Turns the Python argument into an id in expr's pool. A DerivedResult stands for its value; an
// Expr or a number goes through the kit's reader.
ExprId point_id(const Expr& expr, PyObject* point) {
  if (is_derived_result(point)) {
    // An id is only an index into its own pool, so one from another pool would silently name some
    // unrelated expression here. The pool objects are therefore compared before the id is taken.
    if (derived_pool_object(point) != expr.pool_obj) {
      raise_pool_mismatch();
      // The Python exception is already set at this point; ErrorSet only unwinds the C++ stack to
      // the binding layer.
      throw ErrorSet{};
    }
    return derived_record(point).value();
  }
  // Tested ahead of the reader so that the message can name all three accepted kinds.
  if (!is_expr(point) && !kit::is_number(point))
    throw_error(PyExc_TypeError,
                fmt::format("point must be an Expr, a DerivedResult or a number, got {}",
                            py_type_name(point)));
  // Admitting expr's pool first fixes the pool for the call: a number such as 0 brings none and is
  // built there, and an Expr from another pool is refused.
  CallPools pools;
  pools.admit(expr.pool_obj);
  return kit::read_expr(point, "point", pools).id;
}

// The order as an int of any size: below 1 it is the engine's coded order
// error, as for 0; above the cap a ValueError, as before.
std::uint32_t series_order(PyObject* given) {
  // Accepts an int or any object with __index__, so True counts as 1, while 4.0 and "4" are
  // refused.
  Ref index{PyNumber_Index(given)};
  if (!index) {
    // Drops the interpreter's own exception so that the message below can name the series order.
    PyErr_Clear();
    throw_error(PyExc_TypeError,
                fmt::format("series order must be an int, got {}", py_type_name(given)));
  }
  int overflow = 0;
  // An int too large for long long raises nothing here: the call returns -1 and sets overflow to
  // the sign of the number.
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is also an ordinary input, so it counts as a failure only when there was no overflow and an
  // exception is pending.
  if (v == -1 && overflow == 0 && PyErr_Occurred()) throw ErrorSet{};
  // 0 and -3 are caught by v < 1, and -10**30 by its negative overflow, so every order below 1
  // gives the same coded error.
  if (overflow < 0 || (overflow == 0 && v < 1))
    raise_and_throw(SeriesError(series_error::OrderUnreachable{}));
  // For 1048577 the message ends in "(got 1048577)". For 2**70 overflow is 1 and v is a
  // meaningless -1, so the number is left out.
  if (overflow > 0 || v > static_cast<long long>(kMaxSeriesOrder))
    throw_error(PyExc_ValueError,
                overflow > 0 ? fmt::format("series order must be at most {}", kMaxSeriesOrder)
                             : fmt::format("series order must be at most {} (got {})",
                                           kMaxSeriesOrder, v));
  // Here v lies between 1 and kMaxSeriesOrder, so the cast keeps its value.
  return static_cast<std::uint32_t>(v);
}

// Reading point and order calls into Python, so the function starts with the interpreter lock held
// and gives it up only around the engine. Faults are reported in the order point, reserved names,
// order.
Ref py_series(NormalExpr expr, VarExpr var, PyObject* point, PyObject* order_arg) {
  // The kit delivers expr as a NormalExpr, but point arrives as a raw object and has to be
  // normalised here. budget::poll lets an active budget stop that work.
  const ExprId p = expr::input_normal_form(expr.pool, point_id(expr, point), &budget::poll);
  refuse_reserved(expr.pool, expr.id);
  refuse_reserved(expr.pool, p);
  const std::uint32_t order = series_order(order_arg);
  // Filled in by the engine through the pointer; it stays false if the engine never writes to it.
  bool checked = false;
  // The lambda must not touch any Python object. It uses only ids and the pool, all converted
  // beforehand.
  auto r = run_without_gil(
      [&] { return series::series(expr.pool, expr.id, var.id, p, order, &checked); });
  // The lock is held again here, so the error can be raised directly.
  if (!r) raise_and_throw(r.error());
  // Ref::borrow takes a reference of its own for the new object, which is why this has to happen
  // after the engine call, with the lock back.
  return new_boxed(series_type(), SeriesValue{Ref::borrow(expr.pool_obj), *r, checked});
}

// ------------------------------------------------------------ multilimit

Ref path_dict(const Expr& like, const bivariate::PathResult& r) {
  Ref d(PyDict_New());
  if (!d) throw ErrorSet{};
  // A null value means that creating it failed and left an exception set. The dict takes its own
  // reference, so value can release its one on return.
  auto put = [&](const char* key, Ref value) {
    if (!value || PyDict_SetItemString(d.get(), key, value.get()) != 0) throw ErrorSet{};
  };
  put("description", new_str(r.description));
  // like serves only as the carrier of the pool; with_id puts the path's value in place of its id.
  put("value", kit::To<Expr>::convert(like.with_id(r.value)));
  put("value_numeric", Ref(PyFloat_FromDouble(r.value_numeric)));
  return d;
}

// The verdict found without the interpreter lock, made a dict once it is back.
struct MultiLimit {
  // The argument f, kept so that the conversion can wrap result ids in the same pool.
  Expr like;
  bivariate::BivariateLimit verdict;
};

}  // namespace

namespace kit {
// A specialisation has to be declared before the first use that would instantiate it. The body
// follows after py_multilimit.
template <>
struct To<MultiLimit> {
  static Ref convert(MultiLimit&& m);
};
}  // namespace kit

namespace {

// Runs without the interpreter lock; a refusal is raised once it is back.
std::expected<MultiLimit, ValueErrorText> py_multilimit(CheckedExpr f, CheckedVarExpr x,
                                                        CheckedVarExpr y, CheckedExpr a,
                                                        CheckedExpr b) {
  // The names are looked up in f.pool for all three, which relies on the arguments sharing one
  // pool. The first hit in the order f, a, b decides the message.
  for (const Expr* e : {&f, &a, &b})
    if (auto refused = reserved_refusal(f.pool, e->id)) return std::unexpected(*refused);
  // An undecided limit is an ordinary verdict, not an error, so beyond the reserved names nothing
  // is refused here.
  return MultiLimit{f, bivariate::limit(f.pool, f.id, x.id, y.id, a.id, b.id)};
}

}  // namespace

Ref kit::To<MultiLimit>::convert(MultiLimit&& m) {
  const Expr& f = m.like;
  const auto& verdict = m.verdict;
  Ref d(PyDict_New());
  if (!d) throw ErrorSet{};
  auto put = [&](const char* key, Ref value) {
    if (!value || PyDict_SetItemString(d.get(), key, value.get()) != 0) throw ErrorSet{};
  };
  // The status decides which other keys exist: "value" comes with value, "dne" with path_a and
  // path_b, and "undecided" stands alone.
  if (const auto* v = std::get_if<bivariate::Value>(&verdict)) {
    put("status", new_str("value"));
    put("value", kit::To<Expr>::convert(f.with_id(v->value)));
  } else if (const auto* n = std::get_if<bivariate::Dne>(&verdict)) {
    put("status", new_str("dne"));
    put("path_a", path_dict(f, n->path_a));
    put("path_b", path_dict(f, n->path_b));
  } else {
    put("status", new_str("undecided"));
  }
  // Looked up again because the v of the if statement is out of scope. For "dne" and "undecided"
  // it is null, so the record is built with false.
  const auto* v = std::get_if<bivariate::Value>(&verdict);
  return checked_dict(std::move(d), verification_record(v != nullptr && v->numerically_checked,
                                                        "samples_along_paths", "ball_samples"));
}

namespace {

// The terms with the check's verdict, found without the interpreter lock and
// made a CheckedList once it is back.
struct AsymptoticTerms {
  // Carries the pool for wrapping the terms, as in MultiLimit.
  Expr like;
  std::vector<ExprId> terms;
  bool numerically_checked;
};

}  // namespace

namespace kit {
template <>
struct To<AsymptoticTerms> {
  static Ref convert(AsymptoticTerms&& t) {
    // Starts empty and grows by appending. PyList_Append takes its own reference, so each
    // temporary Expr is released at the end of its step.
    Ref items = check(PyList_New(0));
    for (ExprId id : t.terms)
      if (PyList_Append(items.get(), kit::To<Expr>::convert(t.like.with_id(id)).get()) != 0)
        throw ErrorSet{};
    return checked_list(std::move(items),
                        verification_record(t.numerically_checked, "remainder_samples_at_large_x",
                                            "ball_samples"));
  }
};
}  // namespace kit

namespace {

// Runs without the interpreter lock; a refusal is raised once it is back.
std::expected<AsymptoticTerms, ValueErrorText> py_asymptotic_expand(CheckedExpr f,
                                                                    CheckedVarExpr var,
                                                                    std::uint64_t n_terms) {
  // Refused by returning, since no exception can be raised without the lock.
  if (auto refused = reserved_refusal(f.pool, f.id)) return std::unexpected(*refused);
  bool checked = false;
  auto r = asymptotic::asymptotic_expand(f.pool, f.id, var.id, n_terms, &checked);
  // The engine's error is flattened to its message here, because the function's only error type is
  // ValueErrorText.
  if (!r) return std::unexpected(ValueErrorText{asymptotic::message(r.error())});
  return AsymptoticTerms{f, std::move(*r), checked};
}

// The text names the keys and status strings written by path_dict and To<MultiLimit>::convert, so
// they have to be changed together.
constexpr const char* kMultilimitDoc =
    "`experimental.multilimit(f, x, y, a, b)` \u2014 two-variable limit.\n\n"
    "Returns a dict: {\"status\": \"value\", \"value\": Expr} when the limit exists; "
    "{\"status\": \"dne\", \"path_a\": ..., \"path_b\": ...} when two approach paths give "
    "different limits, each path a dict with \"description\", \"value\" and "
    "\"value_numeric\"; {\"status\": \"undecided\"} otherwise. The dict (a dict subclass) records the exit "
    "check in ``verification`` (the keys of DerivedResult.verification): \"numerically_checked\" "
    "when samples along lines and parabolas through the point confirmed the value.\n\n"
    "Raises PoolError when the five Exprs do not share one pool and ValueError for a symbol\n"
    "name reserved by the limit engines.\n"
    "\n"
    ">>> vx.multilimit(x + y, x, y, pool.integer(0), pool.integer(0))\n"
    "{'status': 'value', 'value': 0}";

constexpr const char* kAsymptoticDoc =
    "`experimental.asymptotic_expand(f, var, n_terms)` \u2014 asymptotic expansion at\n"
    "+oo, returned as a list of term Exprs, most significant first. Only the terms that a "
    "numeric test at three large points confirms are kept, so fewer than n_terms may come "
    "back. The list (a list subclass) records the exit check in ``verification`` (the keys of "
    "DerivedResult.verification): \"numerically_checked\" when f minus the terms, over the "
    "last term, fell at large x.\n\n"
    "Raises ValueError when no rule gives the asymptotic scale of f, and PoolError for a\n"
    "var of another pool.\n"
    "\n"
    ">>> vx.asymptotic_expand(1/(x + 1), x, 3)\n"
    "[x^-1, (-1 * x^-2), x^-3]";

// A namespace-scope object, constructed during static initialisation. Gil::release covers the
// whole function, so py_multilimit must not call into Python.
const Registrar kMultilimit{function<py_multilimit, Gil::release>("multilimit(f, x, y, a, b)", kMultilimitDoc)};
const Registrar kAsymptotic{
    function<py_asymptotic_expand, Gil::release>("asymptotic_expand(f, var, n_terms)", kAsymptoticDoc)};

constexpr const char* kLimitDoc =
    "Takes the limit of expr as var tends to point (an Expr; +oo is pool.pos_infinity()). dir "
    "is \"+\" (from above), \"-\" (from below) or anything else for both sides. The engine runs "
    "with the interpreter lock released for the whole call and honours an active budget, like "
    "integrate: a stop raises BudgetExceededError. Returns a DerivedResult whose value is the "
    "limit; a limit that cannot be decided raises LimitError with a code, never a wrong value.\n\n"
    "Raises LimitError (E-LIMIT-...) when the rules cannot decide the limit,\n"
    "BudgetExceededError when a budget or a cancellation stopped it, PoolError for\n"
    "arguments of different pools and ValueError for a symbol name reserved by the engine.\n"
    "\n"
    ">>> vx.limit(vx.sin(x)/x, x, pool.integer(0)).value\n"
    "1\n"
    ">>> vx.limit(1/x, x, pool.integer(0), \"+\").value\n"
    "\u221e";

constexpr const char* kSeriesDoc =
    "`vortanix.series(expr, var, point, order) -> Series`\n\n"
    "The truncated Taylor / Laurent expansion of expr in var about point with an explicit "
    "O(h^order) remainder (O(h^min(1, s + order)) for a Laurent expansion starting at h^s). "
    "The expansion is bounded: it honours an active budget and, with none, an internal work "
    "ceiling. Coefficients are formed by repeated differentiation without re-simplifying, so "
    "an expression whose derivatives do not close grows by a constant factor per coefficient "
    "and a high order is unreachable rather than slow. Running out of room raises SeriesError "
    "with code E-SERIES-003 (or BudgetExceededError when a budget stopped it), never a shorter "
    "series. At +oo or -oo the expansion is in powers of 1/x, with an O(x^-k) remainder.\n\n"
    "Returns a Series whose `expr` is the expansion with its O(.) term. Raises SeriesError\n"
    "(E-SERIES-001 for a function that cannot be differentiated, E-SERIES-002 for an order\n"
    "below 1 or when no expansion in integer powers exists there, E-SERIES-003 when it ran\n"
    "out of room), BudgetExceededError, PoolError for a point of another pool, TypeError\n"
    "for a point that is not an Expr, DerivedResult or number, and ValueError for an order\n"
    "above 1048576 or a symbol name reserved by the engine.\n"
    "\n"
    ">>> vx.series(vx.sin(x), x, 0, 4)\n"
    "Series((x + (-1/6 * x^3) + O(x^4)))";

// dir=None in the signature is what the std::optional parameter of py_limit receives as empty.
const Registrar kLimit{function<py_limit, Gil::release>("limit(expr, var, point, dir=None)", kLimitDoc)};
// No Gil::release here: point_id and series_order need the lock, and py_series gives it up itself
// around the engine.
const Registrar kSeries{function<py_series>("series(expr, var, point, order)", kSeriesDoc)};
// Passes the function and not its result, so the class is not built during static initialisation.
const Registrar kSeriesClass{"Series", &series_type};

}  // namespace

}  // namespace vortanix::py
