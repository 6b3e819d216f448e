// The Python `PrimitiveRegistry`: which primitive functions the engine knows
// and what each can do, as dictionaries, lists and a Markdown table.
#include <Python.h>
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/primitive/primitive.hpp"
#include "core/primitive/registry.hpp"
#include "py/bind/kit.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// The registry is immutable once built, so every Python object shares the
// process-wide probed one: each reads as an independent copy would, and none
// pays for probing the 50 built-ins again.
struct RegistryObject {
  // Borrowed from the process, not owned: deallocation frees the Python object and leaves the
  // registry alone.
  PyObject_HEAD const PrimitiveRegistry* registry;
};

// An unchecked cast, valid because self comes from the methods and slots of this type, whose
// instances have the RegistryObject layout.
const PrimitiveRegistry& registry_of(PyObject* o) {
  return *reinterpret_cast<RegistryObject*>(o)->registry;
}

// PyDict_SetItem takes its own references to key and value, so callers keep theirs and may pass
// borrowed objects such as Py_True. On failure the Python exception is already set, and ErrorSet
// just unwinds to the binding layer.
void set_item(PyObject* dict, std::string_view key, PyObject* value) {
  Ref k = new_str(key);
  if (PyDict_SetItem(dict, k.get(), value) != 0) throw ErrorSet{};
}

// The eight capability names mapped to booleans, added to `dict`.
void add_flags(PyObject* dict, Capabilities caps) {
  for (const CapabilityFlag& f : capability_flags())
    set_item(dict, f.key, caps.contains(f.value) ? Py_True : Py_False);
}

Ref registry_capabilities(PyObject* self, std::string_view name) {
  Ref dict = check(PyDict_New());
  // No registration check is made here: what an unknown name yields is decided by the core's
  // capabilities().
  add_flags(dict.get(), registry_of(self).capabilities(name));
  return dict;
}

bool registry_is_registered(PyObject* self, std::string_view name) {
  return registry_of(self).is_registered(name);
}

Ref registry_coverage_report(PyObject* self) {
  const auto entries = registry_of(self).coverage_entries();
  // A list made with a size starts with null slots, so the loop must fill each index before the
  // list is returned. If a row throws, dropping the half-filled list is fine, since list
  // deallocation skips null slots.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Ref row = check(PyDict_New());
    Ref name = new_str(entries[i].first);
    // Set before the flags so that "name" is the first key when the row is iterated.
    set_item(row.get(), "name", name.get());
    add_flags(row.get(), entries[i].second);
    // PyList_SetItem steals the reference, hence release(); keeping it in the Ref as well would
    // drop it twice.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), row.release());
  }
  return list;
}

std::string registry_coverage_markdown(PyObject* self) {
  return registry_of(self).coverage_markdown();
}

PyObject* registry_repr(PyObject* self) {
  // The interpreter calls this slot directly, so a C++ exception must not leave it; nullptr is the
  // failure value the slot protocol expects.
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("PrimitiveRegistry({} primitives)", registry_of(self).size()))
        .release();
  });
}

void registry_dealloc(PyObject* self) { free_instance(self); }

TypeCell g_registry_type;

Ref make_registry(PyTypeObject* type) {
  // The allocator is taken from the type passed in, and the item count is 0 because the object has
  // no variable-length part.
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  Ref o(alloc(type, 0));
  if (!o) throw ErrorSet{};
  // Set before the object is handed out, since registry_of dereferences the pointer without a null
  // check.
  reinterpret_cast<RegistryObject*>(o.get())->registry = &probed_default_registry();
  return o;
}

Ref registry_new(PyTypeObject* type) { return make_registry(type); }

// Declared early to break a cycle: registry_default needs the type, and the type's method table
// names registry_default.
PyObject* registry_type();

Ref registry_default() {
  PyObject* type = registry_type();
  if (type == nullptr) throw ErrorSet{};
  return make_registry(reinterpret_cast<PyTypeObject*>(type));
}

PyObject* make_registry_type() {
  constexpr std::string_view C = "PrimitiveRegistry";
  ClassSpec cls(C, "()", "Python-visible wrapper around [`PrimitiveRegistry`].",
                sizeof(RegistryObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&registry_dealloc))
      .slot(Py_tp_new, constructor<registry_new>("PrimitiveRegistry()"))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&registry_repr));
  cls.methods({
      static_method<registry_default>(
          C, "default_registry()",
          "Return a registry pre-populated with Vortanix's built-in primitives."),
      method<registry_capabilities>(
          C, "capabilities($self, name)",
          "Return the capability bitfield for a named primitive as a dict."),
      method<registry_is_registered>(C, "is_registered($self, name)",
                                     "Return True if a primitive with this name is registered."),
      method<registry_coverage_report>(C, "coverage_report($self)",
                                       "Return the coverage report as a list of dicts."),
      method<registry_coverage_markdown>(C, "coverage_report_markdown($self)",
                                         "Return the coverage report as a Markdown string."),
  });
  return cls.create();
}

PyObject* registry_type() { return g_registry_type.get(make_registry_type); }

// Stores just the getter; the type itself is built when registry_type is first called.
const Registrar kRegistryClass{"PrimitiveRegistry", &registry_type};

}  // namespace

}  // namespace vortanix::py
