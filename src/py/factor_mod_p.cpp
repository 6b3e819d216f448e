// factor_univariate_mod_p and its result class UniPolyFactorModP.
#include "core/modular/factor_mod_p.hpp"

#include <variant>
#include <vector>

#include "py/bind/boxed.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// Filled by the first call of factor_mod_p_type().
TypeCell g_factor_mod_p_type;

// The object must be a UniPolyFactorModP, since its payload is read as that type.
const UniFactorModP& fmp(PyObject* o) { return payload<UniFactorModP>(o); }

// The unsigned conversion matters from 2^63 upwards, where a signed one would show a negative
// number.
Ref modulus_of(PyObject* self) { return check(PyLong_FromUnsignedLongLong(fmp(self).modulus)); }

// Builds new lists on each call, so a caller may change them without touching the stored
// factorisation. With the constant term first, the factor x + 2 reads [2, 1].
Ref factor_list(PyObject* self) {
  const auto& factors = fmp(self).factors;
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(factors.size())));
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto& coeffs = factors[i].first;
    Ref c = check(PyList_New(static_cast<Py_ssize_t>(coeffs.size())));
    // PyList_SetItem takes over a reference, hence the release(); check() throws before that if
    // the number could not be made.
    for (std::size_t j = 0; j < coeffs.size(); ++j)
      PyList_SetItem(c.get(), static_cast<Py_ssize_t>(j),
                     check(PyLong_FromUnsignedLongLong(coeffs[j])).release());
    Ref m = check(PyLong_FromUnsignedLongLong(factors[i].second));
    // The tuple holds its own references to c and m, whose local ones end with this round.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                   check(PyTuple_Pack(2, c.get(), m.get())).release());
  }
  return list;
}

PyObject* make_factor_mod_p_type() {
  constexpr std::string_view C = "UniPolyFactorModP";
  // Static because the type's attribute descriptors keep pointing into this table after the
  // function returns. The entry of nulls marks its end.
  static PyGetSetDef getset[] = {
      {"modulus", &getter<modulus_of>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "The factorisation of a univariate polynomial modulo a prime.",
                sizeof(Boxed<UniFactorModP>));
  // Python code can't construct an instance; they come from factor_univariate_mod_p.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<UniFactorModP>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_getset, getset);
  cls.methods({method<factor_list>(
      C, "factor_list($self)",
      "A new list of (coefficients, multiplicity): monic factors, constant term first.")});
  return cls.create();
}

PyObject* factor_mod_p_type() { return g_factor_mod_p_type.get(make_factor_mod_p_type); }
const Registrar kFactorModPClass{"UniPolyFactorModP", &factor_mod_p_type};

// A list item as a signed 64-bit int: the interpreter's TypeError or
// OverflowError otherwise.
std::int64_t item_i64(PyObject* item) {
  // Accepts any object with an index conversion and refuses a float, even 2.0, instead of
  // truncating it.
  Ref index(PyNumber_Index(item));
  if (!index) throw ErrorSet{};
  const long long v = PyLong_AsLongLong(index.get());
  // -1 is both a valid coefficient and the error marker, so the pending exception decides which
  // one it is.
  if (v == -1 && PyErr_Occurred()) throw ErrorSet{};
  return v;
}

// The coefficients, read after the modulus (its error comes first).
struct Coefficients {
  // A type of its own, so that the argument reader can be specialised for it and Late can put its
  // reading off.
  std::vector<std::int64_t> values;
};

}  // namespace

template <>
struct kit::From<Coefficients> {
  static Coefficients read(PyObject* coeffs, std::string_view, CallPools&) {
    Coefficients c;
    // Copies the whole sequence into C++ integers up front, so the factorisation needs no Python
    // object and can run without the interpreter lock. An item that is refused throws, and the
    // values read so far are freed with the vector.
    for (const Ref& item : sequence_arg(coeffs, "coeffs")) c.values.push_back(item_i64(item.get()));
    return c;
  }
};

namespace {

// Works on plain C++ values in and out. NewBoxed carries the result to where the lock is held
// again and a Python object can be made of it.
std::expected<NewBoxed<factor_mod_p_type, UniFactorModP>, FactorModPError>
py_factor_univariate_mod_p(Late<Coefficients> coeffs, std::uint64_t modulus) {
  auto f = factor_mod_p(coeffs->values, modulus);
  // Refusals by factor_mod_p, such as a modulus that is not prime, go back as values to be raised
  // later.
  if (!f) return std::unexpected(std::move(f.error()));
  return NewBoxed<factor_mod_p_type, UniFactorModP>{std::move(*f)};
}

// Gil::release fits because the function's body handles no Python object.
const Registrar kFactorModP{function<py_factor_univariate_mod_p, Gil::release>(
    "factor_univariate_mod_p(coeffs, modulus)",
    "The factorisation of c0 + c1*x + ... (64-bit coefficients) over the field of `modulus`\n"
    "elements, a prime; the leading coefficient is dropped.\n"
    "\n"
    "Returns a `UniPolyFactorModP`, whose `factor_list()` gives (coefficients, multiplicity)\n"
    "pairs of the monic factors. Raises `ModularError` (E-MOD-001) when `modulus` is not a prime,\n"
    "`FactorError` (E-POLY-008) for the zero polynomial and `OverflowError` for a coefficient\n"
    "past 64 bits.\n"
    "\n"
    ">>> vx.factor_univariate_mod_p([1, 0, 1], 2).factor_list()  # x**2 + 1 = (x + 1)**2 mod 2\n"
    "[([1, 1], 2)]")};

}  // namespace
}  // namespace vortanix::py
