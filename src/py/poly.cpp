// UniPoly, MultiPoly and their factorisation results.
#include "py/poly.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/exceptions.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

Ref integer_ref(const BigInt& n) { return unwrap(integer_to_py(n)); }

// Only the status depends on holds; the other entries are constant, and lean_checked is False
// whatever the outcome.
Ref verification_dict(bool holds) {
  Ref d = check(PyDict_New());
  // PyDict_SetItemString takes its own reference to the value, so the temporary strings passed
  // below may be freed at the end of each statement.
  auto put = [&](const char* key, PyObject* value) {
    if (PyDict_SetItemString(d.get(), key, value) < 0) throw ErrorSet{};
  };
  put("status", new_str(holds ? "exactly_verified" : "unverified").get());
  put("evidence", new_str("factor_product").get());
  put("method", new_str("in_kernel_exact_reconstruction").get());
  put("lean_checked", Py_False);
  return d;
}

// A list of (factor, multiplicity) tuples.
template <class Pairs, class Wrap>
Ref factor_pairs(const Pairs& pairs, Wrap wrap) {
  // The list starts with empty slots, and the loop must fill every one before the list reaches
  // Python code. If wrap throws halfway, dropping a partly filled list is still allowed.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Ref f = wrap(pairs[i].first);
    Ref m = check(PyLong_FromUnsignedLong(pairs[i].second));
    // PyList_SetItem takes over the reference, hence release(). PyTuple_Pack does not, so f and m
    // free their own.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                   check(PyTuple_Pack(2, f.get(), m.get())).release());
  }
  return list;
}

// ============================================================ UniPoly

TypeCell g_unipoly_type;

// A zero divisor has no pseudo-quotient; lc(b)^d scales every coefficient of
// a, so its size is bounded before FLINT allocates it.
std::optional<FlintPseudoDivRem> checked_pseudo_divrem(const UniPoly& a, const UniPoly& b) {
  // Tested first, because the bound below uses the divisor's degree and leading coefficient.
  if (b.is_zero())
    throw_error(PyExc_ZeroDivisionError, "polynomial pseudo-division by the zero polynomial");
  // The largest number of division steps, and so the exponent of lc(b) in the scaling. Degrees 5
  // and 2 give d = 4; a 10-bit leading coefficient then adds up to 40 bits to each coefficient.
  // When a has the lower degree, d is at most 0 and nothing is scaled.
  const std::int64_t d = a.degree() - b.degree() + 1;
  if (d > 0) {
    // The product is formed in 128 bits, because two 64-bit factors could wrap around and slip
    // under the limit.
    const unsigned __int128 bits =
        static_cast<unsigned __int128>(d) * b.leading_coeff().bit_length();
    // Clamps to one past the limit, so the value fits the 64-bit field of the error and still
    // compares as too large.
    const std::uint64_t capped =
        bits > support::kMaxBits ? support::kMaxBits + 1 : static_cast<std::uint64_t>(bits);
    if (capped > support::kMaxBits)
      raise_and_throw(BudgetError(BudgetError::StepLimit{support::kMaxBits, capped}));
  }
  return FlintPoly::pseudo_divrem(a.poly, b.poly);
}

Ref uni_from_symbolic(CheckedExpr expr, VarExpr var) {
  // An expression that is not a polynomial in var with integer coefficients comes back as an error
  // value, which value_or_raise turns into the Python exception.
  return new_unipoly(value_or_raise(UniPoly::from_symbolic(expr.id, var.id, expr.pool)));
}

// One coefficient of from_coefficients: a 64-bit int (bool and __index__
// included), else an Integer Expr of var's pool that fits 64 bits.
std::int64_t coefficient_at(PyObject* item, std::size_t i, const Expr& var) {
  // Tries the integer protocol first. Failure leaves a null reference and a pending Python error,
  // which is cleared further down before the expression case.
  if (Ref index{PyNumber_Index(item)}) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // -1 is both a valid coefficient and the error return, so the pending error has to be
    // consulted to tell them apart. An int outside 64 bits sets overflow and falls through to the
    // tests below.
    if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return v;
  }
  // Without this, the calls below would run, and might return successfully, with a stale exception
  // still set.
  PyErr_Clear();
  if (is_expr(item)) {
    // The id is looked up in var's pool next, where an id from another pool could denote a
    // different expression.
    if (expr_pool_object(item) != var.pool_obj) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    // A null view means the expression is not an integer literal.
    const BigInt* n = var.pool.integer_view(expr_id(item));
    if (n == nullptr)
      throw_error(PyExc_TypeError,
                  fmt::format("UniPoly.from_coefficients: coefficient at index {} is not an "
                              "integer expression",
                              i));
    // Checked before to_i64, since the coefficients are collected as 64-bit values.
    if (!n->fits_i64())
      throw_error(
          PyExc_OverflowError,
          fmt::format("UniPoly.from_coefficients: coefficient at index {} overflows i64", i));
    return n->to_i64();
  }
  throw_error(PyExc_TypeError,
              fmt::format("UniPoly.from_coefficients: coefficient at index {} must be int or "
                          "integer Expr",
                          i));
}

Ref uni_from_coefficients(PyObject* coefficients, VarExpr var) {
  // The items are held as references for the whole loop, because a coefficient's __index__ may run
  // Python code that changes the original sequence.
  const std::vector<Ref> items = sequence_arg(coefficients, "coefficients");
  std::vector<std::int64_t> values;
  values.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    values.push_back(coefficient_at(items[i].get(), i, var));
  // The position is the exponent: [1, 0, 3] over x is 1 + 3*x^2.
  return new_unipoly(UniPoly(FlintPoly::from_coefficients(values), var.id));
}

std::vector<BigInt> uni_coefficients(PyObject* self) { return unipoly_of(self).coefficients(); }

Ref uni_gcd(PyObject* self, UniPolyArg other) {
  auto g = UniPoly::gcd(unipoly_of(self), other.get());
  // No value comes back when the two polynomials are in different variables.
  if (!g) throw_error(PyExc_ValueError, "gcd: variable mismatch");
  return new_unipoly(std::move(*g));
}

// Keeps the polynomial that was factored next to its factors, so that the verification attribute
// can compare their product with it later.
struct UniFactorData {
  UniPolyFactorization factors;
  UniPoly factored;
};
// Declared early because the return type of uni_factor_z takes this function as a template
// argument.
PyObject* uni_factor_type();
// After the factorisation class.
std::expected<NewBoxed<uni_factor_type, UniFactorData>, FlintFactorError> uni_factor_z(
    Held<UniPolyData> self);

Ref uni_leading_coeff(PyObject* self) { return integer_ref(unipoly_of(self).leading_coeff()); }
Ref uni_degree(PyObject* self) { return check(PyLong_FromLongLong(unipoly_of(self).degree())); }
Ref uni_is_zero(PyObject* self) {
  return Ref::borrow(unipoly_of(self).is_zero() ? Py_True : Py_False);
}

// Called straight from a type slot, so guarded must stop C++ exceptions from reaching the
// interpreter.
PyObject* uni_str(PyObject* self) {
  return guarded<PyObject*>(nullptr,
                            [&] { return new_str(unipoly_of(self).to_string()).release(); });
}
PyObject* uni_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("UniPoly({})", unipoly_of(self).to_string())).release();
  });
}

// A compile-time choice: each arithmetic slot of the type gets its own instance of uni_binary.
enum class UniOp { add, sub, mul, rem, floordiv };

template <UniOp Op>
PyObject* uni_binary(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // Python calls these slots with the polynomial on either side, so both operands are tested.
    // NotImplemented lets it try the other operand's type and raise TypeError if that fails too.
    if (!is_unipoly(left) || !is_unipoly(right)) Py_RETURN_NOTIMPLEMENTED;
    const UniPoly& a = unipoly_of(left);
    const UniPoly& b = unipoly_of(right);
    if constexpr (Op == UniOp::add) {
      return new_unipoly(UniPoly::add(a, b)).release();
    } else if constexpr (Op == UniOp::sub) {
      return new_unipoly(UniPoly::sub(a, b)).release();
    } else if constexpr (Op == UniOp::mul) {
      return new_unipoly(UniPoly::mul(a, b)).release();
    } else {
      constexpr std::string_view sym = Op == UniOp::rem ? "%" : "//";
      // The division helper looks at degrees and coefficients only, so the variables have to be
      // compared here.
      if (a.var != b.var) throw_error(PyExc_ValueError, fmt::format("{}: variable mismatch", sym));
      // Integer coefficients cannot always be divided exactly, so a is first scaled by a power of
      // lc(b). For x^2 and 2*x + 1 that gives 4*x^2 = (2*x - 1)*(2*x + 1) + 1, so // returns 2*x -
      // 1 and % returns 1.
      auto qr = checked_pseudo_divrem(a, b);
      // The zero divisor was already raised inside the helper, so an empty result at this point is
      // an internal error and not a user's mistake.
      if (!qr) internal_fault("UniPoly: pseudo-division of a nonzero divisor failed");
      // Both parts are computed for either operator; only the requested one is moved into the
      // result.
      FlintPoly& part = Op == UniOp::rem ? qr->remainder : qr->quotient;
      return new_unipoly(UniPoly(std::move(part), a.var)).release();
    }
  });
}

// The exponent must be an int in 0 .. 2^32 - 1; anything else is not ours to
// answer. The modulus of three-argument pow is ignored.
PyObject* uni_power(PyObject* base, PyObject* exp, PyObject*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (!is_unipoly(base)) Py_RETURN_NOTIMPLEMENTED;
    // Accepts any object with __index__, so bool works as an exponent and float does not.
    Ref index(PyNumber_Index(exp));
    if (!index) {
      // The pending error must go before NotImplemented is returned; Python treats a non-null
      // result with an exception set as a SystemError.
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
    const unsigned long long e = PyLong_AsUnsignedLongLong(index.get());
    // A negative exponent, or one beyond 64 bits, sets a Python error in the conversion; one
    // between 2^32 and 2^64 converts but fails the range test. So p ** -1 ends as Python's own
    // TypeError.
    if (PyErr_Occurred() || e > UINT32_MAX) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
    // The power can still fail for an exponent in range, and value_or_raise reports that as an
    // exception.
    return new_unipoly(value_or_raise(unipoly_of(base).pow(static_cast<std::uint32_t>(e))))
        .release();
  });
}

PyObject* make_unipoly_type() {
  constexpr std::string_view C = "UniPoly";
  // Static storage is required, because the type's descriptors refer to these entries for as long
  // as it exists.
  static PyGetSetDef getset[] = {
      {"leading_coeff", &getter<uni_leading_coeff>, nullptr, nullptr, nullptr},
      {"degree", &getter<uni_degree>, nullptr, nullptr, nullptr},
      {"is_zero", &getter<uni_is_zero>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "A univariate polynomial with integer coefficients of any size.",
                sizeof(Boxed<UniPolyData>));
  // The payload type named here must match the instance size above and what new_unipoly boxes.
  // Blocking tp_new leaves the factory functions as the way to obtain an instance.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<UniPolyData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&uni_str))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&uni_repr))
      .slot(Py_tp_getset, getset)
      .slot(Py_nb_add, reinterpret_cast<void*>(&uni_binary<UniOp::add>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&uni_binary<UniOp::sub>))
      .slot(Py_nb_multiply, reinterpret_cast<void*>(&uni_binary<UniOp::mul>))
      .slot(Py_nb_remainder, reinterpret_cast<void*>(&uni_binary<UniOp::rem>))
      .slot(Py_nb_floor_divide, reinterpret_cast<void*>(&uni_binary<UniOp::floordiv>))
      .slot(Py_nb_power, reinterpret_cast<void*>(&uni_power));
  cls.methods({
      static_method<uni_from_symbolic>(
          C, "from_symbolic(expr, var)",
          "The polynomial in `var` that `expr` denotes; ConversionError when it is not one\n"
          "with integer coefficients."),
      static_method<uni_from_coefficients>(
          C, "from_coefficients(coefficients, var)",
          "The polynomial with the given 64-bit coefficients, constant term first."),
      method<uni_coefficients>(C, "coefficients($self)",
                               "The coefficients as exact ints, constant term first."),
      method<uni_gcd>(C, "gcd($self, other)", "The gcd over the integers."),
      method<uni_factor_z, Gil::release>(C, "factor_z($self)",
                                         "The factorisation over the integers."),
  });
  return cls.create();
}

const Registrar kUniPolyClass{"UniPoly", &unipoly_type};

// ============================================================ UniPolyFactorization

TypeCell g_uni_factor_type;

Ref uni_factor_unit(PyObject* self) {
  return new_str(payload<UniFactorData>(self).factors.unit.to_string());
}
Ref uni_factor_verification(PyObject* self) {
  // The check is repeated at every read of the attribute; nothing is cached in the payload.
  const UniFactorData& d = payload<UniFactorData>(self);
  return verification_dict(d.factors.verification(d.factored));
}
Ref uni_factor_list(PyObject* self) {
  // Each factor is cloned into its own object, so the returned list does not depend on the
  // factorisation staying alive.
  return factor_pairs(payload<UniFactorData>(self).factors.factors,
                      [](const UniPoly& p) { return new_unipoly(p.clone()); });
}

PyObject* make_uni_factor_type() {
  constexpr std::string_view C = "UniPolyFactorization";
  static PyGetSetDef getset[] = {
      {"unit", &getter<uni_factor_unit>, nullptr, nullptr, nullptr},
      {"verification", &getter<uni_factor_verification>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<UniFactorData>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<UniFactorData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_getset, getset);
  cls.methods({method<uni_factor_list>(C, "factor_list($self)",
                                       "A new list of (UniPoly, multiplicity) pairs.")});
  return cls.create();
}

PyObject* uni_factor_type() { return g_uni_factor_type.get(make_uni_factor_type); }
const Registrar kUniFactorClass{"UniPolyFactorization", &uni_factor_type};

// Registered with Gil::release, so it must not create Python objects or raise. It returns plain
// C++ data or the error, and the binding layer turns either into its Python form once the lock is
// held again.
std::expected<NewBoxed<uni_factor_type, UniFactorData>, FlintFactorError> uni_factor_z(
    Held<UniPolyData> self) {
  const UniPoly& p = self.value.poly;
  auto f = p.factor_z();
  if (!f) return std::unexpected(std::move(f.error()));
  // The input is cloned because self still belongs to a live Python object and cannot be moved
  // from.
  return NewBoxed<uni_factor_type, UniFactorData>{UniFactorData{std::move(*f), p.clone()}};
}

// ============================================================ MultiPoly

TypeCell g_multipoly_type;

MultiPolyData& mp(PyObject* o) { return payload<MultiPolyData>(o); }

// The order of ids fixes the exponent positions of the result, and arithmetic later insists on
// matching variable lists. Passing vars explicitly is how two expressions with different free
// symbols get compatible polynomials.
Ref multi_from_symbolic(CheckedExpr expr, std::optional<std::vector<Expr>> vars) {
  std::vector<ExprId> ids;
  // Tests for presence and not for emptiness: an empty list means "no variables", while None
  // selects the free symbols.
  if (vars) {
    ids.reserve(vars->size());
    for (const Expr& v : *vars) ids.push_back(v.id);
  } else {
    ids = multipoly::sorted_free_symbols(expr.id, expr.pool);
  }
  MultiPoly p = value_or_raise(MultiPoly::from_symbolic(expr.id, std::move(ids), expr.pool));
  // The pool travels with the polynomial so that str() can show variable names.
  return new_multipoly(std::move(p), Ref::borrow(expr.pool_obj));
}

Ref multi_is_zero(PyObject* self) {
  return Ref::borrow(mp(self).poly.is_zero() ? Py_True : Py_False);
}
Ref multi_total_degree(PyObject* self) {
  return check(PyLong_FromUnsignedLongLong(mp(self).poly.total_degree()));
}
std::string multi_integer_content(PyObject* self) {
  return mp(self).poly.integer_content().to_string();
}
Ref multi_primitive_part(PyObject* self) {
  // Dividing out the content does not change the variables, so the same pool is passed on.
  return new_multipoly(mp(self).poly.primitive_part(), mp(self).pool);
}

// A result of two operands prints with the left one's pool, else the right's.
Ref pool_of_pair(PyObject* left, PyObject* right) {
  // Either side may lack a pool, as the polynomials from multi_factor_list do. If both lack one,
  // the result has none either and prints without names.
  return mp(left).pool ? mp(left).pool : mp(right).pool;
}

Ref multi_gcd(PyObject* self, MultiPolyArg other) {
  auto g = MultiPoly::gcd(mp(self).poly, other.get().poly);
  // One message covers both reasons for a missing result, because the engine does not tell them
  // apart here.
  if (!g) throw_error(PyExc_ValueError, "gcd: incompatible variable lists or zero polynomial");
  return new_multipoly(std::move(*g), pool_of_pair(self, other.obj));
}

// Holds the factors together with the input they came from, which verification needs. No pool is
// stored, so the factors handed out later carry none.
struct MultiFactorData {
  MultiPolyFactorization factors;
  MultiPoly factored;
};
PyObject* multi_factor_type();
// After the factorisation class.
std::expected<NewBoxed<multi_factor_type, MultiFactorData>, FlintFactorError> multi_factor_z(
    Held<MultiPolyData> self);

PyObject* multi_str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const MultiPolyData& d = mp(self);
    // Without a pool the variable ids cannot be resolved to names, so the plain format is used.
    return new_str(d.pool ? d.poly.fmt_with_names(pool_of(d.pool.get())) : d.poly.fmt()).release();
  });
}
PyObject* multi_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    // Uses the plain format even when a pool is present, so repr() and str() of the same object
    // can differ.
    return new_str(fmt::format("MultiPoly({})", mp(self).poly.fmt())).release();
  });
}

enum class MultiOp { add, sub, mul };

template <MultiOp Op>
PyObject* multi_binary(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (!is_multipoly(left) || !is_multipoly(right)) Py_RETURN_NOTIMPLEMENTED;
    const MultiPoly& a = mp(left).poly;
    const MultiPoly& b = mp(right).poly;
    // Exponents are stored by position: (1, 0) means x over [x, y] but y over [y, x]. Combining
    // terms from different lists would mix up variables.
    if (!MultiPoly::same_vars(a.vars, b.vars))
      throw_error(PyExc_ValueError, "MultiPoly arithmetic requires matching variable lists");
    // The lambda lets each operator initialise r in one step. Only multiplication reports failure,
    // which value_or_raise turns into an exception.
    MultiPoly r = [&]() -> MultiPoly {
      if constexpr (Op == MultiOp::add) {
        return MultiPoly::add(a, b);
      } else if constexpr (Op == MultiOp::sub) {
        return MultiPoly::sub(a, b);
      } else {
        return value_or_raise(MultiPoly::mul(a, b));
      }
    }();
    return new_multipoly(std::move(r), pool_of_pair(left, right)).release();
  });
}

PyObject* make_multipoly_type() {
  constexpr std::string_view C = "MultiPoly";
  // Must outlive this function, since the type's descriptors point into the array.
  static PyGetSetDef getset[] = {
      {"is_zero", &getter<multi_is_zero>, nullptr, nullptr, nullptr},
      {"total_degree", &getter<multi_total_degree>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "A sparse multivariate polynomial with integer coefficients of any size.",
                sizeof(Boxed<MultiPolyData>));
  // As for UniPoly, the payload type has to agree in the size, the deallocator and new_multipoly.
  // There are no remainder or floor division slots, so Python raises TypeError for % and //.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<MultiPolyData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&multi_str))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&multi_repr))
      .slot(Py_tp_getset, getset)
      .slot(Py_nb_add, reinterpret_cast<void*>(&multi_binary<MultiOp::add>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&multi_binary<MultiOp::sub>))
      .slot(Py_nb_multiply, reinterpret_cast<void*>(&multi_binary<MultiOp::mul>));
  cls.methods({
      static_method<multi_from_symbolic>(
          C, "from_symbolic(expr, vars=None)",
          "The polynomial that `expr` denotes over `vars` (default: its free symbols in\n"
          "creation order); ConversionError when it is not one with integer coefficients."),
      method<multi_integer_content>(C, "integer_content($self)",
                                    "The gcd of the coefficients, as a decimal str."),
      method<multi_primitive_part>(C, "primitive_part($self)",
                                   "The polynomial divided by its integer content."),
      method<multi_gcd>(C, "gcd($self, other)", "The gcd over the integers."),
      method<multi_factor_z, Gil::release>(C, "factor_z($self)",
                                           "The factorisation over the integers."),
  });
  return cls.create();
}

const Registrar kMultiPolyClass{"MultiPoly", &multipoly_type};

// ============================================================ MultiPolyFactorization

TypeCell g_multi_factor_type;

Ref multi_factor_unit(PyObject* self) {
  return new_str(payload<MultiFactorData>(self).factors.unit.to_string());
}
Ref multi_factor_verification(PyObject* self) {
  const MultiFactorData& d = payload<MultiFactorData>(self);
  // Recomputed at each read from the stored factors and the stored input.
  return verification_dict(multipoly::verify_factorization(d.factors, d.factored));
}
Ref multi_factor_list(PyObject* self) {
  // The empty Ref means the factors print without variable names, and pool_of_pair then takes the
  // name source from the other operand when they are combined with a named polynomial.
  return factor_pairs(payload<MultiFactorData>(self).factors.factors,
                      [](const MultiPoly& p) { return new_multipoly(p, Ref()); });
}

PyObject* make_multi_factor_type() {
  constexpr std::string_view C = "MultiPolyFactorization";
  static PyGetSetDef getset[] = {
      {"unit", &getter<multi_factor_unit>, nullptr, nullptr, nullptr},
      {"verification", &getter<multi_factor_verification>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "", sizeof(Boxed<MultiFactorData>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<MultiFactorData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_getset, getset);
  cls.methods({method<multi_factor_list>(C, "factor_list($self)",
                                         "A new list of (MultiPoly, multiplicity) pairs.")});
  return cls.create();
}

PyObject* multi_factor_type() { return g_multi_factor_type.get(make_multi_factor_type); }
const Registrar kMultiFactorClass{"MultiPolyFactorization", &multi_factor_type};

// Runs without the interpreter lock under the same rule as uni_factor_z: C++ values in and out,
// with the result boxed afterwards. The input's pool reference is not copied, which would touch a
// reference count.
std::expected<NewBoxed<multi_factor_type, MultiFactorData>, FlintFactorError> multi_factor_z(
    Held<MultiPolyData> self) {
  const MultiPoly& p = self.value.poly;
  auto f = p.factor_z();
  if (!f) return std::unexpected(std::move(f.error()));
  // Copies the input polynomial into the result, leaving the one owned by self untouched.
  return NewBoxed<multi_factor_type, MultiFactorData>{MultiFactorData{std::move(*f), p}};
}

}  // namespace

// ------------------------------------------------------------ public

PyObject* unipoly_type() { return g_unipoly_type.get(make_unipoly_type); }
// Goes through the cell so that every caller gets the same type object; the type tests rely on
// that identity.
PyObject* multipoly_type() { return g_multipoly_type.get(make_multipoly_type); }
bool is_unipoly(PyObject* o) { return g_unipoly_type.holds(o); }
bool is_multipoly(PyObject* o) { return g_multipoly_type.holds(o); }

Ref new_unipoly(UniPoly p) { return new_boxed(unipoly_type(), UniPolyData{std::move(p)}); }
// pool may be empty, which limits printing to the plain format. The reference is taken by value
// and moved into the payload, so the object keeps its pool alive.
Ref new_multipoly(MultiPoly p, Ref pool) {
  return new_boxed(multipoly_type(), MultiPolyData{std::move(p), std::move(pool)});
}

}  // namespace vortanix::py
