// Number theory on integers of any size: the nt_* functions and DirichletChi.
// Integer arguments are ints of any size, strs, or any object whose str() is
// a decimal integer.
#include "core/modular/number_theory.hpp"

#include <fmt/format.h>

#include <string>

#include "py/bind/boxed.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// An integer argument as decimal text. An int of any size crosses through
// hexadecimal, which the interpreter's limit on decimal digits does not cover;
// anything else (a str, an object printing as an integer) is read from str().
struct DecimalText {
  std::string text;
};

// str(obj) as UTF-8; an exception of the object's own __str__ propagates.
std::string str_text(PyObject* obj) {
  Ref s = check(PyObject_Str(obj));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s.get(), &size);
  if (data == nullptr) throw ErrorSet{};
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

namespace kit {
template <>
struct From<DecimalText> {
  static DecimalText read(PyObject* o, std::string_view, CallPools&) {
    if (PyLong_Check(o) && !PyBool_Check(o)) return {unwrap(py_to_integer(o)).to_string(10)};
    return {str_text(o)};
  }
};

// (sign, [(prime, exponent), ...]) with the primes as decimal strs.
template <>
struct To<IntegerFactorization> {
  static Ref convert(IntegerFactorization&& f) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(f.factors.size())));
    for (std::size_t i = 0; i < f.factors.size(); ++i) {
      Ref prime = new_str(f.factors[i].first);
      Ref exponent = check(PyLong_FromUnsignedLongLong(f.factors[i].second));
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                     check(PyTuple_Pack(2, prime.get(), exponent.get())).release());
    }
    Ref sign = check(PyLong_FromLong(f.sign));
    return check(PyTuple_Pack(2, sign.get(), list.get()));
  }
};
}  // namespace kit

namespace {

using Nt = NumberTheoryOpError;

// Every number-theory call is registered to run without the interpreter lock
// (factorint, nextprime and totient can run for minutes); its errors are
// raised once the lock is back.
std::expected<bool, Nt> py_isprime(DecimalText n) { return number_theory::isprime(n.text); }

std::expected<IntegerFactorization, Nt> py_factorint(DecimalText n) {
  return number_theory::factorint(n.text);
}

std::expected<std::string, Nt> py_nextprime(DecimalText n, bool proved) {
  return number_theory::nextprime(n.text, proved);
}

std::expected<std::string, Nt> py_totient(DecimalText n) { return number_theory::totient(n.text); }

std::expected<std::int32_t, Nt> py_jacobi(DecimalText a, DecimalText n) {
  return number_theory::jacobi(a.text, n.text);
}

std::expected<std::string, Nt> py_nthroot_mod(DecimalText a, std::uint64_t k, DecimalText p) {
  return number_theory::nthroot_mod(a.text, k, p.text);
}

std::expected<std::string, Nt> py_discrete_log(DecimalText residue, DecimalText base,
                                               DecimalText modulus) {
  return number_theory::discrete_log(residue.text, base.text, modulus.text);
}

const Registrar kIsPrime{function<py_isprime, Gil::release>(
    "nt_isprime(n)", "Whether n is prime (FLINT's primality proof); n as an int or decimal text.\n\n"
    "Returns a bool. Raises NumberTheoryError (E-NT-001) for a text that is not a decimal\n"
    "integer.\n"
    "\n"
    ">>> vx.nt_isprime(\"97\")\n"
    "True")};
const Registrar kFactorInt{function<py_factorint, Gil::release>(
    "nt_factorint(n)",
    "(sign, [(prime, exponent), ...]) of n, the primes as decimal strs in ascending order.\n\n"
    "Raises NumberTheoryError: E-NT-001 for a text that is not a decimal integer, E-NT-002\n"
    "for n = 0; BudgetExceededError when a budget or a cancellation stopped it.\n"
    "\n"
    ">>> vx.nt_factorint(\"360\")\n"
    "(1, [('2', 3), ('3', 2), ('5', 1)])")};
const Registrar kNextPrime{function<py_nextprime, Gil::release>(
    "nt_nextprime(n, proved=True)",
    "The smallest prime above n as a decimal str; proved=False accepts a probable prime.\n\n"
    "Raises NumberTheoryError (E-NT-001) for a text that is not a decimal integer, and\n"
    "BudgetExceededError when a budget or a cancellation stopped the search.\n"
    "\n"
    ">>> vx.nt_nextprime(\"100\")\n"
    "'101'")};
const Registrar kTotient{function<py_totient, Gil::release>(
    "nt_totient(n)", "Euler's totient of n > 0 as a decimal str.\n\n"
    "Raises NumberTheoryError: E-NT-001 for a text that is not a decimal integer, E-NT-002\n"
    "for n <= 0; BudgetExceededError when a budget or a cancellation stopped it.\n"
    "\n"
    ">>> vx.nt_totient(\"36\")\n"
    "'12'")};
const Registrar kJacobi{
    function<py_jacobi, Gil::release>("nt_jacobi(a, n)", "The Jacobi symbol (a | n) for odd n > 1: -1, 0 or 1.\n\n"
    "Returns an int. Raises NumberTheoryError: E-NT-001 for a text that is not a decimal\n"
    "integer, E-NT-002 for an even n or n <= 1.\n"
    "\n"
    ">>> vx.nt_jacobi(\"2\", \"7\")\n"
    "1")};
const Registrar kNthRoot{function<py_nthroot_mod, Gil::release>(
    "nt_nthroot_mod(a, k, p)",
    "A k-th root of a modulo the prime p as a decimal str (k = 2, or gcd(k, p - 1) = 1).\n\n"
    "Raises NumberTheoryError: E-NT-001 for a text that is not a decimal integer, E-NT-003\n"
    "when a has no k-th root modulo p, E-NT-004 when p is not a prime.\n"
    "\n"
    ">>> vx.nt_nthroot_mod(\"4\", 2, \"7\")\n"
    "'2'")};
const Registrar kDiscreteLog{function<py_discrete_log, Gil::release>(
    "nt_discrete_log(residue, base, modulus)",
    "The smallest e >= 0 with base**e = residue modulo the prime modulus, as a decimal str.\n\n"
    "Raises NumberTheoryError: E-NT-001 for a text that is not a decimal integer, E-NT-003\n"
    "when residue is not a power of base, E-NT-004 when modulus is not a prime.\n"
    "\n"
    ">>> vx.nt_discrete_log(\"8\", \"2\", \"11\")\n"
    "'3'")};

// ============================================================ DirichletChi

TypeCell g_chi_type;

const DirichletChi& chi(PyObject* o) { return payload<DirichletChi>(o); }

PyObject* chi_type();

// Making the character factors the conductor, which can take as long as
// nt_factorint: it runs without the interpreter lock too.
std::expected<Instance<DirichletChi>, Nt> chi_new(PyTypeObject* type, DecimalText conductor) {
  auto made = DirichletChi::make(conductor.text);
  if (!made) return std::unexpected(std::move(made.error()));
  return Instance<DirichletChi>{type, std::move(*made)};
}

Ref chi_conductor(PyObject* self) { return new_str(chi(self).fmt()); }

std::int32_t chi_eval(PyObject* self, DecimalText n) {
  return value_or_raise(chi(self).eval(n.text));
}

PyObject* chi_repr(PyObject* self) {
  return guarded<PyObject*>(
      nullptr, [&] { return new_str(fmt::format("DirichletChi({})", chi(self).fmt())).release(); });
}

PyObject* make_chi_type() {
  constexpr std::string_view C = "DirichletChi";
  static PyGetSetDef getset[] = {
      {"conductor", &getter<chi_conductor>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "(conductor:int)",
                "The quadratic Dirichlet character n -> (n | q) of an odd, square-free "
                "conductor q >= 3.",
                sizeof(Boxed<DirichletChi>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<DirichletChi>))
      .slot(Py_tp_new, constructor<chi_new, Gil::release>("DirichletChi(conductor)"))
      .slot(Py_tp_str, reinterpret_cast<void*>(&chi_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&chi_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({method<chi_eval>(C, "eval($self, n)",
                                "The character at n: 0 when gcd(n, q) > 1, else -1 or 1.")});
  return cls.create();
}

PyObject* chi_type() { return g_chi_type.get(make_chi_type); }
const Registrar kChiClass{"DirichletChi", &chi_type};

}  // namespace
}  // namespace vortanix::py
