/*
 * Creates the exception classes on demand and hands them out through a getter for each class, a
 * table indexed by ExceptionKind and a module-level __getattr__ for the qualified names. The
 * table, the kind check and the registrars expand from VX_EXCEPTION_CLASSES, while the getter
 * definitions are listed by hand, so a new class needs an entry in both places.
 */
#include "py/exceptions.hpp"

#include <iterator>
#include <string_view>

#include "core/kernel/errors.hpp"
#include "core/kernel/fault.hpp"
#include "py/bind/bind.hpp"
#include "py/registry.hpp"

namespace vortanix::py::exc {
namespace {

// The getter macro calls its base argument, and PyExc_ValueError is a variable, so the root class
// needs this callable form.
PyObject* value_error_base() { return PyExc_ValueError; }

}  // namespace

// A cached class returns at once. On a miss base_getter() runs first and creates the parent, so
// getters may be called in any order: EigenError() brings MatrixError into being, which brings
// VortanixError.
#define VX_DEFINE_GETTER_WITH_BASE(Name, base_getter)            \
  PyObject* Name() {                                             \
    static TypeCell cell;                                        \
    if (PyObject* t = cell.peek()) return t;                     \
    return exception_type_once(cell, "Py" #Name, base_getter()); \
  }

// The root derives from ValueError, the two refinements of MatrixError from
// it, every other class from VortanixError.
VX_DEFINE_GETTER_WITH_BASE(VortanixError, value_error_base)
VX_DEFINE_GETTER_WITH_BASE(EigenError, MatrixError)
VX_DEFINE_GETTER_WITH_BASE(LinearAlgebraError, MatrixError)

#define VX_DEFINE_GETTER(Name) VX_DEFINE_GETTER_WITH_BASE(Name, VortanixError)
VX_DEFINE_GETTER(ConversionError)
VX_DEFINE_GETTER(DomainError)
VX_DEFINE_GETTER(DiffError)
VX_DEFINE_GETTER(PoolError)
VX_DEFINE_GETTER(AssumptionError)
VX_DEFINE_GETTER(DepthLimitError)
VX_DEFINE_GETTER(IntegrationError)
VX_DEFINE_GETTER(SeriesError)
VX_DEFINE_GETTER(LimitError)
VX_DEFINE_GETTER(MatrixError)
VX_DEFINE_GETTER(ModularError)
VX_DEFINE_GETTER(OdeError)
VX_DEFINE_GETTER(DaeError)
VX_DEFINE_GETTER(JitError)
VX_DEFINE_GETTER(SolverError)
VX_DEFINE_GETTER(HomotopyError)
VX_DEFINE_GETTER(CudaError)
VX_DEFINE_GETTER(IoError)
VX_DEFINE_GETTER(ParseError)
VX_DEFINE_GETTER(FactorError)
VX_DEFINE_GETTER(ResultantError)
VX_DEFINE_GETTER(SparseInterpError)
VX_DEFINE_GETTER(SparseGcdError)
VX_DEFINE_GETTER(RealRootError)
VX_DEFINE_GETTER(LatticeError)
VX_DEFINE_GETTER(PslqError)
VX_DEFINE_GETTER(CadError)
VX_DEFINE_GETTER(ValidatedError)
VX_DEFINE_GETTER(SosError)
VX_DEFINE_GETTER(SumError)
VX_DEFINE_GETTER(ProductError)
VX_DEFINE_GETTER(HolonomicError)
VX_DEFINE_GETTER(NumberTheoryError)
VX_DEFINE_GETTER(LinearRecurrenceError)
VX_DEFINE_GETTER(RsolveError)
VX_DEFINE_GETTER(DiophantineError)
VX_DEFINE_GETTER(ParamGroebnerError)
VX_DEFINE_GETTER(BudgetExceededError)
#undef VX_DEFINE_GETTER
#undef VX_DEFINE_GETTER_WITH_BASE

namespace {

#define VX_ROW(Name) ExceptionClass{#Name, &Name},
constexpr ExceptionClass kAll[] = {VX_EXCEPTION_CLASSES(VX_ROW)};
#undef VX_ROW
// class_of indexes this table by kind, so a row too few or too many has to stop the build.
static_assert(std::size(kAll) == kExceptionKindCount);

// Each kind names the class at its own position.
#define VX_KIND(Name) ExceptionKind::Name,
constexpr ExceptionKind kKinds[] = {VX_EXCEPTION_CLASSES(VX_KIND)};
#undef VX_KIND
constexpr bool kinds_in_class_order() {
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (static_cast<std::size_t>(kKinds[i]) != i) return false;
  return true;
}
// A reordered enum fails here instead of raising the wrong class later. If the kind DomainError,
// at position 2, had the value 3, the loop would return false at i = 2.
static_assert(std::size(kKinds) == kExceptionKindCount && kinds_in_class_order());

// The registry wants "nullptr with an exception set" rather than a C++ throw.
template <PyObject* (*Getter)()>
PyObject* registered_getter() {
  return guarded<PyObject*>(nullptr, [] { return Getter(); });
}

#define VX_REGISTER(Name) const Registrar kReg##Name{#Name, &registered_getter<&Name>};
VX_EXCEPTION_CLASSES(VX_REGISTER)
#undef VX_REGISTER

}  // namespace

std::span<const ExceptionClass> all() { return kAll; }

namespace {

// Returns a new reference, or nullptr with AttributeError set. The getters lend their references,
// so a found class passes through Ref::borrow and release to give the caller one of its own.
// "PyDiffError" loses its first two characters and matches the row "DiffError"; "InternalFault"
// has no prefix and no row, hence its separate test.
PyObject* qualified_class(PyObject* name) {
  Py_ssize_t n = 0;
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &n) : nullptr;
  if (text == nullptr) {
    // A name that is no str, or has no UTF-8 form, ends in the same AttributeError as an unknown
    // one.
    PyErr_Clear();
  } else {
    const std::string_view wanted(text, static_cast<std::size_t>(n));
    if (wanted == "InternalFault") return Ref::borrow(internal_fault_type()).release();
    if (wanted.starts_with("Py")) {
      for (const ExceptionClass& c : kAll)
        if (c.short_name == wanted.substr(2)) return Ref::borrow(c.getter()).release();
    }
  }
  // Python asks a module's __getattr__ after normal lookup has failed, and hasattr() or getattr()
  // with a default accept AttributeError alone as "not there".
  PyErr_Format(PyExc_AttributeError, "module 'vortanix' has no attribute %R", name);
  return nullptr;
}

PyObject* module_getattr(PyObject*, PyObject* name) {
  return guarded<PyObject*>(nullptr, [&] { return qualified_class(name); });
}

// Static because the function object keeps a pointer to this definition instead of copying it.
PyMethodDef kGetattr = {"__getattr__", &module_getattr, METH_O,
                        "The exception classes under their qualified names, for pickle."};

}  // namespace

void install_qualified_names(PyObject* module) {
  Ref fn = check(PyCFunction_NewEx(&kGetattr, nullptr, nullptr));
  // The module takes its own reference to the function; fn drops the local one on return.
  if (PyObject_SetAttrString(module, "__getattr__", fn.get()) != 0) throw ErrorSet{};
}

PyObject* class_of(ExceptionKind kind) {
  auto i = static_cast<std::size_t>(kind);
  // An enum over uint8_t can hold any value from 0 to 255, so the range is tested before indexing:
  // 40 is the last row and 41 is refused.
  if (i >= std::size(kAll)) internal_fault("unknown exception kind");
  return kAll[i].getter();
}

}  // namespace vortanix::py::exc
