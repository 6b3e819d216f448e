// The Python ArbBall: a rigorous midpoint-radius enclosure of a real number.
// Every operation is one engine call and gives a new object.
#include "py/balls.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// Filled through make_ball_type the first time arb_ball_type() asks for the class.
TypeCell g_ball_type;

}  // namespace

namespace kit {
// Sends a ball returned by a bound method through new_arb_ball, so results of sin or log get the
// same NaN treatment as those of the operators. The specialization has to stand before the
// method<...> uses below that could need it.
template <>
struct To<ArbBall> {
  static Ref convert(ArbBall&& b) { return new_arb_ball(std::move(b)); }
};
}  // namespace kit

namespace {

// The object must already be known to hold an ArbBall, as self does in a slot or getter of this
// class.
const ArbBall& self_ball(PyObject* o) { return payload<ArbBall>(o); }

// A NaN part gives the ball of every real number (infinite radius), never an
// exact one.
Instance<ArbBall> ball_new(PyTypeObject* type, double mid, double rad, std::uint32_t prec) {
  // The precision check is an argument of make, so it runs before any ball is built. This path
  // does not pass through new_arb_ball: the NaN rule above rests on make itself. Passing `type` on
  // lets a subclass construct its own kind.
  return {type, ArbBall::make(mid, rad, unwrap(check_precision_bits(prec)))};
}

double ball_mid(PyObject* self) { return self_ball(self).mid_f64(); }
double ball_rad(PyObject* self) { return self_ball(self).rad_f64(); }
double ball_lo(PyObject* self) { return self_ball(self).lo_f64(); }
double ball_hi(PyObject* self) { return self_ball(self).hi_f64(); }
bool ball_is_exact(PyObject* self) { return self_ball(self).is_exact(); }

bool ball_contains(PyObject* self, double v) { return self_ball(self).contains_f64(v); }

using Kernel = std::optional<ArbBall> (*)(const ArbBall&);

// sin, cos and exp enclose every finite ball; a kernel that still declines
// leaves the ball without information rather than failing.
template <Kernel K>
ArbBall total(Held<ArbBall> self) {
  // The body makes no Python call, which it must not do while bound with Gil::release. K takes a
  // const reference, so x.prec() is still valid after the kernel declines.
  const ArbBall& x = self.value;
  auto r = K(x);
  return r ? std::move(*r) : ArbBall::unbounded(x.prec());
}

// The failure is returned as a value instead of being raised here, since the method runs with the
// GIL released and may not set a Python error.
std::expected<ArbBall, ValueErrorText> ball_log(Held<ArbBall> self) {
  auto r = ball::log(self.value);
  if (!r)
    return std::unexpected(
        ValueErrorText{"log undefined for a ball containing non-positive values"});
  return std::move(*r);
}

std::expected<ArbBall, ValueErrorText> ball_sqrt(Held<ArbBall> self) {
  auto r = ball::sqrt(self.value);
  if (!r)
    return std::unexpected(ValueErrorText{"sqrt undefined for a ball containing negative values"});
  return std::move(*r);
}

// "1.00e-10", "0.00e0": the exponent without a plus sign or leading zeros.
std::string radius_text(double r) {
  // Neither text has an exponent, so the search for 'e' below would find nothing to split at.
  if (std::isnan(r)) return "NaN";
  if (std::isinf(r)) return r < 0 ? "-inf" : "inf";
  // For 12345.0 this is "1.23e+04": the exponent "+04" loses its sign, then its zero, and the
  // result is "1.23e4". For 1e-10 the minus sign is remembered and put back, giving "1.00e-10".
  std::string s = fmt::format("{:.2e}", r);
  const std::size_t e = s.find('e');
  std::string exp = s.substr(e + 1);
  const bool negative = exp.starts_with('-');
  if (exp.starts_with('-') || exp.starts_with('+')) exp.erase(0, 1);
  const std::size_t nz = exp.find_first_not_of('0');
  // An exponent of "00" has no nonzero digit, so one "0" is written in its place; substr would
  // throw on npos.
  exp = nz == std::string::npos ? "0" : exp.substr(nz);
  return s.substr(0, e + 1) + (negative ? "-" : "") + exp;
}

std::string mid_text(double m) {
  if (std::isnan(m)) return "NaN";
  if (std::isinf(m)) return m < 0 ? "-inf" : "inf";
  // Six fixed decimals suit reading, not round trips: a midpoint of 1e-7 prints as 0.000000.
  return fmt::format("{:.6f}", m);
}

PyObject* ball_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const ArbBall& b = self_ball(self);
    // Rounding to nearest may go below the stored radius, so the printed figure is for display and
    // is no bound.
    const double r = b.rad().to_double(MPFR_RNDN);
    return new_str("ArbBall(" + mid_text(b.mid_f64()) + " ± " + radius_text(r) + ")").release();
  });
}

PyObject* ball_neg(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return new_arb_ball(self_ball(self).neg()).release(); });
}

template <ArbBall (*Op)(const ArbBall&, const ArbBall&)>
PyObject* ball_binary(PyObject* a, PyObject* b) {
  // Numbers are not promoted to balls. NotImplemented lets Python try the other operand's method,
  // and ball + 2.0 ends in a TypeError. The foreign operand can be on either side, hence both
  // checks.
  if (!is_arb_ball(a) || !is_arb_ball(b)) Py_RETURN_NOTIMPLEMENTED;
  return guarded<PyObject*>(
      nullptr, [&] { return new_arb_ball(Op(arb_ball_of(a), arb_ball_of(b))).release(); });
}

PyObject* ball_div(PyObject* a, PyObject* b) {
  if (!is_arb_ball(a) || !is_arb_ball(b)) Py_RETURN_NOTIMPLEMENTED;
  return guarded<PyObject*>(nullptr, [&] {
    // An empty quotient means the divisor contains zero; the throw leaves the lambda and guarded
    // returns nullptr with the error set.
    auto q = ArbBall::div(arb_ball_of(a), arb_ball_of(b));
    if (!q) throw_error(PyExc_ZeroDivisionError, "division by a ball containing zero");
    return new_arb_ball(std::move(*q)).release();
  });
}

PyObject* make_ball_type() {
  constexpr std::string_view C = "ArbBall";
  // Static because the finished type keeps pointing into this table. The null setters make the
  // attributes read-only.
  static PyGetSetDef getset[] = {
      {"mid", &getter<ball_mid>, nullptr, nullptr, nullptr},
      {"rad", &getter<ball_rad>, nullptr, nullptr, nullptr},
      {"lo", &getter<ball_lo>, nullptr, nullptr, nullptr},
      {"hi", &getter<ball_hi>, nullptr, nullptr, nullptr},
      {"is_exact", &getter<ball_is_exact>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // Py_TPFLAGS_BASETYPE allows subclasses in Python, which is_arb_ball accepts as operands.
  ClassSpec cls(C, "(mid, rad=0.0, prec=128)",
                "A rigorous enclosure [mid - rad, mid + rad] of a real number at a precision in "
                "bits.",
                sizeof(Boxed<ArbBall>), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE);
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<ArbBall>))
      .slot(Py_tp_new, constructor<ball_new>("ArbBall(mid, rad=0.0, prec=128)"))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&ball_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(&ball_repr))
      .slot(Py_nb_negative, reinterpret_cast<void*>(&ball_neg))
      .slot(Py_nb_add, reinterpret_cast<void*>(&ball_binary<ArbBall::add>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&ball_binary<ArbBall::sub>))
      .slot(Py_nb_multiply, reinterpret_cast<void*>(&ball_binary<ArbBall::mul>))
      .slot(Py_nb_true_divide, reinterpret_cast<void*>(&ball_div))
      .slot(Py_tp_getset, getset);
  // The kernels give up the GIL while they compute; contains is a short comparison and keeps it.
  cls.methods({
      method<ball_contains>(C, "contains($self, v)",
                            "True when the number v lies in the ball, ends included."),
      method<total<ball::sin>, Gil::release>(C, "sin($self)",
                                              "A ball enclosing sin over this ball."),
      method<total<ball::cos>, Gil::release>(C, "cos($self)",
                                              "A ball enclosing cos over this ball."),
      method<total<ball::exp>, Gil::release>(C, "exp($self)",
                                              "A ball enclosing exp over this ball."),
      method<ball_log, Gil::release>(
          C, "log($self)", "A ball enclosing log over this ball, which must lie above 0."),
      method<ball_sqrt, Gil::release>(
          C, "sqrt($self)", "A ball enclosing sqrt over this ball, which must not reach below 0."),
  });
  return cls.create();
}

// Registers the getter, not the type, because static initialization is too early to create a
// Python object.
const Registrar kBallClass{"ArbBall", &arb_ball_type};

}  // namespace

PyObject* arb_ball_type() { return g_ball_type.get(make_ball_type); }

bool is_arb_ball(PyObject* o) {
  PyObject* t = arb_ball_type();
  // A null type means its creation failed with a Python error pending, which ErrorSet carries to
  // the caller.
  if (t == nullptr) throw ErrorSet{};
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(t)) != 0;
}

// Call is_arb_ball first, or use read_arb_ball, which does both steps. The reference points into
// `o` and lasts no longer than that object.
const ArbBall& arb_ball_of(PyObject* o) { return payload<ArbBall>(o); }

// A NaN midpoint (inf - inf, a kernel given an unbounded ball) carries no
// information: Python sees the ball of every real number, ends infinite.
Ref new_arb_ball(ArbBall ball) {
  // The precision is read before the assignment replaces the ball, so the unbounded result keeps
  // it.
  if (mpfr_nan_p(ball.mid().inner())) ball = ArbBall::unbounded(ball.prec());
  // The class is fixed, so arithmetic on instances of a subclass gives plain ArbBall objects.
  return new_boxed(arb_ball_type(), std::move(ball));
}

const ArbBall& read_arb_ball(PyObject* o) {
  if (!is_arb_ball(o))
    throw_error(PyExc_TypeError,
                fmt::format("'{}' object cannot be converted to 'ArbBall'", short_type_name(o)));
  return arb_ball_of(o);
}

}  // namespace vortanix::py
