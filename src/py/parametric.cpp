// ParametricGbPoly and ParametricGroebnerBasis: conversion and delegation to
// the parametric Gröbner engine, which runs without the interpreter lock.
#include "core/poly/groebner/parametric.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/groebner/param_expr.hpp"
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

// Gives slots their symbols: vars[i] names ring variable i and params[j] names parameter j, all as
// ids in pool. Each polynomial or basis object carries its own copy, so a polynomial taken from a
// basis stays usable after the basis is gone. Copying also copies the pool reference and therefore
// needs the interpreter lock.
struct Names {
  std::vector<ExprId> vars;
  std::vector<ExprId> params;
  Ref pool;
};
// The polynomial stores exponents by position only; names is needed to turn it back into
// expressions.
struct PolyData {
  ParametricGbPoly poly;
  Names names;
};
struct PBasisData {
  ParametricGroebnerBasis basis;
  Names names;
};

TypeCell g_poly_type;
TypeCell g_pbasis_type;
PyObject* poly_type();
PyObject* pbasis_type();
// Callers must already know that o has the matching type; coerce_operand, which takes arbitrary
// objects, tests the type before it calls this.
PolyData& pp(PyObject* o) { return payload<PolyData>(o); }
PBasisData& pb(PyObject* o) { return payload<PBasisData>(o); }

Ref new_poly(ParametricGbPoly p, const Names& n) {
  return new_boxed(poly_type(), PolyData{std::move(p), n});
}
Ref new_pbasis(ParametricGroebnerBasis b, Names n) {
  return new_boxed(pbasis_type(), PBasisData{std::move(b), std::move(n)});
}

// Runs an engine call without the interpreter lock: a budget stop raises
// BudgetExceededError, an exponent beyond 32 bits ValueError.
template <class F>
auto engine(F&& f) {
  // catch_stop sits innermost, so a budget stop becomes an ordinary value before it leaves the
  // engine call.
  auto r = run_gb_engine([&] { return budget::catch_stop(f); });
  // Only the stop is raised here. When f itself returns an expected or optional, that inner result
  // is passed on and the caller has to test it, as basis_specialize and parametric_compute do.
  if (!r) raise_and_throw(r.error());
  return std::move(*r);
}

// Reads the expression as a polynomial in variables and parameters together, then lets from_flat
// split each term at n.vars.size(). With vars [x, y] and params [a], the slots are x=0, y=1, a=2;
// the term a*x^2 has exponent 2 in slot 0 and 1 in slot 2, and the split at 2 leaves x^2 with
// coefficient a.
ParametricGbPoly read_poly(ExprId id, const Names& n, const ExprPool& pool) {
  require_depth(pool, id);  // the reader recurses over the expression
  std::vector<ExprId> slots = n.vars;
  // Parameters must follow the variables, because from_flat receives only the two counts and takes
  // the leading slots as variables.
  slots.insert(slots.end(), n.params.begin(), n.params.end());
  auto flat = groebner::read_gb_poly(id, slots, pool, groebner::GbRead::Equations);
  if (!flat)
    throw_error(PyExc_ValueError,
                fmt::format("not a polynomial: {}", groebner::gb_read_text(flat.error(), groebner::GbRead::Equations)));
  auto p = ParametricGbPoly::from_flat(*flat, n.vars.size(), n.params.size());
  if (!p) throw_error(PyExc_ValueError, "internal: polynomial arity does not match vars + params");
  return std::move(*p);
}

// Converts the parameter point to exact rationals while the lock is still held, so that the engine
// call afterwards needs no Python objects. Items are converted before the count is checked, so an
// item that cannot be converted is reported ahead of a wrong length.
std::vector<BigRat> read_values(PyObject* values, std::uint64_t n_params) {
  std::vector<BigRat> out;
  for (const Ref& item : sequence_arg(values, "values"))
    out.push_back(unwrap(py_to_rational(item.get())));
  // A point needs exactly one value per parameter: two parameters and the list [1] give
  // ValueCount{2, 1}.
  if (out.size() != n_params)
    raise_and_throw(ParamGbError(param_gb_error::ValueCount{n_params, out.size()}));
  return out;
}

// Conditions are polynomials in the parameters alone, so their slots are looked up in n.params and
// never in n.vars. No conditions gives an empty list.
Ref conditions_list(std::span<const ParamPoly> conds, const Names& n) {
  const ExprPool& pool = pool_of(n.pool.get());
  std::vector<ExprId> ids;
  for (const ParamPoly& c : conds) {
    auto id = sparse_poly_to_expr(c.terms, n.params, pool);
    if (!id) throw_error(PyExc_ValueError, "condition mentions more parameters than were named");
    ids.push_back(*id);
  }
  return expr_id_list(n.pool.get(), ids);
}

// The caller supplies the failure text, so one conversion serves both a single polynomial and a
// whole basis with fitting messages.
ExprId poly_expr(const ParametricGbPoly& p, const Names& n, std::string_view failure) {
  auto id = bindings::poly_terms_to_expr(p.terms, n.vars, n.params, pool_of(n.pool.get()));
  if (!id) throw_error(PyExc_ValueError, failure);
  return *id;
}

// ------------------------------------------------------------ ParametricGbPoly

Ref poly_is_zero(PyObject* self) {
  return Ref::borrow(pp(self).poly.is_zero() ? Py_True : Py_False);
}
std::uint64_t poly_n_vars(PyObject* self) { return pp(self).poly.n_vars; }
std::uint64_t poly_n_params(PyObject* self) { return pp(self).poly.n_params; }
std::uint64_t poly_n_terms(PyObject* self) { return pp(self).poly.terms.size(); }
Ref poly_variables(PyObject* self) {
  return expr_id_list(pp(self).names.pool.get(), pp(self).names.vars);
}
Ref poly_parameters(PyObject* self) {
  return expr_id_list(pp(self).names.pool.get(), pp(self).names.params);
}

// Walks the stored terms in their own order and builds a new list at each call. Every coefficient
// becomes an expression in the polynomial's pool; the zero polynomial, having no terms, gives an
// empty list.
Ref poly_terms(PyObject* self) {
  const PolyData& d = pp(self);
  const ExprPool& pool = pool_of(d.names.pool.get());
  Ref list = check(PyList_New(0));
  for (const auto& [e, c] : d.poly.terms) {
    Ref exps = exponent_tuple(e, d.poly.n_vars);
    auto id = bindings::param_coeff_to_expr(c, d.names.params, pool);
    if (!id) throw_error(PyExc_ValueError, "coefficient mentions more parameters than were named");
    Ref coef(wrap_expr(d.names.pool.get(), *id));
    Ref pair = check(PyTuple_Pack(2, exps.get(), coef.get()));
    // PyList_Append takes its own reference, so pair keeps and later drops the one it holds.
    if (PyList_Append(list.get(), pair.get()) < 0) throw ErrorSet{};
  }
  return list;
}

Ref poly_to_expr(PyObject* self) {
  const PolyData& d = pp(self);
  return Ref(
      wrap_expr(d.names.pool.get(),
                poly_expr(d.poly, d.names,
                          "polynomial is over more variables or parameters than were named")));
}

Ref poly_specialize(PyObject* self, PyObject* values) {
  const PolyData& d = pp(self);
  // Has to happen before the engine call, since reading the values uses Python objects and needs
  // the lock.
  std::vector<BigRat> point = read_values(values, d.poly.n_params);
  auto g = engine([&] { return ParametricGbPoly::specialize(d.poly, point); });
  // The engine returns no value without saying why, so the error is built here; basis_specialize
  // instead passes on the error it gets from the engine.
  if (!g) raise_and_throw(ParamGbError(param_gb_error::Degenerate{0, true}));
  // The parameters are now numbers, so only the ring variable names go to the new object.
  return new_gbpoly_object(std::move(*g), d.names.vars, d.names.pool);
}

PyObject* poly_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const ParametricGbPoly& p = pp(self).poly;
    return new_str(
               fmt::format("ParametricGbPoly(n_terms={}, n_params={})", p.terms.size(), p.n_params))
        .release();
  });
}

PyObject* make_poly_type() {
  constexpr std::string_view C = "ParametricGbPoly";
  // Uses the PolyData payload for the type, which has to agree with what new_poly boxes and pp
  // reads.
  ClassSpec cls = module_made_class<PolyData>(C, &poly_repr);
  cls.getset({
      {"is_zero", &getter<poly_is_zero>, nullptr, nullptr, nullptr},
      {"n_vars", &getter<poly_n_vars>, nullptr, nullptr, nullptr},
      {"n_params", &getter<poly_n_params>, nullptr, nullptr, nullptr},
      {"n_terms", &getter<poly_n_terms>, nullptr, nullptr, nullptr},
  });
  cls.methods({
      method<poly_variables>(C, "variables($self)", "The ring variables naming slots 0, 1, …"),
      method<poly_parameters>(C, "parameters($self)", "The parameters, in order."),
      method<poly_terms>(C, "terms($self)",
                         "(exponents, coefficient) pairs in ascending exponent order; each\n"
                         "coefficient is an Expr rational in the parameters."),
      method<poly_to_expr>(C, "to_expr($self)", "The polynomial as an Expr."),
      method<poly_specialize>(C, "specialize($self, values)",
                              "The GbPoly at the given parameter values (one per parameter)."),
  });
  return cls.create();
}
PyObject* poly_type() { return g_poly_type.get(make_poly_type); }
const Registrar kPolyClass{"ParametricGbPoly", &poly_type};

// ------------------------------------------------------------ ParametricGroebnerBasis

Ref basis_compute(std::vector<Expr> polys, std::vector<Expr> vars, std::vector<Expr> params,
                  std::optional<std::string_view> order) {
  // The work is in the public parametric_compute at the end, which other parts of the bindings can
  // call without going through the Python class.
  return parametric_compute(std::move(polys), std::move(vars), std::move(params), order);
}

std::string basis_order(PyObject* self) {
  return std::string(monomial_order::name(pb(self).basis.order));
}
std::uint64_t basis_n_params(PyObject* self) { return pb(self).basis.n_params; }
Ref basis_variables(PyObject* self) {
  return expr_id_list(pb(self).names.pool.get(), pb(self).names.vars);
}
Ref basis_parameters(PyObject* self) {
  return expr_id_list(pb(self).names.pool.get(), pb(self).names.params);
}
Ref basis_conditions(PyObject* self) {
  return conditions_list(pb(self).basis.conditions, pb(self).names);
}

// Evaluates at the given point and returns those conditions that become zero there, as expressions
// in the parameters. An empty list means the point is regular.
Ref basis_vanishing(PyObject* self, PyObject* values) {
  const PBasisData& d = pb(self);
  std::vector<BigRat> point = read_values(values, d.basis.n_params);
  auto v = engine([&] { return ParametricGroebnerBasis::vanishing_conditions(d.basis, point); });
  return conditions_list(v, d.names);
}

// The yes-or-no form of basis_vanishing; it takes the same list of values and raises the same
// errors for a bad one.
bool basis_is_regular_at(PyObject* self, PyObject* values) {
  const PBasisData& d = pb(self);
  std::vector<BigRat> point = read_values(values, d.basis.n_params);
  return engine([&] { return ParametricGroebnerBasis::is_regular_at(d.basis, point); });
}

// Replaces the parameters by numbers and returns an ordinary GroebnerBasis. A point on one of the
// conditions raises, because the basis was computed on the assumption that none of them vanishes.
Ref basis_specialize(PyObject* self, PyObject* values) {
  const PBasisData& d = pb(self);
  std::vector<BigRat> point = read_values(values, d.basis.n_params);
  auto g = engine([&] { return ParametricGroebnerBasis::specialize(d.basis, point); });
  if (!g) raise_and_throw(g.error());
  // The monomial order is carried over, since the generators form a basis with respect to that
  // order.
  return new_basis_object(GroebnerBasis{std::move(*g), d.basis.order}, d.names.vars, d.names.pool);
}

// Translates each symbol to its slot number, checks that the order permits the elimination, and
// only then asks the engine for the remaining generators.
Ref basis_eliminate(PyObject* self, std::vector<Expr> vars) {
  const PBasisData& d = pb(self);
  std::vector<std::uint64_t> slots;
  for (const Expr& v : vars) {
    // Compared before the id is looked up, because equal ids from two pools can stand for
    // different expressions.
    if (v.pool_obj != d.names.pool.get()) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    // Searches the ring variables only, so a parameter of this basis ends in the same error as an
    // unknown symbol.
    auto it = std::find(d.names.vars.begin(), d.names.vars.end(), v.id);
    if (it == d.names.vars.end())
      throw_error(PyExc_ValueError,
                  "eliminate() was given a symbol this basis is not written over; parameters "
                  "cannot be eliminated — they are in the coefficient field");
    // The distance from the start is the slot: over [x, y, z], the symbol y gives 1.
    slots.push_back(static_cast<std::uint64_t>(it - d.names.vars.begin()));
  }
  // Must precede eliminate. Picking out the generators free of some variables yields the
  // elimination ideal only when those variables lead a lex order: for x > y > z, removing x or
  // both x and y qualifies, removing y alone does not.
  require_leading_lex_slots(d.basis.order, slots);
  // The names are copied unchanged, so variables() still lists the eliminated symbols and the slot
  // numbers of the other variables stay valid.
  return new_pbasis(ParametricGroebnerBasis::eliminate(d.basis, slots), d.names);
}

// Every call makes new Python objects with copies of the generators and names, in generator order.
// basis_iter is built on it.
Ref basis_polynomials(PyObject* self) {
  const PBasisData& d = pb(self);
  Ref list = check(PyList_New(0));
  for (const ParametricGbPoly& g : d.basis.generators)
    if (PyList_Append(list.get(), new_poly(g, d.names).get()) < 0) throw ErrorSet{};
  return list;
}

Ref basis_to_exprs(PyObject* self) {
  const PBasisData& d = pb(self);
  std::vector<ExprId> ids;
  for (const ParametricGbPoly& g : d.basis.generators)
    ids.push_back(
        poly_expr(g, d.names, "basis is over more variables or parameters than were named"));
  return expr_id_list(d.names.pool.get(), ids);
}

// Accepts either a ready polynomial, whose payload is copied, or an expression, which is read over
// this basis's own variables and parameters so that its slots line up with the generators'. Any
// other object is a TypeError.
ParametricGbPoly coerce_operand(const PBasisData& d, PyObject* p) {
  if (PyObject_TypeCheck(p, reinterpret_cast<PyTypeObject*>(poly_type()))) return pp(p).poly;
  if (is_expr(p)) {
    // Ids are relative to a pool, so an expression from another pool is refused before its id is
    // read.
    if (expr_pool_object(p) != d.names.pool.get()) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    return read_poly(expr_id(p), d.names, pool_of(d.names.pool.get()));
  }
  throw_error(PyExc_TypeError, "expected a ParametricGbPoly or an Expr");
}

Ref basis_reduce(PyObject* self, PyObject* p) {
  const PBasisData& d = pb(self);
  // Done with the lock held, since the operand is a Python object; the engine then sees just the
  // C++ copy.
  ParametricGbPoly q = coerce_operand(d, p);
  ParametricGbPoly r = engine([&] { return ParametricGroebnerBasis::reduce(d.basis, q); });
  // The remainder is given the basis's names, whichever kind of operand came in.
  return new_poly(std::move(r), d.names);
}

bool basis_contains(PyObject* self, PyObject* p) {
  const PBasisData& d = pb(self);
  ParametricGbPoly q = coerce_operand(d, p);
  return engine([&] { return ParametricGroebnerBasis::contains(d.basis, q); });
}

Py_ssize_t basis_len(PyObject* self) {
  return static_cast<Py_ssize_t>(pb(self).basis.generators.size());
}

// Python's sequence protocol adds the length to a negative index before it calls this. With 3
// generators, b[-1] arrives as 2, while b[-4] arrives as -1 and is rejected.
PyObject* basis_item(PyObject* self, Py_ssize_t i) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const PBasisData& d = pb(self);
    const auto n = static_cast<Py_ssize_t>(d.basis.generators.size());
    if (i < 0 || i >= n)
      throw_error(PyExc_IndexError, "ParametricGroebnerBasis index out of range");
    return new_poly(d.basis.generators[static_cast<std::size_t>(i)], d.names).release();
  });
}

// Iterates over a temporary list of the generators. The iterator holds its own reference to that
// list, so it outlives the local one.
PyObject* basis_iter(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    Ref list = basis_polynomials(self);
    return check(PyObject_GetIter(list.get())).release();
  });
}

PyObject* basis_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const ParametricGroebnerBasis& b = pb(self).basis;
    return new_str(
               fmt::format("ParametricGroebnerBasis(n_generators={}, n_params={}, n_conditions={})",
                           b.generators.size(), b.n_params, b.conditions.size()))
        .release();
  });
}

PyObject* make_pbasis_type() {
  constexpr std::string_view C = "ParametricGroebnerBasis";
  ClassSpec cls = module_made_class<PBasisData>(C, &basis_repr);
  // The length slot also matters for indexing, because Python uses it to resolve negative indexes
  // for basis_item.
  cls.slot(Py_tp_iter, reinterpret_cast<void*>(&basis_iter))
      .slot(Py_sq_length, reinterpret_cast<void*>(&basis_len))
      .slot(Py_sq_item, reinterpret_cast<void*>(&basis_item));
  cls.getset({
      {"order", &getter<basis_order>, nullptr, nullptr, nullptr},
      {"n_params", &getter<basis_n_params>, nullptr, nullptr, nullptr},
  });
  cls.methods({
      static_method<basis_compute>(
          C, "compute(polys, vars, params, order=None)",
          "The Gröbner basis of `polys` over Q(params)[vars], with the conditions on the\n"
          "parameters under which it holds. `order` as in GroebnerBasis.compute. Stops on\n"
          "the budget and on cancellation (BudgetExceededError)."),
      method<basis_variables>(C, "variables($self)", "The ring variables in slot order."),
      method<basis_parameters>(C, "parameters($self)", "The parameters, in order."),
      method<basis_conditions>(C, "conditions($self)",
                               "The polynomials in the parameters assumed not to vanish."),
      method<basis_vanishing>(C, "vanishing_conditions($self, values)",
                              "The conditions that vanish at the parameter point."),
      method<basis_is_regular_at>(C, "is_regular_at($self, values)",
                                  "Whether no condition vanishes at the parameter point."),
      method<basis_specialize>(C, "specialize($self, values)",
                               "The GroebnerBasis over Q at a parameter point off the "
                               "conditions (ParamGroebnerError E-PARAMGB-004 on them)."),
      method<basis_eliminate>(C, "eliminate($self, vars)",
                              "The generators free of `vars`, with the same conditions. Needs a\n"
                              "lex basis whose eliminated variables come first (ValueError)."),
      method<basis_polynomials>(C, "polynomials($self)",
                                "The generators as ParametricGbPoly objects."),
      method<basis_to_exprs>(C, "to_exprs($self)", "The generators as Expr."),
      method<basis_reduce>(C, "reduce($self, p)", "The remainder of p modulo the basis."),
      method<basis_contains>(C, "contains($self, p)", "Whether p lies in the ideal."),
  });
  return cls.create();
}
PyObject* pbasis_type() { return g_pbasis_type.get(make_pbasis_type); }
const Registrar kPBasisClass{"ParametricGroebnerBasis", &pbasis_type};

}  // namespace

// Checks the symbols, reads all polynomials over one shared set of names, then runs Buchberger's
// algorithm without the lock. The names are kept aside during the run and attached to the finished
// basis.
Ref parametric_compute(std::vector<Expr> polys, std::vector<Expr> vars, std::vector<Expr> params,
                       std::optional<std::string_view> order) {
  // An empty params list is allowed. An empty polys list is not, and the check must stay ahead of
  // polys.front() below.
  if (polys.empty() || vars.empty())
    throw_error(PyExc_ValueError,
                "a parametric Gröbner basis needs at least one polynomial and one variable");
  // A shared symbol would own two slots: with vars [x, a] and params [a], a would be both slot 1
  // and slot 2, and a term in a would have no single reading.
  for (const Expr& p : params)
    for (const Expr& v : vars)
      if (p.id == v.id)
        throw_error(PyExc_ValueError,
                    "a symbol cannot be both a ring variable and a coefficient-field parameter");
  Names names{expr_ids(vars), expr_ids(params), Ref::borrow(polys.front().pool_obj)};
  // Resolved before the polynomials are read, so a bad order is reported without that work.
  const MonomialOrder o = order_argument(order);
  std::vector<ParametricGbPoly> ps;
  for (const Expr& e : polys) ps.push_back(read_poly(e.id, names, e.pool));
  // ps is moved out inside the lambda, so the engine wrapper may run it only once.
  auto b = engine([&] { return parametric::buchberger(std::move(ps), o); });
  // A budget stop has already been raised by engine; what is left here is the algorithm's own
  // error.
  if (!b) raise_and_throw(b.error());
  return new_pbasis(std::move(*b), std::move(names));
}

}  // namespace vortanix::py
