#pragma once
// The registration table of the module. module.cpp holds the one ordered list of
// every public name; each implementing file registers what it really builds under
// its name, and module.cpp adds, in list order, the names that are present.
//
//   // a module function (see bind/bind.hpp)
//   const vortanix::py::Registrar kSin{vortanix::py::function<py_sin>("sin(expr)", "")};
//
//   // a class or an exception class: a getter that creates the type on first use
//   PyObject* expr_type();   // borrowed reference, or nullptr with an exception set
//   const vortanix::py::Registrar kExpr{"Expr", &expr_type};
//
// Registrars are namespace-scope statics; they only record a pointer, so static
// initialisation order does not matter. Registering one name twice, or a name
// that the ordered list lacks, is a fault reported at import.
#include <Python.h>

#include <span>
#include <string_view>

namespace vortanix::py {

// Returns the type object, a borrowed reference, or nullptr with an exception set.
using TypeGetter = PyObject* (*)();

struct Registration {
  std::string_view name;
  const PyMethodDef* function = nullptr;  // a module function, or
  TypeGetter type = nullptr;              // a class / exception class
};

struct Registrar {
  // A module function, registered under its def's ml_name.
  explicit Registrar(const PyMethodDef* def);
  // A class or exception class, registered under `name` (its short name).
  Registrar(std::string_view name, TypeGetter getter);
};

// The registration of `name`, or nullptr when this build has none.
const Registration* find_registration(std::string_view name);
// Every registration, in the order the registrars ran.
std::span<const Registration> registrations();
// Names registered twice (a fault); empty when all is well.
std::string_view duplicate_registration();

// The module's fixed, ordered list of names (functions, classes, exception
// classes, then the three constants) and whether a name belongs to it.
std::span<const std::string_view> module_names();

}  // namespace vortanix::py
