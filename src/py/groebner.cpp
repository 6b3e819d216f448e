// GbPoly, GroebnerBasis and expr_to_gbpoly: conversion and delegation to the
// Gröbner engine, which runs without the interpreter lock.
#include "core/poly/groebner/groebner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_read.hpp"
#include "core/solver/mod.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/groebner.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// The variable context: slot i is var_ids[i] in `pool` (empty Ref: none).
struct GbPolyData {
  // Terms hold one exponent per slot and a rational coefficient. The polynomial itself knows only
  // slot numbers; names come from the two fields below.
  GbPoly poly;
  std::vector<ExprId> var_ids;
  // Owning this reference keeps the pool alive for as long as the ids in `var_ids` may be used.
  Ref pool;
};
// The same layout for a whole basis: one variable context shared by all generators. A GbPoly
// handed out from a basis gets its own copy of the ids and its own reference to the pool.
struct BasisData {
  GroebnerBasis basis;
  std::vector<ExprId> var_ids;
  Ref pool;
};

// These cells hold the two Python classes. `gbpoly_type` and `basis_type` fill them through the
// make functions further down, and are declared here because the object builders below already
// need them.
TypeCell g_gbpoly_type;
TypeCell g_basis_type;
PyObject* gbpoly_type();
PyObject* basis_type();

// Takes its arguments by value and moves them into the new object, so a caller that still needs
// its ids or pool reference passes a copy.
Ref new_gbpoly(GbPoly p, std::vector<ExprId> ids, Ref pool) {
  return new_boxed(gbpoly_type(), GbPolyData{std::move(p), std::move(ids), std::move(pool)});
}
Ref new_basis(GroebnerBasis b, std::vector<ExprId> ids, Ref pool) {
  return new_boxed(basis_type(), BasisData{std::move(b), std::move(ids), std::move(pool)});
}
// The reference points into the Python object, so it is valid only while that object is alive. The
// caller must already know that `o` is a GbPoly.
GbPolyData& gp(PyObject* o) { return payload<GbPolyData>(o); }
BasisData& gb(PyObject* o) { return payload<BasisData>(o); }

// None is lex; a text that names no order is refused rather than guessed.
MonomialOrder select_order(const std::optional<std::string_view>& text) {
  if (!text) return MonomialOrder::Lex;
  if (auto o = monomial_order::parse(*text)) return *o;
  throw_error(PyExc_ValueError,
              fmt::format("order must be one of \"lex\", \"grlex\", \"grevlex\", \"degrevlex\" "
                          "(any case), got \"{}\"",
                          *text));
}

// The throwing form of `try_read_gb_poly`, for callers that hold the interpreter lock: a refusal
// becomes a Python error here.
GbPoly read_poly(ExprId id, std::span<const ExprId> vars, const ExprPool& pool) {
  auto p = try_read_gb_poly(id, vars, pool);
  if (!p) raise_and_throw(p.error());
  return std::move(*p);
}

// The pool and the slot names to write a result with. `pool_obj` is borrowed, either from the
// caller's `vars` or from the object's own context, and one of these must outlive the Context.
struct Context {
  PyObject* pool_obj;
  std::vector<ExprId> ids;
};

Context resolve_variable_context(const Ref& pool, const std::vector<ExprId>& ids,
                                 const std::optional<std::vector<Expr>>& vars,
                                 std::string_view label) {
  // Variables passed explicitly win over the stored ones, and they bring their own pool with them,
  // so the result is written into that pool. An empty list counts the same as None.
  if (vars && !vars->empty()) return Context{vars->front().pool_obj, expr_ids(*vars)};
  // Falls back to the context stored with the object; only when that is missing too is the call
  // refused.
  if (pool) return Context{pool.get(), ids};
  throw_error(PyExc_ValueError,
              fmt::format("{} carries no variable context; pass vars=[...] naming exponent slots "
                          "0, 1, …",
                          label));
}

// ------------------------------------------------------------ GbPoly

Ref gbpoly_is_zero(PyObject* self) {
  return Ref::borrow(gp(self).poly.is_zero() ? Py_True : Py_False);
}
std::uint64_t gbpoly_n_vars(PyObject* self) { return gp(self).poly.n_vars; }
std::uint64_t gbpoly_n_terms(PyObject* self) { return gp(self).poly.terms.size(); }

Ref gbpoly_variables(PyObject* self) {
  const GbPolyData& d = gp(self);
  // Without a context the answer is an empty list and no error, even if `n_vars` is not zero.
  if (!d.pool) return check(PyList_New(0));
  return expr_id_list(d.pool.get(), d.var_ids);
}

// Builds a new list on every call, so changing it in Python leaves the polynomial untouched.
Ref gbpoly_terms(PyObject* self) {
  const GbPoly& p = gp(self).poly;
  Ref list = check(PyList_New(0));
  for (const auto& [e, c] : p.terms) {
    // Each tuple has exactly `n_vars` entries. Over [x, y], the term x**2 * y gives (2, 1) and a
    // constant gives (0, 0).
    Ref exps = exponent_tuple(e, p.n_vars);
    Ref coef = unwrap(rational_to_py(c));
    Ref pair = check(PyTuple_Pack(2, exps.get(), coef.get()));
    // `PyList_Append` takes its own reference, so `pair` can drop its own at the end of each
    // round.
    if (PyList_Append(list.get(), pair.get()) < 0) throw ErrorSet{};
  }
  return list;
}

Ref gbpoly_to_expr(PyObject* self, std::optional<std::vector<Expr>> vars) {
  const GbPolyData& d = gp(self);
  Context ctx = resolve_variable_context(d.pool, d.var_ids, vars, "GbPoly");
  // An empty result is reported as too few names for the slots: a polynomial over 3 variables
  // cannot be written with vars=[x, y].
  auto id = solver::to_expr(d.poly, ctx.ids, pool_of(ctx.pool_obj));
  if (!id)
    throw_error(PyExc_ValueError,
                fmt::format("GbPoly is over {} variables but only {} were named; pass the full "
                            "vars list it was built with",
                            d.poly.n_vars, ctx.ids.size()));
  return Ref(wrap_expr(ctx.pool_obj, *id));
}

PyObject* gbpoly_repr(PyObject* self) {
  // Python calls this function directly through a type slot, so no C++ exception may leave it.
  // `guarded` ends with nullptr instead, which is how a slot signals that a Python error is set.
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("GbPoly(n_terms={})", gp(self).poly.terms.size())).release();
  });
}

Ref py_expr_to_gbpoly(CheckedExpr expr, std::vector<Expr> vars) {
  if (vars.empty()) throw_error(PyExc_ValueError, "expr_to_gbpoly requires at least one variable");
  // The order of `vars` becomes the slot order, and so decides which variable comes first under a
  // lex order.
  std::vector<ExprId> ids = expr_ids(vars);
  // Reads through a view of `ids`, so this must finish before `ids` is moved into the object on
  // the next line.
  GbPoly p = read_poly(expr.id, ids, expr.pool);
  return new_gbpoly(std::move(p), std::move(ids), Ref::borrow(expr.pool_obj));
}
const Registrar kExprToGbPoly{function<py_expr_to_gbpoly>(
    "expr_to_gbpoly(expr, vars)",
    "The GbPoly of a polynomial expression over `vars` (slot i is vars[i]).\n"
    "Raises ValueError if *expr* is not polynomial in *vars*.\n"
    "\n"
    "Returns a `GbPoly`; `PoolError` for a variable of another pool.\n"
    "\n"
    ">>> vx.expr_to_gbpoly(x**2 * y + 3, [x, y]).terms()\n"
    "[((0, 0), 3), ((2, 1), 1)]")};

// Builds the Python class from its read-only properties and its methods. The setter entries are
// null, so Python code cannot assign to the properties.
PyObject* make_gbpoly_type() {
  constexpr std::string_view C = "GbPoly";
  ClassSpec cls = module_made_class<GbPolyData>(C, &gbpoly_repr);
  cls.getset({
      {"is_zero", &getter<gbpoly_is_zero>, nullptr, nullptr, nullptr},
      {"n_vars", &getter<gbpoly_n_vars>, nullptr, nullptr, nullptr},
      {"n_terms", &getter<gbpoly_n_terms>, nullptr, nullptr, nullptr},
  });
  cls.methods({
      method<gbpoly_variables>(C, "variables($self)", "The variables naming the slots."),
      method<gbpoly_terms>(C, "terms($self)",
                           "(exponents, coefficient) pairs. Terms come in ascending "
                           "exponent-vector order."),
      method<gbpoly_to_expr>(C, "to_expr($self, vars=None)",
                             "The polynomial as an Expr, slot i written as vars[i]."),
  });
  return cls.create();
}
// Passes the make function and not a finished type, leaving it to the cell when the class is
// built.
PyObject* gbpoly_type() { return g_gbpoly_type.get(make_gbpoly_type); }
// Receives the function's address for the same reason: this constant is set up during static
// initialisation, which is too early to create a Python class by calling it.
const Registrar kGbPolyClass{"GbPoly", &gbpoly_type};

// ------------------------------------------------------------ GroebnerBasis

GroebnerBasis compute_in(std::vector<GbPoly> polys, MonomialOrder order) {
  // Lex goes through `compute`, which takes no order and may choose a detour such as grevlex
  // followed by FGLM. The other orders are computed directly in the order asked for.
  return order == MonomialOrder::Lex ? groebner::compute(std::move(polys))
                                     : groebner::compute_direct(std::move(polys), order);
}

// For input that is already in GbPoly form. Expr input goes through `read_and_run` instead, which
// also moves the reading outside the lock.
GroebnerBasis run_compute(std::vector<GbPoly> polys, MonomialOrder order) {
  return run_gb_engine([&] { return compute_in(std::move(polys), order); });
}

// The polynomials of `polys` read and `engine` run on them, both without the
// interpreter lock: reading the pool is safe from any thread, and the reading
// was nearly all the work a call did holding the lock, which threads
// computing side by side wait for in turn. A polynomial that does not read
// raises ValueError once the lock is back.
template <class F>
GroebnerBasis read_and_run(const std::vector<Expr>& polys, std::span<const ExprId> ids,
                           F&& engine) {
  using Outcome = std::expected<GroebnerBasis, std::string>;
  // All depths are checked before the lock is released, because a refusal here raises a Python
  // error.
  for (const Expr& e : polys) require_depth(e.pool, e.id);  // the reader recurses
  // The lambda runs without the lock and must not touch Python's error state, so a failed read
  // travels out as text in `Outcome`.
  Outcome out = run_gb_engine([&]() -> Outcome {
    std::vector<GbPoly> ps;
    ps.reserve(polys.size());
    for (const Expr& e : polys) {
      auto p = groebner::read_gb_poly(e.id, ids, e.pool, groebner::GbRead::Equations);
      if (!p)
        return std::unexpected(
            fmt::format("not a polynomial: {}", groebner::gb_read_text(p.error(), groebner::GbRead::Equations)));
      ps.push_back(std::move(*p));
    }
    // The engine gets ownership of the polynomials, so it can consume them without a copy.
    return engine(std::move(ps));
  });
  // The lock is held again at this point, so the text can now become a ValueError.
  if (!out) throw_error(PyExc_ValueError, out.error());
  return std::move(*out);
}

Ref basis_compute(std::vector<Expr> polys, std::vector<Expr> vars,
                  std::optional<std::string_view> order, std::optional<std::vector<Expr>> params) {
  // This branch comes before the checks below, so with a non-empty `params` the empty-input checks
  // and the parsing of `order` are left to `parametric_compute`. An empty `params` list is treated
  // as None.
  if (params && !params->empty())
    return parametric_compute(std::move(polys), std::move(vars), std::move(*params), order);
  // At least one polynomial is required not only by the message: `polys.front()` supplies the pool
  // for the result.
  if (polys.empty() || vars.empty())
    throw_error(PyExc_ValueError,
                "GroebnerBasis.compute requires at least one polynomial and one variable");
  // Parsed before any polynomial is read, so a misspelt order fails without costing a computation.
  const MonomialOrder o = select_order(order);
  std::vector<ExprId> ids = expr_ids(vars);
  // `read_and_run` sees `ids` as a view, so they are moved into the basis only in the separate
  // statement after it.
  GroebnerBasis b = read_and_run(
      polys, ids, [o](std::vector<GbPoly> ps) { return compute_in(std::move(ps), o); });
  return new_basis(std::move(b), std::move(ids), Ref::borrow(polys.front().pool_obj));
}

Ref basis_compute_f5(std::vector<Expr> polys, std::vector<Expr> vars,
                     std::optional<std::string_view> order) {
  if (polys.empty() || vars.empty())
    throw_error(PyExc_ValueError,
                "GroebnerBasis.compute_f5 requires at least one polynomial and one variable");
  const MonomialOrder o = select_order(order);
  std::vector<ExprId> ids = expr_ids(vars);
  // Runs `compute_f5` with the order as given, lex included, without the separate lex route of
  // `compute_in`.
  GroebnerBasis b = read_and_run(
      polys, ids, [o](std::vector<GbPoly> ps) { return groebner::compute_f5(std::move(ps), o); });
  return new_basis(std::move(b), std::move(ids), Ref::borrow(polys.front().pool_obj));
}

Ref basis_compute_raw(PyObject* gb_polys, std::optional<std::string_view> order) {
  std::vector<Ref> items = sequence_arg(gb_polys, "gb_polys");
  // Every item must be a GbPoly before any is opened with `gp`, which reads the object's payload
  // as that type.
  for (const Ref& item : items)
    if (!g_gbpoly_type.holds(item.get())) throw_conversion_error("gb_polys", item.get(), "GbPoly");
  if (items.empty())
    throw_error(PyExc_ValueError, "GroebnerBasis.compute_raw requires at least one GbPoly");
  const MonomialOrder o = select_order(order);
  std::vector<GbPoly> ps;
  // The polynomials are copied, since the engine consumes its input while the Python objects must
  // stay usable.
  for (const Ref& item : items) ps.push_back(gp(item.get()).poly);
  // Slots of polynomials over different variable counts mean different
  // variables; the kernels would read them over one width.
  for (const GbPoly& p : ps)
    if (p.n_vars != ps.front().n_vars)
      throw_error(PyExc_ValueError,
                  fmt::format("GroebnerBasis.compute_raw needs polynomials over one variable "
                              "count; got {} and {}",
                              ps.front().n_vars, p.n_vars));
  // `items` still holds the first object, so this reference stays valid while the engine runs with
  // the lock released.
  const GbPolyData& first = gp(items.front().get());
  GroebnerBasis b = run_compute(std::move(ps), o);
  // The basis takes over the first input's context as it is. If that input has no pool, the basis
  // has none either, and it then accepts only GbPoly operands.
  return new_basis(std::move(b), first.var_ids, first.pool);
}

std::string basis_order(PyObject* self) {
  return std::string(monomial_order::name(gb(self).basis.order));
}

Ref basis_variables(PyObject* self) {
  const BasisData& d = gb(self);
  if (!d.pool) return check(PyList_New(0));
  return expr_id_list(d.pool.get(), d.var_ids);
}

Ref basis_polynomials(PyObject* self) {
  const BasisData& d = gb(self);
  // Every call builds a fresh list of fresh GbPoly objects, each with a copy of one generator and
  // the context of the basis.
  Ref list = check(PyList_New(0));
  for (const GbPoly& g : d.basis.generators)
    if (PyList_Append(list.get(), new_gbpoly(g, d.var_ids, d.pool).get()) < 0) throw ErrorSet{};
  return list;
}

Ref basis_to_exprs(PyObject* self, std::optional<std::vector<Expr>> vars) {
  const BasisData& d = gb(self);
  Context ctx = resolve_variable_context(d.pool, d.var_ids, vars, "GroebnerBasis");
  const ExprPool& pool = pool_of(ctx.pool_obj);
  std::vector<ExprId> out;
  for (const GbPoly& g : d.basis.generators) {
    // One generator that cannot be written ends the whole call with an error; a partial list is
    // never returned.
    auto id = solver::to_expr(g, ctx.ids, pool);
    if (!id)
      throw_error(PyExc_ValueError,
                  fmt::format("basis is over more variables than the {} named; pass the full "
                              "vars list it was built with",
                              ctx.ids.size()));
    out.push_back(*id);
  }
  return expr_id_list(ctx.pool_obj, out);
}

// A GbPoly is taken as it is; an Expr is read over the basis's variables.
GbPoly coerce_gb_operand(const BasisData& d, PyObject* p) {
  if (PyObject_TypeCheck(p, reinterpret_cast<PyTypeObject*>(gbpoly_type()))) {
    const GbPoly& q = gp(p).poly;
    const auto& gens = d.basis.generators;
    // A basis without generators has no width to compare with, so a GbPoly of any width passes.
    // Otherwise the counts must agree, for example a polynomial over 3 variables is refused by a
    // basis over 2.
    if (!gens.empty() && q.n_vars != gens.front().n_vars)
      throw_error(PyExc_ValueError,
                  fmt::format("the GbPoly is over {} variables but the basis over {}", q.n_vars,
                              gens.front().n_vars));
    return q;
  }
  if (is_expr(p)) {
    if (!d.pool)
      throw_error(PyExc_ValueError,
                  "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build "
                  "one that accepts Expr, or pass a GbPoly from expr_to_gbpoly()");
    // The basis knows its variables only by id, and an id from another pool could happen to equal
    // one of them.
    if (expr_pool_object(p) != d.pool.get()) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    // The expression is read with the slot order of the basis, so its exponents line up with those
    // of the generators.
    return read_poly(expr_id(p), d.var_ids, pool_of(d.pool.get()));
  }
  throw_error(PyExc_TypeError, "expected a GbPoly or an Expr");
}

Ref basis_reduce(PyObject* self, PyObject* p) {
  const BasisData& d = gb(self);
  // The operand is converted while the lock is held, because this step inspects Python objects and
  // may raise. Only the arithmetic below runs without it.
  GbPoly q = coerce_gb_operand(d, p);
  // `d` refers into `self`, which the caller keeps alive during the call. A basis is not changed
  // after its creation, so reading it here does not clash with other threads that read it.
  GbPoly r = run_gb_engine([&] { return groebner::reduce_by_basis(d.basis, q); });
  return new_gbpoly(std::move(r), d.var_ids, d.pool);
}

bool basis_contains(PyObject* self, PyObject* p) {
  const BasisData& d = gb(self);
  GbPoly q = coerce_gb_operand(d, p);
  // Uses the same operand rules as `basis_reduce` but keeps only the yes or no answer. For a
  // Gröbner basis, membership in the ideal is the same as a zero remainder.
  return run_gb_engine([&] { return groebner::contains(d.basis, q); });
}

Ref basis_eliminate(PyObject* self, PyObject* vars) {
  const BasisData& d = gb(self);
  std::vector<Ref> items = sequence_arg(vars, "vars");
  // All items are checked for type before the context is looked at, so a wrong argument is
  // reported even on a basis without variables.
  for (const Ref& item : items)
    if (!is_expr(item.get())) throw_conversion_error("vars", item.get(), "Expr");
  if (!d.pool)
    throw_error(PyExc_ValueError,
                "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one "
                "that can eliminate");
  std::vector<std::uint64_t> slots;
  for (const Ref& item : items) {
    if (expr_pool_object(item.get()) != d.pool.get()) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    // Equal expressions in one pool share an id, so the slot can be found by comparing ids. With
    // var_ids [x, y, z], asking for y gives slot 1.
    auto it = std::find(d.var_ids.begin(), d.var_ids.end(), expr_id(item.get()));
    if (it == d.var_ids.end())
      throw_error(PyExc_ValueError,
                  "eliminate() was given a variable this basis is not written over; see "
                  "GroebnerBasis.variables()");
    slots.push_back(static_cast<std::uint64_t>(it - d.var_ids.begin()));
  }
  // Must come before the elimination: picking out the generators free of some variables gives the
  // elimination ideal only under a suitable order. With slots [x, y, z], eliminating y alone is
  // refused, while x alone or x and y together pass.
  require_leading_lex_slots(d.basis.order, slots);
  // The result keeps the full variable list, so slot numbers mean the same in it as in the
  // original basis.
  return new_basis(groebner::eliminate(d.basis, slots), d.var_ids, d.pool);
}

// Used directly as a type slot without `guarded`, since reading a size cannot throw.
Py_ssize_t basis_len(PyObject* self) {
  return static_cast<Py_ssize_t>(gb(self).basis.generators.size());
}

PyObject* basis_item(PyObject* self, Py_ssize_t i) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const BasisData& d = gb(self);
    const auto n = static_cast<Py_ssize_t>(d.basis.generators.size());
    // Because the class also defines a length, Python adds it to a negative index before calling
    // this slot. With 3 generators, basis[-1] arrives as 2, while basis[-4] arrives as -1 and is
    // refused here.
    if (i < 0 || i >= n) throw_error(PyExc_IndexError, "GroebnerBasis index out of range");
    return new_gbpoly(d.basis.generators[static_cast<std::size_t>(i)], d.var_ids, d.pool).release();
  });
}

PyObject* basis_iter(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    // Iteration runs over a list built at this moment. The iterator holds its own reference to
    // that list, so the local one can be dropped on return.
    Ref list = basis_polynomials(self);
    return check(PyObject_GetIter(list.get())).release();
  });
}

PyObject* basis_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("GroebnerBasis(n_generators={})", gb(self).basis.generators.size()))
        .release();
  });
}

PyObject* make_basis_type() {
  constexpr std::string_view C = "GroebnerBasis";
  ClassSpec cls = module_made_class<BasisData>(C, &basis_repr);
  // Length and item access together make the basis behave as a sequence. The separate iterator
  // slot means a loop converts all generators at once instead of calling `basis_item` for each
  // index.
  cls.slot(Py_tp_iter, reinterpret_cast<void*>(&basis_iter))
      .slot(Py_sq_length, reinterpret_cast<void*>(&basis_len))
      .slot(Py_sq_item, reinterpret_cast<void*>(&basis_item));
  cls.getset({
      {"order", &getter<basis_order>, nullptr, nullptr, nullptr},
  });
  cls.methods({
      static_method<basis_compute>(
          C, "compute(polys, vars, order=None, params=None)",
          "The reduced Gröbner basis of the ideal of `polys` over `vars`. With the default\n"
          "order \"lex\", a zero-dimensional ideal in several variables goes by grevlex and\n"
          "FGLM (the grevlex-then-FGLM strategy is used automatically). `order` is one of\n"
          "\"lex\", \"grlex\", \"grevlex\", \"degrevlex\" (any case); any other text raises\n"
          "ValueError. With a non-empty `params`, the ParametricGroebnerBasis over\n"
          "Q(params)[vars]. Stops on the budget and on cancellation (BudgetExceededError)."),
      static_method<basis_compute_f5>(
          C, "compute_f5(polys, vars, order=None)",
          "The reduced Gröbner basis by signature-based completion, directly in `order`."),
      static_method<basis_compute_raw>(C, "compute_raw(gb_polys, order=None)",
                                       "The basis of GbPoly inputs, in the first one's context."),
      method<basis_variables>(C, "variables($self)", "The variables naming the slots."),
      method<basis_polynomials>(C, "polynomials($self)", "The generators as GbPoly objects."),
      method<basis_to_exprs>(C, "to_exprs($self, vars=None)",
                             "The generators as Expr (each standing for generator = 0)."),
      method<basis_reduce>(C, "reduce($self, p)", "The remainder of p modulo the basis."),
      method<basis_contains>(C, "contains($self, p)", "Whether p lies in the ideal."),
      method<basis_eliminate>(
          C, "eliminate($self, vars)",
          "The generators free of `vars`: the elimination ideal. Needs a lex basis whose\n"
          "eliminated variables occupy its first slots (ValueError otherwise)."),
  });
  return cls.create();
}
PyObject* basis_type() { return g_basis_type.get(make_basis_type); }
// Registered as a function address, like the GbPoly class above, so that no Python type is created
// during static initialisation.
const Registrar kBasisClass{"GroebnerBasis", &basis_type};

}  // namespace

// The builders above live in an unnamed namespace and cannot be reached from other source files.
// This function, `order_argument` and `new_basis_object` give them names with external linkage and
// add no behaviour.
Ref new_gbpoly_object(GbPoly p, std::vector<ExprId> ids, Ref pool) {
  return new_gbpoly(std::move(p), std::move(ids), std::move(pool));
}
MonomialOrder order_argument(const std::optional<std::string_view>& text) {
  return select_order(text);
}
Ref new_basis_object(GroebnerBasis b, std::vector<ExprId> ids, Ref pool) {
  return new_basis(std::move(b), std::move(ids), std::move(pool));
}

std::expected<GbPoly, GbReadRefusal> try_read_gb_poly(ExprId id, std::span<const ExprId> vars,
                                                      const ExprPool& pool) {
  // The reader recurses over the expression.
  if (auto ok = pool.check_depth(id); !ok) return std::unexpected(ok.error());
  auto p = groebner::read_gb_poly(id, vars, pool, groebner::GbRead::Equations);
  // A refusal is either the depth limit or this text, and both are returned without setting a
  // Python error. That leaves the caller to choose when to raise it, as `read_poly` does at once.
  if (!p)
    return std::unexpected(ValueErrorText{fmt::format(
        "not a polynomial: {}", groebner::gb_read_text(p.error(), groebner::GbRead::Equations))});
  return std::move(*p);
}

std::expected<std::vector<GbPoly>, GbReadRefusal> try_read_gb_polys(
    const std::vector<Expr>& polys, std::span<const ExprId> vars) {
  std::vector<GbPoly> out;
  out.reserve(polys.size());
  for (const Expr& e : polys) {
    auto p = try_read_gb_poly(e.id, vars, e.pool);
    // Stops at the first polynomial that cannot be read and passes its refusal on unchanged; those
    // already read are dropped.
    if (!p) return std::unexpected(std::move(p.error()));
    out.push_back(std::move(*p));
  }
  return out;
}

// The counterpart of `try_read_gb_polys` that raises instead of returning a refusal, so it must be
// called with the interpreter lock held.
std::vector<GbPoly> read_gb_polys(const std::vector<Expr>& polys, std::span<const ExprId> vars) {
  std::vector<GbPoly> out;
  out.reserve(polys.size());
  for (const Expr& e : polys) out.push_back(read_poly(e.id, vars, e.pool));
  return out;
}

Ref expr_id_list(PyObject* pool_obj, std::span<const ExprId> ids) {
  // The list is created at full length with empty slots, and each must be filled before the list
  // reaches Python code. `PyList_SetItem` takes over the reference from `wrap_expr`, so nothing is
  // released in the loop.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  for (std::size_t i = 0; i < ids.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap_expr(pool_obj, ids[i]));
  return list;
}

Ref exponent_tuple(const Exponents& e, std::uint64_t n_vars) {
  Ref exps = check(PyTuple_New(static_cast<Py_ssize_t>(n_vars)));
  // An exponent vector may be shorter than the number of variables; the missing entries at its end
  // count as 0. With e = [2] and n_vars = 3 the tuple is (2, 0, 0).
  for (std::size_t i = 0; i < n_vars; ++i)
    PyTuple_SetItem(exps.get(), static_cast<Py_ssize_t>(i),
                    check(PyLong_FromUnsignedLong(i < e.size() ? e[i] : 0)).release());
  return exps;
}

void require_leading_lex_slots(MonomialOrder order, std::span<const std::uint64_t> slots) {
  // Works on a sorted copy without repeats, so neither the order in which variables are named nor
  // naming one twice affects the outcome.
  std::vector<std::uint64_t> sorted(slots.begin(), slots.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Distinct slots in ascending order are exactly 0 to k-1 when the largest plus one equals their
  // count. Slots 1, 0, 1 reduce to 0, 1 and pass with 1 + 1 = 2; slots 0, 2 fail, since 2 + 1 is
  // not 2. The test for empty also guards `back()`.
  const bool leading = sorted.empty() || sorted.back() + 1 == sorted.size();
  // An empty request is accepted under any order, as there is nothing to eliminate.
  if (!slots.empty() && (order != MonomialOrder::Lex || !leading))
    throw_error(PyExc_ValueError,
                "eliminate() needs a lex basis whose eliminated variables occupy its first "
                "slots; compute the basis with order=\"lex\" and those variables first");
}

}  // namespace vortanix::py
