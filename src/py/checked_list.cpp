/*
 * Attaches the record of a numeric check to a list or dict result without changing how its items
 * are used. verification_record builds the record as a dict, and checked_list or checked_dict then
 * copies the items into an instance of a subclass and sets the record as its attribute. The two
 * subclasses are written in Python source that is compiled and run on demand, with one cell for
 * each type. Failures of the Python API travel as ErrorSet, with the Python exception already set.
 */
#include "py/checked_list.hpp"

#include "py/errors.hpp"

namespace vortanix::py {

namespace {

// The two classes, made once by running this source with the module's name.
constexpr const char* kCheckedSource =
    "class CheckedList(list):\n"
    "    \"\"\"A list of results with the record of the numeric check they passed.\n"
    "\n"
    "    Equal to, and printed as, the plain list of the same items; ``verification``\n"
    "    is a dict with the keys of DerivedResult.verification. Pickling or copying\n"
    "    gives the plain list.\"\"\"\n"
    "    __slots__ = ('verification',)\n"
    "    def __reduce__(self):\n"
    "        return (list, (list(self),))\n"
    "\n"
    "class CheckedDict(dict):\n"
    "    \"\"\"A dict result with the record of the numeric check it passed.\n"
    "\n"
    "    Equal to, and printed as, the plain dict of the same items; ``verification``\n"
    "    is a dict with the keys of DerivedResult.verification. Pickling or copying\n"
    "    gives the plain dict.\"\"\"\n"
    "    __slots__ = ('verification',)\n"
    "    def __reduce__(self):\n"
    "        return (dict, (dict(self),))\n";

TypeCell g_checked_list;
TypeCell g_checked_dict;

// The class `name` of the source above, made afresh.
PyObject* make_checked_type(const char* name) {
  Ref code(Py_CompileString(kCheckedSource, "<vortanix>", Py_file_input));
  if (!code) return nullptr;
  Ref globals(PyDict_New());
  if (!globals) return nullptr;
  Ref module_name(PyUnicode_FromString("vortanix"));
  // The class statements take their `__module__` from this name, so the classes present themselves
  // as part of vortanix.
  if (!module_name || PyDict_SetItemString(globals.get(), "__name__", module_name.get()) != 0)
    return nullptr;
  // Running the source needs the builtins: the class statements look up `__build_class__`, and the
  // base classes `list` and `dict` are found there too.
  if (PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) != 0)
    return nullptr;
  Ref done(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
  if (!done) return nullptr;
  PyObject* type = PyDict_GetItemString(globals.get(), name);  // borrowed
  // `globals` is released on return, so the type needs a reference of its own. The X form lets a
  // null pass through when the name was not found.
  Py_XINCREF(type);
  return type;
}

Ref with_verification(PyObject* type, Ref items, Ref verification) {
  // A null type means its maker failed and left a Python error set.
  if (type == nullptr) throw ErrorSet{};
  // Calling the class makes a shallow copy, so the result is a new object and `items` itself stays
  // without the attribute.
  Ref out = check(PyObject_CallFunctionObjArgs(type, items.get(), nullptr));
  if (PyObject_SetAttrString(out.get(), "verification", verification.get()) != 0)
    throw ErrorSet{};
  return out;
}

}  // namespace

Ref verification_record(bool checked, std::string_view evidence, std::string_view method,
                        const std::vector<std::string>& side_conditions) {
  Ref dict = check(PyDict_New());
  auto put = [&](const char* key, Ref value) {
    if (!value || PyDict_SetItemString(dict.get(), key, value.get()) != 0) throw ErrorSet{};
  };
  put("status", new_str(checked ? "numerically_checked" : "unverified"));
  // An unconfirmed check discards the evidence passed in but still records the method that ran.
  put("evidence", new_str(checked ? evidence : std::string_view("none")));
  put("externally_verified", Ref::borrow(Py_False));
  put("artifact_format", Ref::borrow(Py_None));
  Ref conditions = check(PyList_New(0));
  // With no conditions the key holds an empty list, not None, so readers can loop over it without
  // a test.
  for (const std::string& c : side_conditions)
    if (PyList_Append(conditions.get(), new_str(c).get()) != 0) throw ErrorSet{};
  put("side_conditions", std::move(conditions));
  put("method", new_str(method));
  return dict;
}

Ref checked_list(Ref items, Ref verification) {
  return with_verification(g_checked_list.get([] { return make_checked_type("CheckedList"); }),
                           std::move(items), std::move(verification));
}

Ref checked_dict(Ref items, Ref verification) {
  return with_verification(g_checked_dict.get([] { return make_checked_type("CheckedDict"); }),
                           std::move(items), std::move(verification));
}

}  // namespace vortanix::py
