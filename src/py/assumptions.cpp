/*
 * Gives Python a context of assumptions: an object that owns a core Context and keeps a reference
 * to the pool its expressions live in. Methods first check that their argument is an Expr of that
 * same pool, then pass its id to the core; refine records a predicate, which simplify and
 * is_positive consult later. Other bindings can take the object as an argument and then receive a
 * copy of its facts, once its pool has joined the pool check of the call.
 */
#include "py/assumptions.hpp"

#include <memory>
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/simplify/assume.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

struct AssumptionsObject {
  PyObject_HEAD
  PyObject* pool;  // strong reference to the ExprPool object
  // Built in place when the object is made, destroyed by its dealloc.
  std::unique_ptr<assumptions::Context> context;
};

AssumptionsObject* as_ctx(PyObject* o) { return reinterpret_cast<AssumptionsObject*>(o); }

TypeCell g_assumptions_type;

// The context was made from the pool, so it is destroyed before the reference that keeps the pool
// alive is dropped. The memory goes last because both fields lie in it.
void assumptions_dealloc(PyObject* self) {
  std::destroy_at(&as_ctx(self)->context);
  Py_XDECREF(as_ctx(self)->pool);
  free_instance(self);
}

Ref assumptions_new(PyTypeObject* type, PyObject* pool) {
  if (!is_pool(pool)) throw_conversion_error("pool", pool, "ExprPool");
  // Made before the Python object, so that a throwing constructor leaves no instance whose dealloc
  // would destroy a context that was never built. Between the allocation check and construct_at
  // nothing throws.
  auto context = std::make_unique<assumptions::Context>(pool_of(pool));
  // The allocator is read from the type actually asked for, so a subclass instance gets its own
  // size.
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  Ref o(alloc(type, 0));
  if (!o) throw ErrorSet{};
  Py_INCREF(pool);
  as_ctx(o.get())->pool = pool;
  std::construct_at(&as_ctx(o.get())->context, std::move(context));
  return o;
}

// The receiver's expression argument, which must be of the context's pool.
ExprId own_expr(PyObject* self, PyObject* e, std::string_view param) {
  if (!is_expr(e)) throw_conversion_error(param, e, "Expr");
  // Pools are compared by object identity. An id has meaning in its own pool alone; read in
  // another it could name an unrelated node.
  if (expr_pool_object(e) != as_ctx(self)->pool) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
  return expr_id(e);
}

void assumptions_refine(PyObject* self, PyObject* predicate) {
  const ExprId id = own_expr(self, predicate, "predicate");
  value_or_raise(assumptions::refine(*as_ctx(self)->context, id, pool_of(as_ctx(self)->pool)));
}

bool assumptions_is_positive(PyObject* self, PyObject* expr) {
  const ExprId id = own_expr(self, expr, "expr");
  return assumptions::is_positive(*as_ctx(self)->context, id, pool_of(as_ctx(self)->pool));
}

Derived assumptions_simplify(PyObject* self, PyObject* expr) {
  const ExprId id = own_expr(self, expr, "expr");
  PyObject* pool_obj = as_ctx(self)->pool;
  const ExprPool& pool = pool_of(pool_obj);
  // Comes before the simplifier, which walks the expression and should not meet one of unchecked
  // depth.
  require_depth(pool, id);
  return Derived{pool_obj, assumptions::simplify_under(*as_ctx(self)->context, id, pool)};
}

// Python calls this getter directly, so guarded has to stop C++ exceptions here and return null
// instead.
PyObject* get_predicates(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto ids = as_ctx(self)->context->predicates();
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(ids.size())));
    for (std::size_t i = 0; i < ids.size(); ++i)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap_expr(as_ctx(self)->pool, ids[i]));
    return list.release();
  });
}

constexpr const char* kIsPositiveDoc =
    "True when this context has a strict-positivity fact for `expr` \u2014\n"
    "either an explicit `refine(x > 0)` or `expr` itself being declared\n"
    "with `Domain.Positive`.\n\n"
    "Agent-facing helper for composing assumptions with other APIs (e.g.\n"
    "filtering `solve` roots) without exposing the internal `SideCondition`\n"
    "representation.";

PyObject* make_assumptions_type() {
  constexpr std::string_view C = "Assumptions";
  ClassSpec cls(C, "(pool)",
                "Pool-scoped assumptions for conservative simplification (stable top-level).",
                sizeof(AssumptionsObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&assumptions_dealloc))
      .slot(Py_tp_new, constructor<assumptions_new>("Assumptions(pool)"));
  cls.methods({
      method<assumptions_refine>(
          C, "refine($self, predicate)",
          "Add a predicate to this context.\n\n"
          "Only positive and non-zero facts authorize conditional rewrites. Other\n"
          "predicates remain provenance for contradiction detection."),
      method<assumptions_simplify>(
          C, "simplify($self, expr)",
          "Simplify an expression under this explicit assumption context."),
      method<assumptions_is_positive>(C, "is_positive($self, expr)", kIsPositiveDoc),
  });
  cls.getset({PyGetSetDef{"predicates", &get_predicates, nullptr,
                          "Predicates explicitly asserted in this context.", nullptr}});
  return cls.create();
}

PyObject* assumptions_type() { return g_assumptions_type.get(make_assumptions_type); }

const Registrar kAssumptionsClass{"Assumptions", &assumptions_type};

}  // namespace

namespace kit {

AssumptionFacts From<AssumptionFacts>::read(PyObject* o, std::string_view param, CallPools& pools) {
  if (!g_assumptions_type.holds(o)) throw_conversion_error(param, o, "Assumptions");
  pools.admit(as_ctx(o)->pool);
  // The facts are copied into a vector of their own, so a later refine does not change what the
  // running call sees.
  const auto facts = as_ctx(o)->context->facts();
  return AssumptionFacts{{facts.begin(), facts.end()}};
}

}  // namespace kit

}  // namespace vortanix::py
