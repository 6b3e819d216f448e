// Number theory on integers of any size: the nt_* functions and DirichletChi.
// Integer arguments are read from their str() text, so ints, strs and any
// object whose text is a decimal integer all work.
#include "core/modular/number_theory.hpp"

#include <fmt/format.h>

#include <string>

#include "py/errors.hpp"
#include "py/poly.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// str(obj) as UTF-8; an exception of the object's own __str__ propagates.
std::string text_of(PyObject* obj) {
  Ref s(PyObject_Str(obj));
  if (!s) throw ErrorSet{};
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s.get(), &size);
  if (data == nullptr) throw ErrorSet{};
  return std::string(data, static_cast<std::size_t>(size));
}

bool py_isprime(PyObject* n) { return value_or_raise(number_theory::isprime(text_of(n))); }

Ref py_factorint(PyObject* n) {
  const IntegerFactorization f = value_or_raise(number_theory::factorint(text_of(n)));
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

std::string py_nextprime(PyObject* n, bool proved) {
  return value_or_raise(number_theory::nextprime(text_of(n), proved));
}

std::string py_totient(PyObject* n) { return value_or_raise(number_theory::totient(text_of(n))); }

std::int32_t py_jacobi(PyObject* a, PyObject* n) {
  const std::string at = text_of(a);
  return value_or_raise(number_theory::jacobi(at, text_of(n)));
}

std::string py_nthroot_mod(PyObject* a, std::uint64_t k, PyObject* p) {
  const std::string at = text_of(a);
  return value_or_raise(number_theory::nthroot_mod(at, k, text_of(p)));
}

std::string py_discrete_log(PyObject* residue, PyObject* base, PyObject* modulus) {
  const std::string r = text_of(residue);
  const std::string b = text_of(base);
  const std::string m = text_of(modulus);
  return value_or_raise(number_theory::discrete_log(r, b, m));
}

const Registrar kIsPrime{function<py_isprime>(
    "nt_isprime(n)", "Whether n is prime (FLINT's primality proof); n as an int or decimal text.")};
const Registrar kFactorInt{function<py_factorint>(
    "nt_factorint(n)",
    "(sign, [(prime, exponent), ...]) of n, the primes as decimal strs in ascending order.")};
const Registrar kNextPrime{function<py_nextprime>(
    "nt_nextprime(n, proved=True)",
    "The smallest prime above n as a decimal str; proved=False accepts a probable prime.")};
const Registrar kTotient{
    function<py_totient>("nt_totient(n)", "Euler's totient of n > 0 as a decimal str.")};
const Registrar kJacobi{
    function<py_jacobi>("nt_jacobi(a, n)", "The Jacobi symbol (a | n) for odd n > 1: -1, 0 or 1.")};
const Registrar kNthRoot{function<py_nthroot_mod>(
    "nt_nthroot_mod(a, k, p)",
    "A k-th root of a modulo the prime p as a decimal str (k = 2, or gcd(k, p - 1) = 1).")};
const Registrar kDiscreteLog{function<py_discrete_log>(
    "nt_discrete_log(residue, base, modulus)",
    "The smallest e >= 0 with base**e = residue modulo the prime modulus, as a decimal str.")};

// ============================================================ DirichletChi

TypeCell g_chi_type;

const DirichletChi& chi(PyObject* o) { return payload<DirichletChi>(o); }

PyObject* chi_type();

Ref chi_new(PyTypeObject*, PyObject* conductor) {
  return new_boxed(chi_type(), value_or_raise(DirichletChi::make(text_of(conductor))));
}

Ref chi_conductor(PyObject* self) { return new_str(chi(self).fmt()); }

std::int32_t chi_eval(PyObject* self, PyObject* n) {
  return value_or_raise(chi(self).eval(text_of(n)));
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
      .slot(Py_tp_new, constructor<chi_new>("DirichletChi(conductor)"))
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
