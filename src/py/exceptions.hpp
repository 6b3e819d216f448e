#pragma once
// The module's 41 exception classes. Each getter creates its class on first use
// (once per process, under the interpreter lock) and returns a borrowed
// reference valid for the life of the process. Class "X" is the type
// "vortanix.PyX"; VortanixError derives from ValueError, EigenError and
// LinearAlgebraError from MatrixError, every other class from VortanixError.
#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace vortanix {
enum class ExceptionKind : std::uint8_t;
}

namespace vortanix::py::exc {

// clang-format off
#define VX_EXCEPTION_CLASSES(X)                                                               \
  X(VortanixError) X(ConversionError) X(DomainError) X(DiffError) X(PoolError)                \
  X(AssumptionError) X(DepthLimitError) X(IntegrationError) X(SeriesError) X(LimitError)      \
  X(MatrixError) X(EigenError) X(LinearAlgebraError) X(ModularError) X(OdeError) X(DaeError)  \
  X(JitError) X(SolverError) X(HomotopyError) X(CudaError) X(IoError) X(ParseError)           \
  X(FactorError) X(ResultantError) X(SparseInterpError) X(SparseGcdError) X(RealRootError)    \
  X(LatticeError) X(PslqError) X(CadError) X(ValidatedError) X(SosError) X(SumError)          \
  X(ProductError) X(HolonomicError) X(NumberTheoryError) X(LinearRecurrenceError)             \
  X(RsolveError) X(DiophantineError) X(ParamGroebnerError) X(BudgetExceededError)
// clang-format on

// The getters, e.g. exc::DiffError(). A refusal by the interpreter throws the
// InternalFault "Failed to initialize new exception type.".
#define VX_DECLARE_GETTER(Name) PyObject* Name();
VX_EXCEPTION_CLASSES(VX_DECLARE_GETTER)
#undef VX_DECLARE_GETTER

struct ExceptionClass {
  std::string_view short_name;
  PyObject* (*getter)();
};

// All 41 classes in registration order, which is ExceptionKind's order.
std::span<const ExceptionClass> all();

// The class an engine error trait names.
PyObject* class_of(ExceptionKind kind);

// Makes the classes reachable under their qualified names ("vortanix.PyDiffError",
// and "vortanix.InternalFault"), which is where pickle looks a class up, through
// a module-level __getattr__: the module's attributes and __all__ stay the
// short names. So an error crosses a process pool with its code, message and
// remediation.
void install_qualified_names(PyObject* module);

}  // namespace vortanix::py::exc
