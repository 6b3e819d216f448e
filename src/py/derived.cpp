#include "py/derived.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

struct DerivedObject {
  PyObject_HEAD
  PyObject* pool;  // strong reference to the owning ExprPool object
  // Built in place when the object is made, destroyed by its dealloc.
  std::unique_ptr<const DerivedRecord> record;
  std::unique_ptr<const RenderedDerivation> texts;  // made on first use
};

DerivedObject* as_derived(PyObject* o) { return reinterpret_cast<DerivedObject*>(o); }

bool too_deep(const ExprPool& pool, ExprId id) { return !pool.check_depth(id); }

std::string side_condition_guarded(const ExprPool& pool, const SideCondition& c) {
  if (!too_deep(pool, c.expr)) return side_condition_text(pool, c);
  std::string out = render_expr_guarded(pool, c.expr);
  switch (c.kind) {
    case SideConditionKind::NonZero:
      return out + " ≠ 0";
    case SideConditionKind::Positive:
      return out + " > 0";
    case SideConditionKind::InDomain:
      return fmt::format("{} ∈ {}", out, domain_name(c.domain));
  }
  internal_fault("SideCondition: unknown kind");
}

bool any_too_deep(const ExprPool& pool, std::span<const RewriteStep> steps) {
  for (const RewriteStep& s : steps) {
    if (too_deep(pool, s.before) || too_deep(pool, s.after)) return true;
    for (const SideCondition& c : s.side_conditions)
      if (too_deep(pool, c.expr)) return true;
  }
  return false;
}

// The step log in the kernel's layout, every expression through the guard.
std::string guarded_step_log(std::span<const RenderedStep> steps) {
  if (steps.empty()) return "(no steps)";
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RenderedStep& s = steps[i];
    if (i > 0) out += '\n';
    fmt::format_to(std::back_inserter(out), "step {}: {} applied to {} → {}", i + 1, s.rule,
                   s.before, s.after);
    for (const std::string& c : s.side_conditions) fmt::format_to(std::back_inserter(out), "  [{}]", c);
  }
  return out;
}

// ------------------------------------------------------------------ slots

Ref step_dict(const RenderedStep& s) {
  Ref dict = check(PyDict_New());
  Ref conditions = check(PyList_New(static_cast<Py_ssize_t>(s.side_conditions.size())));
  for (std::size_t i = 0; i < s.side_conditions.size(); ++i)
    PyList_SetItem(conditions.get(), static_cast<Py_ssize_t>(i),
                   new_str(s.side_conditions[i]).release());
  const std::pair<const char*, Ref> items[] = {{"rule", new_str(s.rule)},
                                               {"before", new_str(s.before)},
                                               {"after", new_str(s.after)},
                                               {"side_conditions", conditions}};
  for (const auto& [key, value] : items) {
    if (PyDict_SetItemString(dict.get(), key, value.get()) != 0) {
      PyErr_Clear();
      internal_fault("DerivedResult.steps: a step dictionary could not be filled");
    }
  }
  return dict;
}

PyObject* get_value(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    return wrap_expr(as_derived(self)->pool, derived_record(self).value());
  });
}

PyObject* get_derivation(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return new_str(derived_texts(self).text).release(); });
}

PyObject* get_steps(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& steps = derived_texts(self).steps;
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(steps.size())));
    for (std::size_t i = 0; i < steps.size(); ++i)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), step_dict(steps[i]).release());
    return list.release();
  });
}

PyObject* derived_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    Ref text = render_expr_checked(as_derived(self)->pool, derived_record(self).value());
    return PyUnicode_FromFormat("DerivedResult(value=%U)", text.get());
  });
}

int derived_bool(PyObject* self) {
  return guarded<int>(-1, [&] {
    return is_zero_number(pool_of(as_derived(self)->pool), derived_record(self).value()) ? 0 : 1;
  });
}

// Equal to a DerivedResult or an Expr with the same value in the same pool;
// any other operand is simply unequal.
PyObject* derived_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    if (!is_derived_result(self)) Py_RETURN_NOTIMPLEMENTED;
    const ExprId value = derived_record(self).value();
    bool eq = false;
    if (is_derived_result(other)) {
      eq = as_derived(other)->pool == as_derived(self)->pool &&
           derived_record(other).value() == value;
    } else if (is_expr(other)) {
      eq = expr_pool_object(other) == as_derived(self)->pool && expr_id(other) == value;
    }
    return PyBool_FromLong(op == Py_EQ ? eq : !eq);
  });
}

void derived_dealloc(PyObject* self) {
  std::destroy_at(&as_derived(self)->texts);
  std::destroy_at(&as_derived(self)->record);
  Py_XDECREF(as_derived(self)->pool);
  free_instance(self);
}

TypeCell g_derived_type;
allocfunc g_derived_alloc = nullptr;

PyGetSetDef get_def(const char* name, getter fn) {
  return PyGetSetDef{name, fn, nullptr, nullptr, nullptr};
}

PyObject* make_derived_type() {
  ClassSpec cls("DerivedResult", "", "", sizeof(DerivedObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&derived_dealloc))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(&derived_richcompare))
      .slot(Py_nb_bool, reinterpret_cast<void*>(&derived_bool));
  cls.getset({get_def("value", &get_value), get_def("derivation", &get_derivation),
              get_def("steps", &get_steps)});
  Ref type(cls.create());
  if (!type) return nullptr;
  for (const char* name : {"SCHEMA_VERSION", "STEPS_SCHEMA_VERSION"}) {
    Ref one = check(PyLong_FromLong(1));
    if (PyObject_SetAttrString(type.get(), name, one.get()) != 0) return nullptr;
  }
  g_derived_alloc = reinterpret_cast<allocfunc>(
      PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type.get()), Py_tp_alloc));
  return type.release();
}

const Registrar kDerivedClass{"DerivedResult", &derived_result_type};

// The value simplified once more, the old steps kept in front of one
// "context_simplify" step and the simplifier's own; the argument is unchanged.
Ref py_context_simplify(DerivedArg dr) {
  PyObject* pool_obj = derived_pool_object(dr.obj);
  const ExprPool& pool = pool_of(pool_obj);
  const DerivedRecord& old = derived_record(dr.obj);
  Derivation simplified = simplify::simplify(old.value(), pool);
  if (simplified.value == old.value()) return new_derived_result(pool_obj, old);
  Derivation d;
  d.value = simplified.value;
  d.steps.reserve(old.derivation.steps.size() + 1 + simplified.steps.size());
  d.steps = old.derivation.steps;
  d.steps.push_back(RewriteStep{{}, "context_simplify", old.value(), simplified.value});
  for (RewriteStep& s : simplified.steps) d.steps.push_back(std::move(s));
  DerivedRecord r = derived_from_core(std::move(d), old.variable);
  r.contexts = old.contexts;
  return new_derived_result(pool_obj, std::move(r));
}

const Registrar kContextSimplify{function<py_context_simplify>(
    "_derived_result_context_simplify(dr)",
    "Post-process a `DerivedResult` with algebraic `simplify` when the Python-side context\n"
    "has simplification switched on; the Python layer calls it.")};

}  // namespace

std::string render_expr_guarded(const ExprPool& pool, ExprId id) {
  if (auto ok = pool.check_depth(id); !ok)
    return fmt::format("<expression too deep to render: depth {}>", ok.error().depth);
  return plain_text(pool, id);
}

std::string render_side_condition_guarded(const ExprPool& pool, const SideCondition& c) {
  return side_condition_guarded(pool, c);
}

RenderedDerivation render_derivation(const ExprPool& pool, std::span<const RewriteStep> steps) {
  RenderedDerivation r;
  r.steps.reserve(steps.size());
  for (const RewriteStep& s : steps) {
    RenderedStep out{s.rule, render_expr_guarded(pool, s.before), render_expr_guarded(pool, s.after),
                     {}};
    out.side_conditions.reserve(s.side_conditions.size());
    for (const SideCondition& c : s.side_conditions)
      out.side_conditions.push_back(side_condition_guarded(pool, c));
    r.steps.push_back(std::move(out));
  }
  r.text = any_too_deep(pool, steps) ? guarded_step_log(r.steps) : step_log_text(pool, steps);
  return r;
}

DerivedRecord derived_from_core(Derivation derivation, std::optional<ExprId> variable) {
  DerivedRecord r;
  r.derivation = std::move(derivation);
  r.variable = variable;
  return r;
}

PyObject* derived_result_type() { return g_derived_type.get(make_derived_type); }

bool is_derived_result(PyObject* o) { return g_derived_type.holds(o); }

PyObject* derived_pool_object(PyObject* o) { return as_derived(o)->pool; }

const DerivedRecord& derived_record(PyObject* o) { return *as_derived(o)->record; }

const RenderedDerivation& derived_texts(PyObject* o) {
  DerivedObject* d = as_derived(o);
  if (!d->texts)  // under the interpreter lock: no other thread renders meanwhile
    d->texts = std::make_unique<const RenderedDerivation>(
        render_derivation(pool_of(d->pool), d->record->derivation.steps));
  return *d->texts;
}

Ref new_derived_result(PyObject* pool_obj, DerivedRecord record) {
  auto owned = std::make_unique<const DerivedRecord>(std::move(record));
  PyObject* type = derived_result_type();
  if (type == nullptr) throw ErrorSet{};
  Ref o(g_derived_alloc(reinterpret_cast<PyTypeObject*>(type), 0));
  if (!o) throw ErrorSet{};
  Py_INCREF(pool_obj);
  as_derived(o.get())->pool = pool_obj;
  std::construct_at(&as_derived(o.get())->record, std::move(owned));
  std::construct_at(&as_derived(o.get())->texts);
  return o;
}

namespace kit {

Ref To<Derived>::convert(Derived&& d) {
  return new_derived_result(d.pool_obj, derived_from_core(std::move(d.derivation), std::nullopt));
}

DerivedArg From<DerivedArg>::read(PyObject* o, std::string_view param, CallPools&) {
  if (!is_derived_result(o)) throw_conversion_error(param, o, "DerivedResult");
  return DerivedArg{o};
}

}  // namespace kit

}  // namespace vortanix::py
