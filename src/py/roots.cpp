// Real roots and resultants: RootInterval, real_roots, subresultant_prs, and
// resultant where the module has its DerivedResult class.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/real_root_refine.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/resultant.hpp"
#include "py/balls.hpp"
#include "py/errors.hpp"
#include "py/poly.hpp"
#include "py/registry.hpp"
#if __has_include("py/derived.hpp")
#include "py/derived.hpp"
// Guards py_resultant and its registrar at the end; without the header, `resultant` is not
// registered from here.
#define VX_HAS_DERIVED_RESULT 1
#endif
#include "py/roots.hpp"

namespace vortanix::py {
namespace {

// ============================================================ RootInterval

TypeCell g_interval_type;

// Unchecked: the argument must already be known to be a RootInterval.
const RootInterval& iv(PyObject* o) { return payload<RootInterval>(o); }

// The shortest decimal that reads back as `d`, positional, without a trailing
// ".0": 2 for 2.0, 0.0000001 for 1e-7.
std::string positional(double d) {
  // NaN and the infinities are written without an exponent, so the search for 'e' below would find
  // nothing to split at.
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Ample room: the longest shortest-form double has a sign, 17 digits, a point and an exponent
  // like e-308, 24 characters in total.
  std::array<char, 64> buf{};
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  if (ec != std::errc()) internal_fault("RootInterval: a double could not be written");
  const std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const std::size_t e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  int exp10 = 0;
  // from_chars accepts a leading '-' but not a '+', so a plus sign is stepped over: "e+03" is read
  // from "03", while "e-07" is read from "-07".
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exp10);
  std::string out;
  if (mantissa.starts_with('-')) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // The mantissa without its point: "1.25" becomes "125", and the point is put back at its shifted
  // place.
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // digits = d0 d1 d2 ... with the point after d0, shifted by exp10.
  const int point = 1 + exp10;
  // The value is below 1, so zeros go between the point and the digits: 0.05 is "5e-02", point is
  // -1, and one zero gives "0.05". For 0.5, point is 0 and no zero is added.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A whole number, padded with zeros up to the point: 1500 is "1.5e+03", with digits "15" and
    // point 4, so two zeros follow. Zero itself has one digit and point 1, and prints as "0".
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // The point falls inside the digits: 12.5 is "1.25e+01", with digits "125" and point 2, which
    // splits into "12" and "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string interval_text(PyObject* self) {
  const double lo = iv(self).lo_f64();
  const double hi = iv(self).hi_f64();
  // The comparison is between doubles, so an interval whose exact ends differ but convert to the
  // same double is also shown as a single number.
  if (lo == hi) return fmt::format("RootInterval({})", positional(lo));
  return fmt::format("RootInterval({}, {})", positional(lo), positional(hi));
}

PyObject* interval_repr(PyObject* self) {
  // Serves both str() and repr(); the guard keeps C++ exceptions out of the interpreter's frames.
  return guarded<PyObject*>(nullptr, [&] { return new_str(interval_text(self)).release(); });
}

// As a double this end can be rounded; lo_exact gives the exact rational.
Ref interval_lo(PyObject* self) { return check(PyFloat_FromDouble(iv(self).lo_f64())); }
Ref interval_hi(PyObject* self) { return check(PyFloat_FromDouble(iv(self).hi_f64())); }

// Numerator and denominator travel as decimal text, so their size is not bound by a machine
// integer. PyTuple_Pack takes its own references, and the two Refs release theirs on return.
Ref parts_tuple(const std::pair<std::string, std::string>& parts) {
  Ref n = new_str(parts.first);
  Ref d = new_str(parts.second);
  return check(PyTuple_Pack(2, n.get(), d.get()));
}
Ref interval_lo_exact(PyObject* self) { return parts_tuple(iv(self).lo_exact()); }
Ref interval_hi_exact(PyObject* self) { return parts_tuple(iv(self).hi_exact()); }

PyObject* make_interval_type() {
  constexpr std::string_view C = "RootInterval";
  // Must outlive this call, because the type's attribute descriptors point into the table.
  static PyGetSetDef getset[] = {
      {"lo", &getter<interval_lo>, nullptr, nullptr, nullptr},
      {"hi", &getter<interval_hi>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "An exact rational interval holding exactly one real root.",
                sizeof(Boxed<RootInterval>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<RootInterval>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&interval_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&interval_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<interval_lo_exact>(C, "lo_exact($self)",
                                "(numerator, denominator) of the lower end as decimal strs."),
      method<interval_hi_exact>(C, "hi_exact($self)",
                                "(numerator, denominator) of the upper end as decimal strs."),
  });
  return cls.create();
}

}  // namespace

// Sits outside the unnamed namespace and so has external linkage. It returns a borrowed type, or
// nullptr with an exception set, as a registered getter must.
PyObject* interval_type() { return g_interval_type.get(make_interval_type); }

namespace {
const Registrar kIntervalClass{"RootInterval", &interval_type};

// ============================================================ functions

// The isolating intervals found without the interpreter lock, boxed once it
// is back.
struct Isolated {
  // Plain C++ values with no Python objects among them, so they can be built while the lock is
  // released.
  std::vector<RootInterval> intervals;
};

}  // namespace

namespace kit {
template <>
struct To<Isolated> {
  static Ref convert(Isolated&& roots) {
    // Sized up front and filled by index, which keeps the order of the intervals; a polynomial
    // without real roots gives an empty list. Each new box is released into its slot because
    // PyList_SetItem steals the reference.
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(roots.intervals.size())));
    for (std::size_t i = 0; i < roots.intervals.size(); ++i)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                     new_boxed(interval_type(), std::move(roots.intervals[i])).release());
    return list;
  }
};
}  // namespace kit

namespace {

// A search that stopped early would silently miss roots: the stop is raised,
// as the budget's own error when the budget ended it, else as the box limit
// reached.
using Isolation = std::expected<Isolated, std::variant<RealRootOpError, BudgetError>>;

Isolation py_real_roots(CheckedExpr poly, VarExpr var) {
  auto roots = real_roots::isolate_expr(poly.id, var.id, poly.pool);
  if (!roots) return Isolation(std::unexpect, std::move(roots.error()));
  if (!roots->complete) {
    // Asked after the search has stopped: an error here means that the budget ended it. Otherwise
    // the box limit is reported, with the same number as both fields of the step limit.
    auto ok = budget::checkpoint();
    return Isolation(std::unexpect, !ok ? ok.error()
                                        : BudgetError(BudgetError::StepLimit{
                                              real_roots::kMaxBoxes, real_roots::kMaxBoxes}));
  }
  return Isolated{std::move(roots->intervals)};
}

// The isolating interval argument, read after poly and var (their errors
// come first).
struct IntervalArg {
  // Held by value, so the solver does not read the Python object once the lock is released.
  RootInterval box;
};
// The narrowed ball, made a Python ArbBall once the lock is back.
struct NarrowedRoot {
  // Also plain data: the Python object around the ball is created in the conversion below.
  ArbBall ball;
};

}  // namespace

template <>
struct kit::To<NarrowedRoot> {
  static Ref convert(NarrowedRoot&& r) { return new_arb_ball(std::move(r.ball)); }
};

template <>
struct kit::From<IntervalArg> {
  static IntervalArg read(PyObject* interval, std::string_view, CallPools&) {
    // Fetching the type creates it if needed, so the check below has something to compare with
    // even when no interval has been made yet.
    PyObject* type = interval_type();
    if (type == nullptr) throw ErrorSet{};
    if (!PyObject_TypeCheck(interval, reinterpret_cast<PyTypeObject*>(type)))
      throw_conversion_error("interval", interval, "RootInterval");
    // Copies the interval out of its box, and is reached only after the type check that iv()
    // depends on.
    return IntervalArg{iv(interval)};
  }
};

namespace {

// The interval narrowed to double precision, as the ball over its two ends:
// an end that is not a double widens the ball to cover it.
std::expected<NarrowedRoot, std::variant<RealRootOpError, ValueErrorText, BudgetError>>
py_refine_root(CheckedExpr poly, Late<IntervalArg> interval, VarExpr var) {
  // Done first because both the bracket test and the refinement work on this polynomial, not on
  // the expression. A failed conversion is wrapped as NotPolynomial, so it surfaces as a root
  // error.
  auto p = UniPoly::from_symbolic(poly.id, var.id, poly.pool);
  if (!p)
    return std::unexpected(
        RealRootOpError(real_root_op_error::NotPolynomial{std::move(p.error())}));
  // The number of significant bits in a double, used both as the refinement target and as the
  // precision of the ball's ends.
  constexpr std::uint32_t kBits = 53;
  // For x^2 - 2 and the interval from 1 to 2, the polynomial is -1 at one end and 2 at the other,
  // so a root lies between them. The same interval with x^2 - 9 gives -8 and -5 and holds none.
  const RootInterval& box = interval->box;
  // The bisection trusts its interval: one of another polynomial would narrow
  // to a ball around no root at all.
  if (!real_roots::brackets_root(p->poly, box))
    return std::unexpected(ValueErrorText{
        "the interval isolates no root of poly; pass an interval that real_roots gave for this "
        "polynomial"});
  // Has a failure path of its own, so a bracketed root is not yet a guarantee of a result; its
  // error is passed on unchanged.
  auto narrowed = real_roots::refine_interval(p->poly, box, kBits);
  if (!narrowed) return std::unexpected(std::move(narrowed.error()));
  // Both ends are exact rationals that may not fit in 53 bits. Taking the hull of their two balls,
  // not a ball around one midpoint, keeps the whole narrowed interval covered, and the root with
  // it.
  return NarrowedRoot{ArbBall::hull(ArbBall::from_rational(narrowed->lo, kBits),
                                    ArbBall::from_rational(narrowed->hi, kBits))};
}

// subresultant_prs and resultant run without the interpreter lock; their
// errors are raised once it is back.
std::expected<std::vector<Expr>, ResultantOpError> py_subresultant_prs(CheckedExpr p,
                                                                       CheckedExpr q,
                                                                       VarExpr var) {
  auto seq = resultant::subresultant_prs(p.id, q.id, var.id, p.pool);
  // Keeps the sequence and drops the second half of the pair. When q divides p the remainder is
  // zero and adds no term: x^2 - 1 and x - 1 give back just those two polynomials.
  if (!seq) return std::unexpected(std::move(seq.error()));
  return exprs_like(p, seq->first);
}

// Released for the search, the lock is held again when Isolated is turned into a list.
const Registrar kRealRoots{function<py_real_roots, Gil::release>(
    "real_roots(poly, var)",
    "The distinct real roots of a univariate polynomial, one isolating RootInterval each,\n"
    "ascending; rational coefficients are scaled to integers first.\n\n"
    "Returns a list of RootInterval. Raises RealRootError (E-ROOT-001) when poly is not a\n"
    "polynomial in var alone, and PoolError for a var of another pool.\n"
    "\n"
    ">>> vx.real_roots(x**2 - 2, x)\n"
    "[RootInterval(-2, -1), RootInterval(1, 2)]")};
// Python passes the interval second, but Late delays reading it until poly and var have been read,
// so a bad poly is reported before a bad interval.
const Registrar kRefineRoot{function<py_refine_root, Gil::release>(
    "refine_root(poly, interval, var)",
    "A ball of double precision around the root that `interval` (from real_roots of the same\n"
    "integer polynomial) isolates.\n\n"
    "Returns an ArbBall. Raises RealRootError (E-ROOT-001) when poly is not an integer\n"
    "polynomial in var, ValueError when the interval holds no root of poly, and PoolError\n"
    "for arguments of different pools.\n"
    "\n"
    ">>> vx.refine_root(x**2 - 2, vx.real_roots(x**2 - 2, x)[1], x)\n"
    "ArbBall(1.414214 \u00b1 2.22e-16)")};
const Registrar kSubresultantPrs{function<py_subresultant_prs, Gil::release>(
    "subresultant_prs(p, q, var)",
    "The subresultant remainder sequence [p, q, S2, ..., Sk] of two univariate integer\n"
    "polynomials in `var`.\n\n"
    "Returns a list of Expr in the pool of p. Raises ResultantError (E-RES-001) when p or q\n"
    "is not an integer polynomial in var alone, and PoolError for arguments of different\n"
    "pools.\n"
    "\n"
    ">>> vx.subresultant_prs(x**2 - 1, x - 1, x)\n"
    "[(x^2 + -1), (x + -1)]")};

#ifdef VX_HAS_DERIVED_RESULT
// Unlike the sequence above, the other symbols of p and q may remain in the result, as
// coefficients.
std::expected<Derived, ResultantOpError> py_resultant(CheckedExpr p, CheckedExpr q,
                                                      SymbolExpr var) {
  // With q = x - 1 the resultant is p evaluated at 1, so p = x^2 - 2 gives 1 - 2 = -1.
  auto r = resultant::resultant(p.id, q.id, var.id, p.pool);
  if (!r) return std::unexpected(std::move(r.error()));
  // The pool is passed on as a bare pointer, with no reference count touched while the lock is
  // released. The second half of the pair is moved into the derivation beside the value.
  return Derived{p.pool_obj, Derivation{r->first, std::move(r->second)}};
}

const Registrar kResultant{function<py_resultant, Gil::release>(
    "resultant(p, q, var)",
    "The resultant of p and q with respect to `var`, as a DerivedResult whose one step is\n"
    "\"Resultant\": an integer when `var` is their only symbol, else a polynomial in the\n"
    "others.\n\n"
    "Raises ResultantError (E-RES-001) when p or q is not a polynomial with integer\n"
    "coefficients, BudgetExceededError when a budget or a cancellation stopped it, and\n"
    "PoolError for arguments of different pools.\n"
    "\n"
    ">>> vx.resultant(x**2 - 2, x - 1, x).value\n"
    "-1")};
#endif

}  // namespace
}  // namespace vortanix::py
