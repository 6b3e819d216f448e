/*
 * Implements the Python type whose instances stand for nodes of an expression pool. A handle
 * carries no expression data: methods look the node up in its pool by id, and results that are
 * expressions are wrapped as new handles by wrap_expr. The type is created on first use, and its
 * allocator is cached at that moment, so wrap_expr asks for the type before it allocates.
 * Rendering checks the nesting depth with the interpreter lock held and then produces the text
 * without it.
 */
#include "py/expr.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/siphash.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk_poll.hpp"
#include "py/bind/kit.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "py/exceptions.hpp"
#include "py/pool.hpp"
#include "py/print.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

using vortanix::ExprPool;

// Child list of ids as a new list of `Expr`.
Ref expr_list(PyObject* pool_obj, std::span<const ExprId> ids) {
  // PyList_SetItem takes over the reference that wrap_expr returns. If wrap_expr throws midway,
  // the Ref frees the partly filled list, whose remaining slots are null, which list deallocation
  // accepts.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  for (std::size_t i = 0; i < ids.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap_expr(pool_obj, ids[i]));
  return list;
}

std::string_view predicate_tag(PredicateKind k) {
  // Indexed by the kind's numeric value, so the tags must stand in the enum's order: value 3 gives
  // "ge".
  static constexpr std::string_view kTags[] = {"lt", "le",  "gt",  "ge",   "eq",   "ne",
                                               "and", "or", "not", "true", "false"};
  return kTags[static_cast<std::size_t>(k)];
}

// A list of the items. They are owned until the list holds them, so an item
// that fails to build releases the ones built before it.
Ref make_list(std::initializer_list<Ref> items) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t i = 0;
  // Elements of an initializer_list are const and can't be moved from. Each is copied, and the
  // copy's reference goes to the list, which takes it over.
  for (const Ref& item : items) PyList_SetItem(list.get(), i++, Ref(item).release());
  return list;
}

// Describes one level of the tree: a tag, then the parts, with children as Expr handles, so a
// caller descends by calling node() on them. Numbers cross as text, whatever their size: 3/4 gives
// ["rational", "3", "4"].
Ref expr_node(Expr self) {
  PyObject* p = self.pool_obj;
  auto wrap = [&](ExprId e) { return Ref(wrap_expr(p, e)); };
  return visit(
      self.pool, self.id,
      [](const view::Symbol& s) { return make_list({new_str("symbol"), new_str(s.name)}); },
      [](const view::Integer& n) {
        return make_list({new_str("integer"), new_str(n.value.to_string())});
      },
      [](const view::Rational& r) {
        const BigRat& q = r.value;
        return make_list(
            {new_str("rational"), new_str(q.num().to_string()), new_str(q.den().to_string())});
      },
      [](const view::Float& f) {
        return make_list({new_str("float"), new_str(f.value.to_decimal_string())});
      },
      [&](const view::Add& a) { return make_list({new_str("add"), expr_list(p, a.terms)}); },
      [&](const view::Mul& m) { return make_list({new_str("mul"), expr_list(p, m.factors)}); },
      [&](const view::Pow& pw) { return make_list({new_str("pow"), wrap(pw.base), wrap(pw.exp)}); },
      [&](const view::Func& f) {
        return make_list({new_str("func"), new_str(f.head.name()), expr_list(p, f.args)});
      },
      [&](const view::Piecewise& pw) {
        Ref branches = check(PyList_New(static_cast<Py_ssize_t>(pw.branches.size())));
        for (std::size_t i = 0; i < pw.branches.size(); ++i) {
          // PyTuple_Pack takes references of its own, so c and v stay owned here and are released
          // at the end of each round.
          Ref c(wrap(pw.branches[i].first));
          Ref v(wrap(pw.branches[i].second));
          PyList_SetItem(branches.get(), static_cast<Py_ssize_t>(i),
                         check(PyTuple_Pack(2, c.get(), v.get())).release());
        }
        return make_list({new_str("piecewise"), std::move(branches), wrap(pw.default_value)});
      },
      [&](const view::Predicate& pr) {
        return make_list(
            {new_str("predicate"), new_str(predicate_tag(pr.kind)), expr_list(p, pr.args)});
      },
      [&](const view::Forall& q) {
        return make_list({new_str("forall"), wrap(q.var), wrap(q.body)});
      },
      [&](const view::Exists& q) {
        return make_list({new_str("exists"), wrap(q.var), wrap(q.body)});
      },
      [&](const view::BigO& o) { return make_list({new_str("big_o"), wrap(o.arg)}); },
      [&](const view::RootSum& r) {
        return make_list({new_str("root_sum"), wrap(r.poly), wrap(r.var), wrap(r.body)});
      });
}

// Coarser than expr_node, and builds no list or child handles: a Rational and a sum both answer
// "other".
std::string_view expr_node_tag(Expr self) {
  return visit(
      self.pool, self.id, [](const view::Symbol&) -> std::string_view { return "symbol"; },
      [](const view::Integer&) -> std::string_view { return "integer"; },
      [](const auto&) -> std::string_view { return "other"; });
}

// Both ids are looked up in self's pool, so exp has to belong to that pool.
Expr expr_pow_expr(Expr self, Expr exp) { return self.with_id(self.pool.pow(self.id, exp.id)); }

// Serves both str() and repr(). The interpreter calls slots from C, where a C++ exception must not
// escape; guarded turns one into nullptr with a Python error set.
PyObject* expr_str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return render_expr_checked(expr_pool_object(self), expr_id(self)).release();
  });
}

// Negation has no node kind of its own: -x is built as the product of the integer -1 and x in the
// same pool.
PyObject* expr_negative(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* p = expr_pool_object(self);
    const ExprPool& pool = pool_of(p);
    return wrap_expr(p, pool.mul({pool.integer(-1), expr_id(self)}));
  });
}

// SipHash-1-3 with zero keys over the id's four little-endian bytes: the pool
// takes no part, like equality within one pool.
Py_hash_t expr_hash(PyObject* self) {
  const std::uint32_t id = expr_id(self);
  // Shifts fix the byte order, so the hash does not depend on the machine's: id 258 gives 2, 1, 0,
  // 0.
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8),
      static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24)};
  auto h = static_cast<Py_hash_t>(siphash13(0, 0, bytes, 4));
  // Python reserves -1 as the error result of a hash slot, so that value is moved to -2.
  return h == -1 ? -2 : h;
}

// The pool reference goes first, while the object's memory is still valid. XDECREF also accepts
// the null pool of an instance not yet filled in.
void expr_dealloc(PyObject* self) {
  Py_XDECREF(as_expr(self)->pool);
  free_instance(self);
}

TypeCell g_expr_type;
// Set by make_expr_type, and null until then. Caching it spares wrap_expr a slot lookup for each
// handle.
allocfunc g_expr_alloc = nullptr;

PyObject* make_expr_type() {
  ClassSpec cls("Expr", "", "", sizeof(ExprObject));
  cls.doc_slot(class_doc("Expr"));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&expr_dealloc))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&expr_str))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&expr_str))
      .slot(Py_tp_hash, reinterpret_cast<void*>(&expr_hash))
      .slot(Py_nb_negative, reinterpret_cast<void*>(&expr_negative));
  // The operator slots have to be in the spec before create() builds the type from it.
  add_expr_operator_slots(cls);
  cls.methods({
      method<expr_node>("Expr", "node($self)", ""),
      method<expr_node_tag>("Expr", "node_tag($self)", ""),
      method<expr_pow_expr>("Expr", "pow_expr($self, exp)", ""),
      method<expr_display_latex, Gil::release>("Expr", "display_latex($self)", ""),
      method<expr_display_unicode, Gil::release>("Expr", "display_unicode($self)", ""),
  });
  // On failure the null passes through to expr_type's caller and the allocator stays unset.
  PyObject* type = cls.create();
  if (type != nullptr)
    g_expr_alloc = reinterpret_cast<allocfunc>(
        PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  return type;
}

const Registrar kExprClass{"Expr", &expr_type};

}  // namespace

PyObject* expr_type() { return g_expr_type.get(make_expr_type); }

bool is_expr(PyObject* o) { return g_expr_type.holds(o); }

// The id must name a node of pool_obj; it is stored without a lookup. Failures throw instead of
// returning null, so callers such as expr_list use the result without a test.
PyObject* wrap_expr(PyObject* pool_obj, std::uint32_t id) {
  PyObject* type = expr_type();
  if (type == nullptr) internal_fault("Expr: type object unavailable");
  PyObject* o = g_expr_alloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (o == nullptr) {
    // The failure is reported as an internal fault, so the interpreter's own error must not stay
    // pending beside it.
    PyErr_Clear();
    internal_fault("Expr: allocation failed");
  }
  // Keeps the pool alive as long as the handle; expr_dealloc gives this reference back.
  Py_INCREF(pool_obj);
  as_expr(o)->pool = pool_obj;
  as_expr(o)->id = id;
  return o;
}

Ref render_expr_checked(PyObject* pool_obj, std::uint32_t id) {
  const ExprPool& pool = pool_of(pool_obj);
  require_depth(pool, id);
  // The lambda touches the pool and no Python object. Its error comes back as a value, and
  // value_or_raise and new_str run after the lock is held again.
  return new_str(value_or_raise(run_without_gil([&] {
    walk::PollScope polled(&budget::poll_clock);
    return checked_plain_text(pool, id);
  })));
}

}  // namespace vortanix::py
