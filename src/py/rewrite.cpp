/*
 * Lets Python build a rewrite rule from two expressions, list the matches of a pattern inside an
 * expression, and pass rules as a call argument. A rule holds two node ids and a strong reference
 * to the pool they belong to. Making one first fetches the type, which also fills in the shared
 * allocator pointer. Reading rules back checks each item against that type and admits its pool to
 * the call before copying the ids out. Matching keeps no state: its results go straight into a
 * list of dicts.
 */
#include "py/rewrite.hpp"

#include <utility>

#include "core/kernel/pool.hpp"
#include "core/simplify/pattern.hpp"

#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

struct RuleObject {
  PyObject_HEAD
  PyObject* pool;  // strong reference: the ids below are nodes of this pool
  ExprId lhs;
  ExprId rhs;
};

// Does not check the type; a caller with an arbitrary object must test it first, as the argument
// reader at the end does.
RuleObject* as_rule(PyObject* o) { return reinterpret_cast<RuleObject*>(o); }

void rule_dealloc(PyObject* self) {
  // The pool goes before the memory that holds its pointer. The null-tolerant form also covers an
  // object dropped before its pool was set.
  Py_XDECREF(as_rule(self)->pool);
  free_instance(self);
}

TypeCell g_rule_type;
// Null until make_rule_type has succeeded, so rule_type() must be called before this is used.
allocfunc g_rule_alloc = nullptr;

PyObject* make_rule_type() {
  ClassSpec cls("RewriteRule", "", "", sizeof(RuleObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&rule_dealloc))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor));
  PyObject* type = cls.create();
  if (type != nullptr)
    g_rule_alloc = reinterpret_cast<allocfunc>(
        PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  return type;
}

PyObject* rule_type() { return g_rule_type.get(make_rule_type); }

const Registrar kRuleClass{"RewriteRule", &rule_type};

// Both sides come from one pool (the kit's pool check), which the rule keeps.
Ref py_make_rule(Expr lhs, Expr rhs) {
  // Fetched before the allocation because this call is what sets g_rule_alloc; a null type means
  // that creation failed with an exception set.
  PyObject* type = rule_type();
  if (type == nullptr) throw ErrorSet{};
  Ref o(g_rule_alloc(reinterpret_cast<PyTypeObject*>(type), 0));
  if (!o) throw ErrorSet{};
  // The rule's own reference, given back in rule_dealloc. Nothing between the allocation and the
  // return can throw, so a half-filled rule does not escape.
  Py_INCREF(lhs.pool_obj);
  as_rule(o.get())->pool = lhs.pool_obj;
  as_rule(o.get())->lhs = lhs.id;
  as_rule(o.get())->rhs = rhs.id;
  return o;
}

const Registrar kMakeRule{function<py_make_rule>(
    "make_rule(lhs, rhs)",
    "`vortanix.make_rule(lhs, rhs)` — create a rewrite rule from two expressions.\n\n"
    "Symbols of `lhs` whose names start with a lower-case letter are wildcards that bind\n"
    "to any sub-expression; the same names in `rhs` are replaced by the bound values.\n"
    "Both sides must come from one pool, and the rule applies only to expressions of\n"
    "that pool.\n\n"
    "Returns a new RewriteRule. Raises PoolError when lhs and rhs come from different pools\n"
    "and TypeError when either is not an Expr.\n\n"
    ">>> a, b, c = pool.symbol(\"a\"), pool.symbol(\"b\"), pool.symbol(\"c\")\n"
    ">>> rule = vx.make_rule(a * b + a * c, a * (b + c))\n"
    ">>> vx.simplify_with(x * y + x * z, [rule]).value\n"
    "(x * (y + z))")};

// Every position of `expr` where `pattern_expr` matches, one dict of wildcard
// bindings each, in the matcher's pre-order.
Ref py_match_pattern(CheckedExpr pattern_expr, CheckedExpr expr, bool wildcards) {
  // One pool serves both arguments, since the kit has already refused expressions from different
  // pools.
  const ExprPool& pool = pattern_expr.pool;
  auto matches = value_or_raise(pattern::match_pattern(pattern_expr.id, expr.id, pool, wildcards));
  // No match gives an empty list; a match that binds no wildcard still gets its own, empty dict.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(matches.size())));
  for (std::size_t i = 0; i < matches.size(); ++i) {
    Ref dict = check(PyDict_New());
    for (const auto& [name, id] : matches[i]) {
      Ref value(wrap_expr(pattern_expr.pool_obj, id));
      if (PyDict_SetItem(dict.get(), new_str(name).get(), value.get()) != 0) throw ErrorSet{};
    }
    // The list takes over the reference, so the Ref must let go of it.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict.release());
  }
  return list;
}

const Registrar kMatchPattern{function<py_match_pattern>(
    "match_pattern(pattern_expr, expr, *, wildcards=True)",
    "`vortanix.match_pattern(pattern_expr, expr) -> list[dict[str, Expr]]`\n\n"
    "Find all AC-aware matches of `pattern_expr` anywhere in `expr`.\n\n"
    "Each match is a dict mapping wildcard names to the matched sub-expressions. Wildcards\n"
    "are symbols whose names start with a lower-case letter; `wildcards=False` treats every\n"
    "symbol as a literal (for instance when the pattern is a single variable like `x`).\n"
    "Both expressions must come from one pool.\n\n"
    "Raises PoolError when they do not, and TypeError when either is not an Expr.\n\n"
    ">>> vx.match_pattern(pool.symbol(\"a\") + 1, y + 1)\n"
    "[{'a': y}]")};

}  // namespace

namespace kit {

UserRules From<UserRules>::read(PyObject* o, std::string_view param, CallPools& pools) {
  std::vector<Ref> items = sequence_arg(o, param);
  UserRules out;
  out.rules.reserve(items.size());
  for (const Ref& item : items) {
    // Must precede the as_rule casts, which would otherwise read a foreign object as a rule.
    if (!g_rule_type.holds(item.get())) throw_conversion_error(param, item.get(), "RewriteRule");
    // Only bare ids are copied out, and they mean nothing in another pool, so the rule's pool has
    // to agree with the call's first.
    pools.admit(as_rule(item.get())->pool);
    out.rules.push_back(UserRule{as_rule(item.get())->lhs, as_rule(item.get())->rhs});
  }
  return out;
}

}  // namespace kit

}  // namespace vortanix::py
