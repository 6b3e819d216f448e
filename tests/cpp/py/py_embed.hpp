#pragma once
// An embedded interpreter with the module built in, for tests of binding code
// that Python cannot reach directly. Include from exactly one test file per binary.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>

#include "py/bind/bind.hpp"

extern "C" PyObject* PyInit_vortanix(void);

namespace vortanix::py::testing {

class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    PyImport_AppendInittab("vortanix", &PyInit_vortanix);
    Py_Initialize();
  }
  // No finalisation: the module's type objects live to the end of the process.
};
inline const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

inline std::string text_of(PyObject* o) {
  Ref s(PyObject_Str(o));
  if (!s) {
    PyErr_Clear();
    return "<str failed>";
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  return p ? std::string(p, static_cast<std::size_t>(n)) : "<utf8 failed>";
}

// Each test gets fresh globals holding the module; run()/eval() work in them.
class Embedded : public ::testing::Test {
 protected:
  void SetUp() override {
    globals_ = Ref(PyDict_New());
    ASSERT_TRUE(globals_);
    run("import vortanix, fractions");
  }
  void TearDown() override { EXPECT_FALSE(PyErr_Occurred()) << "an exception was left set"; }

  void run(const char* code) {
    Ref r = call_builtin("exec", code);
    ASSERT_TRUE(r) << code;
  }
  // A new reference to the value of a Python expression.
  Ref eval(const std::string& expr) {
    Ref r = call_builtin("eval", expr.c_str());
    EXPECT_TRUE(r) << expr;
    return r;
  }
  PyObject* global(const char* name) { return PyDict_GetItemString(globals_.get(), name); }

  Ref globals_;

 private:
  Ref call_builtin(const char* fn, const char* code) {
    Ref builtins(PyImport_ImportModule("builtins"));
    Ref f(PyObject_GetAttrString(builtins.get(), fn));
    Ref src(PyUnicode_FromString(code));
    Ref r(PyObject_CallFunctionObjArgs(f.get(), src.get(), globals_.get(), nullptr));
    if (!r) PyErr_Print();
    return r;
  }
};

}  // namespace vortanix::py::testing
