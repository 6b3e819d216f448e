// Coefficient asymptotics and recurrence asymptotics, and the two result
// classes that carry their evidence. Engine failures are ValueErrors with
// the engine's text; every Expr argument must share the first one's pool and
// is depth-checked before any engine work.
#include "core/holonomic/asymptotics.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/calculus/euler_maclaurin/euler_maclaurin.hpp"
#include "core/calculus/singularity.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// The terms of a report are ids, which can be read only together with their pool, so the box holds
// a reference to the pool object for as long as the report lives.
struct ReportBox {
  AsymptoticReport report;
  Ref pool;
};

// The exact rate and exponent are turned into pool expressions once, when the box is filled, and
// kept beside the engine's value; the getters then merely wrap the stored ids. Either stays empty
// when the engine found no exact rational.
struct RecurrenceBox {
  asymptotics::RecurrenceAsymptotics value;
  std::optional<ExprId> rho_exact;
  std::optional<ExprId> alpha_exact;
  Ref pool;
};

TypeCell g_report_type;
TypeCell g_recurrence_type;
// Declared ahead because new_report makes instances before the class builder is defined.
PyObject* report_type();
PyObject* recurrence_type();

const ReportBox& rep(PyObject* o) { return payload<ReportBox>(o); }
const RecurrenceBox& rbox(PyObject* o) { return payload<RecurrenceBox>(o); }

[[noreturn]] void value_error(asymptotic::AsymptoticError e) {
  throw_error(PyExc_ValueError, asymptotic::message(e));
}

// Takes over a new reference. Null means that the C API call has already set a Python error, so
// ErrorSet carries that one out instead of raising another. Borrowed objects such as None must go
// through Ref::borrow, or their count would drop by one too many.
Ref checked(PyObject* o) {
  if (o == nullptr) throw ErrorSet{};
  return Ref{o};
}
Ref py_float(double v) { return checked(PyFloat_FromDouble(v)); }
Ref py_opt_float(const std::optional<double>& v) { return v ? py_float(*v) : Ref::borrow(Py_None); }
Ref py_i64(std::int64_t v) { return checked(PyLong_FromLongLong(v)); }
Ref py_u64(std::uint64_t v) { return checked(PyLong_FromUnsignedLongLong(v)); }
Ref py_str(std::string_view s) { return new_str(s); }
Ref py_bool(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
Ref py_opt_bool(const std::optional<bool>& b) { return b ? py_bool(*b) : Ref::borrow(Py_None); }
Ref py_expr(PyObject* pool, std::optional<ExprId> id) {
  return id ? checked(wrap_expr(pool, *id)) : Ref::borrow(Py_None);
}

Ref tuple(std::vector<Ref> items) {
  Ref t = checked(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  // PyTuple_SetItem takes over the reference it is given, so release() hands it on and the vector
  // is left with empty Refs.
  for (std::size_t i = 0; i < items.size(); ++i)
    PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), items[i].release());
  return t;
}

template <class T, class F>
Ref list_of(const std::vector<T>& v, F&& f) {
  // Starts empty and grows by appending, so the list never has an unfilled slot, even when f
  // throws halfway; the partial list is then freed with its Ref. PyList_Append takes a reference
  // of its own, unlike PyTuple_SetItem, so item keeps its own and drops it at the end of each
  // round.
  Ref l = checked(PyList_New(0));
  for (const T& x : v) {
    Ref item = f(x);
    if (PyList_Append(l.get(), item.get()) != 0) throw ErrorSet{};
  }
  return l;
}

Ref hypotheses_list(const std::vector<Hypothesis>& h) {
  return list_of(h, [](const Hypothesis& x) {
    return tuple({py_str(x.status()), py_str(x.statement)});
  });
}
Ref verification_list(const std::vector<VerificationPoint>& v) {
  return list_of(v, [](const VerificationPoint& p) {
    return tuple({py_float(p.at), py_float(p.reference), py_float(p.approximation),
                  py_float(p.relative_error)});
  });
}
Ref string_list(const std::vector<std::string>& v) {
  return list_of(v, [](const std::string& s) { return py_str(s); });
}

// Whatever is not NumericallyConsistent reads as proved, so a new Rigor value needs a branch of
// its own here.
std::string_view rigor_text(Rigor r) {
  return r == Rigor::NumericallyConsistent ? "numerically_consistent" : "proved_under_hypotheses";
}

// Quotes a text for the reprs: a backslash goes before a quote or a backslash, and a control byte
// becomes its hex escape, so a newline prints as \x0a and the repr stays on one line. Bytes from
// 0x80 up pass unchanged, which keeps UTF-8 text whole; without the cast to unsigned char they
// would be negative where char is signed and would pass for control bytes.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Ref new_report(PyObject* pool, AsymptoticReport r) {
  return new_boxed(report_type(), ReportBox{std::move(r), Ref::borrow(pool)});
}

// ------------------------------------------------------------ AsymptoticReport

Ref report_method(PyObject* self) { return py_str(rep(self).report.method); }
// Each read builds a new list, so a caller who edits it leaves the report as it was.
Ref report_terms(PyObject* self) {
  PyObject* pool = rep(self).pool.get();
  return list_of(rep(self).report.terms, [&](ExprId id) { return py_expr(pool, id); });
}
Ref report_leading(PyObject* self) {
  return py_expr(rep(self).pool.get(), rep(self).report.leading());
}
Ref report_rigor(PyObject* self) { return py_str(rigor_text(rep(self).report.rigor)); }
Ref report_hypotheses(PyObject* self) { return hypotheses_list(rep(self).report.hypotheses); }
bool report_all_checked(PyObject* self) { return rep(self).report.all_hypotheses_checked(); }
Ref report_verification(PyObject* self) { return verification_list(rep(self).report.verification); }
Ref report_max_error(PyObject* self) { return py_opt_float(rep(self).report.max_relative_error()); }
Ref report_derivation(PyObject* self) { return string_list(rep(self).report.derivation); }

// Sits in the str and repr slots directly, without the getter adapter that the attributes go
// through, so it does its own guarding.
PyObject* report_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& r = rep(self).report;
    return new_str(fmt::format("AsymptoticReport(method={}, terms={}, rigor={})", quoted(r.method),
                               r.terms.size(), quoted(rigor_text(r.rigor))))
        .release();
  });
}

PyObject* make_report_type() {
  constexpr std::string_view C = "AsymptoticReport";
  // Static because the descriptors Python makes from this table keep pointing into it while the
  // type lives. The entry of nulls marks its end.
  static PyGetSetDef getset[] = {
      {"method", &getter<report_method>, nullptr, "The method that produced the expansion.",
       nullptr},
      {"terms", &getter<report_terms>, nullptr, "The terms, most significant first.", nullptr},
      {"leading", &getter<report_leading>, nullptr, "terms[0], or None when there is no term.",
       nullptr},
      {"rigor", &getter<report_rigor>, nullptr,
       "\"proved_under_hypotheses\" or \"numerically_consistent\".", nullptr},
      {"hypotheses", &getter<report_hypotheses>, nullptr, "(status, statement) pairs in order.",
       nullptr},
      {"all_hypotheses_checked", &getter<report_all_checked>, nullptr,
       "True when no hypothesis is assumed.", nullptr},
      {"verification", &getter<report_verification>, nullptr,
       "(at, reference, approximation, relative_error) checkpoints.", nullptr},
      {"max_relative_error", &getter<report_max_error>, nullptr,
       "The largest relative error of the checkpoints, or None.", nullptr},
      {"derivation", &getter<report_derivation>, nullptr, "The derivation log, line by line.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<ReportBox>));
  cls.doc_slot(class_doc(C));
  // Instances come from new_report. Without an entry of its own in Py_tp_new the class would
  // inherit the constructor of object, which would hand out an instance whose payload was never
  // built.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<ReportBox>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&report_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&report_repr))
      .slot(Py_tp_getset, getset);
  return cls.create();
}

// ------------------------------------------------------------ RecurrenceAsymptotics

const asymptotics::RecurrenceAsymptotics& ra(PyObject* o) { return rbox(o).value; }

std::uint64_t ra_order(PyObject* self) { return ra(self).order; }
std::uint64_t ra_degree(PyObject* self) { return ra(self).coefficient_degree; }
Ref ra_verdict(PyObject* self) { return py_str(asymptotics::verdict_name(ra(self).verdict)); }
Ref ra_reason(PyObject* self) { return py_str(asymptotics::verdict_reason(ra(self).verdict)); }
Ref ra_growth(PyObject* self) { return py_opt_float(ra(self).growth_rate); }
Ref ra_growth_exact(PyObject* self) { return py_expr(rbox(self).pool.get(), rbox(self).rho_exact); }
Ref ra_alpha(PyObject* self) { return py_opt_float(ra(self).polynomial_exponent); }
Ref ra_alpha_exact(PyObject* self) {
  return py_expr(rbox(self).pool.get(), rbox(self).alpha_exact);
}
// The constant, the drift and the fit index all come from one optional fit, so they are None
// together.
Ref ra_constant(PyObject* self) {
  const auto& f = ra(self).fit;
  return f ? py_float(f->connection_constant) : Ref::borrow(Py_None);
}
// False covers two cases, fits that disagreed and no fit at all; a connection constant of None
// tells the second from the first.
bool ra_converged(PyObject* self) { return ra(self).fit && ra(self).fit->converged; }
Ref ra_drift(PyObject* self) {
  const auto& f = ra(self).fit;
  return f ? py_float(f->relative_drift) : Ref::borrow(Py_None);
}
Ref ra_fitted_at(PyObject* self) {
  const auto& f = ra(self).fit;
  return f ? py_i64(f->fitted_at) : Ref::borrow(Py_None);
}
Ref ra_follows(PyObject* self) { return py_opt_bool(ra(self).follows_dominant_root); }
Ref ra_leading(PyObject* self) { return py_expr(rbox(self).pool.get(), ra(self).leading_term); }
bool ra_complete(PyObject* self) { return ra(self).singular_indices_complete; }
Ref ra_max_error(PyObject* self) { return py_opt_float(asymptotics::max_relative_error(ra(self))); }

Ref ra_roots(PyObject* self) {
  return list_of(ra(self).roots, [](const asymptotics::CharRoot& r) {
    return tuple({py_float(r.re), py_float(r.im), py_float(r.modulus), py_u64(r.multiplicity)});
  });
}
Ref ra_singular(PyObject* self) {
  return list_of(ra(self).singular_indices, [](std::int64_t v) { return py_i64(v); });
}

// The dict takes its own reference to the value, so v can drop the one it was given on return.
void set_item(PyObject* d, const char* key, Ref v) {
  if (PyDict_SetItemString(d, key, v.get()) != 0) throw ErrorSet{};
}

// Splits the result by how it was obtained: what follows from the recurrence goes under "derived",
// what was estimated from sequence terms under "fitted", and the two checks against the terms
// stand beside them. The values come mostly from the getters, so the dict agrees with the
// attributes. Without a fit the keys remain, with None as value and False for "converged", so a
// caller may index them without a test.
Ref ra_evidence(PyObject* self) {
  const auto& r = ra(self);
  Ref derived = checked(PyDict_New());
  set_item(derived.get(), "order", py_u64(r.order));
  set_item(derived.get(), "verdict", ra_verdict(self));
  set_item(derived.get(), "growth_rate", ra_growth(self));
  set_item(derived.get(), "polynomial_exponent", ra_alpha(self));
  set_item(derived.get(), "roots", ra_roots(self));
  set_item(derived.get(), "singular_indices", ra_singular(self));
  Ref fitted = checked(PyDict_New());
  const auto& f = r.fit;
  set_item(fitted.get(), "connection_constant", ra_constant(self));
  set_item(fitted.get(), "converged", py_bool(f && f->converged));
  set_item(fitted.get(), "relative_drift", ra_drift(self));
  set_item(fitted.get(), "fitted_at", ra_fitted_at(self));
  // The index of the second fit has no attribute; this dict is where Python can read it.
  set_item(fitted.get(), "refit_at", f ? py_i64(f->refit_at) : Ref::borrow(Py_None));
  Ref out = checked(PyDict_New());
  set_item(out.get(), "derived", std::move(derived));
  set_item(out.get(), "fitted", std::move(fitted));
  set_item(out.get(), "follows_dominant_root", ra_follows(self));
  set_item(out.get(), "max_relative_error", ra_max_error(self));
  return out;
}

Ref ra_report(PyObject* self) {
  return new_report(rbox(self).pool.get(), asymptotics::report(ra(self)));
}

std::string short_or_none(const std::optional<double>& v) { return v ? plain_decimal(*v) : "None"; }

PyObject* ra_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& r = ra(self);
    const std::string verdict = quoted(asymptotics::verdict_name(r.verdict));
    // With no growth rate there is no law to print, so the text ends after the verdict. Further
    // down a missing exponent or constant prints as None, and the mark [fitted] appears only
    // beside a constant that exists, to set it apart from the derived numbers.
    if (!r.growth_rate)
      return new_str(fmt::format("RecurrenceAsymptotics(verdict={}, no growth law)", verdict))
          .release();
    const std::optional<double> c =
        r.fit ? std::optional(r.fit->connection_constant) : std::nullopt;
    return new_str(fmt::format(
                       "RecurrenceAsymptotics(verdict={}, growth_rate={}, polynomial_exponent={}, "
                       "connection_constant={}{})",
                       verdict, plain_decimal(*r.growth_rate), short_or_none(r.polynomial_exponent),
                       short_or_none(c), c ? " [fitted]" : ""))
        .release();
  });
}

PyObject* make_recurrence_type() {
  constexpr std::string_view C = "RecurrenceAsymptotics";
  // Static for the same reason as the table of AsymptoticReport. The entries here yield single
  // values; results that build a list, a dict or a report are methods instead.
  static PyGetSetDef getset[] = {
      {"order", &getter<ra_order>, nullptr, "The order J of the recurrence.", nullptr},
      {"coefficient_degree", &getter<ra_degree>, nullptr,
       "The largest degree D of the coefficients.", nullptr},
      {"verdict", &getter<ra_verdict>, nullptr, "The Poincaré–Perron verdict.", nullptr},
      {"verdict_reason", &getter<ra_reason>, nullptr, "The verdict in one sentence.", nullptr},
      {"growth_rate", &getter<ra_growth>, nullptr, "ρ, or None.", nullptr},
      {"growth_rate_exact", &getter<ra_growth_exact>, nullptr,
       "ρ as an exact rational Expr, or None.", nullptr},
      {"polynomial_exponent", &getter<ra_alpha>, nullptr, "α, or None.", nullptr},
      {"polynomial_exponent_exact", &getter<ra_alpha_exact>, nullptr,
       "α as an exact rational Expr, or None.", nullptr},
      {"connection_constant", &getter<ra_constant>, nullptr, "The fitted C, or None.", nullptr},
      {"connection_constant_converged", &getter<ra_converged>, nullptr,
       "Whether the two fits agreed.", nullptr},
      {"connection_constant_drift", &getter<ra_drift>, nullptr,
       "The relative move between the fits, or None.", nullptr},
      {"connection_constant_fitted_at", &getter<ra_fitted_at>, nullptr,
       "The largest fit index, or None.", nullptr},
      {"follows_dominant_root", &getter<ra_follows>, nullptr,
       "True, False, or None when nothing was checked.", nullptr},
      {"leading_term", &getter<ra_leading>, nullptr, "C·ρⁿ·n^α as an Expr, or None.", nullptr},
      {"singular_indices_complete", &getter<ra_complete>, nullptr,
       "Whether the integer zeros of the leading coefficient were enumerated exactly.", nullptr},
      {"max_relative_error", &getter<ra_max_error>, nullptr,
       "The largest checkpoint error, or None.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<RecurrenceBox>));
  cls.doc_slot(class_doc(C));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<RecurrenceBox>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&ra_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&ra_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<ra_roots>(C, "roots($self)",
                       "(re, im, modulus, multiplicity) of every root, descending modulus."),
      method<ra_singular>(C, "singular_indices($self)",
                          "Integers n ≥ start where the leading coefficient vanishes."),
      method<ra_evidence>(C, "evidence($self)", "The derived and the fitted halves as a dict."),
      method<ra_report>(C, "report($self)", "The result as an AsymptoticReport."),
  });
  return cls.create();
}

PyObject* report_type() { return g_report_type.get(make_report_type); }
PyObject* recurrence_type() { return g_recurrence_type.get(make_recurrence_type); }
const Registrar kReportClass{"AsymptoticReport", &report_type};
const Registrar kRecurrenceClass{"RecurrenceAsymptotics", &recurrence_type};

// ------------------------------------------------------------ functions

// A report made without the interpreter lock, boxed once it is back; an
// engine refusal is a ValueError with its text.
struct NewReport {
  // A bare pointer, with no reference taken: it is filled while the interpreter lock is released,
  // when reference counts must not be touched. The arguments of the call keep the pool alive until
  // new_report takes a reference under the lock.
  PyObject* pool_obj;
  AsymptoticReport report;
};
using Reported = std::expected<NewReport, ValueErrorText>;

// Carries an engine result across the stretch without the lock. A failure leaves as plain text and
// not as a raised exception, because setting a Python error needs the lock; on success the report
// is moved, not copied.
Reported reported(PyObject* pool_obj,
                  std::expected<AsymptoticReport, asymptotic::AsymptoticError>&& r) {
  if (!r) return std::unexpected(ValueErrorText{asymptotic::message(r.error())});
  return NewReport{pool_obj, std::move(*r)};
}

}  // namespace

namespace kit {
// Must stand before the registrars below, whose function adapter uses it to turn a NewReport into
// a Python object. It runs with the lock held, so it may allocate and count references.
template <>
struct To<NewReport> {
  static Ref convert(NewReport&& r) { return new_report(r.pool_obj, std::move(r.report)); }
};
}  // namespace kit

namespace {

Reported py_coefficient_asymptotics(CheckedExpr gf, Expr z, VarExpr n) {
  return reported(gf.pool_obj, singularity::coefficient_asymptotics(gf.pool, gf.id, z.id, n.id));
}

// Strings and bytes pass PySequence_Check too. Without this test b"12" would be read as the two
// integers 49 and 50.
bool is_text(PyObject* o) { return PyUnicode_Check(o) != 0 || PyBytes_Check(o) != 0; }

// The name serves an error message alone, so a failure to read it is cleared and replaced by a
// question mark; an error left set would get mixed up with the one about to be raised. The
// characters belong to the string held by name and are copied into the result before that is
// released.
std::string type_name(PyObject* o) {
  Ref name{PyType_GetName(Py_TYPE(o))};
  const char* t = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
  if (t == nullptr) PyErr_Clear();
  return t != nullptr ? t : "?";
}

// Collects the items as owned references, so they stay alive while they are converted, even if the
// conversion runs Python code that changes the sequence.
std::vector<Ref> sequence_items(PyObject* o, std::string_view param) {
  if (is_text(o) || PySequence_Check(o) == 0) throw_conversion_error(param, o, "sequence");
  const Py_ssize_t len = PySequence_Size(o);
  // A class with __getitem__ but no __len__ passes the check above and fails here, with the Python
  // error already set.
  if (len < 0) throw ErrorSet{};
  std::vector<Ref> out;
  for (Py_ssize_t i = 0; i < len; ++i) out.push_back(checked(PySequence_GetItem(o, i)));
  return out;
}

// Turns coeffs[i] into an expression in the pool of n. An Expr is taken as it is; a sequence lists
// the coefficients of a polynomial in n from the constant up, so [2, 0, 3] becomes 2 + 3·n^2. The
// index i serves the error messages.
ExprId coefficient_id(const Expr& n, PyObject* item, std::size_t i) {
  // Items of a raw sequence do not pass through the conversion of typed parameters, so pool and
  // depth are checked by hand.
  if (is_expr(item)) {
    if (expr_pool_object(item) != n.pool_obj) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    require_depth(n.pool, expr_id(item));
    return expr_id(item);
  }
  if (is_text(item) || PySequence_Check(item) == 0)
    throw_error(
        PyExc_TypeError,
        fmt::format("coeffs[{}] must be an vortanix Expr or a sequence of integers (ascending "
                    "coefficients of a polynomial in n), got {}",
                    i, type_name(item)));
  std::vector<ExprId> terms;
  const Py_ssize_t len = PySequence_Size(item);
  if (len < 0) throw ErrorSet{};
  for (Py_ssize_t j = 0; j < len; ++j) {
    Ref c = checked(PySequence_GetItem(item, j));
    // Tested ahead of the integer conversion so that the message can name both positions and give
    // the reason.
    if (PyFloat_Check(c.get()) != 0)
      throw_error(
          PyExc_TypeError,
          fmt::format(
              "coeffs[{}][{}] is a float; a recurrence coefficient must be an exact integer — "
              "the characteristic polynomial is computed in exact arithmetic and a rounded "
              "coefficient describes a different recurrence",
              i, j));
    const BigInt v = unwrap(py_to_integer(c.get()));
    // A zero adds no term, but j still advances, so the coefficients after it keep their powers.
    if (v.is_zero()) continue;
    const ExprId cv = n.pool.integer_big(v);
    // The constant term goes in without a factor n^0. For j = 1 the product holds n^1, which is
    // left to the simplify call at the end.
    terms.push_back(j == 0 ? cv : n.pool.mul({cv, n.pool.pow(n.id, n.pool.integer_i64(j))}));
  }
  // An empty or all-zero sequence is the zero polynomial. It still yields an entry, because the
  // place of a coefficient in the list is its shift: coeffs[i] multiplies u(n+i), and leaving one
  // out would move the others.
  if (terms.empty()) return n.pool.integer(0);
  return simplify::simplify(n.pool.add(std::move(terms)), n.pool).value;
}

// Reads one sequence term as an exact rational: 5 gives 5 and the tuple (1, 3) gives 1/3. Only a
// tuple of length two counts as a pair; anything else that is not a float goes to the integer
// conversion whole.
BigRat exact_term(PyObject* item, std::size_t i) {
  if (PyFloat_Check(item) != 0)
    throw_error(
        PyExc_TypeError,
        fmt::format(
            "terms[{}] is a float; sequence terms must be exact (an int, or a (numerator, "
            "denominator) pair) — a growth law fitted to rounded terms is a growth law for a "
            "different sequence",
            i));
  if (PyTuple_Check(item) != 0 && PyTuple_Size(item) == 2) {
    // PyTuple_GetItem lends its result, so no Ref takes it; the tuple, held by the caller, keeps
    // both parts alive.
    const BigInt num = unwrap(py_to_integer(PyTuple_GetItem(item, 0)));
    const BigInt den = unwrap(py_to_integer(PyTuple_GetItem(item, 1)));
    // Checked before the quotient is formed, and raised as ZeroDivisionError, apart from the
    // ValueError used when the engine refuses.
    if (den.is_zero())
      throw_error(PyExc_ZeroDivisionError, fmt::format("terms[{}] has a zero denominator", i));
    return BigRat{num, den};
  }
  return BigRat{unwrap(py_to_integer(item))};
}

// Works in three steps: read the Python arguments into ids and exact rationals, run the engine on
// those, then box the result. The first and last steps need the interpreter lock, so this function
// gives it up for the middle one alone.
Ref py_asymptotics_from_recurrence(PyObject* coeffs, VarExpr n, PyObject* terms, std::int64_t start) {
  const std::vector<Ref> items = sequence_items(coeffs, "coeffs");
  std::vector<ExprId> ids;
  for (std::size_t i = 0; i < items.size(); ++i)
    ids.push_back(coefficient_id(n, items[i].get(), i));
  std::vector<BigRat> exact;
  // None and an empty sequence reach the engine alike, as no terms.
  if (terms != Py_None) {
    const std::vector<Ref> t = sequence_items(terms, "terms");
    for (std::size_t i = 0; i < t.size(); ++i) exact.push_back(exact_term(t[i].get(), i));
  }
  // The lambda uses the pool, the ids and the rationals but no Python object, which is what allows
  // the lock to be released around it.
  auto r = run_without_gil(
      [&] { return asymptotics::from_recurrence(n.pool, ids, n.id, exact, start); });
  // The lock is held again here, so the error can be thrown directly and need not travel as text
  // as in reported.
  if (!r) value_error(r.error());
  RecurrenceBox box{std::move(*r), std::nullopt, std::nullopt, Ref::borrow(n.pool_obj)};
  // Adding the numbers to the pool here lets the getters return exact values such as 4 and -3/2 as
  // expressions, next to the rounded doubles.
  if (box.value.growth_rate_exact) box.rho_exact = n.pool.number(*box.value.growth_rate_exact);
  if (box.value.polynomial_exponent_exact)
    box.alpha_exact = n.pool.number(*box.value.polynomial_exponent_exact);
  return new_boxed(recurrence_type(), std::move(box));
}

// Runs without the interpreter lock, so bad arguments are returned as text and not thrown as
// Python errors.
Reported py_euler_maclaurin(CheckedExpr summand, VarExpr k, std::int64_t a, VarExpr n,
                            std::uint64_t corrections) {
  // The limit itself is accepted; one more is refused before the engine starts.
  if (corrections > euler_maclaurin::kMaxCorrections)
    return std::unexpected(ValueErrorText{fmt::format("corrections must be at most {}, got {}",
                                                      euler_maclaurin::kMaxCorrections,
                                                      corrections)});
  // k runs over the sum and n is its upper limit. Were they one symbol, the limit would also
  // appear inside the summand and the sum would have no clear meaning. Comparing ids is enough
  // because both symbols belong to one pool.
  if (k.id == n.id) return std::unexpected(ValueErrorText{"k and n must be different symbols"});
  return reported(summand.pool_obj, euler_maclaurin::euler_maclaurin(summand.pool, summand.id,
                                                                     k.id, a, n.id, corrections));
}

// Gil::release makes the adapter call the function without the lock, so its body must keep to C++
// values and return its errors.
const Registrar kEulerMaclaurin{function<py_euler_maclaurin, Gil::release>(
    "euler_maclaurin(summand, k, a, n, *, corrections=2)",
    "`vortanix.euler_maclaurin(summand, k, a, n, *, corrections=2) -> AsymptoticReport`\n\n"
    "The expansion of the sum of f(k) for k from a to n as n → ∞ by the Euler–Maclaurin formula; "
    "for "
    "f(k) = 1/k it gives H_n ~ log n + γ + 1/(2n) − 1/(12n²) + …. The additive constant (γ above) "
    "is not "
    "determined by the formula from the n-side terms but fitted numerically from the exact sum, "
    "and the "
    "report says so (\"rigor\" is \"numerically_consistent\" and the fitted constant is listed as "
    "an "
    "explicitly assumed hypothesis). An error is raised rather than a guess when the summand has "
    "no "
    "symbolic antiderivative or no term survives the numeric gate.\n"
    "\n"
    "Returns an `AsymptoticReport`. Raises `ValueError` when no expansion is found, when\n"
    "`k` and `n` are the same symbol or `corrections` is too large, and `PoolError` for a\n"
    "symbol of another pool.\n"
    "\n"
    ">>> r = vx.euler_maclaurin(1 / k, k, 1, n)\n"
    ">>> r.leading, r.rigor\n"
    "(log(n), 'numerically_consistent')")};

// In the example the pole lies at z = 1/2, and the coefficient of z^n grows like (1/2)^(-n) = 2^n.
const Registrar kCoefficientAsymptotics{function<py_coefficient_asymptotics, Gil::release>(
    "coefficient_asymptotics(gf, z, n)",
    "coefficient_asymptotics(gf, z, n)\n\nThe growth of [z^n] "
    "gf for a rational generating function, from its "
    "pole of smallest modulus, as an AsymptoticReport.\n"
    "\n"
    "Raises `ValueError` when `gf` is not a rational function of `z` with a pole, and\n"
    "`PoolError` for a symbol of another pool.\n"
    "\n"
    ">>> vx.coefficient_asymptotics(1 / (1 - 2 * z), z, n).terms\n"
    "[2^n]")};
// Registered without Gil::release, because the body reads Python sequences and raises errors
// itself. In the example u(n+1)/u(n) = (4n + 2)/(n + 2), which tends to 4 and behaves like 4·(1 -
// (3/2)/n) for large n; the limit is the growth rate 4, and the factor of 1/n is the exponent
// -3/2.
const Registrar kAsymptoticsFromRecurrence{function<py_asymptotics_from_recurrence>(
    "asymptotics_from_recurrence(coeffs, n, *, terms=None, start=0)",
    "asymptotics_from_recurrence(coeffs, n, *, terms=None, start=0)\n\nThe growth u(n) ~ C·ρⁿ·n^α "
    "of a sequence "
    "with Σ coeffs[i](n)·u(n+i) = 0, as a RecurrenceAsymptotics.\n"
    "\n"
    "`terms` are initial values u(start), u(start+1), … for the connection constant.\n"
    "Raises `ValueError` for a recurrence the analysis cannot read (no coefficient, a zero\n"
    "leading coefficient, …), `ZeroDivisionError` for a term with a zero denominator and\n"
    "`PoolError` for coefficients of different pools.\n"
    "\n"
    ">>> r = vx.asymptotics_from_recurrence([-(4*n + 2), n + 2], n)\n"
    ">>> r.growth_rate_exact, r.polynomial_exponent_exact\n"
    "(4, -3/2)")};

}  // namespace
}  // namespace vortanix::py
