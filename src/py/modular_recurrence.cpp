// ModularRecurrence and ModularEvaluation: P-recursive sequences evaluated
// modulo prime powers. Evaluations run without the interpreter lock: a far
// index takes as many steps, and the engine polls the budget and
// cancellation once per block of steps.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/mod_recurrence.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace mr = modular_recurrence;

// A sequence of signed 64-bit indices (not a str).
struct IndexList {
  // Indices stay exactly as the caller gave them, in the same order and with repeats.
  // sorted_distinct does the sorting later, because values_mod needs the original order to arrange
  // its answers.
  std::vector<std::int64_t> values;
};

namespace kit {
template <>
struct From<IndexList> {
  // Copies the whole Python sequence into a C++ vector, so the evaluation methods can later read
  // the indices without touching a Python object while the interpreter lock is released.
  static IndexList read(PyObject* o, std::string_view param, CallPools&) {
    // A str passes PySequence_Check, so it has to be ruled out by its own test. Sets and
    // generators fail the second test because they offer no access by position.
    if (PyUnicode_Check(o) != 0 || PySequence_Check(o) == 0)
      throw_conversion_error(param, o, "sequence of int");
    const Py_ssize_t n = PySequence_Size(o);
    // A negative size means that the object's own length method raised. That Python error is
    // already set, so ErrorSet only carries it out.
    if (n < 0) throw ErrorSet{};
    IndexList out;
    for (Py_ssize_t i = 0; i < n; ++i) {
      // The length was read once before the loop. If the sequence shrinks meanwhile, this call
      // fails with the Python error set, and the next line passes it on.
      Ref item{PySequence_GetItem(o, i)};
      if (!item) throw ErrorSet{};
      // The error for a bad element is given the parameter name only, not the position of the
      // element.
      out.values.push_back(arg_i64(item.get(), param));
    }
    return out;
  }
};
}  // namespace kit

namespace {

TypeCell g_recurrence_type;
TypeCell g_evaluation_type;
// Declared ahead because the NewEvaluation converter needs evaluation_type(), while both
// definitions have to follow the make_ functions near the end.
PyObject* recurrence_type();
PyObject* evaluation_type();

// Both accessors give const references into the Python object, so a result is usable only while
// that object is alive. Methods that run without the interpreter lock read the payload through
// them and cannot change it that way.
const mr::ModularRecurrence& rec(PyObject* o) { return payload<mr::ModularRecurrence>(o); }
const mr::ModularEvaluation& eval_of(PyObject* o) { return payload<mr::ModularEvaluation>(o); }

// Iterates `o`, calling f(item, index) for every element.
template <class F>
void for_each_item(PyObject* o, F&& f) {
  // Any iterable is accepted here, generators included, unlike IndexList, which insists on a
  // sequence. A generator is used up by the call.
  Ref it{PyObject_GetIter(o)};
  if (!it) throw ErrorSet{};
  std::size_t i = 0;
  while (PyObject* raw = PyIter_Next(it.get())) {
    // The Ref takes ownership before f runs, so the item is released even when f throws.
    Ref item{raw};
    f(item.get(), i++);
  }
  // PyIter_Next returns null both at the end and on an error. Without this test, an iterator that
  // raised halfway would pass for a shorter list.
  if (PyErr_Occurred() != nullptr) throw ErrorSet{};
}

// Reads one polynomial, with the item at position j becoming coefficient j. The name is used only
// in the error text: a float in the third place of the second polynomial is reported as
// coeffs[1][2].
std::vector<BigInt> integer_list(PyObject* o, const std::string& name) {
  std::vector<BigInt> out;
  for_each_item(o, [&](PyObject* item, std::size_t j) {
    // A non-int never reaches py_to_integer. The placeholder built for it is not used either,
    // since the condition below tests the type again before it looks at v.
    auto v = PyLong_Check(item) != 0 ? py_to_integer(item) : Converted<BigInt>{};
    if (PyLong_Check(item) == 0 || !v) {
      // A failed conversion may have left a Python error behind. It is cleared so that the
      // TypeError with the exact position takes its place.
      PyErr_Clear();
      throw_error(PyExc_TypeError,
                  fmt::format("{}[{}] must be an int; coefficient polynomials are over Z, so "
                              "clear denominators through the whole relation first",
                              name, j));
    }
    out.push_back(std::move(*v));
  });
  return out;
}

// Recognises a rational by its numerator and denominator attributes rather than by its type. An
// int has both, so 5 becomes (5, 1) and Fraction(3, 4) becomes (3, 4), while a float has neither
// and ends in the TypeError.
std::pair<BigInt, BigInt> exact_rational(PyObject* item, const std::string& name) {
  Ref num{PyObject_GetAttrString(item, "numerator")};
  // The denominator is looked up only if the numerator was found, so that no further attribute
  // lookup starts with a Python error pending.
  Ref den{num ? PyObject_GetAttrString(item, "denominator") : nullptr};
  if (!num || !den) {
    // The lookup error must be cleared before the type name is fetched, since that is another
    // Python call. If no name can be had, the message shows a question mark.
    PyErr_Clear();
    Ref type_name{PyType_GetName(Py_TYPE(item))};
    const char* tn = type_name ? PyUnicode_AsUTF8AndSize(type_name.get(), nullptr) : "?";
    throw_error(PyExc_TypeError,
                fmt::format("{} must be an exact rational (int or fractions.Fraction), got {}; a "
                            "float cannot be one, and evaluating a recurrence from rounded "
                            "initial values evaluates a different sequence",
                            name, tn != nullptr ? tn : "?"));
  }
  return {unwrap(py_to_integer(num.get())), unwrap(py_to_integer(den.get()))};
}

// Converts the three Python arguments and leaves the checks on the recurrence as a whole to
// make(). Bad elements leave by exception, whereas a recurrence that make() refuses comes back as
// a ModRecurrenceError value. The arguments are read in the order coeffs, rhs, initial, so with
// several bad ones the first in that order is reported.
std::expected<Instance<mr::ModularRecurrence>, ModRecurrenceError> recurrence_new(
    PyTypeObject* type, PyObject* coeffs, PyObject* initial, PyObject* rhs, std::int64_t start) {
  std::vector<std::vector<BigInt>> c;
  for_each_item(coeffs, [&](PyObject* item, std::size_t i) {
    c.push_back(integer_list(item, fmt::format("coeffs[{}]", i)));
  });
  std::vector<BigInt> b;
  // None and an empty list both leave b empty, which is how a homogeneous recurrence is written.
  if (rhs != Py_None) b = integer_list(rhs, "rhs");
  std::vector<std::pair<BigInt, BigInt>> init;
  for_each_item(initial, [&](PyObject* item, std::size_t i) {
    init.push_back(exact_rational(item, fmt::format("initial[{}]", i)));
  });
  auto made = mr::ModularRecurrence::make(std::move(c), std::move(init), std::move(b), start);
  if (!made) return std::unexpected(std::move(made.error()));
  // The instance is made with the type that the constructor was called on, not with
  // recurrence_type().
  return Instance<mr::ModularRecurrence>{type, std::move(*made)};
}

// Builds a new list on each call, so a caller who changes the result does not alter the
// recurrence. PyList_Append takes its own reference, and the local Ref drops its one at the end of
// each round.
Ref int_list(const std::vector<BigInt>& v) {
  Ref list{PyList_New(0)};
  if (!list) throw ErrorSet{};
  for (const BigInt& x : v) {
    Ref item = unwrap(integer_to_py(x));
    if (PyList_Append(list.get(), item.get()) != 0) throw ErrorSet{};
  }
  return list;
}

Ref recurrence_coeffs(PyObject* self) {
  Ref list{PyList_New(0)};
  if (!list) throw ErrorSet{};
  for (const auto& c : rec(self).coeffs()) {
    Ref item = int_list(c);
    if (PyList_Append(list.get(), item.get()) != 0) throw ErrorSet{};
  }
  return list;
}
Ref recurrence_rhs(PyObject* self) { return int_list(rec(self).rhs()); }
// The stored pairs are numerator and denominator, as exact_rational produced them. They are joined
// into a BigRat here, and rational_to_py chooses the Python form.
Ref recurrence_initial(PyObject* self) {
  Ref list{PyList_New(0)};
  if (!list) throw ErrorSet{};
  for (const auto& [u, w] : rec(self).initial()) {
    Ref item = unwrap(rational_to_py(BigRat{u, w}));
    if (PyList_Append(list.get(), item.get()) != 0) throw ErrorSet{};
  }
  return list;
}
std::uint64_t recurrence_order(PyObject* self) { return rec(self).order(); }
std::uint64_t recurrence_degree(PyObject* self) { return rec(self).degree(); }
std::int64_t recurrence_start(PyObject* self) { return rec(self).start(); }
bool recurrence_homogeneous(PyObject* self) { return rec(self).is_homogeneous(); }

// Runs with the interpreter lock released, so it takes and returns plain C++ values only. Failures
// travel back as the error value and not as a Python exception raised here.
std::expected<std::uint64_t, ModRecurrenceError> recurrence_value_mod(PyObject* self,
                                                                      std::int64_t n,
                                                                      std::uint64_t p,
                                                                      std::uint32_t k) {
  return rec(self).value_mod(n, p, k);
}

// The sorted distinct indices and, per requested index, its position there.
std::pair<std::vector<std::int64_t>, std::vector<std::size_t>> sorted_distinct(
    const std::vector<std::int64_t>& v) {
  // For the input 7, 3, 7 the copy becomes 3, 7 and the positions become 1, 0, 1. Sorting has to
  // come before unique, which removes only neighbouring repeats.
  std::vector<std::int64_t> s = v;
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  std::vector<std::size_t> pos;
  pos.reserve(v.size());
  // Each x came from the same list, so lower_bound finds x itself and the position is always a
  // valid index into s. An empty input gives two empty vectors.
  for (std::int64_t x : v)
    pos.push_back(static_cast<std::size_t>(std::lower_bound(s.begin(), s.end(), x) - s.begin()));
  return {std::move(s), std::move(pos)};
}

// Evaluates each distinct index once, then spreads the residues back over the request. The
// interpreter lock is released here, so the body must not create or change Python objects.
std::expected<std::vector<std::uint64_t>, ModRecurrenceError> recurrence_values_mod(
    PyObject* self, IndexList indices, std::uint64_t p, std::uint32_t k) {
  auto [sorted, pos] = sorted_distinct(indices.values);
  auto ev = rec(self).values_mod(sorted, p, k);
  if (!ev) return std::unexpected(std::move(ev.error()));
  std::vector<std::uint64_t> out;
  out.reserve(pos.size());
  // The residues follow the sorted distinct indices. If 3 and 7 gave residues 4 and 9, a request
  // for 7, 3, 7 with positions 1, 0, 1 returns 9, 4, 9.
  for (std::size_t i : pos) out.push_back(ev->residues[i]);
  return out;
}

// Carries a finished evaluation out of recurrence_evaluate as a plain C++ value. Its own type lets
// the converter below select the boxing, so the Python object is not made in the method body,
// where the lock is released.
struct NewEvaluation {
  mr::ModularEvaluation value;
};

}  // namespace

namespace kit {
// This has to stand before make_recurrence_type, where binding recurrence_evaluate uses the
// conversion. The unnamed namespace is closed and reopened because a specialisation must sit in a
// namespace that encloses its template.
template <>
struct To<NewEvaluation> {
  static Ref convert(NewEvaluation&& e) { return new_boxed(evaluation_type(), std::move(e.value)); }
};
}  // namespace kit

namespace {

std::expected<NewEvaluation, ModRecurrenceError> recurrence_evaluate(PyObject* self,
                                                                     IndexList indices,
                                                                     std::uint64_t p,
                                                                     std::uint32_t k) {
  // Only the sorted distinct indices are needed, since the result keeps their order. A request for
  // 7, 3, 7 therefore yields two residues, for 3 and then 7, where values_mod would give three.
  auto ev = rec(self).values_mod(sorted_distinct(indices.values).first, p, k);
  if (!ev) return std::unexpected(std::move(ev.error()));
  return NewEvaluation{std::move(*ev)};
}

PyObject* recurrence_repr(PyObject* self) {
  // Python calls this slot directly, and a C++ exception must not cross into the interpreter. The
  // guard returns null instead, and release() hands the new reference to the caller.
  return guarded<PyObject*>(nullptr, [&] {
    const auto& r = rec(self);
    return new_str(fmt::format("ModularRecurrence(order={}, degree={}, start={}, homogeneous={})",
                               r.order(), r.degree(), r.start(),
                               r.is_homogeneous() ? "true" : "false"))
        .release();
  });
}

PyObject* make_recurrence_type() {
  constexpr std::string_view C = "ModularRecurrence";
  ClassSpec cls(C, "(coeffs, initial, *, rhs=None, start=0)", "",
                sizeof(Boxed<mr::ModularRecurrence>));
  cls.doc_slot(class_doc(C));
  // The table is static because the type's attributes keep pointing into it after this function
  // returns. The null setters make the attributes read-only, and the all-null entry marks the end.
  static PyGetSetDef getset[] = {
      {"order", &getter<recurrence_order>, nullptr,
       "Recurrence order ``J``; ``len(coeffs()) == order + 1``.", nullptr},
      {"degree", &getter<recurrence_degree>, nullptr,
       "Largest degree of any coefficient polynomial, the right-hand side\nincluded.", nullptr},
      {"start", &getter<recurrence_start>, nullptr, "Index ``n`` that ``initial[0]`` belongs to.",
       nullptr},
      {"is_homogeneous", &getter<recurrence_homogeneous>, nullptr,
       "Whether ``b(n)`` is identically zero.", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // The size given above and the deallocator here must name the same payload type. Both str() and
  // repr() share one function.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<mr::ModularRecurrence>))
      .slot(Py_tp_new,
            constructor<recurrence_new>("ModularRecurrence(coeffs, initial, *, rhs=None, start=0)"))
      .slot(Py_tp_str, reinterpret_cast<void*>(&recurrence_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&recurrence_repr))
      .slot(Py_tp_getset, getset);
  // Only the three evaluation methods release the interpreter lock. The coeffs, rhs and initial
  // methods build Python lists in their bodies and must keep it.
  cls.methods({
      method<recurrence_coeffs>(
          C, "coeffs($self)", "``[a_0, …, a_J]``, each a list of exact ints, lowest degree first."),
      method<recurrence_rhs>(
          C, "rhs($self)",
          "``b(n)`` as a list of exact ints, lowest degree first; ``[]`` when\nhomogeneous."),
      method<recurrence_initial>(
          C, "initial($self)",
          "``[S(start), …, S(start+J-1)]`` as ints or :class:`fractions.Fraction`."),
      method<recurrence_value_mod, Gil::release>(
          C, "value_mod($self, n, p, k)",
          "S(n) mod p**k, computed from the recurrence without ever forming S(n) over the "
          "integers. Raises HolonomicError E-HOLO-006 when p**k is not a supported modulus, "
          "E-HOLO-007 when a step does not determine the next term as a p-adic integer, and "
          "E-HOLO-008 when the working precision the singular steps demand is past the "
          "machine-word backend."),
      method<recurrence_values_mod, Gil::release>(
          C, "values_mod($self, indices, p, k)",
          "S(n) mod p**k for every n of indices: they are sorted internally, evaluated in one "
          "forward pass to the largest of them, and the residues come back in the order they "
          "were asked for."),
      method<recurrence_evaluate, Gil::release>(
          C, "evaluate($self, indices, p, k)",
          "Like values_mod, as a ModularEvaluation with the precision accounting; its residues "
          "follow the sorted distinct indices."),
  });
  return cls.create();
}

// Returned by value, so the list a caller receives is separate from the stored evaluation.
std::vector<std::uint64_t> evaluation_residues(PyObject* self) { return eval_of(self).residues; }
std::vector<std::int64_t> evaluation_singular(PyObject* self) {
  return eval_of(self).singular_indices;
}
std::uint64_t evaluation_prime(PyObject* self) { return eval_of(self).prime; }
std::uint64_t evaluation_precision(PyObject* self) { return eval_of(self).precision; }
std::uint64_t evaluation_working(PyObject* self) { return eval_of(self).working_precision; }
std::uint64_t evaluation_modulus(PyObject* self) { return eval_of(self).modulus; }
std::uint64_t evaluation_n_singular(PyObject* self) { return eval_of(self).n_singular; }
std::uint64_t evaluation_steps(PyObject* self) { return eval_of(self).steps; }

// Every residue is printed, so the text grows with the number of distinct indices. The modulus and
// the singular indices are left out.
PyObject* evaluation_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& e = eval_of(self);
    return new_str(
               fmt::format(
                   "ModularEvaluation(residues=[{}], prime={}, precision={}, working_precision={}, "
                   "n_singular={}, steps={})",
                   fmt::join(e.residues, ", "), e.prime, e.precision, e.working_precision,
                   e.n_singular, e.steps))
        .release();
  });
}

PyObject* make_evaluation_type() {
  constexpr std::string_view C = "ModularEvaluation";
  ClassSpec cls(C, "", "", sizeof(Boxed<mr::ModularEvaluation>));
  cls.doc_slot(class_doc(C));
  // Static for the same reason as the recurrence table. The two vectors, residues and singular
  // indices, are methods instead of attributes, because each call copies them.
  static PyGetSetDef getset[] = {
      {"prime", &getter<evaluation_prime>, nullptr, "The prime the evaluation ran at.", nullptr},
      {"precision", &getter<evaluation_precision>, nullptr,
       "``k`` — the precision that was asked for, and delivered.", nullptr},
      {"working_precision", &getter<evaluation_working>, nullptr,
       "``K >= k`` — the precision the forward pass actually ran at. working_precision - "
       "precision is the p-adic precision lost to singular steps, 0 when the leading "
       "coefficient is a unit throughout.",
       nullptr},
      {"modulus", &getter<evaluation_modulus>, nullptr, "``p**k``.", nullptr},
      {"n_singular", &getter<evaluation_n_singular>, nullptr,
       "How many singular steps there were, in total.", nullptr},
      {"steps", &getter<evaluation_steps>, nullptr, "How many forward steps the evaluation took.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // Calling the class from Python goes to no_constructor. Instances are boxed from the result of
  // evaluate() through NewEvaluation.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<mr::ModularEvaluation>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&evaluation_repr))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&evaluation_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<evaluation_residues>(C, "residues($self)",
                                  "The residues, one per requested index, each in ``[0, p**k)``."),
      method<evaluation_singular>(
          C, "singular_indices($self)",
          "Indices ``n`` where ``p`` divides the leading coefficient ``a_J(n)``.\n\n"
          "Truncated to the first 64; n_singular holds the full count."),
  });
  return cls.create();
}

// Each cell is paired with the function that builds its type. Code that needs the type should come
// through here and not call the make_ function, which creates a new type each time.
PyObject* recurrence_type() { return g_recurrence_type.get(make_recurrence_type); }
PyObject* evaluation_type() { return g_evaluation_type.get(make_evaluation_type); }
// Registers the name with the address of the accessor, so no Python type is built during static
// initialisation. Module start-up calls the accessor later. The same name must also stand in the
// kNames table of module.cpp, or start-up stops with a fault.
const Registrar kRecurrenceClass{"ModularRecurrence", &recurrence_type};
const Registrar kEvaluationClass{"ModularEvaluation", &evaluation_type};

}  // namespace
}  // namespace vortanix::py
